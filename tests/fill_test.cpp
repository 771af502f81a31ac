// SPDX-License-Identifier: MIT
// GO hands a long poem to the text area a slice at a time: the event loop turns between the
// slices, the window takes no input meanwhile, and the progress it shows inside the window can
// stop it.
#include "fd_support.h"
#include "generator/poemrun.h"
#include "platform/widgets/slices.h"
#include "saving_fixture.h"
#include "slicing_support.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <utility>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Whether the fill has put lines into the text area; before, the poem is being made.
bool filling(const TForm1& form) {
    return Controls(form).Memo1->Store().LineCount() > 1;
}

// The lines of `text`, a prefix of `whole`, that a cancelled fill left: whole lines only.
bool whole_lines_of(const QString& text, const QString& whole) {
    return whole.startsWith(text) && (text.isEmpty() || text.endsWith(QLatin1Char('\n')));
}

class Fill : public Saving {
protected:
    void SetUp() override {
        Saving::SetUp();
        // Counts the poem runs: each reseeds from the clock once.
        generator.random.set_clock([this] {
            ++runs;
            return noon;
        });
    }

    int runs = 0;
};

TEST_F(Fill, TheEventLoopTurnsWhileALongPoemGoesIn) {
    SlicingForTest slicing(10ms, never);
    EveryTurn counter([](int) {});
    press_go("200000");
    EXPECT_GE(counter.turns(), 20);
    EXPECT_TRUE(ui.Memo1->toPlainText() == one_step_text("200000"));
    EXPECT_EQ(ui.Memo1->Cursor().position, 0);
    // The poem is no step to undo; what is typed after it is.
    EXPECT_FALSE(ui.Memo1->UndoAvailable());
    QTest::keyClicks(ui.Memo1, "by hand");
    EXPECT_TRUE(ui.Memo1->UndoAvailable());
    QTest::keyClick(ui.Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(ui.Memo1->toPlainText() == one_step_text("200000"));
}

// While an assistive tool (a screen reader) listens, slices are shorter: each of its calls waits
// for the slice under way.
TEST_F(Fill, SlicesAreShorterWhileAnAssistiveToolListens) {
    for (const bool listened : {false, true}) {
        SCOPED_TRACE(listened ? "listened" : "not listened");
        // Each reading of the clock is 10 ms on: a batch takes 10 ms.
        SlicingForTest slicing(10ms, never);
        Slicing().listened = [listened] { return listened; };
        int last = 0, most = 0;
        EveryTurn counter([&](int) {
            const int now = ui.Memo1->Store().LineCount();
            most = std::max(most, now - last);
            last = now;
        });
        press_go("200000");
        EXPECT_TRUE(ui.Memo1->toPlainText() == one_step_text("200000"));
        // The lines of a turn: one batch of 4,096 where it listens, several where not.
        if (listened)
            EXPECT_LE(most, 4096);
        else
            EXPECT_GE(most, 3 * 4096);
    }
}

// The click starts the work and returns: nothing turns the event loop inside it, and the poem
// goes in from the loop itself.
TEST_F(Fill, AClickOnGoReturnsAtOnceWhileThePoemGoesIn) {
    SlicingForTest slicing(10ms, never);
    EveryTurn counter([](int) {});
    ui.verses->setText("200000");
    ui.Go_Button->click();
    EXPECT_EQ(counter.turns(), 0);
    EXPECT_TRUE(SliceRun::Busy(form));
    EXPECT_TRUE(ui.Memo1->toPlainText().isEmpty());
    finish_work();
    EXPECT_GE(counter.turns(), 20);
    EXPECT_TRUE(ui.Memo1->toPlainText() == one_step_text("200000"));
}

// The strip stands where it can be seen, also when the text area's foot cannot: below the
// screen's edge, or past the window's own foot. Assistive tools meet it as the window's status
// bar, with its name and its value in percent.
TEST_F(Fill, TheProgressStaysInSightAndIsNamed) {
    struct Case {
        const char* what;
        int top;    // of the window on the screen, from the screen's foot
        int height; // of the window
    } cases[] = {
        {"the window fits", 0, 0},
        {"the window's foot is below the screen's", 200, 0},
        {"the text area's foot is past the window's", 0, 300},
    };
    const QRect screen = form.screen()->availableGeometry();
    const QSize stored = form.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlicingForTest slicing(10ms, 0ms);
        form.resize(stored.width(), c.height ? c.height : stored.height());
        if (c.top)
            form.move(form.x(), screen.bottom() + 1 - c.top);
        else
            form.move(form.x(), screen.top());
        QTest::qWait(1);
        QRect where;
        QString role_name, name, percent;
        QAccessible::Role role = QAccessible::NoRole;
        EveryTurn look([&](int) {
            QWidget* progress = progress_in(form);
            if (!where.isNull() || !progress)
                return;
            where = QRect(progress->mapToGlobal(QPoint(0, 0)), progress->size());
            QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(progress);
            role = strip->role();
            name = strip->text(QAccessible::Name);
            QAccessibleInterface* bar =
                QAccessible::queryAccessibleInterface(progress->findChild<QProgressBar*>());
            percent = QStringLiteral("%1 of %2")
                          .arg(bar->valueInterface()->currentValue().toInt())
                          .arg(bar->valueInterface()->maximumValue().toInt());
        });
        press_go("200000");
        ASSERT_FALSE(where.isNull()) << "no progress shown";
        const QRect window(form.mapToGlobal(QPoint(0, 0)), form.size());
        const QRect memo(ui.Memo1->mapToGlobal(QPoint(0, 0)), ui.Memo1->size());
        const QRect seen = window & memo & screen;
        EXPECT_TRUE(seen.contains(where)) << where << " where " << seen << " is seen";
        EXPECT_EQ(where.bottom(), seen.bottom());
        EXPECT_EQ(where.width(), seen.width());
        EXPECT_EQ(role, QAccessible::StatusBar);
        EXPECT_EQ(name, "Writing the poem...");
        EXPECT_TRUE(percent.endsWith(" of 100")) << percent.toStdString();
    }
}

