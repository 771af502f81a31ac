// SPDX-License-Identifier: MIT
#include "textview.h"
#include "utf16.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <utility>
#include <vector>

// Answers as the toolkit's plain text area answers through its document's cursors; the
// comments say where a toolkit's cursor would do otherwise than the view's own moves.
class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The caller turns the void pointer straight back into the interface it asked for. Each
    // interface is a base at an address of its own within this object, so the casts must name that
    // base: a plain `this` would hand over the wrong address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The base class answers for what widgets share, such as focus; the marks of a text of several
    // lines are added to that answer, not put in its place.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectableText = true;
        state.multiLine = true;
        state.editable = true;
        return state;
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value) {
            // As the toolkit's plain text, a line separator a line feed.
            QString text = ToQString(Store().Text());
            text.replace(QChar::LineSeparator, u'\n');
            return text;
        }
        return QAccessibleWidget::text(type);
    }

    void setText(QAccessible::Text type, const QString& text) override {
        if (type != QAccessible::Value)
            return QAccessibleWidget::setText(type, text);
        // A text set whole, the cursor at its start, as the toolkit's; but one step of the
        // history, which it starts anew.
        View().Edit(0, Store().Size(), text, false);
        // Edit leaves the cursor at the end of what went in unless told otherwise, so it is taken
        // to the start afterwards.
        SetCursor({0, 0});
    }

    // The text interface.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // Both ends are zero by now, so a question about a selection that is not there gets an
        // empty range at 0 and not numbers left unset.
        if (index != 0 || !View().HasSelection())
            return;
        *start = static_cast<int>(View().SelectionStart());
        *end = static_cast<int>(View().SelectionEnd());
    }
    int selectionCount() const override { return View().HasSelection() ? 1 : 0; }
    // The view has one selection at most, so a selection added takes the place of the one there.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Drops the selection by bringing the anchor to the cursor; the cursor stays where it is and
    // no text changes.
    void removeSelection(int index) override {
        if (index == 0)
            SetCursor({View().Cursor().position, View().Cursor().position});
    }
    // `start` becomes the anchor and `end` the cursor, so an `end` before `start` makes a
    // selection that runs backwards.
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            SetCursor(Range(start, end));
    }
    int cursorPosition() const override { return static_cast<int>(View().Cursor().position); }
    void setCursorPosition(int position) override { SetCursor(Range(position, position)); }
    // The ends may come in either order: (7, 3) gives the text from 3 up to 7. Line separators
    // stay as stored here, while the Value text turns each into a line feed; that is one character
    // for one, so offsets count the same in both.
    QString text(int start, int end) const override {
        const TextCursor range = Range(start, end);
        return ToQString(Store().Text(std::min(range.anchor, range.position),
                                      std::max(range.anchor, range.position)));
    }
    int characterCount() const override { return static_cast<int>(Store().Size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return Answer(Boundary(Base(offset), type), start, end);
    }
    // Steps to the position just before the offset's own unit and answers the unit around that. By
    // characters, offset 5 has the unit {5, 6}, so position 4 is asked and gives {4, 5}. A unit
    // that starts at 0 would lead to -1, which is out of the text, and is then answered itself.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        const TextPosition base = Base(offset);
        const TextPosition before = Boundary(base, type).first - 1;
        return Answer(Boundary(Valid(before) ? before : base, type), start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return Answer(Boundary(Boundary(Base(offset), type).second, type), start, end);
    }

    QRect characterRect(int offset) const override {
        if (!Valid(offset))
            return {};
        TextView& view = View();
        // At the very end of the text, offset + 1 is out of the text and Range leaves it out, so
        // this is empty and there is no rectangle to give.
        const QString character = text(offset, offset + 1);
        if (character.isEmpty())
            return {};
        const TextPosition line = view.LineOf(offset);
        const QFontMetrics metrics(view.font());
        const QTextLine text_line = view.LayoutOf(line).lineAt(0);
        const qreal x = view.XOf(offset) - view.HorizontalOffset();
        // Puts a box of the view's font on the line's own baseline. A line made taller by a
        // fallback font has a larger ascent: with a line ascent of 15, a font descent of 4 and a
        // font height of 16, the box starts 15 + 4 - 16 = 3 below the line's top.
        const qreal y =
            view.LineTop(line) + text_line.ascent() + metrics.descent() - metrics.height();
        // Across, cut to whole pixels as the toolkit cuts them. Down, rounded as the line's own
        // rectangle is: lines of their own heights stand at fractions of a pixel, and a cut one
        // would rise above its line. The toolkit's rectangles all stand on the first line.
        const QPoint at = view.viewport()->mapToGlobal(QPoint(static_cast<int>(x), qRound(y)));
        return {at, QSize(metrics.horizontalAdvance(character), metrics.height())};
    }
    // The point is in screen coordinates. One outside the viewport answers -1, as PositionAt is
    // asked only about points that are in sight.
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint at = View().viewport()->mapFromGlobal(point);
        if (!View().viewport()->rect().contains(at))
            return -1;
        return static_cast<int>(View().PositionAt(at));
    }
    void scrollToSubstring(int start, int end) override {
        if (!Valid(start) || !Valid(end))
            return;
        TextView& view = View();
        view.EnsureVisible(start);
        const int x = static_cast<int>(view.XOf(start)) - view.HorizontalOffset();
        // Sideways the bar moves only if the start is still out of the viewport, and then the
        // start goes to the middle: at x 900 in a viewport 400 wide, `to` is 900 - 200 = 700. In a
        // right-to-left view the bar's value counts from the other end.
        if (x < 0 || x >= view.viewport()->width()) {
            QScrollBar& bar = *view.horizontalScrollBar();
            const int to = static_cast<int>(view.XOf(start)) - view.viewport()->width() / 2;
            bar.setValue(view.isRightToLeft() ? bar.maximum() - to : to);
        }
    }

    // What the toolkit gives for plain text: the font of the whole text, the direction of the
    // line; the range is the line's.
    QString attributes(int offset, int* start, int* end) const override {
        const int count = characterCount();
        // The special offsets are settled in this order because one can lead to the next: -2
        // stands for the cursor, and a cursor at the end of the text then becomes the last
        // character, as -1 does.
        if (offset == -2)
            offset = cursorPosition();
        if (offset == -1 || offset == count)
            offset = count - 1;
        // An empty text ends here too: its count is 0, so offset 0 has just become -1.
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return {};
        }
        const TextView& view = View();
        const TextPosition line = view.LineOf(offset);
        *start = static_cast<int>(view.LineStart(line));
        *end = static_cast<int>(Store().LineEnd(line));
        const QFont font = view.font();
        std::vector<std::pair<QString, QString>> said;
        QString family = font.family();
        if (!family.isEmpty()) {
            // The backslash must come first: escaped later, it would double the backslashes put
            // before the other characters. These characters separate or quote the attributes in
            // the result, so a family name may not hold them bare.
            for (const char16_t c : {u'\\', u':', u',', u'=', u';', u'"'})
                family.replace(QChar(c), QLatin1Char('\\') + QChar(c));
            said.emplace_back(QStringLiteral("font-family"), u'"' + family + u'"');
        }
        // A font sized in pixels has a point size of -1, and then no size is given.
        if (const int size = font.pointSize(); size > 0)
            said.emplace_back(QStringLiteral("font-size"), QStringLiteral("%1pt").arg(size));
        // There are two answers only, so a weight just above normal, such as medium, counts as
        // bold.
        said.emplace_back(QStringLiteral("font-weight"), font.weight() > QFont::Normal
                                                             ? QStringLiteral("bold")
                                                             : QStringLiteral("normal"));
        said.emplace_back(QStringLiteral("font-style"),
                          font.style() == QFont::StyleItalic    ? QStringLiteral("italic")
                          : font.style() == QFont::StyleOblique ? QStringLiteral("oblique")
                                                                : QStringLiteral("normal"));
        if (font.underline()) {
            said.emplace_back(QStringLiteral("text-underline-style"), QStringLiteral("solid"));
            said.emplace_back(QStringLiteral("text-underline-type"), QStringLiteral("single"));
        }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        said.emplace_back(QStringLiteral("text-line-through-type"),
                          font.strikeOut() ? QStringLiteral("single") : QStringLiteral("none"));
