// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/classes.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

using SliceClock = std::chrono::steady_clock;

// How long work runs before the event loop gets a turn, and when progress shows.
struct SliceSettings {
    std::chrono::milliseconds slice{50};
    // A run that lasts longer shows its progress.
    std::chrono::milliseconds progress_delay{500};
    std::function<SliceClock::time_point()> clock = SliceClock::now;
};

// The settings every run uses; tests change them.
SliceSettings& Slicing();

enum class SliceEnd { Done, Cancelled, Closed };

namespace slices {
class InputBlock;
class ProgressStrip;
} // namespace slices

// Work done in slices from inside a handler of the window that holds `place`, with the event
// loop running between them: the window repaints and answers the desktop. While the run lives,
// every key and click on the window is dropped, so that one handler runs at a time and nothing
// typed meanwhile lands anywhere; the pointer is busy. Once the run has lasted and its total is
// known, a strip over the foot of `place` shows `text`, how much is done, and Cancel, which a
// click or Esc presses. It is part of the window, not a second one: closing the window by any
// means ends the run.
class SliceRun {
public:
    SliceRun(QWidget& place, QString text);
    ~SliceRun();
    SliceRun(const SliceRun&) = delete;
    SliceRun& operator=(const SliceRun&) = delete;

    // Whether the current slice's time is up.
    bool Expired() const { return Slicing().clock() >= deadline_; }

    // Ends a slice with `done` of `total` done (a total of 0: not known yet), lets the event
    // loop run, and starts the next slice. False, for good, once the user cancelled or the
    // window closed.
    bool Turn(int done, int total);

    SliceEnd End() const { return end_; }

private:
    QWidget& place_;
    QWidget& window_;
    QString text_;
    bool shown_;
    SliceClock::time_point start_;
    SliceClock::time_point deadline_;
    SliceEnd end_ = SliceEnd::Done;
    std::unique_ptr<slices::InputBlock> input_;
    // Goes before the input block that lets its clicks through.
    std::unique_ptr<slices::ProgressStrip> progress_;
};

// Raised by PacedLines when the run was cancelled or the window closed.
struct SliceStopped {};

// Lines added during a run, kept in `lines`: the run gets its turns while they are made.
// Add raises SliceStopped once the run is over.
class PacedLines final : public TStrings {
public:
    PacedLines(TStrings& lines, SliceRun& run) : lines_(lines), run_(run) {}

    void Clear() override { lines_.Clear(); }
    void Add(std::string_view s) override;
    int Count() const override { return lines_.Count(); }
    std::string_view Strings(int index) const override { return lines_.Strings(index); }

private:
    TStrings& lines_;
    SliceRun& run_;
    int added_ = 0;
};
