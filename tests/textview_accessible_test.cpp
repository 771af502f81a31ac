// SPDX-License-Identifier: MIT
// What a screen reader gets from the text view against what it gets from the toolkit's own plain
// text area set up alike: every answer of the text interface, the edits it makes and the events
// that keys and its own requests send.
#include "platform/widgets/utf16.h"
#include "platform/widgets/textview.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>

#ifdef TEXTVIEW_TESTS_PLATFORM_ACCESSIBILITY
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// See docs/workarounds.md, "Accessibility turned on headless through the toolkit's private switch".
// Accessibility is on where a screen reader's bus asks for it (the desktop run); headless, the
// platform's switch is turned on as the toolkit's own tests turn it on. Events are sent only
// then.
bool accessibility_on() {
#ifdef TEXTVIEW_TESTS_PLATFORM_ACCESSIBILITY
    // Where accessibility is already on, nothing is switched. The platform may have no
    // accessibility object at all, and then the null pointer is passed over and the answer below
    // stays false.
    if (!QAccessible::isActive())
        if (QPlatformAccessibility* platform =
                QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
#endif
    // Asked anew after the switch, so the caller learns what holds now; the tests of events skip
    // themselves on false.
    return QAccessible::isActive();
}

// Each text brings its own trouble for offsets and boundaries: punctuation and double spaces,
// sentences and an empty paragraph, right to left words, surrogate pairs, combining marks, runs of
// line breaks, line separators inside a line, and no text at all.
const QString texts[] = {
    QStringLiteral("one two, three.four\nfive  six\n"),
    QStringLiteral("First sentence. Second one? Third!\n\nAnother line. End"),
    QStringLiteral(u"abc \u05D0\u05D1\u05D2 def\n\u05E9\u05DC\u05D5\u05DD world\n\u0645\u0631\u062D"
                   u"\u0628\u0627 ok \u0628\u0643"),
    QStringLiteral(u"a\U0001F600b\U0001F601\U0001F602 x\nc\U0001F603"),
    QStringLiteral(u"e\u0301x\u0308\u0323y o\nn\u0303o"),
    QStringLiteral("a\n\n\n\nb\n"),
    QStringLiteral(u"ab\u2028cd ef\u2028\ngh"),
    QString(),
};

// The view and the toolkit's text area, shown alike.
struct Pair {
    // Both widgets get the same text, size, name and description, so that a difference found later
    // comes from the widgets and not from how they were set up.
    explicit Pair(const QString& text) {
        store.SetText(Utf16(text));
        // The view is made before the text is set: it follows the text set whole.
        view.Follow({0, 0, store.Size(), {}});
        // The toolkit's area wraps at its width by default, and its line boundaries would then
        // hang on the width and the font instead of on the text's own line breaks.
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setTabChangesFocus(true);
        // This also clears the toolkit's undo history and puts its cursor at the start, which is
        // where the comparisons begin.
        edit.setPlainText(text);
        for (QAbstractScrollArea* area :
             {static_cast<QAbstractScrollArea*>(&view), static_cast<QAbstractScrollArea*>(&edit)}) {
            area->setAccessibleName(QStringLiteral("Poem"));
            area->setAccessibleDescription(QStringLiteral("The verses"));
            area->resize(320, 200);
            area->show();
        }
    }
    // The interface belongs to the toolkit's accessibility cache, which hands out the same one for
    // the same widget: callers must not delete it.
    QAccessibleInterface* Ours() { return QAccessible::queryAccessibleInterface(&view); }
    QAccessibleInterface* Theirs() { return QAccessible::queryAccessibleInterface(&edit); }
    QAccessibleTextInterface& OurText() { return *Ours()->textInterface(); }
    QAccessibleTextInterface& TheirText() { return *Theirs()->textInterface(); }

    // The text, the cursor and the selection, as a screen reader reads them.
    void Compare() {
        // The checks here are EXPECT and not ASSERT, so one call reports each part that differs
        // and the calling test goes on to its next step.
        QAccessibleTextInterface &ours = OurText(), &theirs = TheirText();
        EXPECT_EQ(Ours()->text(QAccessible::Value), Theirs()->text(QAccessible::Value));
        EXPECT_EQ(ours.characterCount(), theirs.characterCount());
        EXPECT_EQ(ours.cursorPosition(), theirs.cursorPosition());
        EXPECT_EQ(ours.selectionCount(), theirs.selectionCount());
        // Both sides start from the same value, which is no offset in a text: an end that one side
        // writes and the other leaves alone shows up as a difference.
        int a = -1, b = -1, c = -1, d = -1;
        ours.selection(0, &a, &b);
        theirs.selection(0, &c, &d);
        EXPECT_EQ(a, c);
        EXPECT_EQ(b, d);
    }

    // The order of these members matters: the view is built on the store, so the store has to be
    // constructed before it and destroyed after it.
    TextStore store;
    TextView view{store};
    QPlainTextEdit edit;
};

const QAccessible::TextBoundaryType boundaries[] = {
    QAccessible::CharBoundary, QAccessible::WordBoundary,      QAccessible::SentenceBoundary,
    QAccessible::LineBoundary, QAccessible::ParagraphBoundary, QAccessible::NoBoundary};

// The toolkit's cursors warn of each offset out of the text that they are asked of.
struct QuietCursors {
    // Installing a handler returns the one that was in force; it is kept to pass other messages on
    // and to be put back at the end of the scope.
    QuietCursors() { previous = qInstallMessageHandler(quiet); }
    ~QuietCursors() { qInstallMessageHandler(previous); }
    // Drops the one warning by the start of its text and hands everything else to the earlier
    // handler, so that real warnings still show in the test's output.
    static void quiet(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (!message.startsWith(QLatin1String("QTextCursor::setPosition")))
            previous(type, context, message);
    }
    // Static because a message handler is a plain function with no object to look in. For the same
    // reason two of these must not live at once: the second would store `quiet` itself here, and
    // `quiet` would then call itself without end.
    static inline QtMessageHandler previous = nullptr;
};

using Ask = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                  int*) const;

