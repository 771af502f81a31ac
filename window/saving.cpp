// SPDX-License-Identifier: MIT
#include "saving.h"

#include "platform/runtime/strays.h"
#include "platform/runtime/textfile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QThreadPool>

#include <optional>
#include <string_view>

namespace {

// How each save goes and why, for a bug report: off unless asked for, as with
// QT_LOGGING_RULES="glumquill.save.debug=true".
Q_LOGGING_CATEGORY(save_log, "glumquill.save", QtInfoMsg)

QString words(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::string SaveLines(const TStrings& lines, const std::string& name) {
    // Everything that can fail before the first byte, reading the text and reserving its
    // space, comes before the file is touched: such a failure leaves an old file whole.
    const std::size_t size = WrittenSize(lines);
    TextFile file;
    file.Rewrite(name, size);
    if (const std::optional<SavePlan>& plan = file.Plan())
        qCDebug(save_log).noquote() << QFile::decodeName(name.c_str()) + QStringLiteral(": ") +
                                           words(Describe(plan->way)) + QStringLiteral(": ") +
                                           words(Describe(plan->reason));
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
