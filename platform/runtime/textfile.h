// SPDX-License-Identifier: MIT
#pragma once

#include "classes.h"

#include <string>
#include <string_view>

// True for an existing entry that is not a folder: a link counts as what it leads to, and a
// link that leads nowhere counts as a file.
bool FileExists(const std::string& name);

// The message for a failed file operation, chosen by its error number.
std::string InOutErrorMessage(int errorCode);

// Text output to a file: Rewrite creates or empties it, without waiting for a FIFO's reader;
// Write and WriteLn go through one buffer, Close writes out the rest. Every failure raises
// EInOutError; the file is closed on every path, and what was written before a failure stays.
class TextFile {
public:
    TextFile() = default;
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void Rewrite(const std::string& name);
    // Writes to a descriptor that is already open, the standard output say, instead of a file
    // of its own; Close closes only a duplicate, so the descriptor stays open.
    void Assign(int fd);
    void Write(std::string_view s) {
        buffer_.append(s);
        if (buffer_.size() >= buffer_size)
            WriteOut();
    }
    void WriteLn() { Write("\r\n"); }
    void Close();

private:
    static constexpr std::size_t buffer_size = 64 * 1024;

    void WriteOut();
    [[noreturn]] void Fail(int error);

    int fd_ = -1;
    std::string buffer_;
};

// Writes every line of `lines`, each followed by CR LF, reading the count once.
void WriteLines(TextFile& file, const TStrings& lines);
