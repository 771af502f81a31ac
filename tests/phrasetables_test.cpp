// SPDX-License-Identifier: MIT
#include "generator/phrasetables.h"

#include <gtest/gtest.h>

#include <string>

using namespace glumquill;

namespace {

using Lookup = void (*)(std::int32_t, std::string&);

// Drops the separator code so that opening_phrase fits the two-argument Lookup type, and the loops
// over the tables can treat all four alike.
void opening(std::int32_t entry, std::string& line) {
    std::int32_t code = 0;
    opening_phrase(entry, line, code);
}

// Holds the exact text of the first and last entries, so a table shifted by one place fails even
// if each phrase in it is well formed.
struct Table {
    const char* name;
    Lookup lookup;
    const char* entry_1;
    const char* entry_15;
};

const Table tables[] = {
    {"opening", &opening, "At times I question", "These nights"},
    {"noun", &noun_phrase, "holocaustic eyes", "insomnia"},
    {"verb", &verb_phrase, "surrendering myself", "fucks"},
    {"closing", &closing_phrase, "in my heart", "over my body"},
};

TEST(PhraseTables, EachHasFifteenPhrasesThatTheEngineCanEmit) {
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        for (std::int32_t entry = 1; entry <= 15; ++entry) {
            // A fresh string for each entry, because the lookups append and do not overwrite.
            std::string phrase;
            t.lookup(entry, phrase);
            // Stops the test here, since front() and back() on an empty string are undefined.
            ASSERT_FALSE(phrase.empty()) << entry;
            // The engine emits a line only when it compares above a single blank.
            EXPECT_GT(static_cast<unsigned char>(phrase.front()), ' ') << entry;
            EXPECT_NE(phrase.back(), ' ') << entry;
        }
        std::string first, last;
        t.lookup(1, first);
        t.lookup(15, last);
        EXPECT_EQ(first, t.entry_1);
        EXPECT_EQ(last, t.entry_15);
    }
}

// The lookups add no blank of their own: "pain" and "holocaustic eyes" run together, so spacing is
// left to the caller.
TEST(PhraseTables, AppendRightBehindTheLine) {
    std::string line = "pain";
    noun_phrase(1, line);
    EXPECT_EQ(line, "painholocaustic eyes");
    closing_phrase(5, line);
    EXPECT_EQ(line, "painholocaustic eyes....so peaceful");
}

TEST(PhraseTables, EntriesOutsideOneToFifteenAppendNothing) {
    // Besides the two neighbours of the valid range, the extremes catch index arithmetic that
    // wraps, such as entry - 1 at INT32_MIN.
    for (std::int32_t entry : {0, 16, -1, INT32_MIN, INT32_MAX}) {
        for (const Table& t : tables) {
            std::string line = "keep";
            t.lookup(entry, line);
            EXPECT_EQ(line, "keep") << t.name << ' ' << entry;
        }
        std::string line = "keep";
        // A value that is set beforehand shows that the code is left untouched, not reset to 0.
        std::int32_t code = 12345;
        opening_phrase(entry, line, code);
        EXPECT_EQ(line, "keep");
        EXPECT_EQ(code, 12345);
    }
}

TEST(PhraseTables, OpeningPhrasesCarryTheirSeparatorCodes) {
    const std::int32_t expected[15] = {sep_space, sep_comma,  sep_either, sep_either, sep_comma,
                                       sep_comma, sep_either, sep_comma,  sep_comma,  sep_comma,
                                       sep_comma, sep_space,  sep_either, sep_comma,  sep_comma};
    for (std::int32_t entry = 1; entry <= 15; ++entry) {
        std::string line;
        std::int32_t code = 0;
        opening_phrase(entry, line, code);
        // Entries count from 1 and the array from 0: entry 6 is checked against expected[5],
        // sep_comma.
        EXPECT_EQ(code, expected[entry - 1]) << entry;
    }
    std::string line;
    std::int32_t code = 0;
    opening_phrase(6, line, code);
    EXPECT_EQ(line, "In the beggar's lair");
    EXPECT_EQ(line.size(), 20u);
    EXPECT_EQ(code, sep_comma);
}

} // namespace
