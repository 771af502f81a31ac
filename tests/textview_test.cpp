// SPDX-License-Identifier: MIT
// The text view against the toolkit's own plain text area, set up as the text area is: each case
// plays the same keys, clicks and input method events on both, then undoes and redoes it all,
// and the text, the cursor, the input method's view and the scrolling must agree at every step.
#include "platform/widgets/textview.h"
#include "platform/widgets/utf16.h"
#include "qt_support.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << v.typeName() << ' ' << v.toString().toStdString();
}
QT_END_NAMESPACE

namespace {

// Each step acts on a text area and its viewport, the same way for both.
struct Step {
    template <typename Act>
    Step(Act act, bool history = false) : act(std::move(act)), history(history) {}
    std::function<void(QAbstractScrollArea&)> act;
    // What it does, where its name says more than its place in the table.
    std::string what;
    // An undo or a redo: the view's cursor goes where the store's history puts it, the
    // selection as it was, where the toolkit's goes to the end of what changed.
    bool history;
};

Step key(Qt::Key k, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return [=](QAbstractScrollArea& area) { QTest::keyClick(&area, k, held); };
}

Step history_key(Qt::Key k, Qt::KeyboardModifiers held) {
    return {[=](QAbstractScrollArea& area) { QTest::keyClick(&area, k, held); }, true};
}

Step keys(int times, Qt::Key k, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return [=](QAbstractScrollArea& area) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&area, k, held);
    };
}

// Each character a key; those beyond ASCII from no key of a layout, as an input method's
// keyboard sends them.
Step type(const QString& text) {
    return [=](QAbstractScrollArea& area) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text[i].isHighSurrogate() ? 2 : 1;
            if (text[i].unicode() < 0x80)
                QTest::keyClick(&area, text[i].toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, &area, Qt::Key_unknown, text.mid(i, n),
                                    Qt::NoModifier);
            i += n - 1;
        }
    };
}

