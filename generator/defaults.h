// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace glumquill {

// The author that signs the poem with one of the pen names instead, and the verse count: the
// command line's defaults, and the texts the window's layout starts its fields with.
inline constexpr std::string_view random_author = "random";
inline constexpr std::string_view default_verses = "3";

} // namespace glumquill
