// SPDX-License-Identifier: MIT
#include "textview.h"

#include "utf16.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <utility>

namespace {

// A paragraph separator counts as a break along with the newline and the carriage return, but a
// line separator does not: LayoutOf shows that one as a space. Empty text has no break. Edit
// relies on this to decide where the undo history starts a new group.
bool has_line_break(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
    });
}

// The punctuation that the toolkit's word moves take for a word of its own.
bool word_separator(QChar c) {
    static constexpr char16_t separators[] = u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\";
    // The terminating null of the literal is left out of the search, so that a null character in
    // the text is no separator. The underscore is not in the list, so "foo_bar" is one word, while
    // "foo-bar" is three.
    return std::char_traits<char16_t>::find(separators, std::size(separators) - 1, c.unicode());
}

// What the toolkit types for a key: printable text, format characters, private use, a tab.
bool acceptable_input(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    // The first character decides for the whole text. Format characters are let in before the
    // modifiers are looked at, so a joiner typed with Ctrl held still goes in.
    const QChar c = text.front();
    if (c.category() == QChar::Other_Format)
        return true;
    // Ctrl alone and Ctrl+Shift make a command, not text. The comparison is exact, so Ctrl+Alt,
    // which some keyboard layouts use to type characters, goes on to the test below.
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held == Qt::ControlModifier || held == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    // A high surrogate is not printable by itself, so a character outside the basic plane passes
    // only as a whole pair. A tab is a control character and has to be named too.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse ||
           (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate()) || c == u'\t';
}

// The keys that a window's shortcut must not take from a text area.
bool common_text_edit_shortcut(const QKeyEvent& event) {
    // The modifiers are compared as a whole set: one of these alone, or none, leads to the plain
    // keys, and other combinations to the platform's chords below. EditKey and CursorMoveKey then
    // get the key as an ordinary press.
    const Qt::KeyboardModifiers held = event.modifiers();
    if (held == Qt::NoModifier || held == Qt::ShiftModifier || held == Qt::KeypadModifier) {
        // Key codes below Key_Escape stand for characters, the special keys start there. So a
        // plain letter is claimed for the text, while a plain F5 falls to the default below and
        // stays free for the window's shortcuts.
        if (event.key() < Qt::Key_Escape)
            return true;
        switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            return false;
        }
    }
    for (const QKeySequence::StandardKey key :
         {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Redo,
          QKeySequence::Undo, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
          QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
          QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
          QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock,
          QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
          QKeySequence::SelectAll})
        if (event.matches(key))
            return true;
    return false;
}

// A menu shows what follows the tab in an action's text in its shortcut column. The key is written
// there as text instead of being set as the action's shortcut, so the menu entry does not compete
// with keyPressEvent for it.
QString shortcut_text(QKeySequence::StandardKey key) {
    if (QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus))
        return {};
    return QLatin1Char('\t') + QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

// The view keeps a reference to the store, not a copy, so the store must outlive it. `lines_`
// holds the line count the view last knew of: Follow compares it with the store's to learn how
// many lines a change added or took, so it must start out equal.
TextView::TextView(TextStore& store, QWidget* parent)
    : QAbstractScrollArea(parent), store_(store), lines_(store.LineCount()) {
    // The two bars count in different units: the horizontal one in pixels, the vertical one in
    // lines. The vertical bar's value is the number of the first line shown, which is why a single
    // step there is 1.
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    InstallTextViewAccessibility();
    // A click on the scroll bar's groove pages as Page Up and Down scroll, as the toolkit's.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Qt sends this signal once the slider's position has moved but before its value has.
        // ScrollPage therefore still reads the old first line, and the value it sets replaces the
        // step that the bar had worked out.
        if (action == QAbstractSlider::SliderPageStepAdd ||
            action == QAbstractSlider::SliderPageStepSub)
            ScrollPage(action == QAbstractSlider::SliderPageStepAdd);
    });
    MeasureLine();
    // The view is not visible yet, so this makes an estimate from the font's line spacing and lays
    // out no line. The real measure is taken in showEvent.
    AdjustScrollBars();
}

TextView::TextView(QWidget* parent) : TextView(std::make_unique<TextStore>(), parent) {}

// The delegated constructor binds the reference while the parameter still owns the store. Moving
// the pointer into the member afterwards changes the owner but not the address, so the reference
// stays valid.
TextView::TextView(std::unique_ptr<TextStore> store, QWidget* parent) : TextView(*store, parent) {
    own_store_ = std::move(store);
}

TextView::~TextView() = default;

void TextView::MeasureLine() {
    // As tall as the toolkit lays a line of the font out, its leading included.
    QTextLayout sample(QStringLiteral(" "), font(), viewport());
    sample.beginLayout();
    QTextLine line = sample.createLine();
    line.setLeadingIncluded(true);
    sample.endLayout();
    // At least one pixel, because DropLayoutsOff divides the viewport's height by it.
    line_height_ = std::max<qreal>(1, line.height());
}

// The anchor may lie on either side of the cursor. A selection made backwards from 9 to 4 has
// anchor 9 and position 4; its start is 4 and its end, which is not part of it, is 9.
TextPosition TextView::SelectionStart() const {
    return std::min(cursor_.anchor, cursor_.position);
}

TextPosition TextView::SelectionEnd() const {
    return std::max(cursor_.anchor, cursor_.position);
}

QString TextView::SelectedText() const {
    return ToQString(store_.Text(SelectionStart(), SelectionEnd()));
}

TextPosition TextView::FirstVisibleLine() const {
    return verticalScrollBar()->value();
}

// This is how many pixels of the content lie to the left of the viewport. In a right-to-left view
// the bar runs the other way: with a maximum of 300, a value of 0 shows the right end, which is an
// offset of 300. EnsureCursorVisible does the reverse when it sets the bar.
int TextView::HorizontalOffset() const {
    return isRightToLeft() ? horizontalScrollBar()->maximum() - horizontalScrollBar()->value()
                           : horizontalScrollBar()->value();
}

// Asking for a height lays the line out if no layout is kept. That can widen the known text and
// move the ranges of the scroll bars, so this is more than a lookup although it is const.
qreal TextView::LineHeight(TextPosition line) const {
    return LayoutOf(line).lineAt(0).height();
}

// The toolkit's block holds the margin below the last line.
qreal TextView::BlockHeight(TextPosition line) const {
    return LineHeight(line) + (line == store_.LineCount() - 1 ? Margin() : 0);
}

// The first line shown starts right at the top, but the text's first line below a margin; the
// lines stack down from it. As the toolkit does, only lines within two viewports below or one
// above are laid out to find a top: one farther stands where that walk ended.
qreal TextView::LineTop(TextPosition line) const {
    const TextPosition top = FirstVisibleLine();
    const qreal reach = viewport()->height();
    const auto first = static_cast<int>(BlockHeight(top));
    qreal y = 0;
    TextPosition at = top;
    while (at < line && y - first <= 2 * reach)
        y += BlockHeight(at++);
    while (at > line && y + first >= -reach)
        y -= BlockHeight(--at);
    // The walk up gave out before it reached the line. Its own height is taken off once more, so
    // that it stands above the last line walked over.
    if (at > line)
        y -= BlockHeight(line);
    return y + (top == 0 ? Margin() : 0);
}

QTextLayout& TextView::LayoutOf(TextPosition line) const {
    // Moves through many lines that are never shown (a hidden view, keys held) keep no more
    // layouts than a few screens' worth.
    constexpr std::size_t most_kept = 1024;
    // Nothing is dropped while the scroll bars are being adjusted: AdjustScrollBars may have been
    // called from the end of this method, for a layout that is about to be returned. A caller must
    // not hold a returned reference past the next drop of layouts.
    if (layouts_.size() >= most_kept && !layouts_.count(line) && !adjusting_)
        DropLayoutsOff();
    auto& kept = layouts_[line];
    if (kept)
        return *kept;
    auto* view = const_cast<QWidget*>(static_cast<const QWidget*>(viewport()));
    // A line separator would start a second visual line: it shows as a space, one for one.
    QString text = ToQString(store_.Line(line));
    // Replacing one character by one keeps the positions in the layout equal to those in the line,
    // which the methods that turn one into the other count on.
    text.replace(QChar::LineSeparator, u' ');
    kept = std::make_unique<QTextLayout>(text, font(), view);
    QTextLayout& layout = *kept;
    QTextOption option;
    // Without wrapping, a line of text is one visual line. The other methods rely on it when they
    // ask for `lineAt(0)` and look no further.
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // The text being composed is shown by the layout alone and is not in the store. It is read
    // when the layout is made, so whoever changes it must also erase the layout of its line, as
    // inputMethodEvent and CommitComposition do.
    if (Composing() && LineOf(preedit_at_) == line) {
        layout.setPreeditArea(static_cast<int>(preedit_at_ - LineStart(line)), preedit_);
        layout.setFormats(preedit_formats_);
    }
    // Laid out as wide as the viewport, as the toolkit does: a right-to-left line goes to its
    // right edge.
    const qreal width = viewport()->width() > 0 ? viewport()->width() : qreal(INT_MAX);
    layout.beginLayout();
    QTextLine text_line = layout.createLine();
    text_line.setLeadingIncluded(true);
    text_line.setLineWidth(width - 2 * Margin());
    text_line.setPosition(QPointF(Margin(), 0));
    layout.endLayout();
    ++layouts_made_;
    // The natural width is that of the text itself, without the room left beside it. Text 400 wide
    // with margins of 4 makes 408, and a viewport of 300 then gets a horizontal range from 0 to
    // 108.
    const qreal wide = text_line.naturalTextWidth() + 2 * Margin();
    // This is the widest of the lines laid out so far, not of the whole text, so the range can
    // grow as one scrolls. Lines dropped by DropLayoutsOff still count, so that the range does not
    // shrink when a wide line goes out of sight.
    if (wide > widest_) {
        widest_ = wide;
        widest_line_ = line;
        // As the toolkit learns of a wider line as it lays it out: both scroll bars follow.
        if (!adjusting_)
            const_cast<TextView*>(this)->AdjustScrollBars();
    }
    return layout;
}

