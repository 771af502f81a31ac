// SPDX-License-Identifier: MIT
// Edits that touch many lines run as long work, from the event loop: the text afterwards is
// what the toolkit's own edit gives, undo and redo are one step each and exact both ways, a
// cancelled edit leaves the text whole, and keys during the edit are dropped.
#include "saving_fixture.h"
#include "slicing_support.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The raw text keeps every character: line separators and no-break spaces stay as they are.
QString raw(const QPlainTextEdit& edit) {
    return edit.document()->toRawText();
}

void select(QPlainTextEdit& edit, int from, int to) {
    QTextCursor cursor(edit.document());
    cursor.setPosition(from);
    cursor.setPosition(to < 0 ? edit.document()->characterCount() - 1 : to,
                       QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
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
        poem_raw = QString(poem).replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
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
        return raw(reference);
    }

    QString poem;
    QString poem_raw;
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
        // A batch a slice: the edit takes a few turns.
        SlicingForTest slicing(Slicing().slice, never);
        ui.Memo1->setPlainText(poem);
        // A small edit of its own before: undo goes back to it, and not further.
        ui.Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(ui.Memo1, "by hand");
        const QString before = raw(*ui.Memo1);
        const QString after = edited_by_the_toolkit(before, e);
        ASSERT_NE(after, before);
        select(*ui.Memo1, e.from, e.to);
        ui.Memo1->setFocus();
        int keys_sent = 0;
        EveryTurn typist([&](int) {
            if (SliceRun::Busy(form) && keys_sent++ < 3)
                QTest::keyClick(form.windowHandle(), Qt::Key_Q);
        });
        QTest::keyClick(ui.Memo1, e.key, e.modifiers);
        EXPECT_TRUE(SliceRun::Busy(form)) << "done inside the key press";
        finish_work();
        EXPECT_GE(keys_sent, 1);
        EXPECT_TRUE(raw(*ui.Memo1) == after) << "after the edit";
        // The text before is long: it shows again as long work.
        for (int round = 0; round < 2; ++round) {
            QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_TRUE(SliceRun::Busy(form)) << "undo done inside the key press";
            finish_work();
            EXPECT_TRUE(raw(*ui.Memo1) == before) << "after undo " << round;
            QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
            finish_work();
            EXPECT_TRUE(raw(*ui.Memo1) == after) << "after redo " << round;
        }
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == before) << "after the last undo";
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(raw(*ui.Memo1) == poem_raw) << "the typing before the edit is not undone";
    }
}

// What a user does, done the same way to the text area and to the toolkit's own editor.
struct Action {
    const char* what;
    std::function<void(QPlainTextEdit&)> act;
};

const Action type_at_the_end{"typing at the end", [](QPlainTextEdit& e) {
                                 e.moveCursor(QTextCursor::End);
                                 QTest::keyClicks(&e, "QQQ");
                             }};
const Action type_on{"typing on", [](QPlainTextEdit& e) { QTest::keyClicks(&e, "yy"); }};
const Action delete_all{"all deleted", [](QPlainTextEdit& e) {
                            QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
                            QTest::keyClick(&e, Qt::Key_Delete);
                        }};
// Its last line without a line break: typing after it goes on that line.
const Action paste_at_the_end{"a long paste at the end", [](QPlainTextEdit& e) {
                                  QString text = QApplication::clipboard()->text();
                                  while (text.endsWith(QLatin1Char('\n')))
                                      text.chop(1);
                                  QApplication::clipboard()->setText(text);
                                  e.moveCursor(QTextCursor::End);
                                  QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
                              }};
const Action paste_over_all{"a long paste over all", [](QPlainTextEdit& e) {
                                QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
                                QTest::keyClick(&e, Qt::Key_V, Qt::ControlModifier);
                            }};
