// SPDX-License-Identifier: MIT
#pragma once

#include "arguments.h"

namespace glumquill {

// Does what `command` asks for, unless that is the window, with no window and no display:
// writes to standard output and standard error and returns the exit status. `clock` gives
// the time of day when the command does not fix one.
int run_command_line(const CommandLine& command, Clock clock = utc_time_of_day);

} // namespace glumquill
