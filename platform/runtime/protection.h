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

    // The settings in force; one the kernel does not have counts as off. Raises EInOutError
    // where they cannot be read.
    static Protection OfSystem();
};

// Whether `saver` may follow the link `link` found in `folder`, as the kernel decides.
bool MayFollowLink(const Protection& rules, const struct stat& link, const struct stat& folder,
                   uid_t saver);

// Whether `saver` may open the existing `file` in `folder` as one that creates it when missing
// would, as the kernel decides.
bool MayOpenAsCreating(const Protection& rules, const struct stat& file, const struct stat& folder,
                       uid_t saver);