const Action type_over_lines{"lines typed over", [](QPlainTextEdit& e) {
                                 select(e, 1000, 300'000);
                                 QTest::keyClick(&e, Qt::Key_Z);
                             }};
const Action delete_a_few{"a few lines deleted", [](QPlainTextEdit& e) {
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
// toolkit's own editor's, and undo walks back through every one of them to the start, redo
// forward again to the end.
TEST_F(LongEdit, EverySequenceUndoesAndRedoesStepByStep) {
    SlicingForTest slicing(Slicing().slice, never);
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        QPlainTextEdit reference;
        reference.setPlainText(poem);
        ui.Memo1->setPlainText(poem);
        ui.Memo1->setFocus();
        QStringList texts{raw(*ui.Memo1)};
        for (const Action& a : sequence.actions) {
            a.act(reference);
            a.act(*ui.Memo1);
            finish_work();
            texts.append(raw(*ui.Memo1));
            ASSERT_TRUE(texts.back() == raw(reference)) << a.what;
        }
        for (qsizetype i = texts.size() - 2; i >= 0; --i) {
            QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
            finish_work();
            EXPECT_TRUE(raw(*ui.Memo1) == texts[i]) << "undone to " << i;
        }
        EXPECT_FALSE(ui.Memo1->UndoAvailable());
        for (qsizetype i = 1; i < texts.size(); ++i) {
            QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
            finish_work();
            EXPECT_TRUE(raw(*ui.Memo1) == texts[i]) << "redone to " << i;
        }
    }
}

// What an input method sends in one event: the composition it shows, and the text it commits.
struct Composed {
    const char16_t* preedit;
    const char16_t* commit;
};

void send(QPlainTextEdit& edit, const Composed& e) {
    QInputMethodEvent event(QString::fromUtf16(e.preedit), {});
    event.setCommitString(QString::fromUtf16(e.commit));
    QApplication::sendEvent(&edit, &event);
}

struct Composition {
    const char* what;
    std::vector<Composed> events;
    // The selection stays: where the toolkit removes it as a composition starts, the text area
    // sets it aside until the commit.
    bool kept = false;
};

const Composition compositions[] = {
    {"a dead key, committed at once (compose)", {{u"", u"\u00E9"}}},
    {"a dead key shown, then committed (IBus)", {{u"\u00B4", u""}, {u"", u"\u00E9"}}},
    {"a composition updated, then committed", {{u"n", u""}, {u"ni", u""}, {u"", u"\u4F60"}}},
    {"a commit that starts the next composition", {{u"\u00B4", u"\u00E9"}}},
    {"a composition given up", {{u"\u00B4", u""}, {u"", u""}}, true},
};

// Text an input method commits over a long selection (a dead key, compose, IBus, a CJK method)
// replaces it as a long edit, as a key does; a composition over it leaves the text whole until
// the commit.
TEST_F(LongEdit, AnInputMethodsCommitIsALongEditAsAKeyIs) {
    const int from = 1000, to = 300'000;
    for (const Composition& c : compositions) {
        SCOPED_TRACE(c.what);
        SlicingForTest slicing(Slicing().slice, never);
        ui.Memo1->setPlainText(poem);
        const QString before = raw(*ui.Memo1);
        QPlainTextEdit reference;
        reference.setPlainText(poem);
        select(reference, from, to);
        for (const Composed& e : c.events)
            send(reference, e);
        const QString after = c.kept ? before : raw(reference);
        select(*ui.Memo1, from, to);
        ui.Memo1->setFocus();
        for (const Composed& e : c.events) {
            send(*ui.Memo1, e);
            if (*e.commit) {
                EXPECT_TRUE(SliceRun::Busy(form)) << "done inside the commit";
                finish_work();
            } else {
                EXPECT_FALSE(SliceRun::Busy(form));
                EXPECT_TRUE(raw(*ui.Memo1) == before) << "the selection went at once";
                EXPECT_EQ(ui.Memo1->extraSelections().size(), *e.preedit ? 1 : 0)
                    << "the selection set aside is not marked";
            }
        }
        EXPECT_TRUE(raw(*ui.Memo1) == after);
        if (c.kept) {
            EXPECT_EQ(ui.Memo1->textCursor().selectionStart(), from);
            EXPECT_EQ(ui.Memo1->textCursor().selectionEnd(), to);
            continue;
        }
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == before) << "after undo";
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == after) << "after redo";
    }
}