int TextView::LayoutPosition(TextPosition line, TextPosition pos) const {
    // Composed text takes up room in the layout that the store knows nothing of. Take a line that
    // starts at 100, with three composed characters at 105 and the input cursor after the second.
    // Position 103 gives 3, position 105 gives 5 + 2 = 7, and position 107 gives 7 + 3 = 10.
    auto in_line = static_cast<int>(pos - LineStart(line));
    if (Composing() && LineOf(preedit_at_) == line && pos >= preedit_at_) {
        const auto at = static_cast<int>(preedit_at_ - LineStart(line));
        in_line += in_line == at ? preedit_cursor_ : static_cast<int>(preedit_.size());
    }
    return in_line;
}

// The record of the widest line goes with the layouts it was measured from; -1 stands for no such
// line. AdjustScrollBars has to follow, or the horizontal range keeps the old width.
void TextView::DropLayouts() {
    layouts_.clear();
    widest_ = 0;
    widest_line_ = -1;
}

// Only the lines shown, those about them and the last ones (the scroll bar's range is measured
// from the end), and the cursor's are kept.
void TextView::DropLayoutsOff() const {
    const TextPosition top = FirstVisibleLine();
    const auto shown = static_cast<TextPosition>(viewport()->height() / line_height_) + 2;
    const TextPosition cursor_line = LineOf(cursor_.position);
    const TextPosition last = store_.LineCount() - 1;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const TextPosition line = it->first;
        if ((line < top - shown || line > top + 2 * shown) && line < last - shown &&
            line != cursor_line)
            it = layouts_.erase(it);
        else
            ++it;
    }
}

// A line's direction, as the toolkit gives a paragraph with none set: its first strong
// character's, left to right where there is none.
bool TextView::RightToLeft(TextPosition line) const {
    // The text is taken from the layout, so the line is laid out if it was not. Composed text is
    // not part of it and does not change the direction. Digits, spaces and punctuation are passed
    // over: "12 " before a Hebrew letter makes a right-to-left line.
    const QString text = LayoutOf(line).text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // The halves of a pair have no direction of their own, so they are put together first, and
        // the second one is stepped over.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[i + 1]), ++i;
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return false;
}

// A line break is a single position in the store. From a line's end the next stop is the start of
// the following line, for words as for characters. Within the line the layout finds the stop,
// which keeps a character and its combining marks together. At the end of the text the position
// comes back unchanged, which callers take for no move.
TextPosition TextView::NextPosition(TextPosition pos, QTextLayout::CursorMode mode) const {
    if (pos >= store_.Size())
        return store_.Size();
    const TextPosition line = LineOf(pos), start = LineStart(line);
    if (pos == store_.LineEnd(line))
        return pos + 1;
    return start + LayoutOf(line).nextCursorPosition(static_cast<int>(pos - start), mode);
}

TextPosition TextView::PreviousPosition(TextPosition pos, QTextLayout::CursorMode mode) const {
    if (pos <= 0)
        return 0;
    // Going back from a line's start stops at the end of the line before, even when moving by
    // words. The layout covers one line and could not find a stop beyond it.
    const TextPosition line = LineOf(pos), start = LineStart(line);
    if (pos == start)
        return pos - 1;
    return start + LayoutOf(line).previousCursorPosition(static_cast<int>(pos - start), mode);
}

qreal TextView::XOf(TextPosition pos) const {
    const TextPosition line = LineOf(pos);
    // The result is in the layout's coordinates, from the left edge of the content. To compare it
    // with a point in the viewport, take HorizontalOffset off it, as RectOf does, or add that to
    // the point, as PositionAt does.
    return LayoutOf(line).lineAt(0).cursorToX(LayoutPosition(line, pos));
}

std::optional<TextPosition> TextView::StartOfWord(TextPosition pos) const {
    const TextPosition line = LineOf(pos), start = LineStart(line);
    const TextPosition in_line = pos - start, length = store_.LineEnd(line) - start;
    if (in_line == 0)
        return pos;
    // At the end of a line after a space or a separator there is no word.
    const QChar before = store_.At(pos - 1);
    if (in_line == length && (before.isSpace() || word_separator(before)))
        return std::nullopt;
    // The search back starts one further on, so that a position at the start of a word finds that
    // word. In "foo bar", position 4 is searched from 5 and gives 4; searched from 4 it would
    // cross the space and give 0. At the line's end there is nothing further on to start from.
    return PreviousPosition(in_line < length ? pos + 1 : pos, QTextLayout::SkipWords);
}

// The search stays within the line. A run of separators is taken as one word: in "a->b", position
// 1 gives 3. On a space the position comes back as it was, an empty word.
TextPosition TextView::EndOfWord(TextPosition pos) const {
    const TextPosition end = store_.LineEnd(LineOf(pos));
    if (pos >= end)
        return pos;
    if (word_separator(store_.At(pos))) {
        ++pos;
        while (pos < end && word_separator(store_.At(pos)))
            ++pos;
    } else {
        while (pos < end && !QChar(store_.At(pos)).isSpace() && !word_separator(store_.At(pos)))
            ++pos;
    }
    return pos;
}

// Nothing is returned only for a move up from the first line or down from the last. Other moves at
// an edge give the position they started from. This computes the target and leaves the cursor
// alone, but a vertical move does record its column in `goal_x_`.
std::optional<TextPosition> TextView::Moved(Move move, TextPosition pos) {
    const TextPosition line = LineOf(pos);
    // As the toolkit moves by default: logically, a right-to-left line's left its next.
    if (RightToLeft(line)) {
        switch (move) {
        case Move::Left:
            move = Move::NextCharacter;
            break;
        case Move::Right:
            move = Move::PreviousCharacter;
            break;
        case Move::WordLeft:
            move = Move::NextWord;
            break;
        case Move::WordRight:
            move = Move::PreviousWord;
            break;
        default:
            break;
        }
    }
    switch (move) {
    case Move::Start:
        return 0;
    case Move::End:
        return store_.Size();
    case Move::StartOfLine:
        return LineStart(line);
    case Move::EndOfLine:
        return store_.LineEnd(line);
    case Move::Left:
    case Move::PreviousCharacter:
        return PreviousPosition(pos, QTextLayout::SkipCharacters);
    case Move::Right:
    case Move::NextCharacter:
        return NextPosition(pos, QTextLayout::SkipCharacters);
    case Move::WordLeft:
    case Move::PreviousWord:
        return PreviousPosition(pos, QTextLayout::SkipWords);
    case Move::WordRight:
    case Move::NextWord:
        return NextPosition(pos, QTextLayout::SkipWords);
    case Move::Up:
    case Move::Down: {
        const TextPosition to = line + (move == Move::Up ? -1 : 1);
        if (to < 0 || to >= store_.LineCount())
            return std::nullopt;
        // The column is taken at the first of a row of vertical moves and then kept. Going from x
        // 200 through a line that is 50 wide to a longer one thus returns to 200. Place forgets it
        // on other moves, Follow on a change of the text.
        if (!goal_x_)
            goal_x_ = XOf(pos);
        return LineStart(to) + LayoutOf(to).lineAt(0).xToCursor(*goal_x_);
    }
    }
    return pos;
}

