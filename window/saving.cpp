// SPDX-License-Identifier: MIT
#include "saving.h"

#include "platform/runtime/textfile.h"

void SaveLines(const TStrings& lines, const std::string& name) {
    TextFile file;
    file.Rewrite(name);
    WriteLines(file, lines);
    file.Close();
}
