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

// The library's own code (the test framework's among it) asks for memory without exceptions
// too: it gets it from the same place, so that the delete above frees what it was given.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