// A key held down: presses that repeat, then one release.
Step held(Qt::Key k, int presses) {
    return [=](QAbstractScrollArea& area) {
        for (int i = 0; i < presses; ++i) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(&area, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(&area, &release);
    };
}

Step click(QPoint at, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return [=](QAbstractScrollArea& area) {
        QTest::mouseClick(area.viewport(), Qt::LeftButton, held, at);
    };
}

Step double_click(QPoint at) {
    return [=](QAbstractScrollArea& area) {
        QTest::mouseDClick(area.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
}

Step triple_click(QPoint at) {
    return [=](QAbstractScrollArea& area) {
        QTest::mouseDClick(area.viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseClick(area.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
}

Step drag(QPoint from, QPoint to) {
    return [=](QAbstractScrollArea& area) {
        QTest::mousePress(area.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(area.viewport(), to);
        QTest::mouseRelease(area.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    };
}

Step wheel(int delta, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return [=](QAbstractScrollArea& area) {
        const QPointF at(50, 50);
        QWheelEvent event(at, area.viewport()->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton,
                          held, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &event);
    };
}

Step compose(const QString& preedit, const QString& commit = {}, int replace_from = 0,
             int replace_length = 0) {
    return [=](QAbstractScrollArea& area) {
        QTextCharFormat underlined;
        underlined.setFontUnderline(true);
        underlined.setBackground(Qt::yellow);
        QList<QInputMethodEvent::Attribute> attributes{
            {QInputMethodEvent::Cursor, static_cast<int>(preedit.size()), 1, {}}};
        if (!preedit.isEmpty())
            attributes.append(
                {QInputMethodEvent::TextFormat, 0, static_cast<int>(preedit.size()), underlined});
        QInputMethodEvent event(preedit, attributes);
        if (!commit.isEmpty() || replace_length)
            event.setCommitString(commit, replace_from, replace_length);
        QApplication::sendEvent(&area, &event);
    };
}

// Clicks on the vertical scroll bar's groove, below its handle or, where fewer than none, above.
Step groove(int times) {
    return [=](QAbstractScrollArea& area) {
        for (int i = 0; i < std::abs(times); ++i)
            area.verticalScrollBar()->triggerAction(times > 0 ? QAbstractSlider::SliderPageStepAdd
                                                              : QAbstractSlider::SliderPageStepSub);
    };
}

// The context menu's action of that name, triggered.
Step menu(const char* name) {
    return [=](QAbstractScrollArea& area) {
        std::unique_ptr<QMenu> shown;
        if (auto* view = dynamic_cast<TextView*>(&area))
            shown.reset(view->CreateStandardContextMenu());
        else
            shown.reset(static_cast<QPlainTextEdit&>(area).createStandardContextMenu());
        for (QAction* action : shown->actions())
            if (action->objectName() == QLatin1String(name))
                action->trigger();
    };
}

Step clipboard(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard) {
    return [=](QAbstractScrollArea&) { QGuiApplication::clipboard()->setText(text, mode); };
}

// Where there is a selection clipboard (X11), the middle button pastes it.
Step middle_click(QPoint at) {
    return [=](QAbstractScrollArea& area) {
        QTest::mouseClick(area.viewport(), Qt::MiddleButton, Qt::NoModifier, at);
    };
}

struct Case {
    const char* name;
    QString text;
    int cursor;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

QString numbered_lines(int count) {
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1 %2\n").arg(i).arg(QString(i % 7 * 3, u'x'));
    return text;
}

const QString bidi = QStringLiteral(u"abc \u05D0\u05D1\u05D2 def\n\u05E9\u05DC\u05D5\u05DD "
                                    u"world\n\u0645\u0631\u062D\u0628\u0627 ok \u0628\u0643");
const QString emoji = QStringLiteral(u"a\U0001F600b\U0001F601\U0001F602\nc\U0001F603");
const QString marks = QStringLiteral(u"e\u0301x\u0308\u0323y\nn\u0303o");

const Case cases[] = {
    {"TypingAndLineBreaks",
     "",
     0,
     {type("hello"), key(Qt::Key_Return), type("world"), key(Qt::Key_Enter), type("!")}},
    {"MovesByCharacterAndWord",
     "one two, three.four\nfive  six",
     0,
     {keys(3, Qt::Key_Right), keys(4, Qt::Key_Right, Qt::ControlModifier),
      keys(2, Qt::Key_Left, Qt::ControlModifier), key(Qt::Key_Right, Qt::ShiftModifier),
      key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier), key(Qt::Key_Left),
      key(Qt::Key_End), key(Qt::Key_Home, Qt::ShiftModifier), key(Qt::Key_End, Qt::ControlModifier),
      key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier), type("X")}},
    {"UpAndDownKeepTheColumn",
     "a long first line here\nab\n\nanother long line\nx",
     14,
     {keys(4, Qt::Key_Down), keys(4, Qt::Key_Up), key(Qt::Key_Down, Qt::ShiftModifier),
      key(Qt::Key_Down, Qt::ShiftModifier), keys(5, Qt::Key_Down, Qt::ShiftModifier),
      keys(7, Qt::Key_Up, Qt::ShiftModifier), type("Q"), key(Qt::Key_Down), type("R")}},
    {"EmptyLines",
     "a\n\n\n\nb\n",
     0,
     {keys(3, Qt::Key_Down), type("m"), keys(3, Qt::Key_Right), key(Qt::Key_Backspace),
      keys(2, Qt::Key_Delete), key(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier),
      key(Qt::Key_Delete)}},
    {"BidiLines",
     bidi,
     0,
     {keys(6, Qt::Key_Right), keys(2, Qt::Key_Right, Qt::ControlModifier), key(Qt::Key_Down),
      keys(3, Qt::Key_Left), keys(2, Qt::Key_Right, Qt::ShiftModifier),
      key(Qt::Key_Left, Qt::ControlModifier), key(Qt::Key_Down), key(Qt::Key_End),
      keys(2, Qt::Key_Left, Qt::ControlModifier), type(QStringLiteral(u"\u05D0x")), key(Qt::Key_Up),
      key(Qt::Key_Backspace), key(Qt::Key_Home), key(Qt::Key_Right, Qt::ControlModifier),
      key(Qt::Key_K, Qt::ControlModifier)}},
    {"SurrogatePairs",
     emoji,
     0,
     {keys(3, Qt::Key_Right), key(Qt::Key_Backspace), key(Qt::Key_Delete),
      key(Qt::Key_Right, Qt::ShiftModifier), type(QStringLiteral(u"\U0001F604")), key(Qt::Key_Down),
      key(Qt::Key_End), key(Qt::Key_Backspace), key(Qt::Key_Left, Qt::ControlModifier)}},
    {"CombiningMarks",
     marks,
     0,
     {keys(2, Qt::Key_Right), key(Qt::Key_Backspace), key(Qt::Key_Left), key(Qt::Key_Delete),
      key(Qt::Key_Down), key(Qt::Key_Right), key(Qt::Key_Backspace), key(Qt::Key_Backspace)}},
    {"PageUpAndDown",
     numbered_lines(60),
     3,
     {key(Qt::Key_PageDown), key(Qt::Key_PageDown), key(Qt::Key_PageDown, Qt::ShiftModifier),
      key(Qt::Key_PageUp), key(Qt::Key_End, Qt::ControlModifier), key(Qt::Key_PageDown),
      key(Qt::Key_PageUp), key(Qt::Key_PageUp, Qt::ShiftModifier), keys(5, Qt::Key_PageUp),
      type("top"), wheel(-240), wheel(-120, Qt::AltModifier), click(QPoint(40, 50)), wheel(360),
      wheel(-120), key(Qt::Key_Down)}},
    // Lines a fallback font makes taller than the font's, each as high as its own layout.
    {"TallerLines",
     numbered_lines(40)
         .replace(QStringLiteral("line 1"), QStringLiteral(u"\U0001D400 1"))
         .replace(QStringLiteral("line 3"), QStringLiteral(u"\U0001D400 3")),
     0,
     {click(QPoint(40, 100)), click(QPoint(60, 150), Qt::ShiftModifier), keys(9, Qt::Key_Down),
      key(Qt::Key_PageDown), key(Qt::Key_PageDown, Qt::ShiftModifier), key(Qt::Key_PageUp),
      key(Qt::Key_End, Qt::ControlModifier), key(Qt::Key_PageUp), click(QPoint(30, 60)),
      type(QStringLiteral(u"\U0001D400")), wheel(240), double_click(QPoint(40, 120)),
      key(Qt::Key_Home, Qt::ControlModifier), groove(2), groove(-1), key(Qt::Key_PageDown),
      type("x"), key(Qt::Key_End, Qt::ControlModifier), type(QStringLiteral(u"\U0001D400"))}},
    {"SelectAllAndType",
     "some\ntext\nhere",
     2,
     {key(Qt::Key_A, Qt::ControlModifier), type("new"), key(Qt::Key_Return), type("more"),
      key(Qt::Key_A, Qt::ControlModifier), key(Qt::Key_Delete), type("z")}},
    {"BackspaceAndDeleteHeld",
     "the quick brown\nfox jumps over",
     10,
     {held(Qt::Key_Backspace, 4), held(Qt::Key_Delete, 3), type("ab"), held(Qt::Key_Backspace, 2),
      key(Qt::Key_End, Qt::ControlModifier), held(Qt::Key_Backspace, 3), key(Qt::Key_Up),
      held(Qt::Key_Delete, 2), held(Qt::Key_Delete, 20)}},
    {"WordErasure",
     "alpha beta, gamma\ndelta",
     12,
     {key(Qt::Key_Backspace, Qt::ControlModifier), key(Qt::Key_Delete, Qt::ControlModifier),
      key(Qt::Key_End), key(Qt::Key_Delete, Qt::ControlModifier),
      key(Qt::Key_Backspace, Qt::ControlModifier)}},
    {"InputMethod",
     "hello world\nsecond",
     5,
     {compose(QStringLiteral("ka")), compose(QStringLiteral("kan")),
      compose({}, QStringLiteral(u"\u304B\u3093")), compose({}, QStringLiteral("HE"), -7, 2),
      compose({}, QStringLiteral("!"), 2, 1), key(Qt::Key_Right, Qt::ShiftModifier),
      key(Qt::Key_Right, Qt::ShiftModifier), compose({}, QStringLiteral(u"\u00E9")),
      compose(QStringLiteral("`")), compose({}, QStringLiteral(u"\u00E8")),
      keys(3, Qt::Key_Left, Qt::ShiftModifier), compose({}, QStringLiteral("<>"), -2, 1),
      keys(2, Qt::Key_Right, Qt::ShiftModifier), compose({}, QStringLiteral("{}"), 1, 2),
      key(Qt::Key_Left, Qt::ShiftModifier), compose({}, QStringLiteral("[]"), -1, 3),
      key(Qt::Key_Home, Qt::ShiftModifier), compose(QStringLiteral("pre"))}},
    {"Clipboard",
     "first line\nsecond line\nthird",
     0,
     {key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier),
      key(Qt::Key_X, Qt::ControlModifier), key(Qt::Key_End, Qt::ControlModifier),
      key(Qt::Key_V, Qt::ControlModifier), clipboard(QStringLiteral("a\r\nb\rc\n")),
      key(Qt::Key_V, Qt::ControlModifier), key(Qt::Key_Up, Qt::ShiftModifier),
      key(Qt::Key_C, Qt::ControlModifier), key(Qt::Key_Home, Qt::ControlModifier),
      key(Qt::Key_V, Qt::ControlModifier), clipboard({}), key(Qt::Key_Right, Qt::ShiftModifier),
      key(Qt::Key_V, Qt::ControlModifier),
      clipboard(QStringLiteral("middle\n"), QClipboard::Selection), middle_click(QPoint(40, 30))}},
    {"Mouse",
     "one two three\nfour five six\nseven eight nine\nten",
     0,
     {click(QPoint(30, 12)), click(QPoint(60, 30), Qt::ShiftModifier), double_click(QPoint(45, 30)),
      click(QPoint(20, 50), Qt::ShiftModifier), triple_click(QPoint(20, 12)),
      drag(QPoint(10, 30), QPoint(70, 50)), click(QPoint(5, 200)), type("!"),
      click(QPoint(200, 12)), type("?")}},
    {"LongLinesScrollSideways",
     QString(300, u'w') + QStringLiteral("\nshort\n") + QString(120, u'm') + QStringLiteral(" end"),
     0,
     {key(Qt::Key_End), key(Qt::Key_Down), key(Qt::Key_Down), key(Qt::Key_End), type("!"),
      key(Qt::Key_Home), key(Qt::Key_Up, Qt::ShiftModifier), key(Qt::Key_End, Qt::ShiftModifier),
      click(QPoint(100, 20)), type("m")}},
    {"MouseOnAScrolledView",
     numbered_lines(40),
     0,
     {key(Qt::Key_End, Qt::ControlModifier), click(QPoint(40, 60)),
      click(QPoint(50, 100), Qt::ShiftModifier), double_click(QPoint(20, 40)),
      click(QPoint(90, 80), Qt::ShiftModifier), click(QPoint(15, 20), Qt::ShiftModifier),
      triple_click(QPoint(30, 60)), click(QPoint(30, 100), Qt::ShiftModifier),
      click(QPoint(30, 2), Qt::ShiftModifier), key(Qt::Key_Right),
      drag(QPoint(60, 30), QPoint(10, 90)), key(Qt::Key_Delete)}},
    {"DoubleClicksOnPunctuationAndSpaces",
     "alpha, beta...  gamma(delta) \n\n end ",
     0,
     {double_click(QPoint(44, 12)), double_click(QPoint(70, 12)), double_click(QPoint(90, 12)),
      double_click(QPoint(300, 12)), double_click(QPoint(20, 30)), double_click(QPoint(200, 50)),
      double_click(QPoint(5, 50))}},
    {"LinesJoinAndSplit",
     "one\ntwo\nthree",
     3,
     {key(Qt::Key_Delete), key(Qt::Key_Return), key(Qt::Key_Down), key(Qt::Key_Home),
      key(Qt::Key_Backspace), key(Qt::Key_Backspace), key(Qt::Key_Tab),
      key(Qt::Key_B, Qt::ControlModifier), key(Qt::Key_Escape), type("ok")}},
    {"ShortTextPages",
     "a\nbb\nccc",
     1,
     {key(Qt::Key_PageDown), key(Qt::Key_PageUp, Qt::ShiftModifier), key(Qt::Key_PageDown),
      key(Qt::Key_PageUp), type("x")}},
    {"ContextMenuActions",
     "cut me\npaste here",
     0,
     {key(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier), menu("edit-cut"),
      key(Qt::Key_Down), menu("edit-paste"), menu("select-all"), menu("edit-copy"),
      key(Qt::Key_Right), menu("edit-paste"), key(Qt::Key_Up, Qt::ShiftModifier),
      menu("edit-delete")}},
    {"CompositionThenClick",
     "some text here",
     4,
     {compose(QStringLiteral("ni")), click(QPoint(80, 12)), compose(QStringLiteral("ho")),
      compose({}, QStringLiteral(u"\u4F60\u597D")), key(Qt::Key_Left, Qt::ShiftModifier),
      compose(QStringLiteral("a")), compose({}, QStringLiteral("b"))}},
    {"HistoryKeys",
     "abc def\nghi",
     3,
     {type("xy"), history_key(Qt::Key_Z, Qt::ControlModifier), type("q"),
      history_key(Qt::Key_Z, Qt::ControlModifier), history_key(Qt::Key_Y, Qt::ControlModifier),
      keys(2, Qt::Key_Right, Qt::ShiftModifier), type("W"),
      history_key(Qt::Key_Z, Qt::ControlModifier),
      history_key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), key(Qt::Key_Backspace),
      key(Qt::Key_Return), history_key(Qt::Key_Z, Qt::ControlModifier),
      history_key(Qt::Key_Z, Qt::ControlModifier), history_key(Qt::Key_Y, Qt::ControlModifier)}},
};

// The view, over a store holding `text`, and the toolkit's plain text area set up as the text
// area is, the cursor at `cursor`.
void SetUpAlike(TextView& view, QPlainTextEdit& edit, const QString& text, TextCursor cursor) {
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(&view), static_cast<QAbstractScrollArea*>(&edit)}) {
        // A font of its own, as the form sets one: lines of another height than the
        // application font's, which the other tests use.
        QFont font = area->font();
        font.setPointSize(font.pointSize() + 3);
        area->setFont(font);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->resize(320, 200);
        area->show();
    }
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.setTabChangesFocus(true);
    edit.setPlainText(text);
    QTextCursor at = edit.textCursor();
    at.setPosition(static_cast<int>(cursor.anchor));
    at.setPosition(static_cast<int>(cursor.position), QTextCursor::KeepAnchor);
    edit.setTextCursor(at);
    view.SetCursor(cursor);
}

// What each draws, the selection included: the same pixels. With TEXTVIEW_IMAGES set, two that
// differ are kept in /tmp.
void ExpectSamePixels(QAbstractScrollArea& view, QAbstractScrollArea& edit,
                      const std::string& when) {
    const QImage ours = view.viewport()->grab().toImage();
    const QImage theirs = edit.viewport()->grab().toImage();
    EXPECT_TRUE(ours == theirs) << "the viewports differ";
    if (ours != theirs && qEnvironmentVariableIsSet("TEXTVIEW_IMAGES")) {
        ours.save(QString::fromStdString("/tmp/ours_" + when + ".png"));
        theirs.save(QString::fromStdString("/tmp/theirs_" + when + ".png"));
    }
}

class TextViewAgainstToolkit : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        store.SetText(Utf16(c.text));
        view = std::make_unique<TextView>(store);
        SetUpAlike(*view, edit, c.text, {c.cursor, c.cursor});
    }

    // Where the two differ, with what the step was.
    void Compare(const std::string& when, bool cursor_too = true) {
        SCOPED_TRACE(when);
        ASSERT_EQ(ToQString(store.Text()), edit.toPlainText());
        if (!cursor_too)
            return;
        const QTextCursor cursor = edit.textCursor();
        EXPECT_EQ(view->Cursor(), (TextCursor{cursor.anchor(), cursor.position()}));
        EXPECT_EQ(view->verticalScrollBar()->value(), edit.verticalScrollBar()->value());
        EXPECT_EQ(view->verticalScrollBar()->maximum(), edit.verticalScrollBar()->maximum());
        EXPECT_EQ(view->horizontalScrollBar()->value(), edit.horizontalScrollBar()->value());
        for (const Qt::InputMethodQuery query :
             {Qt::ImCursorPosition, Qt::ImSurroundingText, Qt::ImCurrentSelection,
              Qt::ImAnchorPosition, Qt::ImAbsolutePosition, Qt::ImTextBeforeCursor,
              Qt::ImTextAfterCursor, Qt::ImEnabled, Qt::ImHints})
            EXPECT_EQ(view->inputMethodQuery(query), edit.inputMethodQuery(query)) << query;
        for (const Qt::InputMethodQuery query : {Qt::ImCursorRectangle, Qt::ImAnchorRectangle})
            EXPECT_EQ(view->inputMethodQuery(query).toRectF().toRect(),
                      edit.inputMethodQuery(query).toRectF().toRect())
                << query;
        EXPECT_EQ(view->inputMethodQuery(Qt::ImFont).value<QFont>(),
                  edit.inputMethodQuery(Qt::ImFont).value<QFont>());
        ExpectSamePixels(*view, edit, when);
    }

    TextStore store;
    std::unique_ptr<TextView> view;
    QPlainTextEdit edit;
};

TEST_P(TextViewAgainstToolkit, AgreesAtEveryStepAndThroughTheHistory) {
    const Case& c = GetParam();
    Compare("at the start");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        c.steps[i].act(*view);
        c.steps[i].act(edit);
        Compare("after step " + std::to_string(i + 1) + " " + c.steps[i].what, !c.steps[i].history);
        if (HasFatalFailure())
            return;
    }
    // The history: as many steps, each with the same text. The toolkit's history also keeps
    // steps that change no text, only where the cursor was (typing over a selection makes
    // one): those are passed over.
    // Undone steps that were not redone are redone too, at the end of the walk.
    const std::size_t pending = store.RedoSteps();
    const auto undo_theirs = [&](bool ours_changed) {
        const QString was = edit.toPlainText();
        do
            edit.undo();
        while (ours_changed && edit.toPlainText() == was && edit.document()->isUndoAvailable());
    };
    int undone = 0;
    while (store.CanUndo() || edit.toPlainText() != c.text) {
        ASSERT_TRUE(store.CanUndo());
        ASSERT_TRUE(edit.document()->isUndoAvailable());
        const QString was = ToQString(store.Text());
        view->Undo();
        undo_theirs(ToQString(store.Text()) != was);
        ++undone;
        ASSERT_EQ(ToQString(store.Text()), edit.toPlainText()) << "undo " << undone;
    }
    EXPECT_EQ(ToQString(store.Text()), c.text);
    const auto redo_theirs = [&](bool ours_changed) {
        const QString was = edit.toPlainText();
        do
            edit.redo();
        while (ours_changed && edit.toPlainText() == was && edit.document()->isRedoAvailable());
    };
    int redone = 0;
    while (store.CanRedo()) {
        ASSERT_TRUE(edit.document()->isRedoAvailable());
        const QString was = ToQString(store.Text());
        view->Redo();
        redo_theirs(ToQString(store.Text()) != was);
        ++redone;
        ASSERT_EQ(ToQString(store.Text()), edit.toPlainText()) << "redo " << redone;
    }
    EXPECT_EQ(static_cast<std::size_t>(redone), undone + pending);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextViewAgainstToolkit, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An undo or a redo by its key, passing over the toolkit's steps that change no text; then
// both cursors go to the start, since the two histories put them in different places.
Step history(bool undo) {
    // Whether the view's step changed its text, which it takes first.
    auto changed = std::make_shared<bool>(false);
    return [=](QAbstractScrollArea& area) {
        auto* view = dynamic_cast<TextView*>(&area);
        auto* edit = dynamic_cast<QPlainTextEdit*>(&area);
        const QString was = edit ? edit->toPlainText() : ToQString(view->Store().Text());
        do
            QTest::keyClick(&area, undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier);
        while (edit && *changed && edit->toPlainText() == was &&
               (undo ? edit->document()->isUndoAvailable() : edit->document()->isRedoAvailable()));
        if (view)
            *changed = ToQString(view->Store().Text()) != was;
        QTest::keyClick(&area, Qt::Key_Home, Qt::ControlModifier);
    };
}

// Walks of keys, clicks and compositions drawn from a fixed seed over a text of every kind:
// what the table above leaves out, in orders nobody wrote down.
Case random_walk(const char* name, unsigned seed, int length) {
    std::mt19937 draw(seed);
    const auto pick = [&](int n) { return static_cast<int>(draw() % static_cast<unsigned>(n)); };
    const Qt::KeyboardModifiers held[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                          Qt::ControlModifier | Qt::ShiftModifier};
    const Qt::Key moves[] = {Qt::Key_Left,      Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                             Qt::Key_Home,      Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown,
                             Qt::Key_Backspace, Qt::Key_Delete};
    // No mark typed alone after its letter: the toolkit's document shapes it apart from the
    // letter, a few pixels off where a line laid out whole puts it.
    const QString typed[] = {QStringLiteral("a"),           QStringLiteral(" "),
                             QStringLiteral(","),           QStringLiteral(u"\u05D0"),
                             QStringLiteral(u"\U0001F600"), QStringLiteral(u"a\u0301")};
    Case c{name,
           bidi + QStringLiteral("\n\n") + emoji + QStringLiteral("\n") + marks +
               QStringLiteral("\n") + numbered_lines(12),
           0,
           {}};
    const auto point = [&] {
        const int x = pick(300);
        return QPoint(x, pick(180));
    };
    const auto named = [](Step step, std::string what) {
        step.what = std::move(what);
        return step;
    };
    const auto at = [](QPoint p) {
        return " at " + std::to_string(p.x()) + "," + std::to_string(p.y());
    };
    for (int i = 0; i < length; ++i) {
        switch (pick(8)) {
        case 0:
        case 1:
        case 2: {
            const Qt::Key k = moves[pick(std::size(moves))];
            const Qt::KeyboardModifiers h = held[pick(std::size(held))];
            c.steps.push_back(
                named(key(k, h), "key " + QKeySequence(h | k).toString().toStdString()));
            break;
        }
        case 3: {
            const QString text = typed[pick(std::size(typed))];
            c.steps.push_back(named(type(text), "typing " + text.toStdString()));
            break;
        }
        case 4:
            if (pick(4)) {
                c.steps.push_back(named(key(Qt::Key_Return), "Return"));
            } else {
                const bool undo = pick(2) == 0;
                c.steps.push_back(named(history(undo), undo ? "undo" : "redo"));
            }
            break;
        case 5: {
            const QPoint p = point();
            if (pick(3))
                c.steps.push_back(named(click(p), "click" + at(p)));
            else
                c.steps.push_back(named(click(p, Qt::ShiftModifier), "Shift+click" + at(p)));
            break;
        }
        case 6: {
            const QPoint p = point();
            const int from = -pick(3), length = pick(3);
            if (pick(2))
                c.steps.push_back(named(double_click(p), "double click" + at(p)));
            else
                c.steps.push_back(named(compose({}, QStringLiteral("xy"), from, length),
                                        "commit replacing " + std::to_string(from) + "+" +
                                            std::to_string(length)));
            break;
        }
        default:
            // A composition ends before other keys come, as an input method holds them.
            c.steps.push_back(named(
                [composing = compose(QStringLiteral("pre")),
                 commit = compose({}, QStringLiteral(u"\u00E9"))](QAbstractScrollArea& area) {
                    composing.act(area);
                    commit.act(area);
                },
                "composition"));
            break;
        }
    }
    return c;
}

INSTANTIATE_TEST_SUITE_P(Walks, TextViewAgainstToolkit,
                         ::testing::Values(random_walk("Walk1", 1, 300),
                                           random_walk("Walk2", 2, 300),
                                           random_walk("Walk3", 3, 300)),
                         [](const auto& info) { return std::string(info.param.name); });

// A view of a text of its own, shown.
template <typename View = TextView> struct Shown {
    explicit Shown(std::u16string_view text) {
        store.SetText(text);
        view.Follow({0, 0, store.Size(), {}});
        view.resize(320, 200);
        view.show();
    }
    TextStore store;
    View view{store};
};

// The context menu: the toolkit's actions, words and shortcuts, enabled as the toolkit enables
// them, with nothing selected, with a selection, and after an edit.
TEST(TextViewMenu, IsTheToolkitsOwn) {
    TextStore store;
    store.SetText(u"some text");
    TextView view(store);
    QPlainTextEdit edit(QStringLiteral("some text"));
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    const std::function<void(QAbstractScrollArea&)> states[] = {
        [](QAbstractScrollArea&) {},
        [](QAbstractScrollArea& a) { QTest::keyClick(&a, Qt::Key_Right, Qt::ShiftModifier); },
        [](QAbstractScrollArea& a) { QTest::keyClick(&a, Qt::Key_Q); },
    };
    for (const auto& state : states) {
        state(view);
        state(edit);
        std::unique_ptr<QMenu> ours(view.CreateStandardContextMenu());
        std::unique_ptr<QMenu> theirs(edit.createStandardContextMenu());
        const QList<QAction*> a = ours->actions(), b = theirs->actions();
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i]->objectName(), b[i]->objectName());
            EXPECT_EQ(a[i]->text(), b[i]->text());
            EXPECT_EQ(a[i]->isSeparator(), b[i]->isSeparator());
            EXPECT_EQ(a[i]->isEnabled(), b[i]->isEnabled()) << a[i]->objectName().toStdString();
        }
    }
}

