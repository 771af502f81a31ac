// SPDX-License-Identifier: MIT
#include "protection.h"

#include <fstream>
#include <string>

namespace {

int setting(const char* name) {
    int value = 0;
    std::ifstream(std::string("/proc/sys/fs/") + name) >> value;
    return value;
}

bool sticky(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0;
}

} // namespace

Protection Protection::OfSystem() {
    return {setting("protected_symlinks"), setting("protected_regular"),
            setting("protected_fifos")};
}

bool MayFollowLink(const Protection& rules, const struct stat& link, const struct stat& folder,
                   uid_t saver) {
    return rules.symlinks == 0 || link.st_uid == saver || !sticky(folder) ||
           (folder.st_mode & S_IWOTH) == 0 || link.st_uid == folder.st_uid;
}

bool MayOpenAsCreating(const Protection& rules, const struct stat& file, const struct stat& folder,
                       uid_t saver) {
    if (!sticky(folder))
        return true;
    const int level = S_ISREG(file.st_mode)    ? rules.regular
                      : S_ISFIFO(file.st_mode) ? rules.fifos
                                               : 0;
    if (level == 0 || file.st_uid == folder.st_uid || file.st_uid == saver)
        return true;
    // Level 2 treats a folder its group may write like one everybody may.
    return (folder.st_mode & S_IWOTH) == 0 && !(level >= 2 && (folder.st_mode & S_IWGRP) != 0);
}
