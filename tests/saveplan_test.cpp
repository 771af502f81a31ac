// SPDX-License-Identifier: MIT
// How a save goes, decided from what it found: each row names its case.
#include "platform/runtime/saveplan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Checks the choice of how a save is carried out as a pure table: facts go in as plain values, and
// no file is touched. The first test compares the whole plan, that is way, reason and sync, with
// the one each row expects. The second checks the earlier question, whether making a new file is
// worth it at all, from the old file's kind and link count alone.
constexpr Given all{true, true, true};

struct Row {
    const char* name;
    // Filled by position, so the order of the fields in SaveFacts matters: in the first row a kind
    // of 0 with 0 links stands for no old file.
    SaveFacts facts;
    SavePlan plan;
};

// Several rows fix which reason wins. With {true, false, false} both mode and attributes are
// missing, yet ModeNotGiven is expected; with all three false it is OwnerNotGiven. Two links rule
// out replacing even when everything was given.
const Row rows[] = {
    {"nothing there",
     {0, 0, true, true, all},
     {SaveWay::NewFile, SaveReason::NothingThere, SaveSync::FileThenFolder}},
    {"nothing there, a folder only searched",
     {0, 0, false, true, all},
     {SaveWay::NewFile, SaveReason::NothingThere, SaveSync::FileThenFileSystem}},
    {"a file a new one stands for",
     {S_IFREG, 1, true, true, all},
     {SaveWay::Replace, SaveReason::NewFileStandsForOld, SaveSync::FileThenFolder}},
    {"the same, a folder only searched",
     {S_IFREG, 1, false, true, all},
     {SaveWay::Replace, SaveReason::NewFileStandsForOld, SaveSync::FileThenFileSystem}},
    {"a FIFO",
     {S_IFIFO, 1, true, false, {}},
     {SaveWay::AsItComes, SaveReason::NotARegularFile, SaveSync::Nothing}},
    {"a device",
     {S_IFCHR, 1, true, false, {}},
     {SaveWay::AsItComes, SaveReason::NotARegularFile, SaveSync::Nothing}},
    {"two hard links",
     {S_IFREG, 2, true, true, all},
     {SaveWay::InPlace, SaveReason::SharedByLinks, SaveSync::File}},
    {"a folder that took no file",
     {S_IFREG, 1, true, false, {}},
     {SaveWay::InPlace, SaveReason::FolderTakesNoFile, SaveSync::File}},
    {"another owner",
     {S_IFREG, 1, true, true, {false, false, false}},
     {SaveWay::InPlace, SaveReason::OwnerNotGiven, SaveSync::File}},
    {"a mode not given",
     {S_IFREG, 1, true, true, {true, false, false}},
     {SaveWay::InPlace, SaveReason::ModeNotGiven, SaveSync::File}},
    {"attributes not given",
     {S_IFREG, 1, true, true, {true, true, false}},
     {SaveWay::InPlace, SaveReason::AttributesNotGiven, SaveSync::File}},
};

TEST(SavePlan, EachCaseHasItsWayReasonAndSync) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChooseSavePlan(row.facts), row.plan)
            << Describe(ChooseSavePlan(row.facts).reason);
        // Looks up the expected reason, not the chosen one, so a reason without text fails here
        // even if the choice above was wrong.
        EXPECT_FALSE(Describe(row.plan.reason).empty());
    }
}

// A new file is made to learn what the folder takes only where nothing else rules it out.
TEST(SavePlan, ANewFileIsTriedOnlyWhereItCouldStand) {
    const struct {
        mode_t kind;
        nlink_t links;
        bool tried;
    } cases[] = {{0, 0, true},
                 {S_IFREG, 1, true},
                 {S_IFREG, 2, false},
                 {S_IFIFO, 1, false},
                 {S_IFCHR, 1, false}};
    for (const auto& c : cases) {
        SaveFacts facts;
        // Only these two facts are set; the rest keep whatever SaveFacts starts with, so the
        // expected answers must not hang on them.
        facts.old_kind = c.kind;
        facts.old_links = c.links;
        // Octal shows the file type as stat's constants are usually written: S_IFREG prints as
        // 100000.
        EXPECT_EQ(WorthTrying(facts), c.tried) << std::oct << c.kind << " with " << c.links;
    }
}

} // namespace
