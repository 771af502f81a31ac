// SPDX-License-Identifier: MIT
// Edits of any length are the text store's, done at once: the text afterwards is what the
// toolkit's own edit gives, undo and redo are one step each and exact both ways, short and long
// steps are one history, and nothing edits the text while the window's work runs.
#include "platform/widgets/history.h"
#include "platform/widgets/longtext.h"
#include "platform/widgets/utf16.h"
#include "saving_fixture.h"
#include "slicing_support.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Every character as it is, no-break spaces and line separators too, each line break a line
// feed.
QString text_of(const QPlainTextEdit& edit) {
    return edit.document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}
QString text_of(const TMemo& memo) {
    return memo.toPlainText();
}

void select(QPlainTextEdit& edit, int from, int to) {
    QTextCursor cursor(edit.document());
    cursor.setPosition(from);
    cursor.setPosition(to < 0 ? edit.document()->characterCount() - 1 : to,
                       QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

// The same on the text area or on the toolkit's own editor.
void select(QWidget& area, int from, int to) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(&area))
        return select(*edit, from, to);
    auto& memo = static_cast<TMemo&>(area);
    memo.SetCursor({from, to < 0 ? memo.Store().Size() : to});
}

struct Edit {
    const char* what;
    int from, to; // the selection; -1: the end
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class LongEdit : public Saving {
protected:
    void SetUp() override {
        Saving::SetUp();
        poem = one_step_text("40000");
        ASSERT_GT(poem.size(), 500'000);
        QString pasted = one_step_text("20000");
        pasted.replace(QLatin1String("Dr."), QString::fromUtf8("D\u00A0r\u2028"));
        QApplication::clipboard()->setText(pasted);
    }

    // What the toolkit's own edit makes of `text`.
    static QString edited_by_the_toolkit(const QString& text, const Edit& e) {
        QPlainTextEdit reference;
        reference.setPlainText(text);
        select(reference, e.from, e.to);
        QTest::keyClick(&reference, e.key, e.modifiers);
        return text_of(reference);
    }

    QString poem;
};

const Edit edits[] = {
    {"all deleted", 0, -1, Qt::Key_Delete, {}},
    {"all replaced by a paste", 0, -1, Qt::Key_V, Qt::ControlModifier},
    {"lines in the middle typed over", 1000, 300'000, Qt::Key_X, {}},
    {"lines in the middle cut", 1000, 300'000, Qt::Key_X, Qt::ControlModifier},
    {"a long text pasted at a point", 2000, 2000, Qt::Key_V, Qt::ControlModifier},
    {"lines in the middle broken by Enter", 5, 250'000, Qt::Key_Return, {}},
};

TEST_F(LongEdit, TheTextIsExactAndUndoAndRedoAreOneStepEach) {
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        ui.Memo1->setPlainText(poem);
        // A small edit of its own before: undo goes back to it, and not further.
        to_the_end(*ui.Memo1);
        QTest::keyClicks(ui.Memo1, "by hand");
        const QString before = text_of(*ui.Memo1);
        const QString after = edited_by_the_toolkit(before, e);
        ASSERT_NE(after, before);
        select(*ui.Memo1, e.from, e.to);
        ui.Memo1->setFocus();
        QTest::keyClick(ui.Memo1, e.key, e.modifiers);
        EXPECT_FALSE(SliceRun::Busy(form)) << "left to long work";
        EXPECT_TRUE(text_of(*ui.Memo1) == after) << "after the edit";
        for (int round = 0; round < 2; ++round) {
            QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(text_of(*ui.Memo1) == before) << "after undo " << round;
            QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
            EXPECT_TRUE(text_of(*ui.Memo1) == after) << "after redo " << round;
        }
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == before) << "after the last undo";
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == poem) << "the typing before the edit is not undone";
    }
}

// What a user does, done the same way to the text area and to the toolkit's own editor.
struct Action {
    const char* what;
    std::function<void(QWidget&)> act;
};

void to_the_end_of(QWidget& area) {
    QTest::keyClick(&area, Qt::Key_End, Qt::ControlModifier);
}

const Action type_at_the_end{"typing at the end", [](QWidget& e) {
                                 to_the_end_of(e);
                                 QTest::keyClicks(&e, "QQQ");
                             }};
const Action type_on{"typing on", [](QWidget& e) { QTest::keyClicks(&e, "yy"); }};
const Action delete_all{"all deleted", [](QWidget& e) {
                            QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
                            QTest::keyClick(&e, Qt::Key_Delete);
                        }};
// Its last line without a line break: typing after it goes on that line.
const Action paste_at_the_end{"a long paste at the end", [](QWidget& e) {
                                  QString text = QApplication::clipboard()->text();
                                  while (text.endsWith(QLatin1Char('\n')))
                                      text.chop(1);
                                  QApplication::clipboard()->setText(text);
                                  to_the_end_of(e);
                                  QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
                              }};
const Action paste_over_all{"a long paste over all", [](QWidget& e) {
                                QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
                                QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
                            }};
const Action type_over_lines{"lines typed over", [](QWidget& e) {
                                 select(e, 1000, 300'000);
                                 QTest::keyClick(&e, Qt::Key_Z);
                             }};
const Action delete_a_few{"a few lines deleted", [](QWidget& e) {
                              select(e, 10, 200);
                              QTest::keyClick(&e, Qt::Key_Delete);
                          }};

const struct {
    const char* what;
    std::vector<Action> actions;
} sequences[] = {
    {"typing, then all deleted", {type_at_the_end, delete_all}},
    {"a paste at the end, then typing", {paste_at_the_end, type_on}},
    {"short and long mixed",
     {type_at_the_end, type_over_lines, delete_a_few, paste_over_all, type_on, delete_all}},
};

// Edits short and long, in any order, are steps of one history: each text on the way is the
// toolkit's own editor's, and undo walks back step by step as the toolkit's does, to the start,
// redo forward again to the end.
TEST_F(LongEdit, EverySequenceUndoesAndRedoesStepByStep) {
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        QPlainTextEdit reference;
        reference.setPlainText(poem);
        ui.Memo1->setPlainText(poem);
        ui.Memo1->setFocus();
        QStringList texts{text_of(*ui.Memo1)};
        for (const Action& a : sequence.actions) {
            a.act(reference);
            a.act(*ui.Memo1);
            texts.append(text_of(*ui.Memo1));
            ASSERT_TRUE(texts.back() == text_of(reference)) << a.what;
        }
        // Typing on after a paste joins it, in the toolkit's history as in ours.
        int undone = 0;
        while (reference.document()->isUndoAvailable()) {
            QTest::keyClick(&reference, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(text_of(*ui.Memo1) == text_of(reference)) << "undo " << ++undone;
        }
        EXPECT_FALSE(ui.Memo1->UndoAvailable()) << "more steps than the toolkit's";
        EXPECT_TRUE(text_of(*ui.Memo1) == texts.front());
        while (reference.document()->isRedoAvailable()) {
            QTest::keyClick(&reference, Qt::Key_Y, Qt::ControlModifier);
            QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
            ASSERT_TRUE(text_of(*ui.Memo1) == text_of(reference)) << "redo";
        }
        EXPECT_FALSE(ui.Memo1->RedoAvailable());
        EXPECT_TRUE(text_of(*ui.Memo1) == texts.back());
    }
}

// What an input method sends in one event: the composition it shows, and the text it commits.
struct Composed {
    const char16_t* preedit;
    const char16_t* commit;
};

void send(QWidget& area, const Composed& e) {
    QInputMethodEvent event(QString::fromUtf16(e.preedit), {});
    event.setCommitString(QString::fromUtf16(e.commit));
    QApplication::sendEvent(&area, &event);
}

const struct Composition {
    const char* what;
    std::vector<Composed> events;
} compositions[] = {
    {"a dead key, committed at once (compose)", {{u"", u"\u00E9"}}},
    {"a dead key shown, then committed (IBus)", {{u"\u00B4", u""}, {u"", u"\u00E9"}}},
    {"a composition updated, then committed", {{u"n", u""}, {u"ni", u""}, {u"", u"\u4F60"}}},
    {"a commit that starts the next composition", {{u"\u00B4", u"\u00E9"}}},
    {"a composition given up", {{u"\u00B4", u""}, {u"", u""}}},
};

// Text an input method commits over a long selection (a dead key, compose, IBus, a CJK method)
// replaces it at once, as a key does, and as the toolkit's own editor replaces it.
TEST_F(LongEdit, AnInputMethodsCommitIsAnEditAsAKeyIs) {
    const int from = 1000, to = 300'000;
    for (const Composition& c : compositions) {
        SCOPED_TRACE(c.what);
        ui.Memo1->setPlainText(poem);
        QPlainTextEdit reference;
        reference.setPlainText(poem);
        select(reference, from, to);
        for (const Composed& e : c.events)
            send(reference, e);
        select(*ui.Memo1, from, to);
        ui.Memo1->setFocus();
        for (const Composed& e : c.events) {
            send(*ui.Memo1, e);
            EXPECT_FALSE(SliceRun::Busy(form));
        }
        const QString after = text_of(reference);
        EXPECT_TRUE(text_of(*ui.Memo1) == after);
        while (ui.Memo1->UndoAvailable())
            QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == poem) << "after undo";
        while (ui.Memo1->RedoAvailable())
            QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == after) << "after redo";
    }
}

// A long selection of the text itself pasted elsewhere in it (the middle button's paste of the
// selection clipboard, a drop as a copy) is exact, and one step.
TEST_F(LongEdit, ALongSelectionPastedIntoItsOwnTextIsExact) {
    const int from = 1000, to = 300'000, at = 400'000;
    ui.Memo1->setPlainText(poem);
    QString after = poem;
    after.insert(at, poem.mid(from, to - from));
    TextStore text;
    text.SetText(Utf16(poem));
    QApplication::clipboard()->setMimeData(new SelectionData(text.Keep(from, to)));
    select(*ui.Memo1, at, at);
    QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(SliceRun::Busy(form));
    EXPECT_TRUE(text_of(*ui.Memo1) == after);
    EXPECT_EQ(ui.Memo1->Cursor().position, at + (to - from));
    QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(text_of(*ui.Memo1) == poem);
}

// The history stays within its budget: past it, its oldest steps go first, and Undo then stops
// where nothing is left, its menu entry disabled.
TEST_F(LongEdit, TheHistoryKeepsWithinItsBudget) {
    ui.Memo1->setPlainText(poem);
    struct Budget {
        std::size_t saved = HistoryBudget();
        ~Budget() { HistoryBudget() = saved; }
    } budget;
    QStringList texts{text_of(*ui.Memo1)};
    const auto paste_over_all = [&](int i) {
        QApplication::clipboard()->setText(QString::number(i) + poem);
        QTest::keyClick(ui.Memo1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
        texts.append(text_of(*ui.Memo1));
        ASSERT_TRUE(texts.back().startsWith(QString::number(i)));
    };
    const auto undo = [&] { QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier); };
    paste_over_all(1);
    const std::size_t one = ui.Memo1->HistoryCost();
    // Two pastes over a million verses (25 times these) fit the whole budget.
    EXPECT_GE(std::size_t{512} << 20, 2 * 25 * one);
    HistoryBudget() = one * 5 / 2;
    paste_over_all(2);
    EXPECT_GT(ui.Memo1->HistoryCost(), one) << "the first went within the budget";
    paste_over_all(3);
    EXPECT_LE(ui.Memo1->HistoryCost(), HistoryBudget());
    undo();
    EXPECT_TRUE(text_of(*ui.Memo1) == texts[2]);
    undo();
    EXPECT_TRUE(text_of(*ui.Memo1) == texts[1]) << "a step newer than the one that went went too";
    EXPECT_FALSE(ui.Memo1->UndoAvailable());
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(ui.Memo1->viewport(), &event);
    auto* menu = ui.Memo1->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) {
        if (a->objectName() == QLatin1String("edit-undo")) {
            EXPECT_FALSE(a->isEnabled()) << "Undo offered with nothing left";
        }
    }
    delete menu;
    undo();
    EXPECT_TRUE(text_of(*ui.Memo1) == texts[1]) << "undo went on past the budget";
    for (const int i : {2, 3}) {
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == texts[i]) << "redone to " << i;
    }
}

