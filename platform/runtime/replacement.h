// SPDX-License-Identifier: MIT
#pragma once

#include "attributes.h"
#include "saveplan.h"

#include <optional>
#include <string>

#include <sys/stat.h>

class SaveTarget;

// A new file in the folder of a save's target, which takes the name only once it is whole and
// on disk: a kill, a full disk or a power cut leaves the old file or the new one, and nothing
// else of ours but, after a kill, a hidden file (see strays.h). While it is written it has no
// name where the file system allows (O_TMPFILE); elsewhere a hidden one, held locked while the
// save lives and removed on every failure. Nothing of ours holds the old file open meanwhile:
// a file system that hides a file open at a rename over it (FUSE) would lose it when the
// rename fails.
class Replacement {
public:
    // To stand for the regular file found under the target's name, whose attributes are `old`
    // (null: nothing there yet). Raises EInOutError for any failure but a folder that takes no
    // new file where an old one stands: Made() says so instead.
    Replacement(const SaveTarget& target, const FileAttributes* old);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool Made() const { return fd_ >= 0; }
    // What the new file could be given of the old one's.
    const Given& GivenAttributes() const { return given_; }
    // Whether the file went under a hidden name: this file system has no unnamed files.
    bool Hidden() const { return hidden_used_; }
    // The file to write.
    int fd() const { return fd_; }

    // Syncs the written file and gives it the name, where the name holds, not followed, at the
    // last look before the rename, nothing or a regular file with no other link that the new
    // file can stand for (given its owner, mode and attributes as they are then), whoever put
    // it there; then syncs as `sync` says. Raises
    // EInOutError: EACCES where the name now holds something else (a link, a FIFO, a file
    // with more links), EPERM where the new file cannot stand for the file there; up to the
    // rename the name then holds what it held, after it (the folder could not be synced) the
    // new file, which a power cut may yet take back.
    void Commit(SaveSync sync);

private:
    bool Create();
    void LinkHidden();
    // What the name holds now, decided on again (nothing where it holds nothing); false where
    // it changed while it was looked at, to be looked at again.
    bool Settle(std::optional<struct stat>& there);
    bool Still(const std::optional<struct stat>& there) const;

    const SaveTarget& target_;
    bool replaces_;
    int fd_ = -1;
    std::string hidden_; // the hidden name the file has now, if any
    bool hidden_used_ = false;
    Given given_;
};
