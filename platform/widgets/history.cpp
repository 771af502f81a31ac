// SPDX-License-Identifier: MIT
#include "history.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

std::size_t& HistoryBudget() {
    // Worked out on the first call only; a value written through the reference stays for later
    // calls.
    static std::size_t budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
        // Where sysconf fails (-1), the maximum here leaves 512 MiB as the budget; a machine with
        // 1 GiB gets 256 MiB.
        const std::size_t quarter = pages > 0 && page > 0 ? static_cast<std::size_t>(pages) *
                                                                static_cast<std::size_t>(page) / 4
                                                          : std::numeric_limits<std::size_t>::max();
        return std::min(std::size_t{512} << 20, quarter);
    }();
    return budget;
}