// With the focus: the cursor drawn, the selection in the active colours, the same pixels.
TEST(TextViewFocused, DrawsAsTheToolkitDoes) {
    const QString text = bidi + QStringLiteral("\n") + emoji;
    TextStore store;
    store.SetText(Utf16(text));
    TextView view(store);
    QPlainTextEdit edit(text);
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    const auto focused = [](QAbstractScrollArea& area) {
        area.resize(320, 200);
        area.show();
        area.activateWindow();
        area.setFocus();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&area));
        EXPECT_TRUE(area.hasFocus());
        return area.viewport()->grab().toImage();
    };
    const std::vector<Step> states = {key(Qt::Key_Right), key(Qt::Key_End, Qt::ShiftModifier),
                                      keys(3, Qt::Key_Down, Qt::ShiftModifier),
                                      key(Qt::Key_Left, Qt::ControlModifier)};
    for (const Step& state : states) {
        state.act(view);
        state.act(edit);
        EXPECT_TRUE(focused(view) == focused(edit));
    }
}

// A view in a window of its own, with the focus.
class TextViewFocus : public ::testing::Test {
protected:
    TextViewFocus() {
        store.SetText(u"text");
        layout->addWidget(view);
    }
    void Activate() {
        window.show();
        window.activateWindow();
        view->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    TextStore store;
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    TextView* view = new TextView(store);
};

// The window's shortcuts do not take the text area's keys: Ctrl+Z undoes the typing, Ctrl+A
// selects the text, Delete deletes.
TEST_F(TextViewFocus, KeepsItsKeysFromTheWindowsShortcuts) {
    int taken = 0;
    for (const QKeySequence& keys :
         {QKeySequence(QKeySequence::Undo), QKeySequence(QKeySequence::SelectAll),
          QKeySequence(Qt::Key_Delete)}) {
        auto* action = new QAction(&window);
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, [&] { ++taken; });
        window.addAction(action);
    }
    Activate();
    QTest::keyClick(view, Qt::Key_X);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store.Text(), u"text");
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(store.Text(), u"");
    EXPECT_EQ(taken, 0);
}

