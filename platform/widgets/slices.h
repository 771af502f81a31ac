// SPDX-License-Identifier: MIT
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

class QWidget;

// Runs `work` on the application's thread pool, which the application waits for before it ends;
// its outcome, a result or an exception, is the future's.
template <typename Work> QFuture<std::invoke_result_t<Work>> OnAWorker(Work work) {
    using T = std::invoke_result_t<Work>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

using SliceClock = std::chrono::steady_clock;

// How long work runs before the event loop gets a turn, and when progress shows.
struct SliceSettings {
    std::chrono::milliseconds slice{50};
    // The slice while an assistive tool (a screen reader) listens: each of its calls waits for
    // the slice under way, and a round of a hundred of them was seconds.
    std::chrono::milliseconds listened_slice{10};
    // Whether one listens: QAccessible::isActive.
    std::function<bool()> listened;
    // A run that lasts longer shows its progress.
    std::chrono::milliseconds progress_delay{500};
    std::function<SliceClock::time_point()> clock = SliceClock::now;
};

// The settings every run uses; tests change them.
SliceSettings& Slicing();

enum class SliceEnd { Done, Cancelled, Closed };

// What a run's strip shows: how far the work is, with Cancel; how far it is, for work that
// must run to its end once begun; or only that work goes on (on another thread).
enum class SliceProgress { Counted, CountedToTheEnd, Uncounted };

// What a step of a run says: call me again at once, call me again once woken (I wait for another
// thread: see SliceRun::WakeOn), or all is done.
enum class SliceStep { More, Wait, Done };

namespace slices {
class InputBlock;
class ProgressStrip;
} // namespace slices

// Long work of a window, done from the main event loop and never inside a nested one: each
// turn of the loop calls `step`, which works until Expired() and returns, so the window
// repaints and answers the desktop in between. While the run lives, every key and click on the
// window is dropped, so that one piece of work runs at a time and nothing typed meanwhile lands
// anywhere; the pointer is busy, where the toolkit animates it safely. Once the run has lasted
// (and, when it is counted, once its total is known) a strip over the foot of `place`, inside the
// part of the window on the screen, shows `text` and how far it is; a counted run's has Cancel,
// which a click or Esc presses. It is part of the window, not a second one: closing the window by
// any means ends the run.
//
// A child of the window that its owner deletes, before the window's controls go.
class SliceRun final : public QObject {
    Q_OBJECT

public:
    using Step = std::function<SliceStep(SliceRun& run)>;
    // Called once, however the run ended; an exception that leaves `step` or `end` shows in
    // the application's standard error box once the run is over.
    using End = std::function<void(SliceEnd end)>;

    // Starts the run and returns; the first step comes with the next turn of the event loop.
    SliceRun(QWidget& place, QString text, Step step, End end,
             SliceProgress progress = SliceProgress::Counted);
    // A run still going ends as if the window closed.
    ~SliceRun() override;
    SliceRun(const SliceRun&) = delete;
    SliceRun& operator=(const SliceRun&) = delete;

    // Whether the current slice's time is up.
    bool Expired() const { return Slicing().clock() >= deadline_; }
    // How long the current slice lasts.
    std::chrono::milliseconds Slice() const { return slice_; }

    // How far the work is: `done` of `total`, 0 while the total is not known.
    void Progress(qint64 done, qint64 total);

    bool Running() const { return running_; }

    // Turns the run again once `future` is done, as a step that waits for it wants: its
    // watcher says so, and nothing looks in between.
    template <typename T> void WakeOn(const QFuture<T>& future) {
        auto* watcher = new QFutureWatcher<T>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, &SliceRun::Wake);
        watcher->setFuture(future);
    }
    void Wake();

    // Whether `window` has a run going: the one question the window's controls ask before
    // they start long work, so that one runs at a time.
    static bool Busy(const QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Turn() noexcept;
    void Finish(SliceEnd end) noexcept;

    QWidget& place_;
    QWidget& window_;
    QString text_;
    Step step_;
    End end_;
    SliceProgress kind_;
    bool shown_;
    bool running_ = true;
    qint64 done_ = 0;
    qint64 total_ = 0;
    std::exception_ptr failure_;
    SliceClock::time_point start_;
    SliceClock::time_point deadline_;
    std::chrono::milliseconds slice_{0};
    QTimer timer_; // the run's child, so that a test can hold the run
    std::unique_ptr<slices::InputBlock> input_;
    // Goes before the input block that lets its clicks through.
    std::unique_ptr<slices::ProgressStrip> progress_;
};