// A long selection of the text itself pasted elsewhere in it (the middle button's paste of the
// selection clipboard, a drop as a copy) is a long edit, exact.
TEST_F(LongEdit, ALongSelectionPastedIntoItsOwnTextIsALongEdit) {
    const int from = 1000, to = 300'000, at = 400'000;
    SlicingForTest slicing(Slicing().slice, never);
    ui.Memo1->setPlainText(poem);
    const QString before = raw(*ui.Memo1);
    QString after = before;
    after.insert(at, before.mid(from, to - from));
    TextStore text;
    text.SetText(Utf16(before));
    QApplication::clipboard()->setMimeData(new SelectionData(text.Keep(from, to)));
    select(*ui.Memo1, at, at);
    QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(SliceRun::Busy(form)) << "done inside the paste";
    finish_work();
    EXPECT_TRUE(raw(*ui.Memo1) == after);
    EXPECT_EQ(ui.Memo1->textCursor().position(), at + (to - from));
    QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    finish_work();
    EXPECT_TRUE(raw(*ui.Memo1) == before);
}

// The history stays within its budget: past it, its oldest steps go first, and Undo then stops
// where nothing is left, its menu entry disabled.
TEST_F(LongEdit, TheHistoryKeepsWithinItsBudget) {
    SlicingForTest slicing(Slicing().slice, never);
    ui.Memo1->setPlainText(poem);
    struct Budget {
        std::size_t saved = HistoryBudget();
        ~Budget() { HistoryBudget() = saved; }
    } budget;
    QStringList texts{raw(*ui.Memo1)};
    const auto paste_over_all = [&](int i) {
        QApplication::clipboard()->setText(QString::number(i) + poem);
        QTest::keyClick(ui.Memo1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
        finish_work();
        texts.append(raw(*ui.Memo1));
        ASSERT_TRUE(texts.back().startsWith(QString::number(i)));
    };
    const auto undo = [&] {
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        finish_work();
    };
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
    EXPECT_TRUE(raw(*ui.Memo1) == texts[2]);
    undo();
    EXPECT_TRUE(raw(*ui.Memo1) == texts[1]) << "a step newer than the one that went went too";
    EXPECT_FALSE(ui.Memo1->UndoAvailable());
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(ui.Memo1->viewport(), &event);
    if (auto* menu = ui.Memo1->findChild<QMenu*>()) {
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("edit-undo")) {
                EXPECT_FALSE(a->isEnabled()) << "Undo offered with nothing left";
            }
        delete menu;
    }
    undo();
    EXPECT_TRUE(raw(*ui.Memo1) == texts[1]) << "undo went on past the budget";
    for (const int i : {2, 3}) {
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == texts[i]) << "redone to " << i;
    }
}

// A short text shows again as it was, with its own edits still to undo; the context menu's
// Undo and Redo go the way the keys go.
TEST_F(LongEdit, UndoGoesOnIntoAShortTextsOwnEdits) {
    SlicingForTest slicing(Slicing().slice, never);
    ui.Memo1->setPlainText(poem.left(poem.indexOf(QLatin1Char('\n'), 200)));
    const QString typed_over = raw(*ui.Memo1);
    ui.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(ui.Memo1, "by hand");
    const QString before = raw(*ui.Memo1);
    QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
    finish_work();
    const QString after = raw(*ui.Memo1);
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
        finish_work();
    };
    menu_action("edit-undo");
    EXPECT_TRUE(raw(*ui.Memo1) == before);
    menu_action("edit-redo");
    EXPECT_TRUE(raw(*ui.Memo1) == after);
    QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    finish_work();
    EXPECT_TRUE(raw(*ui.Memo1) == before);
    ASSERT_TRUE(ui.Memo1->UndoAvailable()) << "the typing before is gone";
    while (ui.Memo1->UndoAvailable())
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(raw(*ui.Memo1) == typed_over) << "the typing before is the step before";
}

// A long selection dragged elsewhere in the text moves as one edit, one step of undo and one of
// redo; dropped inside itself, it stays.
TEST_F(LongEdit, ALongSelectionMovesAsOneEdit) {
    const int from = 1000, to = 300'000;
    for (const int at : {500, 450'000}) {
        SCOPED_TRACE(at);
        SlicingForTest slicing(Slicing().slice, never);
        ui.Memo1->setPlainText(poem);
        const QString before = raw(*ui.Memo1);
        QString after = before;
        after.remove(from, to - from);
        const int moved_to = at < from ? at : at - (to - from);
        after.insert(moved_to, before.mid(from, to - from));
        select(*ui.Memo1, from, to);
        ASSERT_TRUE(ui.Memo1->MoveSelection(at));
        EXPECT_TRUE(SliceRun::Busy(form));
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == after);
        EXPECT_EQ(ui.Memo1->textCursor().position(), moved_to + (to - from));
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == before);
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        finish_work();
        EXPECT_TRUE(raw(*ui.Memo1) == after);
    }
    select(*ui.Memo1, from, to);
    EXPECT_FALSE(ui.Memo1->MoveSelection(from + 10));
    EXPECT_FALSE(SliceRun::Busy(form));
}