bool TextView::MoveCursor(Move move, bool keep_anchor) {
    // A character's move from a selection goes to its start or its end, logically.
    if (!keep_anchor && HasSelection() && (move == Move::Left || move == Move::Right)) {
        // In a left-to-right line Left goes to the selection's start and in a right-to-left one to
        // its end; Right does the opposite. The selection collapses without a further step.
        const bool back = (move == Move::Left) != RightToLeft(LineOf(cursor_.position));
        const TextPosition to = back ? SelectionStart() : SelectionEnd();
        Place({to, to});
        return true;
    }
    const std::optional<TextPosition> to = Moved(move, cursor_.position);
    if (!to)
        return false;
    // A vertical move tells Place to keep the column that Moved has just recorded, or the next one
    // would measure it anew from a shorter line.
    Place({keep_anchor ? cursor_.anchor : *to, *to}, move == Move::Up || move == Move::Down);
    return true;
}

// Cursor moves that do not come from a change of the text end here. Positions outside the text are
// clamped, since callers pass on computed ones, such as those an input method gives. It does not
// scroll: a caller that wants the cursor in sight calls EnsureCursorVisible afterwards.
void TextView::Place(TextCursor cursor, bool keep_x) {
    const TextCursor was = cursor_;
    const TextPosition size = store_.Size();
    cursor_ = {std::clamp<TextPosition>(cursor.anchor, 0, size),
               std::clamp<TextPosition>(cursor.position, 0, size)};
    if (!keep_x)
        goal_x_.reset();
    // The height that paging keeps is lost as soon as the cursor really moves. PageUpDown
    // therefore sets it again after its own call.
    if (cursor_.position != was.position)
        page_y_.reset();
    Changed(was);
}

// The cursor must already be set; the old one is passed in to compare with. The signals tell only
// of what differs: going from a selection of 3 to 8 to a bare cursor at 8 changes the selection
// but does not move the cursor.
void TextView::Changed(TextCursor was) {
    viewport()->update();
    const bool moved = cursor_.position != was.position;
    if (moved)
        emit cursorPositionChanged();
    const bool had = was.anchor != was.position;
    // Without a selection before and after, the anchor merely goes along with the cursor, and that
    // is no change of selection. With one on both sides, either end moving is.
    const bool selection_changed = had != HasSelection() || (HasSelection() && cursor_ != was);
    if (selection_changed)
        emit selectionChanged();
    if (QAccessible::isActive())
        AnnounceCursor(moved, selection_changed);
    updateMicroFocus();
}

void TextView::AnnounceCursor(bool moved, bool selection_changed) {
    const auto move = [&] {
        // The mode SelectionOnly drops the event of the move altogether. The two others differ in
        // the order alone.
        if (moved && announce_ != Announce::SelectionOnly) {
            QAccessibleTextCursorEvent event(this, static_cast<int>(cursor_.position));
            QAccessible::updateAccessibility(&event);
        }
    };
    const auto selection = [&] {
        if (selection_changed) {
            QAccessibleTextSelectionEvent event(this, static_cast<int>(cursor_.anchor),
                                                static_cast<int>(cursor_.position));
            QAccessible::updateAccessibility(&event);
        }
    };
    if (announce_ == Announce::SelectionFirst) {
        selection();
        move();
    } else {
        move();
        selection();
    }
}

// As the toolkit tells of a change: the text put in, each line break a paragraph separator,
// and as many spaces as went out. A change of very many lines or characters tells of its start
// alone, in one update, so that no event carries megabytes: a screen reader reads on as it
// needs.
void TextView::AnnounceChange(const TextChange& change, TextPosition removed_lines,
                              TextPosition inserted_lines) {
    // The limits decide whether a change is told whole, and `told` how much of it is told if not.
    // Pasting 70000 characters passes the limit of 65536, so the event carries the first 4096.
    constexpr TextPosition most_lines = 4096, most_characters = TextPosition{1} << 16;
    constexpr TextPosition told = 4096;
    const bool bounded = removed_lines > most_lines || inserted_lines > most_lines ||
                         change.removed > most_characters || change.inserted > most_characters;
    TextPosition shown = bounded ? std::min(change.inserted, told) : change.inserted;
    // The cut must not fall inside a surrogate pair. If the last character told is a first half,
    // it is left out too.
    if (shown < change.inserted && shown > 0 &&
        QChar::isHighSurrogate(store_.At(change.from + shown - 1)))
        --shown;
    QString inserted = ToQString(store_.Text(change.from, change.from + shown));
    inserted.replace(u'\n', QChar::ParagraphSeparator);
    // The removed text is already gone from the store by now, so its length is all there is to
    // tell.
    const QString removed(
        static_cast<qsizetype>(bounded ? std::min(change.removed, told) : change.removed), u' ');
    const auto from = static_cast<int>(change.from);
    // A bounded change goes out as an update even if it only put in or only took out.
    if (!bounded && change.removed == 0) {
        QAccessibleTextInsertEvent event(this, from, inserted);
        QAccessible::updateAccessibility(&event);
    } else if (!bounded && change.inserted == 0) {
        QAccessibleTextRemoveEvent event(this, from, removed);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(this, from, removed, inserted);
        QAccessible::updateAccessibility(&event);
    }
}

void TextView::SetCursor(TextCursor cursor) {
    Place(cursor);
    // A cursor that has just moved is shown at once, whatever half of its blinking it was in, but
    // not in a view without the focus.
    cursor_on_ = hasFocus();
    EnsureCursorVisible();
}

qreal TextView::CursorWidth() const {
    return std::max(style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this), 1);
}

QRectF TextView::RectOf(TextPosition pos) const {
    const TextPosition line = LineOf(pos);
    return {XOf(pos) - HorizontalOffset(), LineTop(line), CursorWidth(), LineHeight(line)};
}

// Found by laying out no line past the viewport, where LineTop would walk two viewports on.
std::optional<qreal> TextView::TopInSight(TextPosition line) const {
    // Nothing is returned both for a line above the viewport and for one that starts below it. A
    // caller that must tell them apart compares the line with FirstVisibleLine, as EnsureVisible
    // does.
    const TextPosition top = FirstVisibleLine();
    if (line < top)
        return std::nullopt;
    qreal y = top == 0 ? Margin() : 0;
    for (TextPosition at = top; at < line; ++at) {
        y += BlockHeight(at);
        if (y > viewport()->height())
            return std::nullopt;
    }
    return y;
}

QRect TextView::CursorRect() const {
    return RectOf(cursor_.position).toRect();
}

// As the toolkit hits a line: down from the first line shown by each line's height; up by the
// height of the line below, as it steps.
TextPosition TextView::PositionAt(QPointF point) const {
    const TextPosition top = FirstVisibleLine(), last = store_.LineCount() - 1;
    const qreal y = point.y() - (top == 0 ? Margin() : 0);
    TextPosition line = top;
    qreal line_top = 0;
    while (line < last && line_top + BlockHeight(line) <= y)
        line_top += BlockHeight(line++);
    while (line > 0 && line_top > y)
        line_top -= BlockHeight(line--);
    const qreal in_line = y - line_top;
    // This is a point above the text's first line, where the walk up has stopped.
    if (in_line < 0)
        return LineStart(line);
    if (in_line >= LineHeight(line))
        return store_.LineEnd(line);
    const int at = LayoutOf(line).lineAt(0).xToCursor(point.x() + HorizontalOffset());
    // The layout can be longer than the line by the text being composed, so the position found in
    // it is held to the line's end.
    return std::min(LineStart(line) + at, store_.LineEnd(line));
}

// As the toolkit scrolls: a line below the viewport goes to its bottom, one above to its top;
// sideways the cursor goes to the middle.
void TextView::EnsureCursorVisible() {
    const QRect visible = viewport()->rect();
    const TextPosition line = LineOf(cursor_.position);
    const std::optional<qreal> top = TopInSight(line);
    // A line out of sight gets 0 as its top, which is good enough: the vertical test below looks
    // at `top` first, and the horizontal one does not use it.
    const QRect cursor = QRectF(XOf(cursor_.position) - HorizontalOffset(), top.value_or(0),
                                CursorWidth(), LineHeight(line))
                             .toRect();
    if (!top || cursor.bottom() > visible.bottom())
        EnsureVisible(cursor_.position);
    if (cursor.left() < visible.left() || cursor.right() > visible.right()) {
        // The position is turned into content coordinates first. With the cursor at 500 in a
        // viewport 300 wide and an offset of 0, the new offset is 500 - 150 = 350. The bar clamps
        // what goes beyond its range.
        const int x = cursor.center().x() + HorizontalOffset() - visible.width() / 2;
        QScrollBar& bar = *horizontalScrollBar();
        bar.setValue(isRightToLeft() ? bar.maximum() - x : x);
    }
    updateMicroFocus();
}

