// SPDX-License-Identifier: MIT
#pragma once

#include "generator/defaults.h"
#include "platform/runtime/clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glumquill {

// What the program was asked for on its command line.
struct CommandLine {
    enum class Action { Window, Print, Help, Version, Refuse };

    Action action = Action::Window;
    std::string author{random_author};
    std::string verses{default_verses};
    std::optional<TimeOfDay> time; // none: the time of day when the run starts
    std::string text;              // the usage, the version line, or what was wrong
    std::string platform;          // the window's, from -platform; empty when not given
};

// Reads the arguments, the program's own path first. Texts are taken byte for byte, in
// whatever encoding they come.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// "HH:MM:SS" or "HH:MM:SS.zzz" within one day: two digits each, three for the milliseconds.
// Returns nothing for any other text, and says in `why` what is wrong.
std::optional<TimeOfDay> parse_time_of_day(std::string_view text, std::string& why);

// Does what `command` asks for, unless that is the window, with no window and no display:
// writes to standard output and standard error and returns the exit status. `clock` gives
// the time of day when the command does not fix one.
int run_command_line(const CommandLine& command, Clock clock = utc_time_of_day);

} // namespace glumquill
