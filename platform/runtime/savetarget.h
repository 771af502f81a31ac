// SPDX-License-Identifier: MIT
#pragma once

#include "protection.h"

#include <string>

#include <sys/stat.h>

// Where a save writes: the folder, held open, and the name in it, reached from the name the
// user gave through the links at its end, followed as the kernel would follow them, and what
// the name then holds.
class SaveTarget {
public:
    // Raises EInOutError: EACCES for a link the kernel would not follow for this user, ELOOP
    // past its limit of links, and whatever keeps the folder or the name from being looked at.
    explicit SaveTarget(const std::string& name, const Protection& rules = Protection::OfSystem());
    ~SaveTarget();
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    int Folder() const { return folder_; }
    // The folder may be read, and so synced by itself; else it is only searched.
    bool FolderSyncs() const { return folder_syncs_; }
    const struct stat& FolderStatus() const { return folder_status_; }
    const std::string& FolderPath() const { return folder_path_; }
    const std::string& Leaf() const { return leaf_; }
    // What the name held, not followed, once reached: never a link; a mode of 0 for nothing.
    const struct stat& Old() const { return old_; }
    // The status of what the name holds, not followed, or of `fd`, a file in the folder, as
    // the file system has it now: one that keeps files' attributes for a while (FUSE, a
    // network file system) is asked afresh, or a hard link made meanwhile would go unseen.
    // 0, or -1 with errno.
    int Look(struct stat& status) const;
    int Look(int fd, struct stat& status) const;
    // The protections it was reached under.
    const Protection& Rules() const { return rules_; }

private:
    void Reach(const std::string& path);

    Protection rules_;
    std::string folder_path_;
    std::string leaf_;
    int folder_ = -1;
    bool folder_syncs_ = true;
    bool afresh_ = false; // its file system keeps attributes for a while
    struct stat folder_status_ {};
    struct stat old_ {};
};