TEST(TextViewAccessible, AnswersAsTheToolkit) {
    QuietCursors quiet;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // A fresh pair for each text, so no cursor or selection is left over from the text before.
        Pair pair(text);
        QAccessibleInterface &ours = *pair.Ours(), &theirs = *pair.Theirs();
        EXPECT_EQ(ours.role(), theirs.role());
        for (const QAccessible::Text asked : {QAccessible::Name, QAccessible::Description})
            EXPECT_EQ(ours.text(asked), theirs.text(asked));
        const QAccessible::State a = ours.state(), b = theirs.state();
        EXPECT_EQ(a.multiLine, b.multiLine);
        EXPECT_EQ(a.editable, b.editable);
        EXPECT_EQ(a.readOnly, b.readOnly);
        EXPECT_EQ(a.selectableText, b.selectableText);
        EXPECT_EQ(a.focusable, b.focusable);
        EXPECT_EQ(a.focused, b.focused);
        ASSERT_NE(ours.editableTextInterface(), nullptr);
        QAccessibleTextInterface &our = pair.OurText(), &their = pair.TheirText();
        const int count = their.characterCount();
        // Fatal, since the loops below run over offsets counted from this number, and a wrong
        // count would bury its cause under mismatches.
        ASSERT_EQ(our.characterCount(), count);
        // An offset out of the text stands for the cursor.
        our.setCursorPosition(count / 2);
        // The middle keeps the cursor's answers apart from those at either end in the longer
        // texts: in the 7 characters of "a\n\n\n\nb\n" it stands at 3. In the empty text it can
        // only be 0.
        their.setCursorPosition(count / 2);
        for (const auto& [ask, name] :
             {std::pair<Ask, const char*>{&QAccessibleTextInterface::textAtOffset, "at"},
              {&QAccessibleTextInterface::textBeforeOffset, "before"},
              {&QAccessibleTextInterface::textAfterOffset, "after"}}) {
            for (const QAccessible::TextBoundaryType boundary : boundaries) {
                // Runs from one before the text to one past its end, with the end position itself
                // between them; for the empty text that is -1, 0 and 1.
                for (int offset = -1; offset <= count + 1; ++offset) {
                    // No answer gives -9, so a start or an end that just one side fills in cannot
                    // pass for equal.
                    int s1 = -9, e1 = -9, s2 = -9, e2 = -9;
                    // The calls go through pointers to virtual members, so each interface runs its
                    // own override although the pointer names the base class.
                    const QString mine = (our.*ask)(offset, boundary, &s1, &e1);
                    const QString toolkit = (their.*ask)(offset, boundary, &s2, &e2);
                    EXPECT_EQ(mine, toolkit) << name << " " << boundary << " " << offset;
                    EXPECT_EQ(s1, s2) << name << " " << boundary << " " << offset;
                    EXPECT_EQ(e1, e2) << name << " " << boundary << " " << offset;
                }
            }
        }
        // The end moves back as the start moves on, so the later ranges are reversed. With 7
        // characters the ranges are 0 to 7, 3 to 6 and 6 to 4, the last with its end before its
        // start.
        for (int from = 0; from <= count; from += 3)
            EXPECT_EQ(our.text(from, count - from / 2), their.text(from, count - from / 2));
        int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
        // The attribute strings are compared at the first character and at the end of the text;
        // the ranges written beside them are not.
        EXPECT_EQ(our.attributes(0, &s1, &e1), their.attributes(0, &s2, &e2));
        EXPECT_EQ(our.attributes(count, &s1, &e1), their.attributes(count, &s2, &e2));
        // The cursor and the selection a screen reader sets, out of the text too.
        const std::pair<int, int> selections[] = {
            {1, 3}, {count, 0}, {2, 2}, {-1, 1}, {0, count + 5}};
        // The pairs are a forward selection, a backward one of the whole text, an empty one and
        // two that reach outside. Each call is compared before the next, and the state carries
        // over: for 1 and 3 the selection is set, collapsed to 3, added again from 3 to 1, then
        // removed.
        for (const auto& [from, to] : selections) {
            our.setSelection(0, from, to);
            their.setSelection(0, from, to);
            pair.Compare();
            our.setCursorPosition(to);
            their.setCursorPosition(to);
            pair.Compare();
            our.addSelection(to, from);
            their.addSelection(to, from);
            pair.Compare();
            our.removeSelection(0);
            their.removeSelection(0);
            pair.Compare();
        }
    }
}

