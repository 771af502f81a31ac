// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

// How a save writes to a name, and why. Decided in one place, ChooseSaveWay; the replacement
// and the text file only carry it out.
enum class SaveWay {
    NewFile, // nothing under the name yet: a new file takes it
    Replace, // a new file replaces the old one whole
    // In place, because a new file would break what the old one's users rely on:
    AsItComes,         // a FIFO or a device, written as the text comes
    SharedByLinks,     // other hard links lead to the old file
    FolderTakesNoFile, // the folder takes no new file from us
    OwnerNotGiven,     // a new file cannot have the old owner or group
    ModeNotGiven,      // ... the old mode
    AttributesNotGiven // ... the old extended attributes, ACLs among them
};

// What a new file in the folder could be given of the old one's.
struct Trial {
    bool made = false; // the folder took it
    bool owner = false;
    bool mode = false;
    bool attributes = false;
};

// The decision, row by row. `old` is what the name holds (null: nothing); `trial` makes a new
// file and gives it what it can, and is asked only where the old file's kind allows one.
SaveWay ChooseSaveWay(const struct stat* old, const std::function<Trial()>& trial);

// A new file in the folder of a name, which takes the name only once it is whole and on disk:
// a kill, a full disk or a power cut leaves the old file or the new one, and nothing else of
// ours. While it is written it has no name where the file system allows (O_TMPFILE);
// elsewhere a hidden one, held locked while the save lives, and removed on every failure or,
// after a kill, by the next save into the folder.
class Replacement {
public:
    // For `name`, the last part of which is no link, holding the regular file `old`, open as
    // `old_fd` (null and -1: nothing there yet). Tried() says what the new file could be
    // given. Raises EInOutError for any failure but a folder that takes no new file where an
    // old one stands.
    static std::unique_ptr<Replacement> Begin(const std::string& name, const struct stat* old,
                                              int old_fd);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    const Trial& Tried() const { return tried_; }
    // The file to write.
    int fd() const { return fd_; }
    // Gives the written file the old one's owner, mode and attributes again (writing drops
    // set-id bits and a capability), syncs it, gives it the name and syncs the folder. Raises
    // EInOutError: up to the rename the name then holds what it held; after it (the folder or
    // the file system could not be synced) the new file, which a power cut may yet take back.
    void Commit();

private:
    Replacement(int folder, bool folder_syncs, std::string leaf, int old_fd)
        : folder_(folder), folder_syncs_(folder_syncs), leaf_(std::move(leaf)), old_fd_(old_fd) {}

    bool Create();
    Trial Give(const struct stat& old);
    void LinkHidden();

    int folder_;
    bool folder_syncs_; // opened for reading: a folder we may only search cannot be synced
    std::string leaf_;  // the name in the folder
    int old_fd_;        // the old file under leaf_, if any
    int fd_ = -1;
    std::string hidden_; // the hidden name the file has, if any
    Trial tried_;
};
