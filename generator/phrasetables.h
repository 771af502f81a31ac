// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace glumquill {

// How an opening phrase may be joined to what follows it; sub710 interprets them.
inline constexpr std::int32_t sep_either = 710; // a comma or a space, by chance
inline constexpr std::int32_t sep_comma = 720;  // always a comma
inline constexpr std::int32_t sep_space = 730;  // a space, by chance

// How many phrases each table holds.
extern const std::int32_t phrase_count;

// Each lookup appends the phrase for entry 1 to phrase_count to `line`, with nothing around it.
// Any other entry appends nothing and, for opening_phrase, leaves sep_code alone.
void opening_phrase(std::int32_t entry, std::string& line, std::int32_t& sep_code);
void noun_phrase(std::int32_t entry, std::string& line);
void verb_phrase(std::int32_t entry, std::string& line);
void closing_phrase(std::int32_t entry, std::string& line);

} // namespace glumquill
