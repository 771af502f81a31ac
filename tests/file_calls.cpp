// SPDX-License-Identifier: MIT
#include "file_calls.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testing_support {
// Stands in for fdatasync, fsync, syncfs, fchmod and openat: a call first consults the hooks and
// switches defined here, then either fails with -1 and errno set or goes on to the kernel through
// syscall(). The three sync calls share watch_sync, which runs the observer before it asks for an
// error, so a sync made to fail is observed too. Everything starts empty, false or zero, which
// lets calls through; what a test sets stays until it is set back.
std::function<void(const char*, int)> before_sync;
std::function<int(const char*, int)> sync_error;
std::function<int(const char*, int)> open_error;
bool no_unnamed_files = false;
int fchmod_error = 0;
} // namespace testing_support

namespace {

// -1 with errno set where a sync is to fail, 0 where it may run.
int watch_sync(const char* call, int fd) {
    using namespace testing_support;
    if (before_sync)
        before_sync(call, fd);
    if (const int error = sync_error ? sync_error(call, fd) : 0) {
        errno = error;
        return -1;
    }
    return 0;
}

} // namespace

// Linked into the program itself, these stand before the C library's for every caller in it.
extern "C" {

int fdatasync(int fd) {
    if (watch_sync("fdatasync", fd) != 0)
        return -1;
    // By number, because calling fdatasync by name would enter this definition again.
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

int fsync(int fd) {
    if (watch_sync("fsync", fd) != 0)
        return -1;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int syncfs(int fd) {
    if (watch_sync("syncfs", fd) != 0)
        return -1;
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

int fchmod(int fd, mode_t mode) {
    if (testing_support::fchmod_error) {
        errno = testing_support::fchmod_error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fchmod, fd, mode));
}

int openat(int folder, const char* name, int flags, ...) {
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE; // it holds O_DIRECTORY
    mode_t mode = 0;
    // The caller passes a mode only with these flags; reading an argument that was not passed is
    // undefined.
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
    if (const int error =
            testing_support::open_error ? testing_support::open_error(name, flags) : 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
}

} // extern "C"
