// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/classes.h"
#include "platform/runtime/clock.h"

#include <cstdint>
#include <string>

namespace glumquill {

// The program's one random source: a 32-bit linear congruential generator.
class RandomSource {
public:
    explicit RandomSource(Clock clock = utc_time_of_day) : clock_(std::move(clock)) {}

    // One draw each; random_below(n) is the whole part of n * random_fraction() for the
    // same draw.
    std::int32_t random_below(std::int32_t n) {
        return static_cast<std::int32_t>((std::uint64_t{static_cast<std::uint32_t>(n)} * next()) >>
                                         32);
    }
    double random_fraction() { return next() / 4294967296.0; }

    // Milliseconds since midnight UTC: two runs started in the same millisecond of any two
    // days write the same poem.
    void reseed_from_clock();

    std::uint32_t seed() const { return seed_; }
    void set_seed(std::uint32_t seed) { seed_ = seed; }
    void set_clock(Clock clock) { clock_ = std::move(clock); }

private:
    std::uint32_t next() { return seed_ = seed_ * 134775813u + 1u; }

    std::uint32_t seed_ = 0;
    Clock clock_;
};

// Everything a poem run leaves behind; each run re-initialises what it relies on.
struct GeneratorState {
    std::string line;             // the line under construction
    std::int32_t pick = 0;        // entry for the next lookup, 1 to 15
    std::int32_t sep_code = 0;    // separator code of the last opening phrase
    std::int32_t sep_run = 0;     // 0 after a missed chance or a reset; +1 a space; 2 a comma
    std::int32_t slot = 0;        // table of the next loop step; 5 just before it wraps
    std::int32_t steps = 0;       // step advances since the run's start or the last reset
    std::int32_t pick_range = 0;  // entries a pick is drawn from
    std::int32_t pick_offset = 0; // added to every pick
    std::int32_t verses_left = 0; // countdown of loop steps
    std::string author_name;
    RandomSource random;
};

// The program-wide generator that the window drives.
extern GeneratorState generator;

// Appends the separator that `code` calls for to g.line, then advances a step.
void sub710(GeneratorState& g, std::int32_t code);

// Runs loop steps, at least one, until verses_left is at most 0; every emitted line goes to
// `out`. Raises EIntOverflow when the countdown leaves the 32-bit range.
void subxxx(GeneratorState& g, TLines& out);

} // namespace glumquill