// Edits a screen reader makes, with a selection that they move: the text, the cursor and the
// selection after each, and the edits are steps of the view's history.
TEST(TextViewAccessible, EditsAsTheToolkit) {
    struct Edit {
        enum { Insert, Delete, Replace } kind;
        // Offsets count in the text as the earlier edits left it, not in the text the test began
        // with. An insertion uses `from` alone.
        int from, to;
        QString text;
    };
    // The table holds ordinary edits and odd ones: a deletion with its ends reversed (12 to 3), an
    // insertion at -1, which stands for the cursor, and last a deletion of nothing (4 to 4).
    const Edit edits[] = {
        {Edit::Insert, 0, 0, QStringLiteral("new ")},
        {Edit::Insert, 6, 6, QStringLiteral("two\nlines")},
        {Edit::Delete, 2, 9, {}},
        {Edit::Replace, 1, 4, QStringLiteral(u"\u05D0\U0001F600")},
        {Edit::Delete, 12, 3, {}},
        {Edit::Insert, 30, 30, QStringLiteral("end")},
        {Edit::Replace, 0, 1, QStringLiteral("A\n")},
        {Edit::Insert, -1, -1, QStringLiteral("at the cursor")},
        {Edit::Delete, 4, 4, {}},
    };
    QuietCursors quiet;
    Pair pair(texts[0] + texts[1]);
    // The selection covers " three" and lies after the first edits, so they have to carry it
    // along: inserting the four characters of "new " at 0 moves 8 to 14 on to 12 to 18.
    pair.OurText().setSelection(0, 8, 14);
    pair.TheirText().setSelection(0, 8, 14);
    // Counted after the set-up, so that the check below measures the edits alone.
    const std::size_t steps = pair.store.UndoSteps();
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.from);
        for (QAccessibleInterface* iface : {pair.Ours(), pair.Theirs()}) {
            QAccessibleEditableTextInterface& editable = *iface->editableTextInterface();
            if (edit.kind == Edit::Insert)
                editable.insertText(edit.from, edit.text);
            else if (edit.kind == Edit::Delete)
                editable.deleteText(edit.from, edit.to);
            else
                editable.replaceText(edit.from, edit.to, edit.text);
        }
        pair.Compare();
    }
    // Nine edits make eight steps: the last deletes nothing and leaves no step, while a
    // replacement, though it removes and inserts, counts as one.
    EXPECT_EQ(pair.store.UndoSteps(), steps + std::size(edits) - 1);
    // The deletion of nothing left no step, so a single undo takes back the text inserted at the
    // cursor. Only the texts are compared here, as the two histories may put the cursor in
    // different places.
    pair.view.Undo();
    pair.edit.undo();
    EXPECT_EQ(ToQString(pair.store.Text()), pair.edit.toPlainText());
    // A text set whole: the cursor at its start.
    for (QAccessibleInterface* iface : {pair.Ours(), pair.Theirs()})
        iface->setText(QAccessible::Value, QStringLiteral("all\nnew"));
    pair.Compare();
}

