// SPDX-License-Identifier: MIT
// A save whose syncs take their time, as on a slow stick or a network share: the window goes on
// answering, shows that the poem is being saved, takes no input, and a window closed meanwhile
// lets the save end whole before it goes.
#include "file_calls.h"
#include "saving_fixture.h"
#include "slicing_support.h"

#include <QLabel>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Holds every sync off the window's thread until released, and counts them. (The toolkit syncs
// its settings file on the window's thread when the save dialog closes.)
class HeldSyncs {
public:
    HeldSyncs() {
        before_sync = [this, window = std::this_thread::get_id()](const char*, int) {
            if (std::this_thread::get_id() == window)
                return;
            ++waiting_;
            released_.wait();
        };
    }
    ~HeldSyncs() {
        Release();
        before_sync = nullptr;
    }
    HeldSyncs(const HeldSyncs&) = delete;
    HeldSyncs& operator=(const HeldSyncs&) = delete;

    bool Waiting() const { return waiting_ > 0; }
    int Count() const { return waiting_; }
    void Release() {
        if (!std::exchange(released_set_, true))
            release_.set_value();
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool released_set_ = false;
    std::atomic<int> waiting_{0};
};

const QString poem = QStringLiteral("first line\n\nlast line\n");
const QByteArray saved = "first line\r\n\r\nlast line\r\n";

TEST_F(Saving, TheWindowAnswersWhileASyncWaits) {
    SlicingForTest slicing(0ms);
    ui.Memo1->setPlainText(poem);
    ui.Memo1->setFocus();
    const QString file = path("slow.txt");
    HeldSyncs syncs;
    int turns = 0;
    QString said;
    bool cancel = true;
    EveryTurn watch([&](int) {
        if (!syncs.Waiting())
            return;
        if (++turns == 1) {
            QTest::keyClick(form.windowHandle(), Qt::Key_X);
            QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                              ui.Go_Button->mapTo(&form, ui.Go_Button->rect().center()));
        }
        QWidget* progress = progress_in(form);
        if (progress && said.isEmpty()) {
            said = progress->findChild<QLabel*>()->text();
            cancel = cancel_in(*progress) != nullptr;
        }
        // Enough turns to show the loop is not held, and no test waits for ever.
        if ((turns >= 20 && progress) || turns >= 100'000)
            syncs.Release();
    });
    {
        ModalScript script{choose(file)};
        press_save();
    }
    EXPECT_GE(turns, 20);
    EXPECT_EQ(said, "Saving the poem...");
    EXPECT_FALSE(cancel) << "a save cannot be stopped halfway";
    EXPECT_EQ(ui.Memo1->toPlainText(), poem) << "a key went into the text";
    EXPECT_EQ(read_file(file), saved);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Closing the window while a sync waits hides it at once; the save goes on, and the window is
// not gone before the file is whole and synced.
TEST_F(Saving, ClosingDuringASlowSaveLeavesTheFileWhole) {
    const QString file = path("closed.txt");
    write_file(file, "an older poem\r\n");
    auto window = std::make_unique<TForm1>(generator);
    const Controls other(*window);
    other.Memo1->setPlainText(poem);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    int syncs_at_close = 0, syncs = 0;
    {
        HeldSyncs held;
        bool closed = false;
        EveryTurn closer([&](int) {
            if (!held.Waiting() || std::exchange(closed, true))
                return;
            window->close();
            syncs_at_close = held.Count();
        });
        {
            ModalScript script{choose(file), answer(QMessageBox::Yes)};
            QTest::mouseClick(other.Save_button, Qt::LeftButton);
            while (!closed && closer.turns() < 100'000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ASSERT_TRUE(closed) << "no sync waited off the window's thread";
            // The run ends with the next turn; the save may not hold it up.
            for (int turn = 0; turn < 100 && SliceRun::Busy(*window); ++turn)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(SliceRun::Busy(*window));
        EXPECT_EQ(read_file(file), "an older poem\r\n") << "the new poem was in before its sync";
        held.Release();
        window.reset();
        syncs = held.Count();
    }
    EXPECT_EQ(syncs_at_close, 1);
    EXPECT_GT(syncs, 1) << "the save did not go on to its later syncs";
    EXPECT_EQ(read_file(file), saved);
}

// A long poem is kept for the save as it starts: a window closed at the save's first turn still
// saves the whole of it.
TEST_F(Saving, ClosingAsALongPoemIsSavedSavesItWhole) {
    const QString file = path("long.txt");
    QString text;
    QByteArray expected;
    for (int i = 0; i < 20'000; ++i) {
        text += QStringLiteral("line %1\n").arg(i);
        expected += "line " + QByteArray::number(i) + "\r\n";
    }
    auto window = std::make_unique<TForm1>(generator);
    const Controls other(*window);
    other.Memo1->setPlainText(text);
    window->show();
    int busy_turns = 0;
    EveryTurn closer([&](int) {
        if (SliceRun::Busy(*window) && ++busy_turns == 1)
            window->close();
    });
    {
        ModalScript script{choose(file)};
        QTest::mouseClick(other.Save_button, Qt::LeftButton);
        for (int turn = 0; turn < 100'000 && window->isVisible(); ++turn)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(busy_turns, 1) << "the save took no turn";
    window.reset();
    EXPECT_EQ(read_file(file), expected);
}

} // namespace
