// SPDX-License-Identifier: MIT
#include "poemrun.h"

#include "phrasetables.h"
#include "platform/runtime/sysutils.h"

#include <iterator>
#include <string>

namespace glumquill {
namespace {

using namespace std::string_view_literals;

// Makes one whole poem: resets the generator's state, clears the output, reads the verse count,
// seeds from the clock, lets sub710 and subxxx write the verses, then signs.
constexpr std::string_view pen_names[] = {
    "Dr.Wobbleton"sv, "Marisolde"sv, "Gus"sv,     "Reginald (esq.)"sv, "Moon-lady"sv,
    "Ysoldine"sv,     "\"Nils\""sv,  "Corvale"sv, "Elk-Lad"sv,         "Sings to Ravens"sv,
};

// Only the upper end is limited: "0" passes, and subxxx still runs one step for it.
std::int32_t verse_count(std::string_view text) {
    const std::int32_t count = StrToInt(text);
    if (count > max_verses)
        throw EConvertError("Too many verses: '" + std::string(text) + "' (at most " +
                            std::to_string(max_verses) + ")");
    return count;
}

} // namespace

void poem_run(GeneratorState& g, std::string_view author, std::string_view verses, TLines& out) {
    g.steps = 0;
    g.slot = 0;
    g.pick_range = phrase_count;
    g.pick_offset = 0;
    g.sep_run = 0;
    out.Clear();
    g.author_name = author;
    g.verses_left = verse_count(verses);
    g.random.reseed_from_clock();
    g.pick = checked_add(g.random.random_below(g.pick_range), 1);
    out.Add("");
    g.line.clear();
    opening_phrase(g.pick, g.line, g.sep_code);
    // subxxx returns with verses_left at most 0, so this body runs once. sub710 moves slot from 0
    // to 1, which makes the first loop step another opening.
    do {
        sub710(g, g.sep_code);
        subxxx(g, out);
    } while (g.verses_left > 0);
    // Drawn after the verses, so choosing a pen name does not alter them for a given seed.
    if (g.author_name == random_author)
        g.author_name = pen_names[static_cast<std::size_t>(
            g.random.random_below(static_cast<std::int32_t>(std::size(pen_names))))];
    out.Add("");
    out.Add("--- " + g.author_name);
    for (int i = 0; i < 3; ++i)
        out.Add("");
}

} // namespace glumquill
