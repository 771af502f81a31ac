// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

// How much memory a text area's history may take: the smaller of 512 MiB and a quarter of the
// machine's memory. Tests make it small.
std::size_t& HistoryBudget();
