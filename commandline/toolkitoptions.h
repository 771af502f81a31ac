// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace glumquill {

// How many arguments from `i` on make an option of the toolkit's for every window program,
// with its value; 0 for any other argument. The toolkit takes them with one dash or two.
// `name` gets the option's name, without its dashes.
int toolkit_option_length(const std::vector<std::string>& arguments, std::size_t i,
                          std::string_view& name);

} // namespace glumquill
