// SPDX-License-Identifier: MIT
// In a file of its own, so that no caller sees new and delete as malloc and free.
#include "failing_allocations.h"

#include <cstdlib>
#include <new>

long testing_support::allocations_left = -1;

void* operator new(std::size_t size) {
    using testing_support::allocations_left;
    if (allocations_left == 0)
        throw std::bad_alloc();
    if (allocations_left > 0)
        --allocations_left;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