void TextView::EnsureVisible(TextPosition pos) {
    const TextPosition line = LineOf(pos);
    const qreal height = viewport()->height();
    const std::optional<qreal> line_top = TopInSight(line);
    // A line whose lower edge just touches the viewport's counts as not wholly shown. Setting the
    // bar to the value it already has does no harm.
    if (line >= FirstVisibleLine() && (!line_top || *line_top + LineHeight(line) >= height)) {
        // The lines above that fill the viewport with this one at the bottom.
        qreal h = LineHeight(line);
        TextPosition first = line;
        while (h < height && first > 0)
            h += BlockHeight(--first);
        // The topmost line counted may stick out, and then the one below it goes to the top. With
        // lines of 20 and a height of 110, six lines make 120, so the first is given up. If the
        // text's first line is reached, the margin above it counts too. A line taller than the
        // viewport still becomes the first itself.
        if (h - (first == 0 ? -Margin() : 0) > height && first < line)
            ++first;
        verticalScrollBar()->setValue(static_cast<int>(first));
    } else if (line < FirstVisibleLine()) {
        verticalScrollBar()->setValue(static_cast<int>(line));
    }
}

void TextView::AdjustScrollBars() {
    // The lines it lays out widen the horizontal range at its end, not anew.
    const bool was_adjusting = std::exchange(adjusting_, true);
    const qreal height = viewport()->height();
    const TextPosition lines = store_.LineCount();
    TextPosition fit;
    if (isVisible()) {
        // The last lines that fit whole, the margins below and above taken.
        fit = 0;
        // The last line's height has the lower margin in it, and the upper one is taken from the
        // limit. With lines of 20, margins of 4 and a height of 100, the sums 24, 44, 64 and 84
        // stay within 95, so four lines fit. A text of 50 lines then gets a range from 0 to 46.
        for (qreal y = 0;
             fit < lines && (y += BlockHeight(lines - 1 - fit)) <= height - Margin() - 1;)
            ++fit;
    } else {
        // A hidden view is measured by the font alone, which lays out no lines.
        const int spacing = fontMetrics().lineSpacing();
        fit = spacing ? static_cast<TextPosition>(viewport()->height() / spacing) : 0;
    }
    QScrollBar& vertical = *verticalScrollBar();
    // The first line shown is read before the range changes and set again after, so it stays where
    // it was as far as the new range allows.
    const TextPosition top = vertical.value();
    vertical.setRange(0, static_cast<int>(std::max<TextPosition>(0, lines - fit)));
    vertical.setPageStep(static_cast<int>(fit));
    vertical.setValue(static_cast<int>(top));
    QScrollBar& horizontal = *horizontalScrollBar();
    const int width = viewport()->width();
    horizontal.setRange(0, std::max(0, static_cast<int>(widest_) - width));
    horizontal.setPageStep(width);
    adjusting_ = was_adjusting;
}

// Brings the view in line with the store after an edit, an undo or a redo. The store has already
// changed, so the positions are looked up in the new text, and `lines_` is the sole trace of the
// old count. Layouts, widest line, cursor and scroll bars are put right before the first signal
// goes out, so that a slot finds them matching the text.
void TextView::Follow(const TextChange& change) {
    const TextPosition was_lines = lines_;
    lines_ = store_.LineCount();
    const TextPosition first = LineOf(change.from);
    const TextPosition inserted_lines = LineOf(change.from + change.inserted) - first;
    // Ten lines where a range with three breaks is replaced by text with one become eight. The
    // inserted count is 1 and the difference -2, so three were removed. Later lines move up by
    // two.
    const TextPosition removed_lines = inserted_lines - (lines_ - was_lines);
    const TextPosition delta = lines_ - was_lines;
    // Lines before the change stay as they were laid out; those after it moved by `delta`.
    std::map<TextPosition, std::unique_ptr<QTextLayout>> kept;
    // The lines from the first one touched to the last one removed appear in neither branch: their
    // layouts are given up and made anew when next asked for.
    for (auto& [line, layout] : layouts_) {
        if (line < first)
            kept.emplace(line, std::move(layout));
        else if (line > first + removed_lines)
            kept.emplace(line + delta, std::move(layout));
    }
    layouts_ = std::move(kept);
    const bool widest_changed = widest_line_ >= first && widest_line_ <= first + removed_lines;
    // The line that set the width has changed and may be narrower now. The width is measured again
    // from the layouts still kept; the changed line adds its own when it is laid out.
    if (widest_changed) {
        widest_ = 0;
        widest_line_ = -1;
        for (const auto& [line, layout] : layouts_) {
            const qreal wide = layout->lineAt(0).naturalTextWidth() + 2 * Margin();
            if (wide > widest_) {
                widest_ = wide;
                widest_line_ = line;
            }
        }
    } else if (widest_line_ > first + removed_lines) {
        widest_line_ += delta;
    }
    // The word and the line a double and a triple click selected move with the text, as the
    // toolkit's cursors do, for a later Shift+click to extend.
    const auto moved = [&](TextPosition p) {
        if (p < change.from)
            return p;
        // A position inside the removed text goes to the end of what came in its place. For a
        // change at 10 that removes 5 and inserts 2, position 9 stays, 12 becomes 12 and 20
        // becomes 17. A position right at the change moves behind the insertion.
        return p <= change.from + change.removed ? change.from + change.inserted
                                                 : p - change.removed + change.inserted;
    };
    for (std::optional<TextCursor>* kept : {&word_on_double_click_, &line_on_triple_click_})
        if (*kept)
            **kept = {moved((*kept)->anchor), moved((*kept)->position)};
    const TextCursor was = cursor_;
    const TextPosition size = store_.Size();
    // Normally the change itself says where the cursor goes. With `keep_cursor_` set, the cursor
    // and its anchor are carried along with the text around them instead.
    const TextCursor to =
        keep_cursor_ ? TextCursor{moved(was.anchor), moved(was.position)} : change.cursor;
    cursor_ = {std::clamp<TextPosition>(to.anchor, 0, size),
               std::clamp<TextPosition>(to.position, 0, size)};
    goal_x_.reset();
    page_y_.reset();
    // As the toolkit's scroll bars follow a change of the text's size, its lines or its widest
    // line, and not one of a line's height alone.
    if (lines_ != was_lines || widest_changed)
        AdjustScrollBars();
    // The cursor's line is laid out and scrolled to before listeners hear of the change, so that
    // they see the final scroll position.
    EnsureCursorVisible();
    // A slot that runs here already finds the new cursor, but cursorPositionChanged and
    // selectionChanged follow later, from Changed.
    emit textChanged();
    if (QAccessible::isActive() && (change.removed > 0 || change.inserted > 0))
        AnnounceChange(change, removed_lines, inserted_lines);
    Changed(was);
}

// Replaces a range and is the way to the store for typing, deleting, pasting, dropping and
// composing. An empty range inserts, an empty text deletes. `typed` allows the step to join the
// one before it in the history, and `after` gives the cursor's place where the default is not
// wanted.
void TextView::Edit(TextPosition from, TextPosition to, const QString& text, bool typed,
                    std::optional<TextCursor> after) {
    // As the toolkit's history joins them: the characters typed on, and those that Backspace
    // or Delete erase one at a time, within a line.
    const auto erases_a_character = [&] {
        // Two units are allowed because a character outside the basic plane is a surrogate pair.
        // This must be asked before the store changes, as it reads the text that is to go.
        if (!text.isEmpty() || to - from > 2)
            return false;
        for (TextPosition p = from; p < to; ++p)
            if (store_.At(p) == u'\n')
                return false;
        return true;
    };
    const bool erases = typed && erases_a_character();
    const bool breaks = has_line_break(text);
    // Going on in the same group takes a typed erasure of one character, or typing without a line
    // break and without replacing anything. Typing over a selection, or pasting, starts a new one.
    if (!(erases || (typed && from == to && !breaks)))
        store_.BreakGroup();
    // A long text is kept as it is, shared, not copied.
    const auto kept = std::make_shared<const QString>(text);
    // The view given to the store looks into the string that `kept` owns, so it is made from that
    // one and the two are passed together.
    const TextChange change = store_.Replace(from, to, {kept, Utf16(*kept)}, cursor_, after);
    // Typing on joins what this put in, unless it ended a line; erasing on joins an erasure.
    if (!erases && (text.isEmpty() || has_line_break(QStringView(text).right(1))))
        store_.BreakGroup();
    Follow(change);
}

// A fresh object on each call, because the clipboard or the drag that it is given to becomes its
// owner and deletes it.
QMimeData* TextView::MimeDataOfSelection() const {
    auto* data = new QMimeData;
    data->setText(SelectedText());
    return data;
}

// As the toolkit drags: a move unless read-only; a move into another widget or program takes
// the selection away. The release that ends it places the cursor where it falls, as there.
void TextView::StartDrag() {
    // The drag takes over the mouse, so the press must not go on selecting text afterwards.
    mouse_pressed_ = false;
    auto* drag = new QDrag(viewport());
    drag->setMimeData(MimeDataOfSelection());
    // The drag runs an event loop of its own, in which the view may go.
    const QPointer<TextView> alive(this);
    const Qt::DropAction done = read_only_
                                    ? drag->exec(Qt::CopyAction, Qt::CopyAction)
                                    : drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // A drop inside this view has already moved the text in one edit, in Drop; deleting the
    // selection here would take the text away a second time.
    if (alive && done == Qt::MoveAction && drag->target() != viewport())
        DeleteSelection();
}

