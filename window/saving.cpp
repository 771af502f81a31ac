// SPDX-License-Identifier: MIT
#include "saving.h"

#include "platform/runtime/textfile.h"

void SaveLines(const TStrings& lines, const std::string& name) {
    TextFile file;
    file.Rewrite(name);
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        file.Write(lines.Strings(i));
        file.WriteLn();
    }
    file.Close();
}
