// SPDX-License-Identifier: MIT
#pragma once

// The program's allocations, made to fail on purpose: linked with failing_allocations.cpp,
// which stands in for operator new and delete.

namespace testing_support {

// How many allocations may yet succeed before each next one fails with std::bad_alloc; none
// fails while it is negative.
extern long allocations_left;

} // namespace testing_support
