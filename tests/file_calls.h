// SPDX-License-Identifier: MIT
#pragma once

// Watches and bends a few file-system calls of this test program (file_calls.cpp defines them
// in place of the C library's): what was synced when, a sync that fails, a file system without
// unnamed files or without fchmod, a file that cannot be opened.

#include <functional>

namespace testing_support {

// Called with "fdatasync", "fsync" or "syncfs" and the descriptor, before the call itself.
extern std::function<void(const char* call, int fd)> before_sync;

// Asked the same before each sync: an error number fails the call with it, 0 lets it run.
extern std::function<int(const char* call, int fd)> sync_error;

// Asked before each openat with the name and the flags: an error number fails the call with
// it, 0 lets it run.
extern std::function<int(const char* name, int flags)> open_error;

// While true, an unnamed file (O_TMPFILE) cannot be created, as on file systems without them.
extern bool no_unnamed_files;

// While not 0, fchmod fails with this error, as on a file system that has no such call.
extern int fchmod_error;

} // namespace testing_support
