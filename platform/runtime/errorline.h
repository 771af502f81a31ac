// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Writes "glumquill: <message>" and a line break to standard error, in one write: how the
// program reports what it cannot do where no window shows it.
void PrintError(std::string_view message);
