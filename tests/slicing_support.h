// SPDX-License-Identifier: MIT
#pragma once

#include "platform/widgets/slices.h"

#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace testing_support {

constexpr auto never = std::chrono::hours(24);

// Slicing as a test needs it while it lives. Each reading of the clock moves it on by `step`,
// so a slice is a few batches whatever the machine's speed.
class SlicingForTest {
public:
    SlicingForTest(std::chrono::milliseconds step, std::chrono::milliseconds progress_delay)
        : saved_(Slicing()) {
        Slicing().progress_delay = progress_delay;
        Slicing().clock = [step, now = SliceClock::time_point()]() mutable { return now += step; };
    }
    // The clock's own time; only the progress's delay changes.
    explicit SlicingForTest(std::chrono::milliseconds progress_delay) : saved_(Slicing()) {
        Slicing().progress_delay = progress_delay;
    }
    ~SlicingForTest() { Slicing() = saved_; }
    SlicingForTest(const SlicingForTest&) = delete;
    SlicingForTest& operator=(const SlicingForTest&) = delete;

private:
    SliceSettings saved_;
};

// Calls `act` on every turn of the event loop while it lives, with the turn's number from 1.
class EveryTurn {
public:
    explicit EveryTurn(std::function<void(int)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { act_(++turns_); });
        timer_.start(0);
    }
    int turns() const { return turns_; }

private:
    std::function<void(int)> act_;
    int turns_ = 0;
    QTimer timer_;
};

// While it lives, the slice clock moves on by 1 ms a reading, and this counts how far it moves
// between the turns of the event loop for which `counted` holds: how long a run's slices last,
// in the clock's own time.
class SliceLength {
public:
    explicit SliceLength(std::function<bool()> counted)
        : slicing_(std::chrono::milliseconds(1), never),
          every_([this, counted = std::move(counted)](int) {
              if (!counted())
                  return;
              if (turns_++ == 0)
                  first_ = readings_;
              last_ = readings_;
          }) {
        Slicing().clock = [this] {
            return SliceClock::time_point(std::chrono::milliseconds(++readings_));
        };
    }

    int Turns() const { return turns_; }
    // The clock's milliseconds from one counted turn to the next, on average; 0 before two.
    double PerTurn() const {
        return turns_ < 2 ? 0 : static_cast<double>(last_ - first_) / (turns_ - 1);
    }

private:
    SlicingForTest slicing_;
    long readings_ = 0;
    long first_ = 0, last_ = 0;
    int turns_ = 0;
    EveryTurn every_;
};

// Holds the run going in `window` while it lives, as a step that takes long would: its turns
// wait, whatever else the event loop does meanwhile.
class HeldRun : public QObject {
public:
    explicit HeldRun(const QWidget& window) {
        if (const auto* run = window.findChild<SliceRun*>(QStringLiteral("run")))
            timer_ = run->findChild<QTimer*>();
        if (timer_)
            timer_->installEventFilter(this);
    }
    ~HeldRun() override {
        if (timer_)
            timer_->removeEventFilter(this);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }

private:
    QPointer<QTimer> timer_;
};

// The progress a run shows inside `window`, found by its object name; null while none shows.
inline QWidget* progress_in(const QWidget& window) {
    auto* progress = window.findChild<QWidget*>(QStringLiteral("progress"));
    return progress && progress->isVisible() ? progress : nullptr;
}

inline QPushButton* cancel_in(const QWidget& progress) {
    return progress.findChild<QPushButton*>();
}

} // namespace testing_support
