// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/classes.h"

#include <string>

// Writes every line, each followed by CR LF, to the file `name`, created or emptied first.
// Raises EInOutError when the file cannot be opened, written or closed.
void SaveLines(const TStrings& lines, const std::string& name);