// A short text shows again as it was, with its own edits still to undo; the context menu's
// Undo and Redo go the way the keys go.
TEST_F(LongEdit, UndoGoesOnIntoAShortTextsOwnEdits) {
    ui.Memo1->setPlainText(poem.left(poem.indexOf(QLatin1Char('\n'), 200)));
    const QString typed_over = text_of(*ui.Memo1);
    to_the_end(*ui.Memo1);
    QTest::keyClicks(ui.Memo1, "by hand");
    const QString before = text_of(*ui.Memo1);
    QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
    const QString after = text_of(*ui.Memo1);
    ASSERT_GT(after.size(), 200'000);
    const auto menu_action = [&](const char* name) {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), QPoint(5, 5));
        QApplication::sendEvent(ui.Memo1->viewport(), &event);
        auto* menu = ui.Memo1->findChild<QMenu*>();
        EXPECT_NE(menu, nullptr);
        QAction* action = nullptr;
        for (QAction* a : menu ? menu->actions() : QList<QAction*>())
            if (a->objectName() == QLatin1String(name))
                action = a;
        EXPECT_TRUE(action && action->isEnabled()) << name;
        if (action)
            action->trigger();
        delete menu;
    };
    menu_action("edit-undo");
    EXPECT_TRUE(text_of(*ui.Memo1) == before);
    menu_action("edit-redo");
    EXPECT_TRUE(text_of(*ui.Memo1) == after);
    QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(text_of(*ui.Memo1) == before);
    ASSERT_TRUE(ui.Memo1->UndoAvailable()) << "the typing before is gone";
    while (ui.Memo1->UndoAvailable())
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(text_of(*ui.Memo1) == typed_over) << "the typing before is the step before";
}

