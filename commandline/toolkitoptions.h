// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace glumquill {

// The toolkit's own options, which every window program takes (Qt's, and those of its X11
// platform): how many arguments from `i` on make one, its value included; 0 for any other
// argument. The toolkit takes them with one dash or two, and a few also as "-style=Fusion".
// `name` gets the option's name, without its dashes or value.
std::size_t toolkit_option_length(const std::vector<std::string>& arguments, std::size_t i,
                                  std::string_view& name);

} // namespace glumquill
