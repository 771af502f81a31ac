// SPDX-License-Identifier: MIT
#include "memolines.h"

#include "longtext.h"
#include "mirror.h"
#include "platform/runtime/sysutils.h"
#include "slices.h"
#include "textstore.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends `line` and a line break. The generator writes ASCII: no conversion buffer per line.
void append_line(QString& text, std::string_view line) {
    const auto size = static_cast<qsizetype>(line.size());
    if (is_ascii(line))
        text.append(QLatin1StringView(line.data(), size));
    else
        text.append(QString::fromUtf8(line.data(), size));
    text.append(QLatin1Char('\n'));
}

// What the text area takes for a text of `lines` lines and `bytes` bytes, measured with Qt
// 6.4: 474 bytes a line and 6 a character for the document and the layouts it makes once
// shown, 2 a character for the text handed over, 2 a character and 4 a line for the text
// store; taken with a third more, and room beside.
std::size_t memo_cost(std::size_t lines, std::size_t bytes) {
    return 645 * lines + 13 * bytes + (std::size_t{64} << 20);
}

} // namespace

void TMemoStrings::Clear() {
    if (!memo_.document()->isEmpty()) {
        const TextMirror::Applying applying(mirror_);
        memo_.clear();
    }
    store_.Clear();
    forget_();
}

void TMemoStrings::Add(std::string_view s) {
    QTextCursor end(memo_.document());
    end.movePosition(QTextCursor::End);
    // A text edited to end without a line break gets one before the next line; Shift+Enter
    // types a line break that stays inside its block.
    if (!end.atBlockStart() &&
        memo_.document()->characterAt(end.position() - 1) != QChar::LineSeparator)
        end.insertBlock();
    QString line;
    append_line(line, s);
    end.insertText(line);
}

namespace {

// Lines a fill puts in with one insertion in an ordinary slice: small enough that a slice
// overruns its time by little, large enough that the insertions' own cost stays small. A
// shorter slice takes fewer, down to a floor.
constexpr int fill_batch = 4096;
constexpr int least_fill_batch = 256;

int batch_for(std::chrono::milliseconds slice) {
    const auto ordinary = std::max(Slicing().slice.count(), std::chrono::milliseconds::rep{1});
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        fill_batch * slice.count() / ordinary, least_fill_batch, fill_batch));
}

} // namespace

TMemoStrings::Fill::Fill(TMemoStrings& lines, const TStrings& source)
    : lines_(lines), source_(source), total_(source.Count()) {
    std::size_t bytes = 0;
    for (int i = 0; i < total_; ++i)
        bytes += source.Strings(i).size();
    lines_.Clear();
    EnsureMemory(memo_cost(static_cast<std::size_t>(total_), bytes));
}

TMemoStrings::Fill::~Fill() {
    lines_.memo_.moveCursor(QTextCursor::Start);
}

int TMemoStrings::Fill::Next(const std::function<bool()>& enough, std::chrono::milliseconds slice) {
    const int batch = batch_for(slice);
    // The memory asked for at the start may have gone meanwhile: a batch and room beside,
    // once a slice.
    EnsureMemory(memo_cost(static_cast<std::size_t>(batch), 0));
    QTextCursor end(lines_.memo_.document());
    end.movePosition(QTextCursor::End);
    do {
        const int last = std::min(total_, done_ + batch);
        std::size_t bytes = 0;
        for (int i = done_; i < last; ++i)
            bytes += source_.Strings(i).size();
        QString text;
        text.reserve(static_cast<qsizetype>(bytes) + (last - done_));
        for (int i = done_; i < last; ++i)
            append_line(text, source_.Strings(i));
        {
            const TextMirror::Applying applying(lines_.mirror_);
            end.insertText(text);
        }
        lines_.store_.Append(Utf16(text));
        done_ = last;
    } while (done_ < total_ && !enough());
    return done_;
}

TStringList LinesOfText(const TextSnapshot& text) {
    const QByteArray utf8 = Utf8Of(text);
    const std::string_view all(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    TStringList lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = all.find('\n', begin)) != std::string_view::npos; begin = end + 1)
        lines.Add(all.substr(begin, end - begin));
    if (begin < all.size())
        lines.Add(all.substr(begin));
    return lines;
}

const TStringList& TMemoStrings::Read() const {
    if (!read_ || read_revision_ != store_.Revision()) {
        read_.emplace(LinesOfText(store_.Keep(0, store_.Size())));
        read_revision_ = store_.Revision();
    }
    return *read_;
}

int TMemoStrings::Count() const {
    return Read().Count();
}

std::string_view TMemoStrings::Strings(int index) const {
    return Read().Strings(index);
}
