// SPDX-License-Identifier: MIT
#include "generator/phrasetables.h"
#include "generator/poemrun.h"
#include "generator_support.h"
#include "platform/runtime/sysutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace glumquill;
using namespace testing_support;

namespace {

// Builds a new state for each call, so the result depends on nothing but the time, author and
// count passed in.
Lines run_at(TimeOfDay t, std::string_view author, std::string_view verses) {
    GeneratorState g = state_at(t);
    TStringList out;
    poem_run(g, author, verses, out);
    return out.Lines();
}

TEST(PoemRun, WritesTheNoonPoem) {
    // A poem of n verses has n + 6 lines: a blank, n phrase lines, a blank, the signature and
    // three blanks. The signature is therefore at index n + 2, which the tests below rely on.
    EXPECT_EQ(run_at(noon, random_author, "1"),
              (Lines{"", "In the beggar's lair, Imagining ", "", "--- Ysoldine", "", "", ""}));
    EXPECT_EQ(run_at(noon, random_author, "3"), noon_poem);
}

TEST(PoemRun, CountsBelowOneWriteOnePhraseLine) {
    const Lines one = run_at(noon, random_author, "1");
    // "$FFFFFFFF" is hexadecimal and reads as -1 in 32 bits. -2147483647 is the lowest count that
    // works; one less overflows, as a later test shows.
    for (const char* verses : {"0", "-5", "$FFFFFFFF", "-2147483647"})
        EXPECT_EQ(run_at(noon, random_author, verses), one) << verses;
}

// The match is exact: a capital letter or a trailing blank makes the text an ordinary author. An
// empty author still gets the dashes, and the byte E9 passes through unchanged.
TEST(PoemRun, SignsWithTheAuthorTextUnlessItIsRandom) {
    struct Case {
        const char* author;
        const char* signature;
    } cases[] = {
        {"Random", "--- Random"},
        {"random ", "--- random "},
        {"", "--- "},
        {"Edgar \xE9", "--- Edgar \xE9"},
    };
    for (const Case& c : cases) {
        const Lines poem = run_at(noon, c.author, "2");
        // Two verses make 2 + 6 lines; the check must stop the test before poem[4] is read from a
        // shorter poem.
        ASSERT_EQ(poem.size(), 8u);
        EXPECT_EQ(poem[4], c.signature);
    }
}

TEST(PoemRun, PicksEveryPenNameByChance) {
    const std::vector<std::string> pen_names{"--- Dr.Wobbleton",    "--- Marisolde", "--- Gus",
                                             "--- Reginald (esq.)", "--- Moon-lady", "--- Ysoldine",
                                             "--- \"Nils\"",        "--- Corvale",   "--- Elk-Lad",
                                             "--- Sings to Ravens"};
    std::vector<std::string> seen;
    // Only the millisecond varies from run to run. The loop ends early once all the names have
    // turned up, and 200 tries bound it if one never does.
    for (int ms = 0; ms < 200 && seen.size() < pen_names.size(); ++ms) {
        const std::string signature = run_at({7, 0, 0, ms}, random_author, "3")[5];
        // With unknown names stopped here and duplicates skipped below, equal sizes at the end
        // mean that every pen name was seen.
        ASSERT_NE(std::find(pen_names.begin(), pen_names.end(), signature), pen_names.end())
            << signature;
        if (std::find(seen.begin(), seen.end(), signature) == seen.end())
            seen.push_back(signature);
    }
    EXPECT_EQ(seen.size(), pen_names.size());
}

TEST(PoemRun, NounPhrasesAppearFromTheSeventeenthVerse) {
    const Lines sixteen = run_at(noon, "x", "16");
    const Lines seventeen = run_at(noon, "x", "17");
    ASSERT_EQ(seventeen.size(), 23u);
    // The first sixteen loop steps do not depend on the count.
    EXPECT_TRUE(std::equal(sixteen.begin(), sixteen.begin() + 17, seventeen.begin()));
    // Index 0 is the opening blank, so the phrase line of verse n is at index n.
    const std::string last_phrase = seventeen[17];
    std::string noun;
    bool is_noun = false;
    for (std::int32_t entry = 1; entry <= 15 && !is_noun; ++entry) {
        // noun_phrase appends, so without this the second try would hold two phrases and could not
        // match.
        noun.clear();
        noun_phrase(entry, noun);
        is_noun = noun == last_phrase;
    }
    EXPECT_TRUE(is_noun) << last_phrase;
}

TEST(PoemRun, IsTheSameForTheSameMillisecond) {
    // Both runs share one state, so the second starts from whatever the first left in the
    // generator and must still give the same poem.
    GeneratorState g = state_at({18, 30, 5, 250});
    TStringList first, second;
    poem_run(g, random_author, "40", first);
    poem_run(g, random_author, "40", second);
    EXPECT_EQ(first.Lines(), second.Lines());
    EXPECT_EQ(first.Count(), 46);
}

// Stops at the conversion: the lines stay cleared, the author is taken, nothing is drawn.
TEST(PoemRun, RefusesACountThatIsNoIntegerOrTooLarge) {
    // 2147483648 is one past the 32-bit range and fails as a number, while 2147483647 converts and
    // then meets the limit. The message quotes the text as given, so "$7FFFFFFF" is not shown in
    // decimal.
    struct Case {
        const char* verses;
        const char* message;
    } cases[] = {
        {"abc", "'abc' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"3 ", "'3 ' is not a valid integer value"},
        {"2147483648", "'2147483648' is not a valid integer value"},
        {"1000001", "Too many verses: '1000001' (at most 1000000)"},
        {"$7FFFFFFF", "Too many verses: '$7FFFFFFF' (at most 1000000)"},
        {"2147483647", "Too many verses: '2147483647' (at most 1000000)"},
    };
    for (const Case& c : cases) {
        GeneratorState g = state_at(noon);
        // A known seed makes any reseeding or draw before the refusal visible.
        g.random.set_seed(99u);
        TStringList out;
        out.Add("old poem");
        try {
            poem_run(g, "Poe", c.verses, out);
            ADD_FAILURE() << c.verses;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, c.message);
        }
        EXPECT_EQ(out.Count(), 0);
        EXPECT_EQ(g.author_name, "Poe");
        EXPECT_EQ(g.random.seed(), 99u);
    }
}

// The lowest 32-bit integer cannot be counted down once more. The exception comes after the first
// phrase line is handed over, so the output keeps it, g.line is empty and no pen name has replaced
// the author yet.
TEST(PoemRun, CountdownOverflowKeepsTheFirstTwoLines) {
    for (const char* verses : {"-2147483648", "$80000000"}) {
        GeneratorState g = state_at(noon);
        TStringList out;
        EXPECT_THROW(poem_run(g, random_author, verses, out), EIntOverflow);
        EXPECT_EQ(out.Lines(), (Lines{"", "In the beggar's lair, Imagining "}));
        EXPECT_TRUE(g.line.empty());
        EXPECT_EQ(g.author_name, random_author);
    }
}

// Nothing an earlier run leaves behind, finished or failed, reaches the next one.
TEST(PoemRun, StartsAfreshAfterAnyEarlierRun) {
    const Lines fresh = run_at(noon, random_author, "20");
    GeneratorState g = state_at(noon);
    TStringList out;
    EXPECT_THROW(poem_run(g, random_author, "-2147483648", out), EIntOverflow);
    poem_run(g, "someone", "33", out);
    // Spoils the working fields by hand too, with values that the runs above need not have left.
    g.line = "left over";
    g.pick_offset = 3;
    g.pick_range = 2;
    poem_run(g, random_author, "20", out);
    EXPECT_EQ(out.Lines(), fresh);
}

// A sink that keeps only the count, to try the largest counts cheaply.
struct CountingLines final : TStrings {
    // Strings() gives an empty view for any index, so this sink suits only code that does not read
    // its lines back.
    int count = 0;
    void Clear() override { count = 0; }
    void Add(std::string_view) override { ++count; }
    int Count() const override { return count; }
    std::string_view Strings(int) const override { return {}; }
};

TEST(PoemRun, AcceptsTheLargestCount) {
    GeneratorState g = state_at(noon);
    CountingLines out;
    // The limit itself is accepted; 1000001 is refused in the test above.
    poem_run(g, random_author, "1000000", out);
    EXPECT_EQ(out.count, 1'000'006);
}

} // namespace
