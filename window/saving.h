// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/classes.h"

#include <string>

// Writes every line, each followed by CR LF, to the file `name`, which then holds nothing
// else. Raises EInOutError when the file cannot be opened, written or closed, and leaves an
// existing file as it was when the text cannot be read or the disk cannot hold it.
void SaveLines(const TStrings& lines, const std::string& name);
