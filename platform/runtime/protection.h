// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

// The kernel's protections in shared folders (fs.protected_symlinks, fs.protected_regular,
// fs.protected_fifos): a save that resolves links and opens files by itself must keep them, or
// a planted link or file in a folder such as /tmp would lead another user's save, root's
// above all, where the kernel would never let it go.
struct Protection {
    int symlinks = 0;
    int regular = 0;
    int fifos = 0;
    // Those that could not be read, and so count as their strictest.
    bool symlinks_unread = false;
    bool regular_unread = false;
    bool fifos_unread = false;

    // The settings in force. One that cannot be read (/proc/sys hidden, as in a container or
    // with /proc mounted with subset=pid, or a file that may not be read) counts as its
    // strictest: the kernel may well have it on.
    static Protection OfSystem();
};

// Whether `saver` may follow the link `link` found in `folder`, as the kernel decides.
bool MayFollowLink(const Protection& rules, const struct stat& link, const struct stat& folder,
                   uid_t saver);

// Whether `saver` may open the existing `file` in `folder` as one that creates it when missing
// would, as the kernel decides.
bool MayOpenAsCreating(const Protection& rules, const struct stat& file, const struct stat& folder,
                       uid_t saver);

// Raises EInOutError with EACCES for a link MayFollowLink refused, or for a `file`
// MayOpenAsCreating refused; where the setting that refused it could not be read, the message
// says so, as the file is not what is wrong.
[[noreturn]] void RefuseLink(const Protection& rules);
[[noreturn]] void RefuseOpen(const Protection& rules, const struct stat& file);