// A long selection moved elsewhere in the text, as a drag moves it, is one edit, one step of
// undo and one of redo; dropped inside itself, it stays.
TEST_F(LongEdit, ALongSelectionMovesAsOneEdit) {
    const int from = 1000, to = 300'000;
    for (const int at : {500, 450'000}) {
        SCOPED_TRACE(at);
        ui.Memo1->setPlainText(poem);
        QString after = poem;
        after.remove(from, to - from);
        const int moved_to = at < from ? at : at - (to - from);
        after.insert(moved_to, poem.mid(from, to - from));
        select(*ui.Memo1, from, to);
        ASSERT_TRUE(ui.Memo1->MoveSelection(at));
        EXPECT_TRUE(text_of(*ui.Memo1) == after);
        EXPECT_EQ(ui.Memo1->Cursor().position, moved_to + (to - from));
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == poem);
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == after);
    }
    select(*ui.Memo1, from, to);
    EXPECT_FALSE(ui.Memo1->MoveSelection(from + 10));
}

// Copying a long selection takes it at once, and cutting it removes it; another program gets
// exactly the selected text, each line break a line feed, in UTF-8, made ready on a worker.
TEST_F(LongEdit, ALongSelectionCopiesExactly) {
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_X}) {
        SCOPED_TRACE(key == Qt::Key_C ? "copy" : "cut");
        const QString whole =
            poem.left(1000) + QString::fromUtf8("\u00A0\u2028\U0001D50A") + poem.mid(1000);
        ui.Memo1->setPlainText(whole);
        select(*ui.Memo1, 900, 400'000);
        QString expected = whole.mid(900, 400'000 - 900);
        expected.replace(QChar::LineSeparator, QLatin1Char('\n'));
        QApplication::clipboard()->clear();
        QTest::keyClick(ui.Memo1, key, Qt::ControlModifier);
        EXPECT_FALSE(SliceRun::Busy(form));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(qobject_cast<const SelectionData*>(data)) << "read inside the key press";
        EXPECT_TRUE(data->text() == expected);
        EXPECT_TRUE(data->data(QStringLiteral("text/plain;charset=utf-8")) == expected.toUtf8());
        EXPECT_TRUE(text_of(*ui.Memo1) ==
                    (key == Qt::Key_C ? whole : whole.left(900) + whole.mid(400'000)));
    }
}

// While the window's work runs (here GO's), nothing edits the text, whichever way the edit
// comes: a key, an input method, the context menu, a screen reader. The poem goes in whole.
TEST_F(LongEdit, NothingEditsTheTextWhileTheWindowsWorkRuns) {
    SlicingForTest slicing(10ms, never);
    ui.Memo1->setPlainText(QStringLiteral("before"));
    ui.Memo1->setFocus();
    int tried = 0;
    EveryTurn other([&](int) {
        // While the poem is made, and while it goes in.
        if (!SliceRun::Busy(form) || (tried > 0 && ui.Memo1->Store().LineCount() < 2) || tried > 1)
            return;
        ++tried;
        QTest::keyClicks(ui.Memo1, "typed");
        send(*ui.Memo1, {u"", u"\u00E9"});
        ui.Memo1->SelectAll();
        ui.Memo1->DeleteSelection();
        ui.Memo1->Undo();
        if (QAccessibleInterface* area = QAccessible::queryAccessibleInterface(ui.Memo1))
            if (QAccessibleEditableTextInterface* edit = area->editableTextInterface())
                edit->insertText(0, QStringLiteral("Nevermore "));
    });
    press_go("200000");
    ASSERT_EQ(tried, 2);
    EXPECT_TRUE(text_of(*ui.Memo1) == one_step_text("200000"));
    EXPECT_FALSE(ui.Memo1->UndoAvailable());
}

} // namespace

namespace {

// Short edits, each done the same way to the text area and to the toolkit's own editor.
const Action short_edits[] = {
    {"typing on", [](QWidget& e) { QTest::keyClicks(&e, "gloom"); }},
    {"Backspace held",
     [](QWidget& e) {
         for (int i = 0; i < 3; ++i)
             QTest::keyClick(&e, Qt::Key_Backspace);
     }},
    {"Delete held at the start",
     [](QWidget& e) {
         QTest::keyClick(&e, Qt::Key_Home, Qt::ControlModifier);
         for (int i = 0; i < 3; ++i)
             QTest::keyClick(&e, Qt::Key_Delete);
     }},
    {"Return between words",
     [](QWidget& e) {
         QTest::keyClicks(&e, "ab");
         QTest::keyClick(&e, Qt::Key_Return);
         QTest::keyClicks(&e, "cd");
     }},
    {"Backspace over a line break",
     [](QWidget& e) {
         QTest::keyClick(&e, Qt::Key_Down);
         QTest::keyClick(&e, Qt::Key_Home);
         QTest::keyClick(&e, Qt::Key_Backspace);
         QTest::keyClick(&e, Qt::Key_Backspace);
     }},
    {"words erased",
     [](QWidget& e) {
         QTest::keyClick(&e, Qt::Key_Backspace, Qt::ControlModifier);
         QTest::keyClick(&e, Qt::Key_Backspace, Qt::ControlModifier);
     }},
    {"typing over a selection",
     [](QWidget& e) {
         QTest::keyClick(&e, Qt::Key_Home, Qt::ShiftModifier);
         QTest::keyClicks(&e, "xyz");
     }},
    {"an input method's commit",
     [](QWidget& e) {
         for (const Composed& c : {Composed{u"\u00B4", u""}, Composed{u"", u"\u00E9"}})
             send(e, c);
     }},
    {"a short paste",
     [](QWidget& e) {
         QApplication::clipboard()->setText(QStringLiteral("two\nlines"));
         QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
     }},
};

} // namespace

// Short edits are steps of the text area's own history as they are of the toolkit's: typing on,
// and Backspace or Delete held within a line, are one step each; undo walks back through them
// as the toolkit's own editor does, and redo forward again.
TEST_F(LongEdit, ShortEditsUndoStepByStepAsTheToolkitsDo) {
    const QString text = QStringLiteral("The raven wept\nupon the grave\nof hope");
    QPlainTextEdit reference;
    reference.setPlainText(text);
    ui.Memo1->setPlainText(text);
    ui.Memo1->setFocus();
    for (QWidget* e : {static_cast<QWidget*>(&reference), static_cast<QWidget*>(ui.Memo1)})
        to_the_end_of(*e);
    QStringList texts{text_of(*ui.Memo1)};
    for (const Action& a : short_edits) {
        a.act(reference);
        a.act(*ui.Memo1);
        texts.append(text_of(*ui.Memo1));
        ASSERT_TRUE(texts.back() == text_of(reference)) << a.what;
    }
    int undone = 0;
    while (reference.document()->isUndoAvailable()) {
        QTest::keyClick(&reference, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == text_of(reference)) << "undo " << ++undone;
    }
    EXPECT_FALSE(ui.Memo1->UndoAvailable()) << "more steps than the toolkit's";
    EXPECT_TRUE(text_of(*ui.Memo1) == texts.front());
    while (reference.document()->isRedoAvailable()) {
        QTest::keyClick(&reference, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(text_of(*ui.Memo1) == text_of(reference)) << "redo";
    }
    EXPECT_FALSE(ui.Memo1->RedoAvailable());
    EXPECT_TRUE(text_of(*ui.Memo1) == texts.back());
}