// Tab moves the focus on, Shift+Tab back, typing nothing, as in the text area.
TEST_F(TextViewFocus, TabMovesItOn) {
    auto* after = new QLineEdit;
    layout->addWidget(after);
    Activate();
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(store.Text(), u"text");
}

// A line separator, which a pasted text may hold, starts no second visual line: what follows it
// stands on the same line, to its right.
TEST(TextViewLines, ALineSeparatorStaysOnItsLine) {
    Shown shown(u"ab\u2028cd\nnext");
    TextView& view = shown.view;
    view.SetCursor({2, 2});
    const QRect before = view.CursorRect();
    view.SetCursor({5, 5});
    const QRect after = view.CursorRect();
    EXPECT_EQ(after.top(), before.top());
    EXPECT_GT(after.left(), before.left() + view.fontMetrics().horizontalAdvance(u'c'));
    EXPECT_EQ(view.PositionAt(QPointF(after.left() + 1, after.center().y())), 5);
}

// A text set whole in the store, shown from its start.
TEST(TextViewLines, FollowATextSetWhole) {
    Shown shown(u"old text\nof two lines");
    TextStore& store = shown.store;
    TextView& view = shown.view;
    view.SetCursor({12, 12});
    const QImage old_text = view.viewport()->grab().toImage();
    const TextPosition was = store.Size();
    store.SetText(u"new");
    view.Follow({0, was, store.Size(), {0, 0}});
    EXPECT_EQ(view.Cursor(), (TextCursor{0, 0}));
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
    QPlainTextEdit edit(QStringLiteral("new"));
    edit.resize(320, 200);
    edit.show();
    EXPECT_TRUE(view.viewport()->grab().toImage() == edit.viewport()->grab().toImage());
    EXPECT_FALSE(view.viewport()->grab().toImage() == old_text);
}

