// SPDX-License-Identifier: MIT
#pragma once

#include "attributes.h"

#include <string_view>

#include <sys/types.h>

// What a save finds before it writes anything, gathered once.
struct SaveFacts {
    mode_t old_kind = 0; // the S_IFMT bits of what the name holds, not followed; 0: nothing
    nlink_t old_links = 0;
    bool folder_syncs = true; // the folder may be read, and so synced by itself
    // Where the name holds a regular file or nothing: whether the folder took a new file, and
    // what the new file could be given of the old one's.
    bool made = false;
    Given given;
};

enum class SaveWay {
    NewFile,   // nothing under the name yet: a new file takes it
    Replace,   // a new file replaces the old one whole
    InPlace,   // the old file is written over, and cut where the new text ends
    AsItComes, // a FIFO or a device, written as the text comes
};

// Why a save goes the way it does.
enum class SaveReason {
    NothingThere,
    NewFileStandsForOld,
    NotARegularFile,    // a FIFO or a device: its reader or its hardware is the point
    SharedByLinks,      // other hard links lead to the old file
    FolderTakesNoFile,  // the folder takes no new file from us
    OwnerNotGiven,      // a new file cannot have the old owner or group
    ModeNotGiven,       // ... the old mode
    AttributesNotGiven, // ... the old extended attributes, ACLs among them
};

enum class SaveSync {
    FileThenFolder,     // the file before it takes the name, the folder after
    FileThenFileSystem, // the same where the folder cannot be read, so not synced by itself
    File,               // the file once it is whole
    Nothing,            // a stream has nothing to sync
};

struct SavePlan {
    SaveWay way;
    SaveReason reason;
    SaveSync sync;

    bool operator==(const SavePlan&) const = default;
};

// Whether a new file is worth making and giving the old one's attributes, to learn what the
// folder takes: where nothing else already rules it out.
bool WorthTrying(const SaveFacts& facts);

// A new file wherever it can stand for the old one; where it would break what the old file's
// users rely on, the old file itself.
SavePlan ChooseSavePlan(const SaveFacts& facts);

// In words, for a trace of each save.
std::string_view Describe(SaveWay way);
std::string_view Describe(SaveReason reason);
