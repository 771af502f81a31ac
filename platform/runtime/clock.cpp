// SPDX-License-Identifier: MIT
#include "clock.h"

#include <chrono>

TimeOfDay utc_time_of_day() {
    using namespace std::chrono;
    // system_clock counts Unix time, which has no leap seconds: midnight UTC is a multiple of
    // a whole day.
    const auto now = floor<milliseconds>(system_clock::now());
    const hh_mm_ss<milliseconds> t{now - floor<days>(now)};
    return {static_cast<int>(t.hours().count()), static_cast<int>(t.minutes().count()),
            static_cast<int>(t.seconds().count()), static_cast<int>(t.subseconds().count())};
}