class CountingView : public TextView {
public:
    using TextView::Edit;
    using TextView::TextView;

    // What each change of the selection by the user's hand offered.
    std::vector<QString> offered;

protected:
    void OfferSelection() override {
        if (HasSelection())
            offered.push_back(SelectedText());
    }
};

// The selection clipboard hears of a selection made by keys, by Select All, by a double click
// and by a drag, as the toolkit offers it.
TEST(TextViewSelection, IsOfferedAsTheUserMakesIt) {
    Shown<CountingView> shown(u"one two\nthree");
    CountingView& view = shown.view;
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 12));
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 40));
    QTest::mouseMove(view.viewport(), QPoint(5, 12));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 12));
    const std::vector<QString> expected = {QStringLiteral("o"), QStringLiteral("one two\nthree"),
                                           QStringLiteral("two"), QStringLiteral("one two\nthree")};
    EXPECT_EQ(view.offered, expected);
}

// A change of a million lines, its undo and its redo, and moves and typing at either end of
// them, lay out the lines shown and no more, and the last lines, whose heights set the scroll
// bar's range as the toolkit's do.
TEST(TextViewLayouts, AMillionLineChangeLaysOutOnlyTheLinesShown) {
    constexpr int lines = 1'000'000;
    std::u16string text, other;
    for (int i = 0; i < lines; ++i) {
        text += u"a line of the text\n";
        other += u"another line\n";
    }
    TextStore store;
    store.SetText(text);
    CountingView view(store);
    view.resize(320, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.viewport()->repaint();
    ASSERT_GT(view.LayoutsMade(), 5u) << "no lines painted";
    const std::size_t shown =
        static_cast<std::size_t>(view.viewport()->height() / view.fontMetrics().lineSpacing()) + 2;
    const std::function<void()> changes[] = {
        [&] { view.Edit(0, store.Size(), ToQString(other), false); },
        [&] { view.Undo(); },
        [&] { view.Redo(); },
        [&] { view.Undo(); },
        [&] { QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier); },
        [&] { QTest::keyClick(&view, Qt::Key_X); },
        [&] { QTest::keyClick(&view, Qt::Key_PageUp); },
        [&] { QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier); },
    };
    for (const auto& change : changes) {
        const std::size_t before = view.LayoutsMade();
        change();
        view.viewport()->repaint();
        EXPECT_LE(view.LayoutsMade() - before, 2 * shown);
    }
    EXPECT_EQ(store.Text(), text + u"x");
}

