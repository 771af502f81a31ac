// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The current time of day in UTC; the date plays no part.
TimeOfDay utc_time_of_day();

// What code that reads the clock takes, so that a test can fix the time.
using Clock = std::function<TimeOfDay()>;
