// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace glumquill {

// "HH:MM:SS" or "HH:MM:SS.zzz" within one day: two digits each, three for the milliseconds.
// Returns nothing for any other text, and says in `why` what is wrong.
std::optional<TimeOfDay> parse_time_of_day(std::string_view text, std::string& why);

} // namespace glumquill