void TextView::Drop(TextPosition at, const QString& text, bool move) {
    // Moving "de" in "abcdef" to position 1 replaces "bcde" by "debc", which gives "adebcf". One
    // edit means one step to undo. The moved text is read from the store, as it is this view's own
    // selection.
    const TextPosition start = SelectionStart(), end = SelectionEnd();
    if (!move) {
        Edit(at, at, text, false);
    } else if (at >= start && at <= end) {
        // The toolkit takes the selection out and puts it back: the same text, the cursor at
        // its end.
        Place({end, end});
        EnsureCursorVisible();
    } else if (at < start) {
        // One step: the stretch between the selection and the drop, reordered.
        const QString moved = SelectedText() + ToQString(store_.Text(at, start));
        // The replacement ends with the text that was passed over, so the cursor is put explicitly
        // behind the moved part: in the example at 1 + 2 = 3.
        const TextPosition after = at + (end - start);
        Edit(at, end, moved, false, TextCursor{after, after});
    } else {
        // Moving forwards, the text between selection and drop comes first and the moved part
        // last, so its end is also the end of the replacement.
        Edit(start, at, ToQString(store_.Text(end, at)) + SelectedText(), false);
    }
}

bool TextView::Takes(const QMimeData* data) const {
    // An empty text is refused as well, so that the drop does not look possible where it would do
    // nothing.
    return !read_only_ && data && data->hasText() && !data->text().isEmpty();
}

void TextView::EndDropFeedback() {
    in_drag_ = false;
    auto_scroll_.stop();
    drop_caret_.reset();
    viewport()->update();
}

void TextView::dragEnterEvent(QDragEnterEvent* event) {
    // This tells timerEvent to scroll by the last drag position instead of asking for the
    // pointer's. It is set even for data the view does not take.
    in_drag_ = true;
    if (!Takes(event->mimeData()))
        return event->ignore();
    drop_caret_.reset();
    event->acceptProposedAction();
}

void TextView::dragMoveEvent(QDragMoveEvent* event) {
    drag_pos_ = event->position().toPoint();
    // The timer runs from the first move on; timerEvent decides whether the pointer is near enough
    // to an edge to scroll, and how fast.
    if (!auto_scroll_.isActive())
        auto_scroll_.start(100, this);
    if (!Takes(event->mimeData()))
        return event->ignore();
    drop_caret_ = PositionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*) {
    EndDropFeedback();
}

void TextView::dropEvent(QDropEvent* event) {
    EndDropFeedback();
    if (!Takes(event->mimeData()))
        return;
    // Finishing the composition can change the text, so it comes before the drop's point is turned
    // into a position.
    CommitComposition();
    // Drags begun here have the viewport as their source. A move from elsewhere is an insertion
    // for this view, and taking the text out at the other end is the source's business.
    const bool move = event->dropAction() == Qt::MoveAction && event->source() == viewport();
    Drop(PositionAt(event->position()), event->mimeData()->text(), move);
    event->acceptProposedAction();
}

void TextView::ReplaceSelection(const QString& text, bool typed) {
    Edit(SelectionStart(), SelectionEnd(), text, typed);
}

void TextView::Undo() {
    // No change comes back when there is nothing to undo, and the view then stays as it is. The
    // cursor to restore comes with the change.
    if (const std::optional<TextChange> change = store_.Undo())
        Follow(*change);
}

void TextView::Redo() {
    if (const std::optional<TextChange> change = store_.Redo())
        Follow(*change);
}

void TextView::Copy() {
    // Without a selection the clipboard keeps what it has, instead of being emptied.
    if (HasSelection())
        QGuiApplication::clipboard()->setMimeData(MimeDataOfSelection(), QClipboard::Clipboard);
}

void TextView::Cut() {
    if (!HasSelection())
        return;
    Copy();
    ReplaceSelection({}, false);
}

void TextView::PasteFrom(QClipboard::Mode mode) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    // Nothing to paste leaves the selection as it is.
    const QString text = data ? data->text() : QString();
    if (!text.isEmpty())
        ReplaceSelection(text, false);
    EnsureCursorVisible();
}

void TextView::DeleteSelection() {
    if (HasSelection())
        ReplaceSelection({}, false);
}

void TextView::SelectAll() {
    // The toolkit tells of the selection alone, wherever the cursor was; from Qt 6.8 on, of
    // the cursor's move after it.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    announce_ = Announce::SelectionFirst;
#else
    announce_ = Announce::SelectionOnly;
#endif
    // The cursor goes to the text's end, but the view does not scroll there, as nothing asks for
    // the cursor to be visible. The announcing mode is set for this one call and put back right
    // after.
    Place({0, store_.Size()});
    announce_ = Announce::MoveFirst;
}

void TextView::OfferSelection() {
    // This is the selection clipboard that a middle click pastes from. On platforms without one it
    // does nothing.
    QClipboard& clipboard = *QGuiApplication::clipboard();
    if (HasSelection() && clipboard.supportsSelection())
        clipboard.setMimeData(MimeDataOfSelection(), QClipboard::Selection);
}

// Returns a height for the cursor to go to when the page reaches the text's end or start: the
// bottom of the viewport or 0. Otherwise it returns nothing, and the cursor keeps its height.
// PageUpDown uses this to let the cursor run on to the last or first line.
std::optional<qreal> TextView::ScrollPage(bool down) {
    const TextPosition top = FirstVisibleLine(), lines = store_.LineCount();
    const qreal offset = top == 0 ? Margin() : 0, height = viewport()->height();
    TextPosition first = top;
    if (down) {
        // The first line that does not fit whole goes to the top.
        for (qreal h = 0; first < lines && h + BlockHeight(first) <= height - offset; ++first)
            h += BlockHeight(first);
        if (first == lines)
            return height - offset;
    } else {
        // A viewport's worth above goes to the top, the line it cuts not taken.
        qreal h = 0;
        while (h >= -offset - height && first > 0)
            h -= BlockHeight(--first);
        if (h < -offset - height && first + 1 < top)
            ++first;
    }
    verticalScrollBar()->setValue(static_cast<int>(first));
    if (!down && top == 0)
        return 0;
    return std::nullopt;
}

// Page Up and Page Down scroll a viewport's worth and move the cursor as far, keeping its x and,
// from one press to the next, its height in the viewport.
void TextView::PageUpDown(bool down, bool keep_anchor) {
    // The cursor may have been scrolled out of sight. It is brought back first, so that its height
    // in the viewport means something.
    EnsureCursorVisible();
    const qreal kept_y = page_y_ ? *page_y_ : LineTop(LineOf(cursor_.position));
    const qreal last_y = ScrollPage(down).value_or(kept_y);
    TextCursor moved = cursor_;
    std::optional<TextPosition> to;
    while ((to = Moved(down ? Move::Down : Move::Up, moved.position))) {
        moved = {keep_anchor ? moved.anchor : *to, *to};
        const qreal y = LineTop(LineOf(*to));
        if (down ? y >= last_y : y <= last_y)
            break;
    }
    // Where the cursor could not move, not even the anchor moves, as in the toolkit.
    Place(moved, true);
    cursor_on_ = hasFocus();
    EnsureCursorVisible();
    if (keep_anchor)
        OfferSelection();
    // Last, since Place drops the height when the cursor moves. The next page then aims at the
    // same height even if lines of other heights made this one miss it slightly.
    page_y_ = kept_y;
}

