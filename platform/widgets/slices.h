// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <functional>

class QWidget;

using SliceClock = std::chrono::steady_clock;

// How long work runs before the event loop gets a turn, and when progress shows.
struct SliceSettings {
    std::chrono::milliseconds slice{50};
    // A run that lasts longer shows a progress dialog.
    std::chrono::milliseconds progress_delay{500};
    std::function<SliceClock::time_point()> clock = SliceClock::now;
};

// The settings every run uses; tests change them.
SliceSettings& Slicing();

// Tells a slice whether its time is up.
class SliceTimer {
public:
    explicit SliceTimer(SliceClock::time_point deadline) : deadline_(deadline) {}
    bool Expired() const { return Slicing().clock() >= deadline_; }

private:
    SliceClock::time_point deadline_;
};

// One slice of some work: does a part, at least a small one, asks `timer` between parts, and
// returns how much of the whole is done.
using Slice = std::function<int(const SliceTimer& timer)>;

enum class SliceEnd { Done, Cancelled, Closed };

// Runs `slice` until `total` is done, from inside a handler of `window`, and lets the event
// loop run between slices: the window repaints and answers the desktop. Input to the window
// is dropped meanwhile, as under a modal dialog, so that one handler runs at a time. A run
// that lasts shows a progress dialog, modal to the window, with `text` and Cancel.
//
// Ends early when the user cancels or the window closes; the window is then closed. An
// exception from `slice` leaves this function as it is, between slices.
SliceEnd RunInSlices(QWidget& window, const QString& text, int total, const Slice& slice);
