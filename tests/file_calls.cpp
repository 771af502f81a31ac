// SPDX-License-Identifier: MIT
#include "file_calls.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {
std::function<void(const char*, int)> before_sync;
bool no_unnamed_files = false;
} // namespace testing_support

using testing_support::before_sync;

// Linked into the program itself, these stand before the C library's for every caller in it.
extern "C" {

int fdatasync(int fd) {
    if (before_sync)
        before_sync("fdatasync", fd);
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

int fsync(int fd) {
    if (before_sync)
        before_sync("fsync", fd);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int openat(int folder, const char* name, int flags, ...) {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE; // it holds O_DIRECTORY
    mode_t mode = 0;
    if ((flags & O_CREAT) || unnamed) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    if (testing_support::no_unnamed_files && unnamed) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

} // extern "C"
