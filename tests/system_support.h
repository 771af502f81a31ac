// SPDX-License-Identifier: MIT
#pragma once

// Files, programs and this process's figures, with the standard library and POSIX alone: for
// tests and benchmarks both.

#include <spawn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

// The whole of `file`, byte for byte; "<missing>" when it cannot be opened, so that a missing
// file never passes for an empty one.
inline std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "<missing>";
    return {std::istreambuf_iterator<char>(in), {}};
}

// A figure of /proc/self/status in KiB ("VmSize", "VmHWM", ...), or -1.
inline long status_kib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":"))
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Starts `args` (the program first, looked up in PATH) with the environment `env` and the
// file actions `files`; returns the process id, or -1 when it could not start.
inline pid_t spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* files,
                   char* const* env) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], files, nullptr, argv.data(), env) != 0)
        return -1;
    return pid;
}

} // namespace testing_support