// A screen reader brings a stretch of the text into sight, the cursor staying where it is.
TEST(TextViewAccessible, ScrollsToASubstring) {
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    Pair pair(text);
    const int at = static_cast<int>(text.indexOf(QLatin1String("line 150")));
    pair.OurText().scrollToSubstring(at, at + 8);
    EXPECT_EQ(pair.view.Cursor(), (TextCursor{0, 0}));
    const QRect shown = pair.view.viewport()->rect();
    // A character's rectangle comes in screen coordinates; taking away the viewport's place on the
    // screen makes it comparable with the viewport's own rectangle.
    const QRect rect =
        pair.OurText().characterRect(at).translated(-pair.view.viewport()->mapToGlobal(QPoint()));
    EXPECT_TRUE(shown.contains(rect)) << rect.y();
}

// What a screen reader hears of a change, in order.
std::vector<std::string> heard;
// Kept outside any object because the toolkit's update handler is a plain function. While it is
// null, `hear` records nothing, as an event that gets that far has an object.
QObject* listened = nullptr;

void hear(QAccessibleEvent* event) {
    // Both widgets are on the screen at once and one may send events while the other is being
    // acted on; those are left out of the record.
    if (event->object() != listened)
        return;
    const auto n = [](int i) { return std::to_string(i); };
    // The event's type decides its class, which is what makes each cast below valid. Each event
    // becomes one line of text, so whole sequences compare with a plain equality.
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        heard.push_back("inserted " + n(e->changePosition()) + " " +
                        e->textInserted().toStdString() + " " + n(e->cursorPosition()));
        break;
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        // The removed text is told by its length alone, which keeps the record short even for a
        // large removal.
        heard.push_back("removed " + n(e->changePosition()) + " " + n(e->textRemoved().size()) +
                        " " + n(e->cursorPosition()));
        break;
    }
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        // A replacement told as one event: where it is, how many characters went, what came in
        // their place and where the cursor ends. Replacing "el" at 3 with "x" would read "updated
        // 3 2 x 4".
        heard.push_back("updated " + n(e->changePosition()) + " " + n(e->textRemoved().size()) +
                        " " + e->textInserted().toStdString() + " " + n(e->cursorPosition()));
        break;
    }
    case QAccessible::TextCaretMoved:
        heard.push_back("cursor " +
                        n(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition()));
        break;
    case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        heard.push_back("selection " + n(e->selectionStart()) + " " + n(e->selectionEnd()) + " " +
                        n(e->cursorPosition()));
        break;
    }
    case QAccessible::Focus:
        heard.push_back("focus");
        break;
    // Other kinds of event are not recorded, so a difference in them does not fail a test.
    default:
        break;
    }
}

// Listens to the events of one object while it lives.
struct Listening {
    Listening() : was(QAccessible::installUpdateHandler(hear)) {}
    ~Listening() {
        QAccessible::installUpdateHandler(was);
        listened = nullptr;
    }
    // Records what `act` causes before it returns. An event that arrives later is dropped, so an
    // act that waits for one must run the event loop itself. The result is a copy, since the next
    // call clears the shared list.
    std::vector<std::string> To(QObject* object, const std::function<void()>& act) {
        heard.clear();
        listened = object;
        act();
        listened = nullptr;
        return heard;
    }
    QAccessible::UpdateHandler was;
};