// Clicks, keys and Ctrl+S come through the window, as from the window system: before the
// progress shows and while it does, where Return must not cancel.
TEST_F(Fill, InputDuringTheFillIsDropped) {
    QWindow* window = form.windowHandle();
    const auto centre = [&](QWidget* w) { return w->mapTo(&form, w->rect().center()); };
    for (const auto delay : {std::chrono::milliseconds(never), 0ms}) {
        SCOPED_TRACE(delay == 0ms ? "with the progress shown" : "before the progress shows");
        // A batch a slice: the run outlasts the turns that sending the input takes.
        SlicingForTest slicing(Slicing().slice, delay);
        ModalScript no_dialogs{};
        runs = 0;
        // Once while the poem is made, once while it goes in.
        bool made = false, in = false;
        EveryTurn input([&](int) {
            if ((delay == 0ms && !progress_in(form)) ||
                std::exchange(filling(form) ? in : made, true))
                return;
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(ui.Memo1->viewport()));
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_X})
                QTest::keyClick(window, key);
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(ui.Go_Button));
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(ui.Save_button));
            QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
            QTest::mouseClick(window, Qt::LeftButton, {}, centre(ui.author));
            QTest::keyClick(window, Qt::Key_Y);
            EXPECT_TRUE(SliceRun::Busy(form)) << "the run ended before the input did";
        });
        press_go("200000");
        QTest::qWait(10);
        EXPECT_TRUE(in);
        EXPECT_EQ(made, delay != 0ms); // the progress shows only once the total is known
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(ui.Memo1->toPlainText() == one_step_text("200000"));
        EXPECT_EQ(ui.author->text(), default_author_text);
        EXPECT_EQ(focused(), ui.Go_Button); // where the click on GO left it
    }
}

