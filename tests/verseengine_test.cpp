// SPDX-License-Identifier: MIT
#include "generator/phrasetables.h"
#include "generator/poemrun.h"
#include "generator/verseengine.h"
#include "generator_support.h"
#include "platform/runtime/sysutils.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

using namespace glumquill;
using namespace testing_support;

namespace {

// Checks the verse engine from its random numbers up to the phrases a run writes. The first tests
// pin down the seed sequence, the scaling of a draw and the seeding from the clock; the later ones
// build on these and run sub710 and subxxx on prepared GeneratorState values. Where a test needs a
// certain draw, it sets seed_before(draw), so that the next step of the generator yields it.
// table_of turns written phrases back into table numbers, which lets the order of the tables be
// compared as a string of digits.
TEST(RandomSource, FollowsTheSeedSequence) {
    RandomSource r;
    std::vector<std::uint32_t> seeds;
    for (int i = 0; i < 3; ++i) {
        r.random_fraction();
        seeds.push_back(r.seed());
    }
    EXPECT_EQ(seeds, (std::vector<std::uint32_t>{1u, 134775814u, 3698175007u}));

    // A draw steps the seed first and scales the new value: 1620567553 * 15 / 2^32 is about 5.66,
    // which gives 5, and 1838678534 * 15 / 2^32 is about 6.42, which gives 6.
    r.set_seed(43200000u);
    EXPECT_EQ(r.random_below(15), 5);
    EXPECT_EQ(r.seed(), 1620567553u);
    EXPECT_EQ(r.random_below(15), 6);
    EXPECT_EQ(r.seed(), 1838678534u);
    EXPECT_NEAR(r.random_fraction(), 0.770, 0.0005);
    EXPECT_EQ(r.seed(), 3308462623u);
    EXPECT_NEAR(r.random_fraction(), 0.252, 0.0005);
    EXPECT_EQ(r.seed(), 1083156124u);
}

TEST(RandomSource, BelowIsTheWholePartOfTheFraction) {
    // The draws sit where rounding could go wrong: 15 * 286331153 is 4294967295, one short of
    // 2^32, so the result must still be 0, and the largest draw must give 14, not 15.
    for (std::uint32_t draw : {0u, 1u, 286331153u, 2147483648u, 4294967295u}) {
        RandomSource a, b;
        a.set_seed(seed_before(draw));
        b.set_seed(seed_before(draw));
        const std::int32_t n = 15;
        EXPECT_EQ(a.random_below(n), static_cast<std::int32_t>(n * b.random_fraction())) << draw;
    }
}

TEST(RandomSource, ReseedsFromTheTimeOfDay) {
    struct Case {
        TimeOfDay time;
        // Milliseconds since midnight: 1:02:03.004 is 3600000 + 120000 + 3000 + 4 = 3723004.
        std::uint32_t seed;
    } cases[] = {
        {{0, 0, 0, 0}, 0u},
        {{12, 0, 0, 0}, 43200000u},
        {{23, 59, 59, 999}, 86399999u},
        {{1, 2, 3, 4}, 3723004u},
    };
    for (const Case& c : cases) {
        RandomSource r(fixed_clock(c.time));
        // A fresh source starts from seed 0, so without another seed here the midnight case would
        // pass even if the clock were ignored.
        r.set_seed(77u);
        r.reseed_from_clock();
        EXPECT_EQ(r.seed(), c.seed);
    }
}

TEST(RandomSource, SystemClockGivesATimeOfDay) {
    const TimeOfDay t = utc_time_of_day();
    EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
                t.second < 60 && t.millisecond >= 0 && t.millisecond < 1000);
}

