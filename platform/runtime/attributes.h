// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// What a new file must be given to stand for an old one: its owner, group, mode and extended
// attributes (ACLs and a file capability among them).
struct FileAttributes {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0; // the permission bits, set-id and sticky bits included
    std::vector<std::pair<std::string, std::string>> extended;
    bool extended_known = false; // false where some could not be read

    // Of the file open as `fd`, a descriptor of any kind (O_PATH too). Raises EInOutError when
    // the file cannot be looked at.
    static FileAttributes Of(int fd);
};

// What a new file could be given of an old one's.
struct Given {
    bool owner = false;
    bool mode = false;
    bool attributes = false;

    bool All() const { return owner && mode && attributes; }
};

// Gives the file open as `fd` the attributes `wanted` and says what held: a set-group-id bit,
// say, is dropped silently for a group we are not in. Raises EInOutError for a failure other
// than a refusal or a call the file system does not have.
Given GiveAttributes(int fd, const FileAttributes& wanted);