// Where a position is, in the toolkit's area and in a view set up alike.
QPoint PointOf(const QPlainTextEdit& edit, int position) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(position);
    return edit.cursorRect(cursor).center();
}

// A real drag by the mouse, where the platform runs one (X11): a press at `press` in `from`, a
// move past the drag distance, then, in the drag's own event loop, a move to `to` in `into` and
// a release there, `held` held. False where no drag ran.
bool RealDrag(QAbstractScrollArea& from, QPoint press, QAbstractScrollArea& into, QPoint to,
              Qt::KeyboardModifiers held = Qt::NoModifier) {
    QTimer drop;
    QObject::connect(&drop, &QTimer::timeout, &from, [&] {
        if (!from.viewport()->findChild<QDrag*>())
            return;
        drop.stop();
        QTest::mouseMove(into.viewport(), to);
        if (held) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Control, held);
            QApplication::sendEvent(into.viewport(), &key);
        }
        QTest::mouseRelease(into.viewport(), Qt::LeftButton, held, to);
    });
    drop.start(0);
    QTest::mousePress(from.viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QTest::mouseMove(from.viewport(), press + QPoint(QApplication::startDragDistance() + 1, 0));
    // The release that the drag held back.
    QApplication::processEvents();
    return !drop.isActive();
}

// Whether the X server has `window` where the toolkit believes it is: until the window manager
// has placed it, a drag finds another window under the pointer than the one the test aims at.
bool PlacedAsBelieved(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return true;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection,
        xcb_translate_coordinates(connection, static_cast<xcb_window_t>(window.winId()), root, 0,
                                  0),
        nullptr);
    if (!reply)
        return false;
    const QPoint at(reply->dst_x, reply->dst_y);
    std::free(reply);
    return at == window.mapToGlobal(QPoint()) * window.devicePixelRatio();
}

// A view that shows what a drag carries and what a drop does, and counts the edits.
class DropView : public TextView {
public:
    using TextView::Drop;
    using TextView::TextView;

    QMimeData* MimeDataOfSelection() const override {
        ++drags;
        return TextView::MimeDataOfSelection();
    }
    mutable int drags = 0;
    int edits = 0;

protected:
    void Edit(TextPosition from, TextPosition to, const QString& text, bool typed,
              std::optional<TextCursor> after) override {
        ++edits;
        TextView::Edit(from, to, text, typed, after);
    }
};

class DropEdit : public QPlainTextEdit {
public:
    QMimeData* createMimeDataFromSelection() const override {
        ++drags;
        return QPlainTextEdit::createMimeDataFromSelection();
    }
    mutable int drags = 0;
};

// Where a drop comes from: the area's own selection moved (a drag of the selection with no key
// held), the selection copied (Ctrl held), or another program's text.
enum class From { OwnMove, OwnCopy, Elsewhere };

struct DropCase {
    const char* name;
    TextCursor selection;
    // Where the text is dropped.
    int at;
    From from;
    QString elsewhere = {};
    bool read_only = false;
};

std::ostream& operator<<(std::ostream& os, const DropCase& c) {
    return os << c.name;
}

const QString drop_text = QStringLiteral("one two three\nfour five\nsix");

const DropCase drop_cases[] = {
    {"MoveForward", {4, 7}, 18, From::OwnMove},
    {"MoveForwardSelectedBackwards", {7, 4}, 23, From::OwnMove},
    {"MoveBackward", {8, 13}, 1, From::OwnMove},
    {"MoveLinesBackward", {8, 19}, 0, From::OwnMove},
    {"MoveLinesForward", {4, 15}, 27, From::OwnMove},
    {"MoveInsideTheSelection", {4, 13}, 6, From::OwnMove},
    {"MoveOntoTheSelectionsEnd", {13, 8}, 13, From::OwnMove},
    {"CopyWithCtrl", {4, 7}, 18, From::OwnCopy},
    {"CopyWithCtrlIntoTheSelection", {4, 13}, 6, From::OwnCopy},
    {"FromElsewhere", {0, 0}, 9, From::Elsewhere, QStringLiteral("XY\r\nZ")},
    {"FromElsewhereBesideASelection", {4, 7}, 18, From::Elsewhere, QStringLiteral("new")},
    {"FromElsewhereEmpty", {0, 0}, 9, From::Elsewhere, QString()},
    {"OntoAReadOnlyView", {4, 7}, 18, From::Elsewhere, QStringLiteral("XY"), true},
    {"OwnCopyOntoAReadOnlyView", {4, 7}, 18, From::OwnCopy, {}, true},
};

