// SPDX-License-Identifier: MIT
#include "memolines.h"

#include "longtext.h"
#include "platform/runtime/sysutils.h"
#include "slices.h"
#include "textstore.h"
#include "textview.h"
#include "utf16.h"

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

// What the text area takes for a text of `lines` lines and `bytes` bytes: 2 a character and 4 a
// line for the text store, and a batch's text handed over meanwhile; taken with a third more,
// and room beside.
std::size_t memo_cost(std::size_t lines, std::size_t bytes) {
    return 6 * lines + 3 * bytes + (std::size_t{64} << 20);
}

} // namespace

void TMemoStrings::Clear() {
    TextStore& store = view_.Store();
    const TextPosition was = store.Size();
    store.Clear();
    view_.Follow({0, was, 0, {}});
    forget_();
}

void TMemoStrings::Add(std::string_view s) {
    TextStore& store = view_.Store();
    const TextPosition end = store.Size();
    QString line;
    // A text edited to end without a line break gets one before the next line; Shift+Enter's
    // line separator ends a line too.
    if (end > 0 && store.At(end - 1) != u'\n' && store.At(end - 1) != QChar::LineSeparator)
        line += QLatin1Char('\n');
    append_line(line, s);
    store.BreakGroup();
    const TextCursor cursor = view_.Cursor();
    const TextChange change = store.Replace(end, end, Utf16(line), cursor, cursor);
    store.BreakGroup();
    view_.Follow(change);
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
    lines_.view_.SetCursor({});
}

int TMemoStrings::Fill::Next(const std::function<bool()>& enough, std::chrono::milliseconds slice) {
    const int batch = batch_for(slice);
    // The memory asked for at the start may have gone meanwhile: a batch and room beside,
    // once a slice.
    EnsureMemory(memo_cost(static_cast<std::size_t>(batch), 0));
    TextStore& store = lines_.view_.Store();
    const TextPosition was = store.Size();
    do {
        const int last = std::min(total_, done_ + batch);
        std::size_t bytes = 0;
        for (int i = done_; i < last; ++i)
            bytes += source_.Strings(i).size();
        QString text;
        text.reserve(static_cast<qsizetype>(bytes) + (last - done_));
        for (int i = done_; i < last; ++i)
            append_line(text, source_.Strings(i));
        store.Append(Utf16(text));
        done_ = last;
    } while (done_ < total_ && !enough());
    lines_.view_.Follow({was, 0, store.Size() - was, {}});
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
    const TextStore& store = view_.Store();
    if (!read_ || read_revision_ != store.Revision()) {
        read_.emplace(LinesOfText(store.Keep(0, store.Size())));
        read_revision_ = store.Revision();
    }
    return *read_;
}

int TMemoStrings::Count() const {
    return Read().Count();
}

std::string_view TMemoStrings::Strings(int index) const {
    return Read().Strings(index);
}
