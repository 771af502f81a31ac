// SPDX-License-Identifier: MIT
#pragma once

// Watches and bends a few file-system calls of this test program (file_calls.cpp defines them
// in place of the C library's): what was synced when, and a file system without unnamed files.

#include <functional>

namespace testing_support {

// Called with "fdatasync" or "fsync" and the descriptor, before the call itself.
extern std::function<void(const char* call, int fd)> before_sync;

// While true, an unnamed file (O_TMPFILE) cannot be created, as on file systems without them.
extern bool no_unnamed_files;

} // namespace testing_support