bool TextView::CursorMoveKey(QKeyEvent* event) {
    // Actions and moves are paired in a table because the keys behind an action differ by
    // platform. The first match wins. Lines do not wrap here, so the start and end of a block are
    // those of the line.
    struct Binding {
        QKeySequence::StandardKey key;
        Move move;
        bool keep_anchor;
    };
    static constexpr Binding bindings[] = {
        {QKeySequence::MoveToNextChar, Move::Right, false},
        {QKeySequence::MoveToPreviousChar, Move::Left, false},
        {QKeySequence::SelectNextChar, Move::Right, true},
        {QKeySequence::SelectPreviousChar, Move::Left, true},
        {QKeySequence::SelectNextWord, Move::WordRight, true},
        {QKeySequence::SelectPreviousWord, Move::WordLeft, true},
        {QKeySequence::SelectStartOfLine, Move::StartOfLine, true},
        {QKeySequence::SelectEndOfLine, Move::EndOfLine, true},
        {QKeySequence::SelectStartOfBlock, Move::StartOfLine, true},
        {QKeySequence::SelectEndOfBlock, Move::EndOfLine, true},
        {QKeySequence::SelectStartOfDocument, Move::Start, true},
        {QKeySequence::SelectEndOfDocument, Move::End, true},
        {QKeySequence::SelectPreviousLine, Move::Up, true},
        {QKeySequence::SelectNextLine, Move::Down, true},
        {QKeySequence::MoveToNextWord, Move::WordRight, false},
        {QKeySequence::MoveToPreviousWord, Move::WordLeft, false},
        {QKeySequence::MoveToEndOfBlock, Move::EndOfLine, false},
        {QKeySequence::MoveToStartOfBlock, Move::StartOfLine, false},
        {QKeySequence::MoveToNextLine, Move::Down, false},
        {QKeySequence::MoveToPreviousLine, Move::Up, false},
        {QKeySequence::MoveToStartOfLine, Move::StartOfLine, false},
        {QKeySequence::MoveToEndOfLine, Move::EndOfLine, false},
        {QKeySequence::MoveToStartOfDocument, Move::Start, false},
        {QKeySequence::MoveToEndOfDocument, Move::End, false},
    };
    for (const Binding& binding : bindings) {
        if (!event->matches(binding.key))
            continue;
        Move move = binding.move;
        // Selecting up from the first line or down from the last reaches the text's end.
        const TextPosition line = LineOf(cursor_.position);
        // Without this, Shift+Up in the first line would find no line above and leave the
        // selection as it is.
        if (binding.keep_anchor && move == Move::Up && line == 0)
            move = Move::Start;
        if (binding.keep_anchor && move == Move::Down && line == store_.LineCount() - 1)
            move = Move::End;
        // The result is not needed: a key that asks for a move is used up even where the cursor
        // cannot go further, and does not pass on to the parent widget.
        MoveCursor(move, binding.keep_anchor);
        EnsureCursorVisible();
        return true;
    }
    return false;
}

// The keys that edit. Each edit is typed: the history joins it as it joins a key's.
bool TextView::EditKey(QKeyEvent* event) {
    const TextPosition pos = cursor_.position;
    // With a selection, a deleting key takes that and ignores the target. Otherwise the target may
    // lie on either side of the cursor, and no target or the cursor's own position means there is
    // nothing to erase.
    const auto erase_to = [&](std::optional<TextPosition> to) {
        if (HasSelection())
            return ReplaceSelection({}, true);
        if (to && *to != pos)
            Edit(std::min(pos, *to), std::max(pos, *to), {}, true);
    };
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        // One code point back, a cluster's marks one at a time, as the toolkit erases.
        TextPosition from = pos - 1;
        if (from > 0 && QChar::isLowSurrogate(store_.At(from)) &&
            QChar::isHighSurrogate(store_.At(from - 1)))
            --from;
        erase_to(pos > 0 ? std::optional(from) : std::nullopt);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        // Both kinds of break are the same here: the text has lines and no paragraphs made of
        // several.
        ReplaceSelection(QStringLiteral("\n"), true);
    } else if (event->matches(QKeySequence::Undo)) {
        Undo();
    } else if (event->matches(QKeySequence::Redo)) {
        Redo();
    } else if (event->matches(QKeySequence::Cut)) {
        Cut();
    } else if (event->matches(QKeySequence::Paste)) {
        // Ctrl+Shift+Insert counts as a paste where the platform binds it so, but takes the text
        // from the selection clipboard.
        const bool selection = QGuiApplication::clipboard()->supportsSelection() &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               event->key() == Qt::Key_Insert;
        PasteFrom(selection ? QClipboard::Selection : QClipboard::Clipboard);
    } else if (event->matches(QKeySequence::Delete)) {
        erase_to(NextPosition(pos, QTextLayout::SkipCharacters));
    } else if (event->matches(QKeySequence::Backspace)) {
        erase_to(PreviousPosition(pos, QTextLayout::SkipCharacters));
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        erase_to(Moved(Move::NextWord, pos));
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        erase_to(Moved(Move::PreviousWord, pos));
    } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
        // Just before the line's end, what is right of the cursor; else the rest of the line.
        const std::optional<TextPosition> to = pos == store_.LineEnd(LineOf(pos)) - 1
                                                   ? Moved(Move::Right, pos)
                                                   : Moved(Move::EndOfLine, pos);
        if (to)
            Edit(std::min(cursor_.anchor, *to), std::max(cursor_.anchor, *to), {}, true);
    } else if (acceptable_input(*event)) {
        ReplaceSelection(event->text(), true);
    } else {
        return false;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent* event) {
    // Paging, selecting everything and copying return early. They must not run into the scrolling
    // at the end of this method: copying, for one, leaves the view where the reader has scrolled
    // it.
    if (event->matches(QKeySequence::SelectPreviousPage) ||
        event->matches(QKeySequence::SelectNextPage)) {
        event->accept();
        return PageUpDown(event->matches(QKeySequence::SelectNextPage), true);
    }
    if (event->matches(QKeySequence::MoveToPreviousPage) ||
        event->matches(QKeySequence::MoveToNextPage)) {
        event->accept();
        return PageUpDown(event->matches(QKeySequence::MoveToNextPage), false);
    }
    if (event->matches(QKeySequence::SelectAll)) {
        event->accept();
        SelectAll();
        return OfferSelection();
    }
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return Copy();
    }
    // Moves are tried before edits. A key that neither takes is ignored, so that it can reach the
    // parent widget.
    if (!CursorMoveKey(event) && !EditKey(event))
        return event->ignore();
    OfferSelection();
    event->accept();
    cursor_on_ = true;
    EnsureCursorVisible();
}

void TextView::CommitComposition() {
    if (!Composing())
        return;
    QGuiApplication::inputMethod()->commit();
    // Committing normally comes back through inputMethodEvent, which puts the text into the store
    // and ends the composition. If the input method did not do that, the composed text is dropped
    // here, along with the layout that shows it.
    if (!Composing())
        return;
    preedit_.clear();
    preedit_formats_.clear();
    preedit_cursor_ = 0;
    layouts_.erase(LineOf(preedit_at_));
    viewport()->update();
}

void TextView::mousePressEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    press_pos_ = pos;
    might_start_drag_ = false;
    if (event->button() != Qt::LeftButton)
        return event->ignore();
    mouse_pressed_ = true;
    // Done before the point is turned into a position, because the commit can change the text
    // under it.
    CommitComposition();
    // A third press counts if it comes while the timer of the double click runs and close to its
    // point. It selects the line that the cursor is on since then.
    if (triple_click_.isActive() && (pos - triple_click_point_).toPoint().manhattanLength() <
                                        QApplication::startDragDistance()) {
        const TextPosition line = LineOf(cursor_.position);
        const TextPosition end = store_.LineEnd(line);
        // The line break belongs to the selection. In "ab" and "cd" on two lines, the first gives
        // 0 to 3; the last has no break and is held to the size, 3 to 5.
        const TextCursor whole{LineStart(line), std::min(end + 1, store_.Size())};
        line_on_triple_click_ = whole;
        triple_click_.stop();
        Place(whole);
    } else {
        const TextPosition at = PositionAt(pos);
        if (event->modifiers() == Qt::ShiftModifier) {
            if (Selects(line_on_triple_click_))
                ExtendLinewise(at);
            else if (Selects(word_on_double_click_))
                ExtendWordwise(at, pos.x() + HorizontalOffset());
            else
                Place({cursor_.anchor, at});
        } else {
            // A press on the selection may start a drag of it: the cursor stays until release.
            if (HasSelection() && at >= SelectionStart() && at <= SelectionEnd()) {
                might_start_drag_ = true;
                return;
            }
            // A plain click ends selecting by words or lines. Left in place, the old word or line
            // would still be extended by the next drag.
            word_on_double_click_.reset();
            line_on_triple_click_.reset();
            Place({at, at});
        }
    }
    EnsureCursorVisible();
}

void TextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF pos = event->position();
    // A press on the selection moves nothing until its release, or drags it once moved far
    // enough.
    if (might_start_drag_) {
        if ((pos.toPoint() - press_pos_.toPoint()).manhattanLength() >
            QApplication::startDragDistance())
            StartDrag();
        return;
    }
    // A drag goes on in the unit it began with: lines after a triple click, words after a double
    // one, characters otherwise.
    const TextPosition at = PositionAt(pos);
    if (Selects(line_on_triple_click_))
        ExtendLinewise(at);
    else if (Selects(word_on_double_click_))
        ExtendWordwise(at, pos.x() + HorizontalOffset());
    else if (mouse_pressed_)
        Place({cursor_.anchor, at});
    if (event->source() == Qt::MouseEventNotSynthesized) {
        // Outside the viewport the timer takes over, as no move events come while the pointer
        // rests there. Back inside, the moves are enough again.
        if (viewport()->rect().contains(pos.toPoint()))
            auto_scroll_.stop();
        else if (!auto_scroll_.isActive())
            auto_scroll_.start(100, this);
    }
}