// Drops played on the view and on the toolkit's plain text area: the drag's events, the drop
// caret they draw, the text, the selection and the history after the drop.
class TextViewDrops : public ::testing::TestWithParam<DropCase> {
protected:
    void SetUp() override {
        const DropCase& c = GetParam();
        store.SetText(Utf16(drop_text));
        view = std::make_unique<DropView>(store);
        SetUpAlike(*view, edit, drop_text, c.selection);
        view->SetReadOnly(c.read_only);
        edit.setReadOnly(c.read_only);
    }

    void Compare(const std::string& when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(ToQString(store.Text()), edit.toPlainText());
        const QTextCursor cursor = edit.textCursor();
        EXPECT_EQ(view->Cursor(), (TextCursor{cursor.anchor(), cursor.position()}));
        EXPECT_EQ(view->verticalScrollBar()->value(), edit.verticalScrollBar()->value());
        EXPECT_EQ(view->horizontalScrollBar()->value(), edit.horizontalScrollBar()->value());
        ExpectSamePixels(*view, edit, "drop " + when);
    }

    // One step of the history, through the view's one edit, takes back what a drop changed, the
    // selection as it was; the toolkit's history keeps steps that change no text, which are
    // passed over.
    void ExpectOneStepSince(std::size_t steps) {
        const DropCase& c = GetParam();
        const bool changed = ToQString(store.Text()) != drop_text;
        EXPECT_EQ(store.UndoSteps(), steps + (changed ? 1 : 0));
        EXPECT_EQ(view->edits, changed ? 1 : 0);
        if (!changed)
            return;
        const QString dropped = ToQString(store.Text());
        const auto theirs_until_changed = [&](void (QPlainTextEdit::*act)()) {
            const QString was = edit.toPlainText();
            do
                (edit.*act)();
            while (edit.toPlainText() == was && edit.document()->isUndoAvailable() &&
                   edit.document()->isRedoAvailable());
        };
        view->Undo();
        theirs_until_changed(&QPlainTextEdit::undo);
        EXPECT_EQ(ToQString(store.Text()), drop_text);
        EXPECT_EQ(edit.toPlainText(), drop_text);
        EXPECT_EQ(view->Cursor(), c.selection);
        view->Redo();
        theirs_until_changed(&QPlainTextEdit::redo);
        EXPECT_EQ(ToQString(store.Text()), dropped);
        EXPECT_EQ(edit.toPlainText(), dropped);
    }

    TextStore store;
    std::unique_ptr<DropView> view;
    DropEdit edit;
};

TEST_P(TextViewDrops, AgreeWithTheToolkitInOneStep) {
    const DropCase& c = GetParam();
    const QPoint point = PointOf(edit, c.at);
    ASSERT_EQ(edit.cursorForPosition(point).position(), c.at);
    // What each drags: the selection's plain text.
    std::unique_ptr<QMimeData> ours(view->MimeDataOfSelection());
    std::unique_ptr<QMimeData> theirs(edit.createMimeDataFromSelection());
    EXPECT_EQ(ours->text(), theirs->text());
    EXPECT_EQ(ours->formats(), QStringList{QStringLiteral("text/plain")});
    if (c.from == From::Elsewhere) {
        ours = std::make_unique<QMimeData>();
        ours->setText(c.elsewhere);
        theirs = std::make_unique<QMimeData>();
        theirs->setText(c.elsewhere);
    }
    const Qt::KeyboardModifiers held =
        c.from == From::OwnCopy ? Qt::ControlModifier : Qt::NoModifier;
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    // The drag comes in and moves to the drop point, drawing a drop caret there unless refused,
    // and drops; the toolkit sends each drag event to the widget that took the drag's entry,
    // so each area has its drag whole.
    const std::size_t steps = store.UndoSteps();
    struct Played {
        bool entered, moved, dropped;
        QImage before, over;
    };
    const auto play = [&](QAbstractScrollArea& area, QMimeData* data,
                          const std::function<void()>& own_move) {
        Played played{};
        played.before = area.viewport()->grab().toImage();
        QDragEnterEvent enter(point, actions, data, Qt::LeftButton, held);
        QApplication::sendEvent(area.viewport(), &enter);
        QDragMoveEvent move(point, actions, data, Qt::LeftButton, held);
        QApplication::sendEvent(area.viewport(), &move);
        played.entered = enter.isAccepted();
        played.moved = move.isAccepted();
        played.over = area.viewport()->grab().toImage();
        if (c.from == From::OwnMove) {
            // Only a real drag makes a drop from the area itself: the drag leaves, and the drop
            // is played as the area plays it.
            QDragLeaveEvent leave;
            QApplication::sendEvent(area.viewport(), &leave);
            own_move();
        } else {
            QDropEvent drop(point, actions, data, Qt::LeftButton, held);
            QApplication::sendEvent(area.viewport(), &drop);
            played.dropped = drop.isAccepted();
        }
        return played;
    };
    const Played by_view =
        play(*view, ours.get(), [&] { view->Drop(view->PositionAt(point), ours->text(), true); });
    // The toolkit's drop of its own selection: the selection taken out, the text put in where
    // the drop point was, as one edit block.
    const Played by_edit = play(edit, theirs.get(), [&] {
        QTextCursor insertion = edit.cursorForPosition(point);
        insertion.beginEditBlock();
        QTextCursor selection = edit.textCursor();
        selection.removeSelectedText();
        QTextCursor cursor = insertion;
        cursor.insertFragment(QTextDocumentFragment::fromPlainText(theirs->text()));
        insertion.endEditBlock();
        edit.setTextCursor(cursor);
    });
    EXPECT_EQ(by_view.entered, by_edit.entered);
    EXPECT_EQ(by_view.moved, by_edit.moved);
    EXPECT_EQ(by_view.dropped, by_edit.dropped);
    EXPECT_EQ(by_view.entered, !c.read_only && !ours->text().isEmpty());
    EXPECT_TRUE(by_view.over == by_edit.over) << "the drop carets differ";
    EXPECT_EQ(by_view.over != by_view.before, by_view.entered) << "a drop caret or none";
    EXPECT_EQ(by_edit.over != by_edit.before, by_edit.entered) << "a drop caret or none";
    Compare("after the drop");

    ExpectOneStepSince(steps);
}

