// SPDX-License-Identifier: MIT
#include "errorline.h"

#include "glumquill/program.h"

#include <cstdio>
#include <string>

// Joins program name, message and line break in one string before a single fwrite passes it on.
void PrintError(std::string_view message) {
    std::string line{glumquill::program_name};
    line.append(": ").append(message).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
}