void TextView::mouseReleaseEvent(QMouseEvent* event) {
    // Still set on release, this means a click on the selection, which now becomes a bare cursor.
    // Clearing `mouse_pressed_` first keeps the branch below from offering a selection that is
    // gone.
    if (might_start_drag_ && event->button() == Qt::LeftButton) {
        mouse_pressed_ = false;
        might_start_drag_ = false;
        const TextPosition at = PositionAt(event->position());
        Place({at, at});
    }
    if (mouse_pressed_) {
        mouse_pressed_ = false;
        OfferSelection();
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const TextPosition at = PositionAt(event->position());
        // The cursor goes to the click first, so the paste goes in there and does not replace the
        // selection.
        Place({at, at});
        PasteFrom(QClipboard::Selection);
    }
    if (auto_scroll_.isActive()) {
        auto_scroll_.stop();
        EnsureCursorVisible();
    }
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return event->ignore();
    might_start_drag_ = false;
    CommitComposition();
    const TextPosition at = PositionAt(event->position());
    TextCursor word{at, at};
    const TextPosition line = LineOf(at);
    // An empty line has no word. The empty range is still recorded and the timer still started, so
    // that a third click selects the line.
    const bool selects = store_.LineEnd(line) > LineStart(line);
    if (selects) {
        // The end is searched from the word's start, not from the click. In "foo bar", a click at
        // 5 gives 4 to 7, and one on the space at 3 gives 0 to 3.
        const TextPosition start = StartOfWord(at).value_or(at);
        word = {start, EndOfWord(start)};
    }
    word_on_double_click_ = word;
    triple_click_point_ = event->position();
    triple_click_.start(QApplication::doubleClickInterval(), this);
    Place(word);
    if (selects)
        OfferSelection();
}

// Dragging after a double click selects whole words, the first one kept.
void TextView::ExtendWordwise(TextPosition pos, qreal x) {
    // `x` must be in content coordinates, with the horizontal offset added, because it is compared
    // with XOf.
    const TextCursor word = *word_on_double_click_;
    const TextPosition word_start = std::min(word.anchor, word.position);
    const TextPosition word_end = std::max(word.anchor, word.position);
    if (pos >= word_start && pos <= word_end)
        return SetCursor(word);
    const std::optional<TextPosition> start = StartOfWord(pos);
    if (!start)
        return;
    const TextPosition end = EndOfWord(*start);
    if (LineOf(end) != LineOf(*start) || end == *start)
        return;
    const qreal start_x = XOf(*start), end_x = XOf(end);
    // Between words or beyond the line's text the selection stays as it was.
    if (x < start_x || x > end_x)
        return;
    // The anchor is the far end of the first word, so that word stays selected whichever way the
    // drag goes. The cursor takes the nearer edge of the word under the pointer: for a word from x
    // 100 to 140, 115 gives its start and 130 its end.
    const TextPosition anchor = pos < word.position ? word_end : word_start;
    Place({anchor, x - start_x < end_x - x ? *start : end});
    OfferSelection();
}

// Dragging after a triple click selects whole lines, the first one kept.
void TextView::ExtendLinewise(TextPosition pos) {
    const TextCursor first = *line_on_triple_click_;
    const TextPosition first_start = std::min(first.anchor, first.position);
    const TextPosition first_end = std::max(first.anchor, first.position);
    if (pos >= first_start && pos <= first_end)
        return SetCursor(first);
    const TextPosition line = LineOf(pos);
    // With a first line of 10 to 20, dragging to a line above that starts at 0 gives anchor 20 and
    // cursor 0. Dragging to one below from 30 to 39 gives 10 to 40, its break included.
    if (pos < first.position)
        Place({first_end, LineStart(line)});
    else
        Place({first_start, std::min(store_.LineEnd(line) + 1, store_.Size())});
    OfferSelection();
}

QMenu* TextView::CreateStandardContextMenu() {
    auto* menu = new QMenu(this);
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const char* name,
                         const char* icon, bool enabled, void (TextView::*act)()) {
        // The words are looked up in the toolkit's own translation context, so its translations
        // serve. They must stay exactly as they are spelled there.
        QString words = QCoreApplication::translate("QWidgetTextControl", text);
        if (key != QKeySequence::UnknownKey)
            words += shortcut_text(key);
        // What is enabled is settled when the menu is made and does not follow later changes. The
        // menu is a child of the view; whoever shows it sees to deleting it earlier.
        QAction* action = menu->addAction(words, this, act);
        action->setEnabled(enabled);
        action->setObjectName(QLatin1String(name));
        const QIcon themed = QIcon::fromTheme(QLatin1String(icon));
        if (!themed.isNull())
            action->setIcon(themed);
    };
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    const bool can_paste = clipboard && clipboard->hasText() && !clipboard->text().isEmpty();
    add("&Undo", QKeySequence::Undo, "edit-undo", "edit-undo", store_.CanUndo(), &TextView::Undo);
    add("&Redo", QKeySequence::Redo, "edit-redo", "edit-redo", store_.CanRedo(), &TextView::Redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, "edit-cut", "edit-cut", HasSelection(), &TextView::Cut);
    add("&Copy", QKeySequence::Copy, "edit-copy", "edit-copy", HasSelection(), &TextView::Copy);
    add("&Paste", QKeySequence::Paste, "edit-paste", "edit-paste", can_paste, &TextView::Paste);
    add("Delete", QKeySequence::UnknownKey, "edit-delete", "edit-delete", HasSelection(),
        &TextView::DeleteSelection);
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, "select-all", "edit-select-all", store_.Size() > 0,
        &TextView::SelectAll);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Showing it this way returns at once, so the menu has to delete itself when it closes.
    menu->popup(event->globalPos());
}

bool TextView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting this event makes the toolkit deliver the key as an ordinary press instead of
        // running a shortcut.
        if (common_text_edit_shortcut(*static_cast<QKeyEvent*>(event)))
            event->accept();
        break;
    case QEvent::ContextMenu:
        // A menu called by the keyboard has no useful pointer position, so it opens at the cursor,
        // which is scrolled into sight first.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            EnsureCursorVisible();
            const QPoint at = CursorRect().center();
            QContextMenuEvent here(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
            contextMenuEvent(&here);
            return true;
        }
        break;
    default:
        break;
    }
    return QAbstractScrollArea::event(event);
}

void TextView::SetCursorBlinking(bool on) {
    blink_.stop();
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers one showing and one hiding, so 1000 means a change every 500
    // milliseconds. Below 2 there is no blinking, and the cursor stands still as long as the view
    // has the focus.
    if (on && flash >= 2)
        blink_.start(flash / 2, this);
    cursor_on_ = on;
    viewport()->update();
}

void TextView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    SetCursorBlinking(true);
}

void TextView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    SetCursorBlinking(false);
}

void TextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        cursor_on_ = !cursor_on_;
        // With text selected, the cursor stays hidden unless the style wants it to blink then too.
        if (HasSelection())
            cursor_on_ &= style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected) != 0;
        viewport()->update();
    } else if (event->timerId() == triple_click_.timerId()) {
        triple_click_.stop();
    } else if (event->timerId() == auto_scroll_.timerId()) {
        // While a selecting drag leaves the viewport, it scrolls the faster the farther the
        // pointer is; a dragged text, already near the edges.
        QRect visible = viewport()->rect();
        QPoint pos;
        if (in_drag_) {
            pos = drag_pos_;
            // The zone along the edges is at most 20 pixels deep, and at most a third of a small
            // viewport, so that a middle to rest in remains.
            const int dx = std::min(visible.width() / 3, 20);
            const int dy = std::min(visible.height() / 3, 20);
            visible.adjust(dx, dy, -dx, -dy);
        } else {
            const QPoint global = QCursor::pos();
            pos = viewport()->mapFromGlobal(global);
            // The pointer may rest outside while the text scrolls under it. This made-up move lets
            // the selection grow with each step.
            QMouseEvent move(QEvent::MouseMove, pos, viewport()->mapTo(window(), pos), global,
                             Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
            mouseMoveEvent(&move);
        }
        // Negative inside the rectangle, and otherwise how far outside the pointer is. With a
        // height of 100, y 130 gives 30 and y 50 gives -50.
        const int dy =
            std::max(pos.y() - visible.top(), visible.bottom() - pos.y()) - visible.height();
        const int dx =
            std::max(pos.x() - visible.left(), visible.right() - pos.x()) - visible.width();
        if (int delta = std::max(dx, dy); delta >= 0) {
            // The interval falls with the square of the distance: 7 pixels or fewer give 100
            // milliseconds, 10 give 49 and 30 give 5. The lower bound also avoids dividing by
            // zero.
            delta = std::max(delta, 7);
            auto_scroll_.start(4900 / (delta * delta), this);
            if (dy > 0)
                verticalScrollBar()->triggerAction(pos.y() < visible.center().y()
                                                       ? QAbstractSlider::SliderSingleStepSub
                                                       : QAbstractSlider::SliderSingleStepAdd);
            if (dx > 0)
                horizontalScrollBar()->triggerAction(pos.x() < visible.center().x()
                                                         ? QAbstractSlider::SliderSingleStepSub
                                                         : QAbstractSlider::SliderSingleStepAdd);
        }
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextView::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    const bool getting =
        !commit.isEmpty() || event->preeditString() != preedit_ || event->replacementLength() > 0;
    const bool replaces = !commit.isEmpty() || event->replacementLength() > 0;
    // Taken before the text changes, to find the layout that still shows the old composition.
    const TextPosition was_line = LineOf(preedit_at_);
    if (replaces) {
        // The selection goes, then the commit replaces a range about where it was: one edit
        // block in the toolkit, so one edit of the range both touch here.
        const TextPosition start = SelectionStart(), gone = SelectionEnd() - start;
        const TextPosition size = store_.Size() - gone;
        // A range that leaves the text is no range, as the toolkit's cursor will not go there.
        TextPosition from = start + event->replacementStart();
        if (from < 0 || from > size)
            from = start;
        TextPosition to = from + event->replacementLength();
        if (to > size)
            to = from;
        if (gone == 0 || (from <= start && start <= to)) {
            Edit(from, to + (start <= to ? gone : 0), commit, false);
        } else {
            // Apart, the two are one edit of what lies between too; typing on joins neither.
            if (to < start)
                Edit(from, start + gone, commit + ToQString(store_.Text(to, start)), false);
            else
                Edit(start, to + gone, ToQString(store_.Text(start + gone, from + gone)) + commit,
                     false);
            store_.BreakGroup();
        }
        // The cursor stays before a replacement after it, and moves with one before it.
        const TextPosition length = TextStore::NormalizedLength(Utf16(commit));
        // A range of 2 to 4 about a start at 4, with a commit of 3, puts the cursor at 5. A range
        // of 0 to 2 before a start at 6, with a commit of 5, puts it at 6 - 2 + 5 = 9.
        const TextPosition at =
            start < from ? start : (start <= to ? from + length : start - (to - from) + length);
        if (at != cursor_.position || HasSelection())
            Place({at, at});
    } else if (getting && HasSelection()) {
        // Beginning to compose over a selection takes the selected text away at once, before there
        // is anything to commit.
        ReplaceSelection({}, false);
    }
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Selection) {
            // The input method counts from the start of the cursor's line, since that line is what
            // it gets as surrounding text.
            const TextPosition start = LineStart(LineOf(cursor_.position)) + a.start;
            Place({start, start + a.length});
            EnsureCursorVisible();
        }
    }
    layouts_.erase(was_line);
    if (getting) {
        preedit_ = event->preeditString();
        preedit_at_ = cursor_.position;
    }
    // The input cursor stands at the end of the composed text unless an attribute places it. One
    // of length 0 hides it.
    preedit_cursor_ = static_cast<int>(event->preeditString().size());
    hide_cursor_ = false;
    preedit_formats_.clear();
    const auto in_line = static_cast<int>(cursor_.position - LineStart(LineOf(cursor_.position)));
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preedit_cursor_ = a.start;
            hide_cursor_ = a.length == 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid()) {
                // The input method counts from the start of the composition, the layout from the
                // start of the line. The ranges are kept sorted by their start, those with the
                // same start in the order they came.
                QTextLayout::FormatRange range{a.start + in_line, a.length, format};
                const auto at = std::upper_bound(
                    preedit_formats_.begin(), preedit_formats_.end(), range.start,
                    [](int start, const QTextLayout::FormatRange& r) { return start < r.start; });
                preedit_formats_.insert(at, range);
            }
        }
    }
    // The composition may now be on another line than before. Its layout must go after the new
    // state is set, so that the next one made shows it.
    layouts_.erase(LineOf(preedit_at_));
    viewport()->update();
    updateMicroFocus();
    if (!commit.isEmpty() || !event->preeditString().isEmpty() || !event->attributes().isEmpty())
        EnsureCursorVisible();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Cursor and anchor are given relative to the cursor's line, which is also the surrounding
    // text; the absolute position counts from the start of the whole text.
    const TextPosition line = LineOf(cursor_.position), start = LineStart(line);
    const auto line_text = [this](TextPosition l) { return ToQString(store_.Line(l)); };
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImHints:
    case Qt::ImInputItemClipRectangle:
        return QWidget::inputMethodQuery(query);
    case Qt::ImReadOnly:
        return false;
    case Qt::ImCursorRectangle:
        return RectOf(cursor_.position);
    case Qt::ImAnchorRectangle:
        return RectOf(cursor_.anchor);
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(cursor_.position - start);
    case Qt::ImSurroundingText:
        return line_text(line);
    case Qt::ImCurrentSelection: {
        QString selected = SelectedText();
        selected.replace(u'\n', QChar::ParagraphSeparator);
        return selected;
    }
    case Qt::ImMaximumTextLength:
        return {};
    case Qt::ImAnchorPosition:
        return static_cast<int>(cursor_.anchor - start);
    case Qt::ImAbsolutePosition:
        return static_cast<int>(cursor_.position);
    case Qt::ImTextAfterCursor: {
        QString after = line_text(line).mid(cursor_.position - start);
        // Whole lines are added until there are 1024 characters or the text ends, so an answer may
        // be longer than that but does not grow with the text.
        for (TextPosition next = line + 1; after.size() < 1024 && next < store_.LineCount(); ++next)
            after += QLatin1Char('\n') + line_text(next);
        return after;
    }
    case Qt::ImTextBeforeCursor: {
        TextPosition first = line;
        qsizetype length = cursor_.position - start;
        // Only the lengths are added up here, a break counting as one, and the text is fetched
        // once at the end. The first part counts up to the cursor, not to the line's end.
        while (length < 1024 && first > 0) {
            --first;
            length += store_.LineEnd(first) - LineStart(first) + 1;
        }
        return ToQString(store_.Text(LineStart(first), cursor_.position));
    }
    default:
        return {};
    }
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect clip = event->rect();
    painter.setPen(palette().text().color());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
        selected.setProperty(QTextFormat::FullWidthSelection, true);
    const int cursor_width = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);
    const TextPosition lines = store_.LineCount(), cursor_line = LineOf(cursor_.position);
    const qreal x = -HorizontalOffset();
    qreal y = LineTop(FirstVisibleLine());
    for (TextPosition line = FirstVisibleLine(); line < lines && y <= viewport()->height();
         y += BlockHeight(line++)) {
        // A line outside the area to repaint is skipped, but its height still counts for the place
        // of the next.
        if (y + BlockHeight(line) < clip.top() || y > clip.bottom())
            continue;
        QTextLayout& layout = LayoutOf(line);
        const TextPosition start = LineStart(line), end = store_.LineEnd(line);
        QList<QTextLayout::FormatRange> selections;
        // A selection that starts right at the line's end still takes the line in, because its
        // break is selected.
        if (HasSelection() && SelectionStart() <= end && SelectionEnd() > start) {
            // As the toolkit gives it: from before the line where the selection starts there,
            // past its line break where it goes on; a right-to-left line is drawn from both.
            const TextPosition from = SelectionStart() - start;
            selections.append({static_cast<int>(from),
                               static_cast<int>(SelectionEnd() - start - from), selected});
        }
        layout.draw(&painter, QPointF(x, y), selections, clip);
        // Where a dragged text would go, the cursor stands, steady.
        if (drop_caret_) {
            if (line == LineOf(*drop_caret_))
                layout.drawCursor(&painter, QPointF(x, y), LayoutPosition(line, *drop_caret_),
                                  cursor_width);
        } else if (line == cursor_line && cursor_on_ && isEnabled() && !hide_cursor_) {
            // The position is turned into the layout's, so that during composing the cursor stands
            // inside the composed text.
            layout.drawCursor(&painter, QPointF(x, y), LayoutPosition(line, cursor_.position),
                              cursor_width);
        }
    }
    // At the end, when no reference to a layout is in use any more.
    DropLayoutsOff();
}

void TextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Lines are laid out as wide as the viewport.
    DropLayouts();
    // After the drop, since it lays out the last lines at the new width and measures the text's
    // width from them.
    AdjustScrollBars();
}

void TextView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Now that the view is visible, the estimate made from the font gives way to the measured
    // heights of the last lines.
    AdjustScrollBars();
}

void TextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
        // The line height is measured first, then the layouts made with the old font go, and the
        // scroll bars are worked out from new ones.
        MeasureLine();
        DropLayouts();
        AdjustScrollBars();
        viewport()->update();
    }
}

void TextView::scrollContentsBy(int, int) {
    // The vertical distance would be in lines, not in pixels, so nothing is shifted on the screen
    // and the viewport is painted anew. The cursor has moved on the screen, which the input method
    // must know to place its window.
    viewport()->update();
    updateMicroFocus();
}