// The progress is part of the window, over the foot of the text area: no second window, Qt's
// Cancel, names for assistive tools, the ordinary pointer over it. Its Cancel and Esc, both
// sent through the window, keep the whole lines in so far.
TEST_F(Fill, CancelKeepsWholeLinesAndSaveWritesThem) {
    const QString whole = one_step_text("200000");
    const QString qts_cancel =
        QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text();
    for (const bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "Cancel");
        SlicingForTest slicing(10ms, 0ms);
        QString text, name, cancel, cancel_name;
        QRect where;
        QWidget* modal = nullptr;
        QWidgetList windows;
        Qt::CursorShape over = Qt::BlankCursor, beside = Qt::BlankCursor;
        bool done = false;
        QWindow* window = form.windowHandle();
        EveryTurn act([&](int) {
            QWidget* progress = progress_in(form);
            if (done || !progress)
                return;
            done = true;
            auto* bar = progress->findChild<QProgressBar*>();
            ASSERT_NE(bar, nullptr);
            text = bar->text();
            name = bar->accessibleName();
            QPushButton* button = cancel_in(*progress);
            ASSERT_NE(button, nullptr);
            cancel = button->text();
            cancel_name = button->accessibleName();
            where = QRect(progress->mapTo(&form, QPoint(0, 0)), progress->size());
            modal = QApplication::activeModalWidget();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    windows << w;
            const QPoint on_cancel = button->mapTo(&form, button->rect().center());
            QTest::mouseMove(window, ui.Memo1->mapTo(&form, QPoint(20, 20)));
            QTest::mouseMove(window, on_cancel);
            over = QApplication::overrideCursor()->shape();
            QTest::mouseMove(window, ui.Memo1->mapTo(&form, QPoint(20, 20)));
            beside = QApplication::overrideCursor()->shape();
            if (esc)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QTest::mouseClick(window, Qt::LeftButton, {}, on_cancel);
        });
        press_go("200000");
        EXPECT_TRUE(text.startsWith("Writing the poem...")) << text.toStdString();
        EXPECT_EQ(name, "Writing the poem...");
        EXPECT_EQ(cancel, qts_cancel);
        EXPECT_EQ(cancel_name, "Cancel");
        EXPECT_EQ(modal, nullptr);
        EXPECT_EQ(windows, QWidgetList{&form});
        const QRect memo = ui.Memo1->geometry();
        EXPECT_TRUE(memo.contains(where) && where.bottom() == memo.bottom() &&
                    where.width() == memo.width())
            << where << " over " << memo;
        EXPECT_EQ(over, Qt::ArrowCursor);
        EXPECT_EQ(beside, Qt::WaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(progress_in(form), nullptr);
        // The window's own: the save dialog of the round before may keep it inactive.
        EXPECT_EQ(form.focusWidget(), ui.Go_Button);
        const QString kept = ui.Memo1->toPlainText();
        EXPECT_GT(kept.size(), 0);
        EXPECT_LT(kept.size(), whole.size());
        EXPECT_TRUE(whole_lines_of(kept, whole)) << kept.right(40).toStdString();

        const QString file = path(esc ? "esc.txt" : "cancel.txt");
        {
            ModalScript script{choose(file)};
            press_save();
        }
        QString expected = kept;
        expected.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        EXPECT_TRUE(read_file(file) == expected.toUtf8());
    }
}

TEST_F(Fill, ClosingTheWindowStopsTheFill) {
    SlicingForTest slicing(10ms, never);
    for (const bool lines_in : {false, true}) {
        SCOPED_TRACE(lines_in ? "while the poem goes in" : "while the poem is made");
        form.show();
        EveryTurn closer([&](int) {
            if (filling(form) == lines_in)
                form.close();
        });
        press_go("200000");
        EXPECT_FALSE(form.isVisible());
        EXPECT_LT(ui.Memo1->toPlainText().size(), one_step_text("200000").size());
        EXPECT_EQ(filling(form), lines_in);
    }
}

// Memory that runs short during the fill: the lines in so far stay, behind the error box.
TEST_F(Fill, RunningOutOfMemoryKeepsTheLinesInSoFar) {
    if (address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
    SlicingForTest slicing(10ms, never);
    const QString whole = one_step_text("200000");
    std::optional<LoweredLimit> limit;
    QString shown, behind_the_box;
    {
        ModalScript script{[&](QWidget* w) {
            behind_the_box = ui.Memo1->toPlainText();
            limit->restore();
            error_box (&shown)(w);
        }};
        EveryTurn squeeze([&](int) {
            if (!limit && filling(form))
                limit.emplace(RLIMIT_AS, static_cast<rlim_t>(status_kib("VmSize") + 16) << 10);
        });
        press_go("200000");
    }
    EXPECT_EQ(shown, "Out of memory.");
    EXPECT_GT(behind_the_box.size(), 0);
    EXPECT_LT(behind_the_box.size(), whole.size());
    EXPECT_TRUE(whole_lines_of(behind_the_box, whole));
}

} // namespace