// sub710 for every code: what it appends, what sep_run becomes, and how many draws it takes
// (chances first, then the pick of the step advance).
TEST(Sub710, AppliesTheSeparatorRuleThenAdvances) {
    // 0.19 * 2^32 is 816043786.24, so this is the last draw that passes the chance and the next
    // integer misses it. In the same way 0.65 * 2^32 is 2791728742.4.
    constexpr std::uint32_t comma_edge = 816043786u;  // fraction 0.19
    constexpr std::uint32_t space_edge = 2791728742u; // fraction 0.65
    struct Case {
        const char* name;
        std::int32_t code;
        std::int32_t sep_run;
        std::uint32_t first_draw;
        const char* appended;
        std::int32_t sep_run_after;
        // Counts the pick as well: 1 means that no chance was drawn, 3 that the comma and then the
        // space were tried.
        int draws;
    } cases[] = {
        {"comma, no chance", sep_comma, 0, 5u, ", ", 2, 1},
        {"space at the edge", sep_space, 1, space_edge, " ", 2, 2},
        {"space just missed", sep_space, 3, space_edge + 1, "", 0, 2},
        {"either from 0: space", sep_either, 0, comma_edge, " ", 1, 2},
        {"either from 0: nothing", sep_either, 0, space_edge + 1, "", 0, 2},
        {"either: comma at the edge", sep_either, 1, comma_edge, ", ", 2, 2},
        // 816043787 misses the comma and leaves 2121064248 for the space chance.
        {"either: comma missed, space", sep_either, 2, comma_edge + 1, " ", 3, 3},
        // 816043792 misses the comma and leaves 2794943313, which misses the space.
        {"either: comma missed, nothing", sep_either, 2, 816043792u, "", 0, 3},
        {"unknown code", 999, 5, 5u, "", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratorState g;
        g.line = "Stumbling";
        g.sep_run = c.sep_run;
        g.pick_range = 15;
        g.pick_offset = 0;
        g.slot = 1;
        g.steps = 4;
        g.random.set_seed(seed_before(c.first_draw));

        // The copy replays the same draws beside the engine. Earlier results are overwritten, so
        // the last draw is the expected pick, and equal seeds at the end prove that sub710 drew
        // exactly as often as the case says.
        RandomSource expected = g.random;
        std::int32_t pick = 0;
        for (int i = 0; i < c.draws; ++i)
            pick = expected.random_below(15) + 1;

        sub710(g, c.code);
        EXPECT_EQ(g.line, std::string("Stumbling") + c.appended);
        EXPECT_EQ(g.sep_run, c.sep_run_after);
        EXPECT_EQ(g.random.seed(), expected.seed());
        EXPECT_EQ(g.pick, pick);
        EXPECT_EQ(g.slot, 2);
        EXPECT_EQ(g.steps, 5);
    }
}

TEST(Sub710, AddsThePickOffset) {
    GeneratorState g;
    // With a range of 1 the draw can only be 0, so the pick is 0 + 1 + 7 = 8 whatever the seed.
    g.pick_range = 1;
    g.pick_offset = 7;
    sub710(g, sep_comma);
    EXPECT_EQ(g.pick, 8);
}

// Which table each phrase comes from, found by looking the phrase up in all four.
int table_of(std::string_view phrase) {
    for (std::int32_t entry = 1; entry <= 15; ++entry) {
        std::string s;
        std::int32_t code = 0;
        opening_phrase(entry, s, code);
        // An opening phrase may have been written with a separator behind it, so it is compared
        // bare, with a space and with a comma and space.
        if (phrase == s || phrase == s + " " || phrase == s + ", ")
            return 1;
        for (auto [table, lookup] : {std::pair{2, &noun_phrase}, std::pair{3, &verb_phrase},
                                     std::pair{4, &closing_phrase}}) {
            // Emptied before each lookup, so that text from the previous table cannot take part in
            // the comparison.
            s.clear();
            lookup(entry, s);
            if (phrase == s)
                return table;
        }
    }
    // No table matched. The caller turns this into the digit 0, which no expected string contains.
    return 0;
}

// The tables of the loop steps of a poem run: the first phrase line carries the run's own
// opening phrase in front of loop step 1, which is always table 1 too.
std::string tables_of_loop_steps(TimeOfDay t, int steps) {
    GeneratorState g = state_at(t);
    TStringList out;
    poem_run(g, "x", std::to_string(steps), out);
    std::string tables = "1";
    for (int i = 2; i <= steps; ++i)
        tables += static_cast<char>('0' + table_of(out.Strings(i)));
    return tables;
}

TEST(Subxxx, CyclesTablesAndResetsEverySeventeenSteps) {
    // Resets in steps 16 (table 1), 33 (table 3), 50 (table 4) and 67 (table 1).
    const std::string expected = "1341341341341341"  // 1-16
                                 "23413413413413413" // 17-33
                                 "34134134134134134" // 34-50
                                 "41341341341341341" // 51-67
                                 "2";                // 68
    // Checks the hand-written literal first, so that a miscounted digit is not taken for an engine
    // error.
    ASSERT_EQ(expected.size(), 68u);
    EXPECT_EQ(tables_of_loop_steps(noon, 68), expected);
    EXPECT_EQ(tables_of_loop_steps({3, 14, 15, 926}, 68), expected) << "depends on the draws";

    GeneratorState g = state_at(noon);
    TStringList out;
    poem_run(g, "x", "68", out);
    // Line i + 1 holds loop step i (line 0 is the empty first line).
    EXPECT_EQ(out.Strings(34), out.Strings(33)) << "the reset in a verb step repeats it";
    EXPECT_EQ(out.Strings(51), out.Strings(50)) << "the reset in a closing step repeats it";
    // Step 16 resets in table 1 and step 17 comes from table 2, so here the reset repeats nothing.
    EXPECT_NE(out.Strings(17), out.Strings(16));
}

// A loop started as a poem run leaves it, with a given countdown.
struct LoopStart {
    GeneratorState g = state_at(noon);
    TStringList out;

    // Slot 1 makes the first phrase come from table 1, and pick 3 lies within the 15 entries.
    explicit LoopStart(std::int32_t verses_left) {
        g.pick_range = 15;
        g.slot = 1;
        g.steps = 1;
        g.pick = 3;
        g.verses_left = verses_left;
    }
};

TEST(Subxxx, RunsAtLeastOneStep) {
    struct Case {
        // The count is tested after a step has been written, so 0 and -7 still give one line.
        // INT_MIN + 1 is the lowest start that can be counted down once without overflow.
        std::int32_t verses_left;
        std::size_t steps;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}, {-7, 1}, {INT_MIN + 1, 1}};
    for (const Case& c : cases) {
        LoopStart s(c.verses_left);
        subxxx(s.g, s.out);
        EXPECT_EQ(s.out.Count(), c.steps) << c.verses_left;
        EXPECT_TRUE(s.g.line.empty());
        EXPECT_LE(s.g.verses_left, 0);
    }
}

TEST(Subxxx, CountdownOverflowStopsAfterTheEmit) {
    LoopStart s(INT_MIN);
    // Counting down from INT_MIN overflows, but by then the phrase is in the output and the line
    // buffer is empty. The counter keeps its old value.
    EXPECT_THROW(subxxx(s.g, s.out), EIntOverflow);
    ASSERT_EQ(s.out.Count(), 1);
    EXPECT_EQ(table_of(s.out.Strings(0)), 1);
    EXPECT_TRUE(s.g.line.empty());
    EXPECT_EQ(s.g.verses_left, INT_MIN);
}

} // namespace