TEST(TextViewAccessible, SendsTheToolkitsEvents) {
    if (!accessibility_on())
        GTEST_SKIP() << "no accessibility on this platform";
    Pair pair(QStringLiteral(u"hello world\nsecond line\n\u05D0\u05D1 x"));
    Listening listening;
    using Act = std::function<void(QAbstractScrollArea&, QAccessibleInterface&)>;
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers held = Qt::NoModifier) -> Act {
        // Captured by value: the key and the modifiers are parameters of a call that has long
        // returned when the step is played.
        return [=](QAbstractScrollArea& area, QAccessibleInterface&) {
            QTest::keyClick(&area, k, held);
        };
    };
    // The steps build on one another and cannot be reordered freely. After "ab" is typed and the
    // cursor moves right to 3, two selecting steps cover "el" at 3 to 5, and typing over it leaves
    // "abhxlo world" with the cursor at 4.
    const std::pair<const char*, Act> steps[] = {
        {"type", key(Qt::Key_A)},
        {"type on", key(Qt::Key_B)},
        {"right", key(Qt::Key_Right)},
        {"select right", key(Qt::Key_Right, Qt::ShiftModifier)},
        {"select on", key(Qt::Key_Right, Qt::ShiftModifier)},
        {"type over", key(Qt::Key_X)},
        {"select left", key(Qt::Key_Left, Qt::ShiftModifier)},
        {"select left on", key(Qt::Key_Left, Qt::ShiftModifier)},
        {"erase the selection", key(Qt::Key_Backspace)},
        {"backspace", key(Qt::Key_Backspace)},
        {"delete", key(Qt::Key_Delete)},
        {"return", key(Qt::Key_Return)},
        {"down", key(Qt::Key_Down)},
        {"end", key(Qt::Key_End)},
        {"down into right to left", key(Qt::Key_Down)},
        {"select all", key(Qt::Key_A, Qt::ControlModifier)},
        {"left", key(Qt::Key_Left)},
        {"select a word", key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier)},
        {"set the selection",
         [](QAbstractScrollArea&, QAccessibleInterface& i) {
             i.textInterface()->setSelection(0, 2, 5);
         }},
        {"set the cursor",
         [](QAbstractScrollArea&, QAccessibleInterface& i) {
             i.textInterface()->setCursorPosition(3);
         }},
        {"insert before the cursor",
         [](QAbstractScrollArea&, QAccessibleInterface& i) {
             // Four characters go in at 1, ahead of the cursor at 3, so the cursor is carried to 7
             // without having been moved by name.
             i.editableTextInterface()->insertText(1, QStringLiteral("QQ\nR"));
         }},
        {"delete around the cursor",
         [](QAbstractScrollArea&, QAccessibleInterface& i) {
             // The deleted range ends at the cursor, now at 7, which drops back to 2 where the
             // range began.
             i.editableTextInterface()->deleteText(2, 7);
         }},
        {"to the start",
         [](QAbstractScrollArea& area, QAccessibleInterface&) {
             // A move made by the program, through neither a key nor the accessible interface;
             // each class has its own call for it, so the step looks at which one it was given.
             if (auto* view = qobject_cast<TextView*>(&area))
                 view->SetCursor({0, 0});
             else
                 static_cast<QPlainTextEdit&>(area).moveCursor(QTextCursor::Start);
         }},
    };
    std::size_t events = 0;
    for (const auto& step : steps) {
        // Plain names instead of a structured binding, because the lambdas below capture `act` and
        // not every compiler lets a lambda capture a binding.
        const char* name = step.first;
        const Act& act = step.second;
        const auto ours = listening.To(&pair.view, [&] { act(pair.view, *pair.Ours()); });
        const auto theirs = listening.To(&pair.edit, [&] { act(pair.edit, *pair.Theirs()); });
        EXPECT_EQ(ours, theirs) << name;
        events += theirs.size();
        pair.Compare();
    }
    // Two empty lists are equal too, so the comparison alone would pass if nothing were sent. More
    // events than the 23 steps shows that the toolkit really spoke.
    EXPECT_GT(events, std::size(steps));
}

