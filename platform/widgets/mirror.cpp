// SPDX-License-Identifier: MIT
#include "mirror.h"

#include "history.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <utility>

std::u16string_view Utf16(QStringView text) {
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}

QString ToQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

namespace {

// A change no longer than this is looked at for what it left as it was.
constexpr TextStore::Pos short_change = 1 << 16;

QString text_of(QTextDocument& document, int from, int to) {
    if (from >= to)
        return {};
    QTextCursor range(&document);
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    return range.selectedText();
}

} // namespace

TextMirror::TextMirror(QPlainTextEdit& edit, TextStore& store)
    : edit_(edit), document_(*edit.document()), store_(store) {
    document_.setUndoRedoEnabled(false);
    changed_ = QObject::connect(&document_, &QTextDocument::contentsChange, &edit,
                                [this](int p, int r, int a) { Changed(p, r, a); });
    moved_ = QObject::connect(&edit, &QPlainTextEdit::cursorPositionChanged, &edit,
                              [this] { CursorMoved(); });
    selected_ = QObject::connect(&edit, &QPlainTextEdit::selectionChanged, &edit,
                                 [this] { CursorMoved(); });
    TakeTheDocument();
}

TextMirror::~TextMirror() {
    QObject::disconnect(changed_);
    QObject::disconnect(moved_);
    QObject::disconnect(selected_);
}

TextMirror::Applying::~Applying() {
    if (--mirror_.applying_ == 0)
        mirror_.CursorMoved();
}

bool TextMirror::InStep() const {
    return store_.Size() == document_.characterCount() - 1;
}

void TextMirror::TakeTheDocument() {
    store_.SetText(Utf16(text_of(document_, 0, document_.characterCount() - 1)));
    CursorMoved();
}

void TextMirror::Release() {
    held_ = false;
    if (std::exchange(out_of_step_, false))
        TakeTheDocument();
}

void TextMirror::CursorMoved() {
    if (applying_)
        return;
    const QTextCursor now = edit_.textCursor();
    cursor_ = {now.anchor(), now.position()};
}

// The toolkit counts the document's last line break, which no edit removes, in a change that
// reaches the end; a change may also reach further than what it changed (a composition marks
// its whole line), or change nothing at all.
void TextMirror::Changed(int position, int removed, int added) {
    if (applying_)
        return;
    if (held_) {
        out_of_step_ = true;
        return;
    }
    const TextStore::Pos was = store_.Size(), now = document_.characterCount() - 1;
    const TextStore::Pos from = std::min<TextStore::Pos>(position, was);
    const TextStore::Pos old_to = std::min<TextStore::Pos>(from + removed, was);
    const int new_to = static_cast<int>(std::min<TextStore::Pos>(from + added, now));
    if (new_to - from - (old_to - from) != now - was)
        return TakeTheDocument();
    QString text = text_of(document_, static_cast<int>(from), new_to);
    text.replace(QChar::ParagraphSeparator, u'\n');
    // What stayed as it was at either end of a short change is no change.
    TextStore::Pos start = from, end = old_to;
    qsizetype head = 0, tail = text.size();
    if (end - start <= short_change) {
        while (start < end && head < tail && store_.At(start) == text[head].unicode()) {
            ++start;
            ++head;
        }
        while (start < end && head < tail && store_.At(end - 1) == text[tail - 1].unicode()) {
            --end;
            --tail;
        }
        if (start == end && head == tail)
            return;
    }
    const QStringView in = QStringView(text).mid(head, tail - head);
    // As the toolkit's history joins them: the characters typed on, and those that Backspace
    // or Delete erase one at a time, within a line.
    const auto erases_a_character = [&] {
        if (!in.isEmpty() || end - start > 2)
            return false;
        for (TextStore::Pos p = start; p < end; ++p)
            if (store_.At(p) == u'\n')
                return false;
        return true;
    };
    const bool erases = typing_ && erases_a_character();
    const bool joins = erases || (typing_ && start == end && !in.contains(u'\n'));
    store_.SetHistoryBudget(HistoryBudget());
    if (!joins)
        store_.BreakGroup();
    store_.Replace(start, end, Utf16(in), cursor_);
    // Typing on joins what this put in, unless it ended a line; erasing on joins an erasure.
    if (!erases && (in.isEmpty() || in.back() == u'\n'))
        store_.BreakGroup();
}
