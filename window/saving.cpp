// SPDX-License-Identifier: MIT
#include "saving.h"

#include "platform/runtime/strays.h"
#include "platform/runtime/textfile.h"

#include <QThreadPool>

std::string SaveLines(const TStrings& lines, const std::string& name) {
    // Everything that can fail before the first byte, reading the text and reserving its
    // space, comes before the file is touched: such a failure leaves an old file whole.
    const std::size_t size = WrittenSize(lines);
    TextFile file;
    file.Rewrite(name, size);
    WriteLines(file, lines);
    file.Close();
    return file.StraysFolder();
}

void SweepStraysLater(const std::string& folder) {
    // The application waits for the pool's work before it ends.
    if (!folder.empty())
        QThreadPool::globalInstance()->start([folder] { SweepStrays(folder); });
}

std::chrono::milliseconds& SaveWaitOnClose() {
    static std::chrono::milliseconds wait = std::chrono::seconds(10);
    return wait;
}
