// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/classes.h"

#include <chrono>
#include <string>

// Writes every line, each followed by CR LF, to the file `name`, which then holds nothing
// else. Raises EInOutError when the file cannot be opened, written or closed, and leaves an
// existing file as it was when the text cannot be read or the disk cannot hold it. Returns the
// folder to sweep for what killed saves left (empty: none), which is for after the save.
std::string SaveLines(const TStrings& lines, const std::string& name);

// Sweeps `folder` for what killed saves left, off the window's thread: a folder of many files
// takes a while to list. Nothing for an empty name.
void SweepStraysLater(const std::string& folder);

// How long a window closed during a save waits for it to end. One that cannot end (a pipe that
// nobody reads, a device or a network share that hangs) is given up then: the program ends,
// and says what it did not write where. Tests shorten it.
std::chrono::milliseconds& SaveWaitOnClose();
