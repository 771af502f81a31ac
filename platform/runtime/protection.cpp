// SPDX-License-Identifier: MIT
#include "protection.h"

#include "inouterror.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// A setting that is not there counts as off, as on a kernel without it; one that cannot be read
// fails the save rather than loosen it.
int setting(const char* name) {
    const std::string path = std::string("/proc/sys/fs/") + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return 0;
        RaiseInOutError(errno);
    }
    char text[16] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    const int error = errno;
    ::close(fd);
    if (got < 0)
        RaiseInOutError(error);
    return std::atoi(text);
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
