// SPDX-License-Identifier: MIT
#include "verseengine.h"

#include "phrasetables.h"
#include "platform/runtime/sysutils.h"

#include <string_view>

namespace glumquill {

GeneratorState generator;

void RandomSource::reseed_from_clock() {
    const TimeOfDay t = clock_();
    seed_ = static_cast<std::uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 +
                                       t.millisecond);
}

namespace {

constexpr double comma_chance = 0.19;
constexpr double space_chance = 0.65;
constexpr std::int32_t steps_before_reset = 20;

void step_advance(GeneratorState& g) {
    g.pick = checked_add(checked_add(g.random.random_below(g.pick_range), 1), g.pick_offset);
    g.slot = checked_add(g.slot, 1);
    g.steps = checked_add(g.steps, 1);
}

void space_by_chance(GeneratorState& g) {
    if (g.random.random_fraction() <= space_chance) {
        g.line += ' ';
        g.sep_run = checked_add(g.sep_run, 1);
    } else {
        g.sep_run = 0;
    }
}

void emit(GeneratorState& g, TLines& out) {
    out.Add(g.line);
    g.line.clear(); // keeps its capacity: no allocation in the next step
}

} // namespace

void sub710(GeneratorState& g, std::int32_t code) {
    switch (code) {
    case sep_either:
        // A comma only after a space or a comma: never at a run's start or after a reset.
        if (g.sep_run != 0 && g.random.random_fraction() <= comma_chance) {
            g.line += ", ";
            g.sep_run = 2;
        } else {
            space_by_chance(g);
        }
        break;
    case sep_comma:
        g.line += ", ";
        g.sep_run = 2;
        break;
    case sep_space:
        space_by_chance(g);
        break;
    default:
        break;
    }
    step_advance(g);
}

void subxxx(GeneratorState& g, TLines& out) {
    do {
        if (g.slot > 4)
            g.slot = checked_sub(g.slot, 4);
        switch (g.slot) {
        case 1:
            opening_phrase(g.pick, g.line, g.sep_code);
            sub710(g, g.sep_code);
            break;
        case 2:
            noun_phrase(g.pick, g.line);
            break;
        case 3:
            verb_phrase(g.pick, g.line);
            break;
        case 4:
            closing_phrase(g.pick, g.line);
            break;
        default:
            break;
        }
        // Byte-wise ordinal comparison (char_traits<char> compares as unsigned char).
        if (std::string_view(g.line) > std::string_view(" "))
            emit(g, out);
        // A reset leaves slot and pick alone, so after a verb or closing step the next step
        // repeats the same phrase.
        if (g.steps > steps_before_reset) {
            if (!g.line.empty())
                emit(g, out);
            g.sep_run = 0;
            g.steps = 0;
        } else {
            step_advance(g);
        }
        g.verses_left = checked_sub(g.verses_left, 1);
    } while (g.verses_left > 0);
}

} // namespace glumquill
