// SPDX-License-Identifier: MIT
#include "phrasetables.h"

#include <iterator>
#include <span>
#include <string_view>

namespace glumquill {
namespace {

using namespace std::string_view_literals;

// Holds the poem's four phrase tables and appends the phrase that a 1-based entry picks to the
// caller's line. An opening also hands back the code of the separator to follow it, which the
// caller passes on to sub710. Nothing here draws a random number or keeps state between calls.
struct Opening {
    std::string_view phrase;
    std::int32_t sep_code;
};

constexpr Opening openings[] = {
    {"At times I question"sv, sep_space},
    {"Saving up for love"sv, sep_comma},
    {"And yet I knew"sv, sep_either},
    {"Another hour until"sv, sep_either},
    {"In the cafe"sv, sep_comma},
    {"In the beggar's lair"sv, sep_comma},
    {"Imagining"sv, sep_either},
    {"Ready to die"sv, sep_comma},
    {"Stumbling"sv, sep_comma},
    {"In the bathroom"sv, sep_comma},
    {"Passing the ruins"sv, sep_comma},
    {"Looking at"sv, sep_space},
    {"As I sit and ponder"sv, sep_either},
    {"Here I sit"sv, sep_comma},
    {"These nights"sv, sep_comma},
};
// Every table holds as many phrases as the openings: append() takes no other size.
constexpr std::int32_t entries = std::size(openings);

constexpr std::string_view nouns[] = {
    "holocaustic eyes"sv,  "bleeding water"sv, "a child"sv,         "something confusing"sv,
    "the now of now"sv,    "an acid trip"sv,   "the razor blade"sv, "wounds"sv,
    "your carress"sv,      "pain"sv,           "frustration"sv,     "lies"sv,
    "the kiss of death"sv, "life"sv,           "insomnia"sv,
};

constexpr std::string_view verbs[] = {
    "surrendering myself"sv, "ignoring the weeds"sv, "taunting me"sv,
    "vomiting truth"sv,      "sobbing quietly"sv,    "slicing my love"sv,
    "breaking my soul"sv,    "eating my brain"sv,    "talking of solstice"sv,
    "opening my eyes"sv,     "eating me"sv,          "acid tripping"sv,
    "drinking coffee"sv,     "beats me senseless"sv, "fucks"sv,
};

// Leading dots do no harm: '.' sorts above ' ', so such a line still passes the comparison in
// subxxx that decides whether it is emitted.
constexpr std::string_view closings[] = {
    "in my heart"sv,     "from Hell"sv,      "about Sisyphus"sv, "never"sv,
    "....so peaceful"sv, "to kill myself"sv, "to go insane"sv,   "away to her flower"sv,
    "in the desert"sv,   "...Heaven!"sv,     "as I melt"sv,      "around my head"sv,
    "...agony"sv,        "all night long"sv, "over my body"sv,
};

// Entries count from 1 because the callers add 1 to a draw that starts at 0. With 15 phrases, 1
// and 15 pass while 0 and 16 fail.
constexpr bool valid(std::int32_t entry) {
    return entry >= 1 && entry <= entries;
}

void append(std::span<const std::string_view, entries> table, std::int32_t entry,
            std::string& line) {
    // Entry 1 reads index 0 and entry 15 index 14.
    if (valid(entry))
        line += table[static_cast<std::size_t>(entry - 1)];
}

} // namespace

// Taken from the table itself, so the range that poem_run draws picks from follows the number of
// openings. The header's extern declaration gives this const its external linkage.
const std::int32_t phrase_count = entries;

void opening_phrase(std::int32_t entry, std::string& line, std::int32_t& sep_code) {
    // Leaves before either output is touched, so the phrase and its separator code change together
    // or not at all.
    if (!valid(entry))
        return;
    const Opening& o = openings[static_cast<std::size_t>(entry - 1)];
    line += o.phrase;
    sep_code = o.sep_code;
}

void noun_phrase(std::int32_t entry, std::string& line) {
    append(nouns, entry, line);
}
void verb_phrase(std::int32_t entry, std::string& line) {
    append(verbs, entry, line);
}
void closing_phrase(std::int32_t entry, std::string& line) {
    append(closings, entry, line);
}

} // namespace glumquill
