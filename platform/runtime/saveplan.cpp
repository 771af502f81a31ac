// SPDX-License-Identifier: MIT
#include "saveplan.h"

#include <sys/stat.h>

namespace {

// Turns the facts a save has gathered into a plan: the way to write, the reason and what to sync.
// The tests below run in order and the first that applies gives the reason, so a regular file with
// 2 links is SharedByLinks whatever the later facts say. ChooseSavePlan maps that reason to a
// plan, and WorthTrying runs the same tests beforehand, so both judge kind and links alike.
SaveReason reason_for(const SaveFacts& facts) {
    if (facts.old_kind == 0)
        return SaveReason::NothingThere;
    if (facts.old_kind != S_IFREG)
        return SaveReason::NotARegularFile;
    if (facts.old_links > 1)
        return SaveReason::SharedByLinks;
    // From here on the facts exist only after a new file has been tried, which is why WorthTrying
    // has to fill them in.
    if (!facts.made)
        return SaveReason::FolderTakesNoFile;
    if (!facts.given.owner)
        return SaveReason::OwnerNotGiven;
    if (!facts.given.mode)
        return SaveReason::ModeNotGiven;
    if (!facts.given.attributes)
        return SaveReason::AttributesNotGiven;
    return SaveReason::NewFileStandsForOld;
}

} // namespace

bool WorthTrying(const SaveFacts& facts) {
    // Assumes the trial succeeds in full, so that only kind and links can rule it out: a regular
    // file with 1 link gives true, with 2 links false. The braces fill SaveFacts by position, so
    // reordering its members changes what is assumed.
    const SaveReason before_trying =
        reason_for({facts.old_kind, facts.old_links, facts.folder_syncs, true, {true, true, true}});
    return before_trying == SaveReason::NothingThere ||
           before_trying == SaveReason::NewFileStandsForOld;
}

SavePlan ChooseSavePlan(const SaveFacts& facts) {
    const SaveReason reason = reason_for(facts);
    // Used only by the two ways in which a new file takes the name.
    const SaveSync renamed =
        facts.folder_syncs ? SaveSync::FileThenFolder : SaveSync::FileThenFileSystem;
    switch (reason) {
    case SaveReason::NothingThere:
        return {SaveWay::NewFile, reason, renamed};
    case SaveReason::NewFileStandsForOld:
        return {SaveWay::Replace, reason, renamed};
    case SaveReason::NotARegularFile:
        return {SaveWay::AsItComes, reason, SaveSync::Nothing};
    // The old file stays and is written over, so no name changes and syncing the file is enough.
    case SaveReason::SharedByLinks:
    case SaveReason::FolderTakesNoFile:
    case SaveReason::OwnerNotGiven:
    case SaveReason::ModeNotGiven:
    case SaveReason::AttributesNotGiven:
        break;
    }
    return {SaveWay::InPlace, reason, SaveSync::File};
}

std::string_view Describe(SaveWay way) {
    switch (way) {
    case SaveWay::NewFile:
        return "a new file takes the name";
    case SaveWay::Replace:
        return "a new file replaces the old one";
    case SaveWay::InPlace:
        return "the old file is written in place";
    case SaveWay::AsItComes:
        return "written as it comes";
    }
    return "";
}

std::string_view Describe(SaveReason reason) {
    switch (reason) {
    case SaveReason::NothingThere:
        return "nothing under the name yet";
    case SaveReason::NewFileStandsForOld:
        return "a new file stands for the old one";
    case SaveReason::NotARegularFile:
        return "not a regular file";
    case SaveReason::SharedByLinks:
        return "other hard links lead to the old file";
    case SaveReason::FolderTakesNoFile:
        return "the folder takes no new file";
    case SaveReason::OwnerNotGiven:
        return "a new file cannot have the old owner or group";
    case SaveReason::ModeNotGiven:
        return "a new file cannot have the old mode";
    case SaveReason::AttributesNotGiven:
        return "a new file cannot have the old extended attributes";
    }
    return "";
}
