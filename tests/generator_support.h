// SPDX-License-Identifier: MIT
#pragma once

#include "generator/verseengine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

constexpr TimeOfDay noon{12, 0, 0, 0}; // seed 43200000

using Lines = std::vector<std::string>;

// What "GO !!!" writes at noon with the window's defaults: three verses, a random author.
inline const Lines noon_poem{"",          "In the beggar's lair, Imagining ",
                             "eating me", "away to her flower",
                             "",          "--- Dr.Wobbleton",
                             "",          "",
                             ""};

// The bytes that saving or printing writes for `lines`: each ends with CR LF.
inline std::string with_crlf(const Lines& lines) {
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

inline Clock fixed_clock(TimeOfDay t) {
    return [t] { return t; };
}

// A generator that reads a fixed time instead of the system clock.
inline glumquill::GeneratorState state_at(TimeOfDay t) {
    glumquill::GeneratorState g;
    g.random.set_clock(fixed_clock(t));
    return g;
}

// The seed from which the next draw leaves `draw`: lets a test force a chance's outcome.
constexpr std::uint32_t seed_before(std::uint32_t draw) {
    constexpr std::uint32_t inverse_multiplier = 3645876429u; // 134775813^-1 mod 2^32
    return (draw - 1u) * inverse_multiplier;
}
static_assert(seed_before(1u) == 0u);

} // namespace testing_support