// Where the platform runs a real drag (X11): the area's own selection dragged by the mouse and
// dropped into the area, the toolkit's drop as it is. The release that ends the drag places the
// cursor where it falls, in both.
class TextViewRealDrags : public TextViewDrops {};

TEST_P(TextViewRealDrags, AgreeWithTheToolkit) {
    const DropCase& c = GetParam();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no real drag on " << QGuiApplication::platformName().toStdString();
    const auto middle = static_cast<int>(c.selection.anchor + c.selection.position) / 2;
    const QPoint press = PointOf(edit, middle), to = PointOf(edit, c.at);
    const Qt::KeyboardModifiers held =
        c.from == From::OwnCopy ? Qt::ControlModifier : Qt::NoModifier;
    const std::size_t steps = store.UndoSteps();
    QAbstractScrollArea* const areas[] = {view.get(), &edit};
    for (int i = 0; i < 2; ++i) {
        QAbstractScrollArea* area = areas[i];
        QAbstractScrollArea* other = areas[1 - i];
        // The drag finds the window under the pointer: the other one is out of its way.
        other->hide();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
        EXPECT_TRUE(RealDrag(*area, press, *area, to, held));
        // The press gave it the focus, and the cursor that blinks with it.
        area->clearFocus();
        other->show();
    }
    Compare("after the drag");
    EXPECT_EQ(view->drags, 1);
    EXPECT_EQ(edit.drags, 1);
    ExpectOneStepSince(steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextViewDrops, ::testing::ValuesIn(drop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<DropCase> own_drop_cases() {
    std::vector<DropCase> own;
    for (const DropCase& c : drop_cases)
        if (c.from != From::Elsewhere)
            own.push_back(c);
    return own;
}

INSTANTIATE_TEST_SUITE_P(Own, TextViewRealDrags, ::testing::ValuesIn(own_drop_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// On X11, a move into another widget: the text goes in there, and the selection goes from the
// area it was dragged from, as one step of its history; a view dragged into the toolkit's area
// and the toolkit's area dragged into a view end as the toolkit's ends dragged into its own.
TEST(TextViewRealDrag, AMoveElsewhereTakesTheSelectionAway) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "no real drag on " << QGuiApplication::platformName().toStdString();
    TextStore source_store, target_store;
    source_store.SetText(Utf16(drop_text));
    target_store.SetText(Utf16(drop_text));
    TextView source_view(source_store), target_view(target_store);
    QPlainTextEdit source_edit, target_edit;
    SetUpAlike(source_view, source_edit, drop_text, {8, 13});
    SetUpAlike(target_view, target_edit, drop_text, {0, 0});
    const QPoint press = PointOf(source_edit, 10), to = PointOf(source_edit, 18);
    QAbstractScrollArea* const all[] = {&source_view, &target_view, &source_edit, &target_edit};
    for (const auto& pair :
         {std::pair<QAbstractScrollArea*, QAbstractScrollArea*>(&source_view, &target_edit),
          std::pair<QAbstractScrollArea*, QAbstractScrollArea*>(&source_edit, &target_view)}) {
        // Named, not bound: clang before 16 captures no structured binding.
        QAbstractScrollArea* const from = pair.first;
        QAbstractScrollArea* const into = pair.second;
        // Side by side, the other two out of the way of the pointer.
        for (QAbstractScrollArea* area : all)
            area->setVisible(area == from || area == into);
        from->move(0, 0);
        into->move(400, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(from));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(into));
        ASSERT_TRUE(QTest::qWaitFor([&] { return PlacedAsBelieved(*from); }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return PlacedAsBelieved(*into); }));
        EXPECT_TRUE(RealDrag(*from, press, *into, to));
    }
    EXPECT_EQ(ToQString(source_store.Text()), source_edit.toPlainText());
    EXPECT_EQ(ToQString(target_store.Text()), target_edit.toPlainText());
    EXPECT_NE(source_edit.toPlainText(), drop_text);
    EXPECT_NE(target_edit.toPlainText(), drop_text);
    const QTextCursor source = source_edit.textCursor(), target = target_edit.textCursor();
    EXPECT_EQ(source_view.Cursor(), (TextCursor{source.anchor(), source.position()}));
    EXPECT_EQ(target_view.Cursor(), (TextCursor{target.anchor(), target.position()}));
    EXPECT_EQ(source_store.UndoSteps(), 1u);
    source_view.Undo();
    EXPECT_EQ(ToQString(source_store.Text()), drop_text);
}

// A press on the selection then a move past the drag distance drags what the hook gives, once,
// as the toolkit does; a move short of it drags nothing. Headless, a drag ends at once; on X11,
// at Escape. Either way the release places the cursor where it falls, as in the toolkit.
TEST(TextViewDrag, StartsPastTheDragDistance) {
    TextStore store;
    store.SetText(Utf16(drop_text));
    DropView view(store);
    DropEdit edit;
    SetUpAlike(view, edit, drop_text, {4, 13});
    const QPoint press = PointOf(edit, 6), release = PointOf(edit, 20);
    const int far = QApplication::startDragDistance();
    for (const int by : {far, far + 1}) {
        for (QAbstractScrollArea* area :
             {static_cast<QAbstractScrollArea*>(&view), static_cast<QAbstractScrollArea*>(&edit)}) {
            // Where a drag runs an event loop of its own (X11), Escape ends it there.
            QTimer escape;
            escape.setSingleShot(true);
            QObject::connect(&escape, &QTimer::timeout, area->viewport(),
                             [area] { QTest::keyClick(area->viewport(), Qt::Key_Escape); });
            escape.start(0);
            QTest::mousePress(area->viewport(), Qt::LeftButton, Qt::NoModifier, press);
            QTest::mouseMove(area->viewport(), press + QPoint(by - by / 2, by / 2));
            QTest::mouseRelease(area->viewport(), Qt::LeftButton, Qt::NoModifier, release);
        }
        SCOPED_TRACE(by);
        EXPECT_EQ(view.drags, by > far ? 1 : 0);
        EXPECT_EQ(edit.drags, view.drags);
        EXPECT_EQ(store.Text(), Utf16(drop_text));
        EXPECT_EQ(view.Cursor(), (TextCursor{20, 20}));
        EXPECT_EQ(edit.textCursor().anchor(), 20);
        EXPECT_EQ(edit.textCursor().position(), 20);
        view.SetCursor({4, 13});
        QTextCursor selection = edit.textCursor();
        selection.setPosition(4);
        selection.setPosition(13, QTextCursor::KeepAnchor);
        edit.setTextCursor(selection);
    }
}

} // namespace
