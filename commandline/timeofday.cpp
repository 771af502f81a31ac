// SPDX-License-Identifier: MIT
#include "timeofday.h"

namespace glumquill {

// Checks the shape first and the ranges after it, so `why` can tell a malformed text from an hour,
// minute or second out of range; on success `why` is left untouched.
std::optional<TimeOfDay> parse_time_of_day(std::string_view text, std::string& why) {
    const auto number = [text](std::size_t at, std::size_t digits, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    TimeOfDay t;
    const bool with_milliseconds = text.size() == 12;
    // The size test short-circuits the rest, so the fixed indexes here and in `number` stay inside
    // the text.
    if ((text.size() != 8 && !with_milliseconds) || text[2] != ':' || text[5] != ':' ||
        (with_milliseconds && text[8] != '.') || !number(0, 2, t.hour) || !number(3, 2, t.minute) ||
        !number(6, 2, t.second) || (with_milliseconds && !number(9, 3, t.millisecond))) {
        why = "expected HH:MM:SS or HH:MM:SS.zzz, two digits each and three for the "
              "milliseconds.";
        return std::nullopt;
    }
    // "24:00:00" gets this far and fails here; milliseconds need no test, since three digits give
    // at most 999.
    if (t.hour > 23)
        why = "the hour must be 00 to 23.";
    else if (t.minute > 59)
        why = "the minute must be 00 to 59.";
    else if (t.second > 59)
        why = "the second must be 00 to 59.";
    else
        return t;
    return std::nullopt;
}

} // namespace glumquill
