// SPDX-License-Identifier: MIT
#include "classes.h"

#include "sysutils.h"

#include <string>

// Throws for CheckIndex, with the failed index in the text.
void TStrings::IndexError(int index) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}