// Where a screen reader finds a character on the screen: across as the toolkit has it, as wide
// and as high, and down on its own line, where the toolkit puts every line on the first. The
// character at a point is the one there, where the toolkit finds none.
TEST(TextViewAccessible, PlacesCharactersAsTheToolkit) {
    Pair pair(QStringLiteral(u"one two\nthree \u05D0\u05D1 four\n\nfive"));
    QAccessibleTextInterface &ours = pair.OurText(), &theirs = pair.TheirText();
    for (int offset = 0; offset < theirs.characterCount(); ++offset) {
        const QRect mine = ours.characterRect(offset), toolkit = theirs.characterRect(offset);
        EXPECT_EQ(mine.size(), toolkit.size()) << offset;
        // The two windows stand at different places on the screen, so each left edge is taken from
        // its own viewport before they are compared.
        EXPECT_EQ(mine.left() - pair.view.viewport()->mapToGlobal(QPoint()).x(),
                  toolkit.left() - pair.edit.viewport()->mapToGlobal(QPoint()).x())
            << offset;
        // The cursor is put at the character to learn where its line is: the cursor's rectangle
        // gives the line's top and bottom, moved here into screen coordinates.
        pair.view.SetCursor({offset, offset});
        const QRect line =
            pair.view.CursorRect().translated(pair.view.viewport()->mapToGlobal(QPoint()));
        EXPECT_GE(mine.top(), line.top()) << offset;
        EXPECT_LE(mine.bottom(), line.bottom()) << offset;
        const QChar c = pair.store.At(offset);
        // Only a left to right character has its start at its left edge; in a right to left one a
        // point there is nearer its far end. Spaces and line breaks have no such direction and are
        // passed over, as are rectangles too narrow to hold the point.
        if (mine.width() > 1 && c.direction() == QChar::DirL) {
            // One pixel in from the left edge and halfway down, the point is inside the character
            // and close to its start, so the offset found must be its own.
            EXPECT_EQ(ours.offsetAtPoint(mine.topLeft() + QPoint(1, mine.height() / 2)), offset)
                << offset;
        }
    }
}

// The focus is told of as the toolkit tells of it.
TEST(TextViewAccessible, TellsOfTheFocus) {
    if (!accessibility_on())
        GTEST_SKIP() << "no accessibility on this platform";
    Pair pair(QStringLiteral("text"));
    Listening listening;
    for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(&pair.view),
                                      static_cast<QAbstractScrollArea*>(&pair.edit)}) {
        // Activating the window is part of the act because the focus event may arrive only while
        // the wait runs the event loop, and it has to be heard then.
        const auto told = listening.To(area, [&] {
            area->activateWindow();
            area->setFocus();
            // A failure here leaves the lambda and not the test, so the checks after it still run.
            ASSERT_TRUE(QTest::qWaitForWindowActive(area));
        });
        // Only the presence of the focus event is asked for, not its place or what else came with
        // it, since activating a window can send more.
        EXPECT_NE(std::find(told.begin(), told.end(), "focus"), told.end());
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(area)->state().focused);
    }
}

// Makes the view's Edit callable from the test, which needs to replace the whole text in one
// change.
class Editing : public TextView {
public:
    using TextView::Edit;
    using TextView::TextView;
};

// A change of a million lines tells of its start alone: no event carries megabytes.
TEST(TextViewAccessible, AMillionLineChangeSendsABoundedEvent) {
    if (!accessibility_on())
        GTEST_SKIP() << "no accessibility on this platform";
    std::u16string text;
    for (int i = 0; i < 1'000'000; ++i)
        text += u"a line of the text\n";
    TextStore store;
    store.SetText(text);
    // Made after the store has its text, so unlike the view in Pair it needs no call to Follow.
    Editing view(store);
    Listening listening;
    const auto told = listening.To(&view, [&] {
        // Takes out 19 million UTF-16 units and puts in 1.8 million as one change, so both sides
        // of the event are far above what it may carry.
        view.Edit(0, store.Size(), QStringLiteral("short\n").repeated(300'000), false);
    });
    // Fatal, because the next line reads the first event.
    ASSERT_FALSE(told.empty());
    // Searching backwards from 0 can match at the very start alone, so this tests a prefix:
    // position 0, 4096 removed characters told, then the new text. The message on failure is cut
    // to 40 characters for the same reason the event is.
    EXPECT_EQ(told.front().rfind("updated 0 4096 short", 0), 0u) << told.front().substr(0, 40);
    // Each line break of what it tells is three bytes here.
    for (const std::string& event : told)
        EXPECT_LT(event.size(), 16'000u);
    // The undo turns the change round: now the million lines are the inserted text, which the
    // record holds in full as the event gives it.
    const auto undone = listening.To(&view, [&] { view.Undo(); });
    ASSERT_FALSE(undone.empty());
    EXPECT_LT(undone.front().size(), 16'000u);
    // The limit is on what is told, not on what is done: the undo brings the whole text back.
    EXPECT_EQ(store.Text(), text);
}

} // namespace
