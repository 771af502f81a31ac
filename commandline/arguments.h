// SPDX-License-Identifier: MIT
#pragma once

#include "generator/defaults.h"
#include "platform/runtime/clock.h"

#include <optional>
#include <string>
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

} // namespace glumquill
