// SPDX-License-Identifier: MIT
#include "protection.h"

#include "inouterror.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The value of a setting, or `strictest` where it cannot be read, as `unread` then says.
int setting(const char* name, int strictest, bool& unread) {
    const std::string path = std::string("/proc/sys/fs/") + name;
    const int fd = ::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC);
    char text[16] = {};
    // One byte of the zeroed buffer is never filled, so strtol finds a terminating null.
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    char* end = nullptr;
    const long value = got > 0 ? std::strtol(text, &end, 10) : -1;
    // The number must end at a line break or the terminator: "1\n" gives 1, while "x" or "1 2"
    // counts as unread. A failed or empty read gives -1, tested first because `end` is then still
    // null.
    unread = value < 0 || end == text || (*end != '\n' && *end != '\0');
    // The cap at 9 makes the long fit an int; the rules only tell 0, 1 and at least 2 apart.
    return unread ? strictest : static_cast<int>(std::min(value, 9L));
}

[[noreturn]] void refuse(const char* setting, bool unread) {
    if (!unread)
        RaiseInOutError(EACCES);
    throw EInOutError(EACCES, InOutErrorMessage(EACCES) + ": " + setting +
                                  " could not be read, so it counts as its strictest");
}

bool sticky(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0;
}

} // namespace

Protection Protection::OfSystem() {
    Protection rules;
    rules.symlinks = setting("protected_symlinks", 1, rules.symlinks_unread);
    rules.regular = setting("protected_regular", 2, rules.regular_unread);
    rules.fifos = setting("protected_fifos", 2, rules.fifos_unread);
    return rules;
}

bool MayFollowLink(const Protection& rules, const struct stat& link, const struct stat& folder,
                   uid_t saver) {
    // One of these is enough. In root's folder of mode 1777, user 1000 may follow root's link or
    // their own, but not user 1001's.
    return rules.symlinks == 0 || link.st_uid == saver || !sticky(folder) ||
           (folder.st_mode & S_IWOTH) == 0 || link.st_uid == folder.st_uid;
}

bool MayOpenAsCreating(const Protection& rules, const struct stat& file, const struct stat& folder,
                       uid_t saver) {
    if (!sticky(folder))
        return true;
    // Kinds other than regular files and FIFOs get level 0, which allows the open.
    const int level = S_ISREG(file.st_mode)    ? rules.regular
                      : S_ISFIFO(file.st_mode) ? rules.fifos
                                               : 0;
    // Past this test the file is a stranger's: level 1 refuses it in a folder of mode 1777 but not
    // 1770, level 2 in both.
    if (level == 0 || file.st_uid == folder.st_uid || file.st_uid == saver)
        return true;
    // Level 2 treats a folder its group may write like one everybody may.
    return (folder.st_mode & S_IWOTH) == 0 && !(level >= 2 && (folder.st_mode & S_IWGRP) != 0);
}

void RefuseLink(const Protection& rules) {
    refuse("fs.protected_symlinks", rules.symlinks_unread);
}

void RefuseOpen(const Protection& rules, const struct stat& file) {
    if (S_ISFIFO(file.st_mode))
        refuse("fs.protected_fifos", rules.fifos_unread);
    // For a kind that no setting covers, an unread setting is not blamed.
    refuse("fs.protected_regular", S_ISREG(file.st_mode) && rules.regular_unread);
}
