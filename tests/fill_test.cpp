// SPDX-License-Identifier: MIT
// GO hands a long poem to the text area a slice at a time: the event loop turns between the
// slices, the window takes no input meanwhile, and a progress dialog can stop it.
#include "fd_support.h"
#include "generator/poemrun.h"
#include "platform/widgets/slices.h"
#include "saving_fixture.h"
#include "slicing_support.h"

#include <QProgressDialog>
#include <QPushButton>

#include <optional>
#include <utility>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// The text that one setPlainText of the noon poem of `verses` verses gives.
QString one_step_text(const char* verses) {
    glumquill::GeneratorState g = state_at(noon);
    TStringList poem;
    glumquill::poem_run(g, glumquill::random_author, verses, poem);
    QString text;
    for (const std::string& line : poem.Lines())
        text += QString::fromStdString(line) + QLatin1Char('\n');
    TMemo memo;
    memo.setPlainText(text);
    return memo.toPlainText();
}

// Whether the fill has put lines into the text area; before, the poem is being made.
bool filling(const TForm1& form) {
    return form.Memo1->document()->blockCount() > 1;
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
    EXPECT_TRUE(form.Memo1->toPlainText() == one_step_text("200000"));
    EXPECT_EQ(form.Memo1->textCursor().position(), 0);
    EXPECT_FALSE(form.Memo1->document()->isUndoAvailable());
    EXPECT_TRUE(form.Memo1->document()->isUndoRedoEnabled());
}

// Clicks, keys and Ctrl+S come through the window, as from the window system.
TEST_F(Fill, InputDuringTheFillIsDropped) {
    SlicingForTest slicing(10ms, never);
    ModalScript no_dialogs{};
    QWindow* window = form.windowHandle();
    const auto centre = [&](QWidget* w) { return w->mapTo(&form, w->rect().center()); };
    form.Memo1->setFocus();
    // Once while the poem is made, once while it goes in.
    bool made = false, in = false;
    EveryTurn input([&](int) {
        if (std::exchange(filling(form) ? in : made, true))
            return;
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(form.Go_Button));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(form.Save_button));
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_X);
        QTest::mouseClick(window, Qt::LeftButton, {}, centre(form.author));
    });
    press_go("200000");
    QTest::qWait(10);
    EXPECT_TRUE(made && in);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(form.Memo1->toPlainText() == one_step_text("200000"));
    EXPECT_EQ(focused(), form.Go_Button); // where the click on GO left it
}

TEST_F(Fill, CancelKeepsWholeLinesAndSaveWritesThem) {
    const QString whole = one_step_text("200000");
    for (const int key : {0, int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key ? "Esc" : "Cancel");
        SlicingForTest slicing(10ms, 0ms);
        QString text;
        Placement placement;
        Qt::WindowModality modality = Qt::NonModal;
        {
            ModalScript script{[&](QWidget* w) {
                auto* progress = qobject_cast<QProgressDialog*>(w);
                ASSERT_NE(progress, nullptr) << w->metaObject()->className();
                text = progress->labelText();
                placement = placement_of(progress);
                modality = progress->windowModality();
                if (key) {
                    QTest::keyClick(progress, Qt::Key(key));
                } else {
                    progress->findChild<QPushButton*>()->click();
                }
            }};
            press_go("200000");
        }
        EXPECT_EQ(text, "Writing the poem...");
        EXPECT_EQ(modality, Qt::WindowModal);
        EXPECT_TRUE(placement.belongs_to(form));
        const QString kept = form.Memo1->toPlainText();
        EXPECT_GT(kept.size(), 0);
        EXPECT_LT(kept.size(), whole.size());
        EXPECT_TRUE(whole_lines_of(kept, whole)) << kept.right(40).toStdString();

        const QString file = path(key ? "esc.txt" : "cancel.txt");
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
        EXPECT_LT(form.Memo1->toPlainText().size(), one_step_text("200000").size());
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
            behind_the_box = form.Memo1->toPlainText();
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
