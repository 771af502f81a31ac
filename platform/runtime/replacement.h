// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include <sys/stat.h>

// A new file in the folder of a name, which takes the name only once it is whole and on disk:
// a kill, a full disk or a power cut leaves the old file or the new one, and nothing else.
// While it is written it has no name where the file system allows (O_TMPFILE); elsewhere a
// hidden one, removed on every failure.
class Replacement {
public:
    // For `name`, the last part of which is no link, holding the regular file `old`, open as
    // `old_fd` (null and -1: nothing there yet). Returns null where a new file could not stand
    // for the old one as its users know it: the folder takes no new files, or the old owner,
    // group, mode, ACL or extended attributes cannot be given to it. Raises EInOutError for
    // any other failure.
    static std::unique_ptr<Replacement> Begin(const std::string& name, const struct stat* old,
                                              int old_fd);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // The file to write.
    int fd() const { return fd_; }
    // Syncs the written file, gives it the name and syncs the folder. Raises EInOutError; the
    // name then holds what it held before.
    void Commit();

private:
    Replacement(int folder, bool folder_syncs, std::string leaf, bool replaces)
        : folder_(folder), folder_syncs_(folder_syncs), leaf_(std::move(leaf)),
          replaces_(replaces) {}

    bool Create();
    bool TakeOver(const struct stat& old, int old_fd);
    void LinkHidden();

    int folder_;
    bool folder_syncs_; // opened for reading: a folder we may only search cannot be synced
    std::string leaf_;  // the name in the folder
    bool replaces_;     // an old file stands under leaf_
    int fd_ = -1;
    std::string hidden_; // the hidden name the file has, if any
};