// Copying a long selection takes it at once, and cutting it removes it as long work; another
// program gets exactly the selected text, each line break a line feed, in UTF-8.
TEST_F(LongEdit, ALongSelectionCopiesExactly) {
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_X}) {
        SCOPED_TRACE(key == Qt::Key_C ? "copy" : "cut");
        SlicingForTest slicing(Slicing().slice, never);
        ui.Memo1->setPlainText(poem);
        QTextCursor line(ui.Memo1->document());
        line.setPosition(1000);
        line.insertText(QString::fromUtf8("\u00A0\u2028\U0001D50A"));
        const QString whole = raw(*ui.Memo1);
        select(*ui.Memo1, 900, 400'000);
        QString expected = whole.mid(900, 400'000 - 900);
        expected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        expected.replace(QChar::LineSeparator, QLatin1Char('\n'));
        QApplication::clipboard()->clear();
        QTest::keyClick(ui.Memo1, key, Qt::ControlModifier);
        EXPECT_EQ(SliceRun::Busy(form), key == Qt::Key_X) << "removed inside the key press";
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(qobject_cast<const SelectionData*>(data)) << "read inside the key press";
        finish_work();
        data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->text() == expected);
        EXPECT_TRUE(data->data(QStringLiteral("text/plain;charset=utf-8")) == expected.toUtf8());
        EXPECT_TRUE(raw(*ui.Memo1) ==
                    (key == Qt::Key_C ? whole : whole.left(900) + whole.mid(400'000)));
    }
}

// Cancel and Esc on the strip, and closing the window, leave the text as it was before the
// edit, never half edited; undo still goes back from there as before.
TEST_F(LongEdit, AStoppedEditLeavesTheTextWhole) {
    const Edit& e = edits[1];
    for (const char* how : {"Cancel", "Esc", "close"}) {
        SCOPED_TRACE(how);
        // A batch a slice: the strip shows before the edit is done.
        SlicingForTest slicing(Slicing().slice, 0ms);
        form.show();
        ui.Memo1->setPlainText(poem);
        select(*ui.Memo1, e.from, e.to);
        ui.Memo1->setFocus();
        bool stopped = false;
        EveryTurn stopper([&](int) {
            QWidget* progress = progress_in(form);
            if (stopped || !progress)
                return;
            stopped = true;
            if (how[0] == 'C')
                QTest::mouseClick(cancel_in(*progress), Qt::LeftButton);
            else if (how[0] == 'E')
                QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
            else
                form.close();
        });
        QTest::keyClick(ui.Memo1, e.key, e.modifiers);
        finish_work();
        EXPECT_TRUE(stopped) << "no progress shown";
        EXPECT_TRUE(raw(*ui.Memo1) == poem_raw);
        EXPECT_FALSE(ui.Memo1->UndoAvailable());
        EXPECT_FALSE(ui.Memo1->RedoAvailable()) << "half an edit left to redo";
    }
}

// An edit of a few lines is the toolkit's own, done inside the key press.
TEST_F(LongEdit, SmallEditsStayAsTheyAre) {
    ui.Memo1->setPlainText(poem);
    select(*ui.Memo1, 0, 4000);
    QTest::keyClick(ui.Memo1, Qt::Key_Delete);
    EXPECT_FALSE(SliceRun::Busy(form));
    EXPECT_TRUE(raw(*ui.Memo1) ==
                poem.mid(4000).replace(QLatin1Char('\n'), QChar::ParagraphSeparator));
    QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(SliceRun::Busy(form));
    EXPECT_TRUE(raw(*ui.Memo1) == poem_raw);
}

} // namespace

namespace {

// Short edits, each done the same way to the text area and to the toolkit's own editor.
const Action short_edits[] = {
    {"typing on", [](QPlainTextEdit& e) { QTest::keyClicks(&e, "gloom"); }},
    {"Backspace held",
     [](QPlainTextEdit& e) {
         for (int i = 0; i < 3; ++i)
             QTest::keyClick(&e, Qt::Key_Backspace);
     }},
    {"Delete held at the start",
     [](QPlainTextEdit& e) {
         e.moveCursor(QTextCursor::Start);
         for (int i = 0; i < 3; ++i)
             QTest::keyClick(&e, Qt::Key_Delete);
     }},
    {"Return between words",
     [](QPlainTextEdit& e) {
         QTest::keyClicks(&e, "ab");
         QTest::keyClick(&e, Qt::Key_Return);
         QTest::keyClicks(&e, "cd");
     }},
    {"Backspace over a line break",
     [](QPlainTextEdit& e) {
         e.moveCursor(QTextCursor::Down);
         e.moveCursor(QTextCursor::StartOfLine);
         QTest::keyClick(&e, Qt::Key_Backspace);
         QTest::keyClick(&e, Qt::Key_Backspace);
     }},
    {"words erased",
     [](QPlainTextEdit& e) {
         QTest::keyClick(&e, Qt::Key_Backspace, Qt::ControlModifier);
         QTest::keyClick(&e, Qt::Key_Backspace, Qt::ControlModifier);
     }},
    {"typing over a selection",
     [](QPlainTextEdit& e) {
         e.moveCursor(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
         QTest::keyClicks(&e, "xyz");
     }},
    {"an input method's commit",
     [](QPlainTextEdit& e) {
         for (const Composed& c : {Composed{u"\u00B4", u""}, Composed{u"", u"\u00E9"}})
             send(e, c);
     }},
    {"a short paste",
     [](QPlainTextEdit& e) {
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
    for (QPlainTextEdit* e : {&reference, static_cast<QPlainTextEdit*>(ui.Memo1)})
        e->moveCursor(QTextCursor::End);
    QStringList texts{raw(*ui.Memo1)};
    for (const Action& a : short_edits) {
        a.act(reference);
        a.act(*ui.Memo1);
        EXPECT_FALSE(SliceRun::Busy(form)) << a.what;
        texts.append(raw(*ui.Memo1));
        ASSERT_TRUE(texts.back() == raw(reference)) << a.what;
    }
    int undone = 0;
    while (reference.document()->isUndoAvailable()) {
        QTest::keyClick(&reference, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(raw(*ui.Memo1) == raw(reference)) << "undo " << ++undone;
    }
    EXPECT_FALSE(ui.Memo1->UndoAvailable()) << "more steps than the toolkit's";
    EXPECT_TRUE(raw(*ui.Memo1) == texts.front());
    while (reference.document()->isRedoAvailable()) {
        QTest::keyClick(&reference, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(ui.Memo1, Qt::Key_Y, Qt::ControlModifier);
        EXPECT_TRUE(raw(*ui.Memo1) == raw(reference)) << "redo";
    }
    EXPECT_FALSE(ui.Memo1->RedoAvailable());
    EXPECT_TRUE(raw(*ui.Memo1) == texts.back());
}

// Another program may edit the text while long work shows a change in it (through the
// accessibility interface, say): once the work ends, the text area's history starts from the
// text as shown, and copying gives exactly that.
TEST_F(LongEdit, AnEditFromElsewhereDuringLongWorkLeavesTheTextAsShown) {
    SlicingForTest slicing(Slicing().slice, never);
    ui.Memo1->setPlainText(poem);
    ui.Memo1->setFocus();
    bool edited = false;
    EveryTurn other([&](int) {
        if (!edited && SliceRun::Busy(form)) {
            edited = true;
            QTextCursor(ui.Memo1->document()).insertText(QStringLiteral("Nevermore "));
        }
    });
    QTest::keyClick(ui.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui.Memo1, Qt::Key_V, Qt::ControlModifier);
    finish_work();
    ASSERT_TRUE(edited);
    EXPECT_FALSE(ui.Memo1->UndoAvailable());
    QString shown = raw(*ui.Memo1);
    shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    QTest::keyClick(ui.Memo1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui.Memo1, Qt::Key_C, Qt::ControlModifier);
    finish_work();
    EXPECT_TRUE(QApplication::clipboard()->text() == shown);
}