#endif
        if (view.RightToLeft(line))
            said.emplace_back(QStringLiteral("writing-mode"), QStringLiteral("rl"));
        said.emplace_back(QStringLiteral("text-position"), QStringLiteral("baseline"));
        said.emplace_back(QStringLiteral("text-align"), QStringLiteral("left"));
        QString result;
        for (const auto& [name, value] : said)
            result += name + u':' + value + u';';
        return result;
    }

    // The editable text interface.
    void deleteText(int start, int end) override { Replace(Range(start, end), {}); }
    void insertText(int offset, const QString& text) override {
        Replace(Range(offset, offset), text);
    }
    void replaceText(int start, int end, const QString& text) override {
        Replace(Range(start, end), text);
    }

private:
    // The constructor accepts nothing but a TextView, which is what makes this cast hold.
    TextView& View() const { return *static_cast<TextView*>(widget()); }
    TextStore& Store() const { return View().Store(); }
    // The size itself is valid: it is the cursor's place after the last character, though no
    // character stands there.
    bool Valid(TextPosition pos) const { return pos >= 0 && pos <= Store().Size(); }

    // The toolkit's cursor ignores a position out of the text: it stays where the view's was.
    TextPosition Base(int offset) const {
        return Valid(offset) ? offset : View().Cursor().position;
    }
    // Each end out of the text keeps what the view's cursor has, as a cursor of the toolkit
    // ignores such a move. In a text of 10 with the anchor at 2 and the cursor at 5, Range(7, 99)
    // is {7, 7}, since a valid start moves both ends, and Range(-1, 8) is {2, 8}.
    TextCursor Range(int start, int end) const {
        TextCursor range = View().Cursor();
        if (Valid(start))
            range = {start, start};
        if (Valid(end))
            range.position = end;
        return range;
    }

    // The announcing order is switched for this one call and put back after it, so that keys and
    // clicks go on telling the move first.
    void SetCursor(TextCursor cursor) {
        TextView& view = View();
        view.announce_ = TextView::Announce::SelectionFirst;
        view.SetCursor(cursor);
        view.announce_ = TextView::Announce::MoveFirst;
    }

    // Deleting, inserting and replacing all come down to this one edit, which goes through the
    // view's virtual Edit, so that a view that overrides it sees these edits too. It is not marked
    // as typed, so it does not join the step before.
    void Replace(TextCursor range, const QString& text) {
        const TextPosition from = std::min(range.anchor, range.position);
        const TextPosition to = std::max(range.anchor, range.position);
        // Nothing taken out and nothing put in: without this return, Edit would be called for a
        // change that changes nothing.
        if (from == to && text.isEmpty())
            return;
        TextView& view = View();
        // Holds during this edit alone; left set, it would also keep the cursor from going where
        // the user's own edits put it.
        view.keep_cursor_ = true;
        view.Edit(from, to, text, false);
        view.keep_cursor_ = false;
    }

    // Both pointers must point to a number, as the range is written through them and read back for
    // the text.
    QString Answer(std::pair<TextPosition, TextPosition> range, int* start, int* end) const {
        *start = static_cast<int>(range.first);
        *end = static_cast<int>(range.second);
        return text(*start, *end);
    }

    // Where the boundary of `type` around `pos` (in the text) puts the text's unit.
    std::pair<TextPosition, TextPosition> Boundary(TextPosition pos,
                                                   QAccessible::TextBoundaryType type) const {
        const TextView& view = View();
        const TextStore& store = Store();
        const TextPosition line = view.LineOf(pos);
        const TextPosition line_start = view.LineStart(line), line_end = store.LineEnd(line);
        switch (type) {
        case QAccessible::CharBoundary:
            return {pos, view.NextPosition(pos, QTextLayout::SkipCharacters)};
        // Where no start of a word is found, the range starts at `pos` itself; the end is then
        // looked for from that start, not from `pos`.
        case QAccessible::WordBoundary: {
            const TextPosition start = view.StartOfWord(pos).value_or(pos);
            return {start, view.EndOfWord(start)};
        }
        // The finder sees this line alone, so a sentence never runs over a line break. From inside
        // a sentence it steps back to the start and then on to the end; at a start it only steps
        // on. For "Hi. Go." on a line that starts at 10, position 15 is 5 in the line, the
        // boundaries are 4 and 7, and the answer is {14, 17}. Where it finds none, as in an empty
        // line, the line's own ends serve.
        case QAccessible::SentenceBoundary: {
            const QString text = ToQString(store.Text(line_start, line_end));
            const auto in_line = static_cast<qsizetype>(pos - line_start);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
            finder.setPosition(in_line);
            qsizetype before = in_line;
            if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
                before = finder.toPreviousBoundary();
            const qsizetype after = finder.toNextBoundary();
            return {before != -1 ? line_start + before : line_start,
                    after != -1 ? line_start + after : line_end};
        }
        case QAccessible::LineBoundary: {
            // A line separator ends a line of the toolkit's, though the view shows it as a
            // space on one line.
            TextPosition start = pos, end = pos;
            // Walks out from `pos` both ways, leaving the separators out of the range. In a line
            // "ab", separator, "cd" that starts at 0, position 4 gives {3, 5}, and position 2, the
            // separator itself, gives {0, 2}.
            while (start > line_start && store.At(start - 1) != QChar::LineSeparator)
                --start;
            while (end < line_end && store.At(end) != QChar::LineSeparator)
                ++end;
            return {start, end};
        }
        // A paragraph is a whole store line: separators within it do not divide it, as they do
        // above.
        case QAccessible::ParagraphBoundary:
            return {line_start, line_end};
        case QAccessible::NoBoundary:
            return {0, store.Size()};
        }
        // Reached only by a value that is none of the types above; the range is empty.
        return {pos, pos};
    }
};

namespace {

// The class name goes unused because the cast also accepts classes derived from TextView. Null
// tells the toolkit that this factory does not serve the object, so that it tries others.
QAccessibleInterface* text_view_factory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<TextView*>(object))
        return new TextViewAccessible(view);
    return nullptr;
}

} // namespace

void InstallTextViewAccessibility() {
    // A local static is initialized once, at the first call, which keeps the factory from being
    // installed twice. installFactory returns nothing, so the comma supplies the value to store.
    static const bool installed = (QAccessible::installFactory(text_view_factory), true);
    (void)installed;
}
