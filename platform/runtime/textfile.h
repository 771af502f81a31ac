// SPDX-License-Identifier: MIT
#pragma once

#include "classes.h"
#include "inouterror.h"
#include "keptcopy.h"
#include "saveplan.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

// True for an existing entry that is not a folder: a link counts as what it leads to, and a
// link that leads nowhere counts as a file.
bool FileExists(const std::string& name);

class Replacement;
class SaveTarget;

// Text output to a file: Rewrite creates or empties it, without waiting for a FIFO's reader;
// Write and WriteLn go through one buffer, Close writes out the rest and, for a file, waits
// until it is on the disk. Every failure raises EInOutError with the platform's error number;
// the file is closed on every path.
//
// A name that holds a regular file or nothing gets a new file that takes the name at Close:
// until then, and after any failure before that, the name holds what it held (see
// Replacement::Commit for one after it). Links lead to the file replaced, followed as the
// kernel would follow them, and a file of another user in a shared folder is opened only where
// the kernel would let it be created (protection.h). Where a new file would break what its
// users rely on, the file is written in place instead (ChooseSavePlan says where). In place, a
// failure before the first byte leaves the old file whole; after it, the whole lines written
// stay, with nothing of the old text after them; before the first byte the old text is kept
// in a copy of its own (keptcopy.h), which goes once the new text is synced and stays where
// the file holds neither text whole.
class TextFile {
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Where the file system can, the `size` bytes about to be written are secured here: a full
    // disk then fails before anything is written.
    void Rewrite(const std::string& name, std::size_t size = 0);
    // Writes to a descriptor that is already open, the standard output say, instead of a file
    // of its own; Close closes only a duplicate, so the descriptor stays open, and nothing
    // is cut from it.
    void Assign(int fd);
    // The buffer never grows, so writing needs no memory once the file is open: what does not
    // fit sends the buffer out first, and a text longer than it goes out directly.
    void Write(std::string_view s) {
        if (buffer_.size() + s.size() > buffer_size) {
            WriteOut();
            if (s.size() > buffer_size)
                return WriteBytes(s);
        }
        buffer_.append(s);
    }
    void WriteLn() { Write("\r\n"); }
    void Close();

    // How the last Rewrite saves, and why; none before the first.
    const std::optional<SavePlan>& Plan() const { return plan_; }
    // The folder where the last Rewrite left a hidden name, which a killed save would have
    // left behind: the place to sweep for strays (strays.h) once the save is over. Empty where
    // the file system has unnamed files, or the folder cannot be read.
    const std::string& StraysFolder() const { return strays_; }

private:
    static constexpr std::size_t buffer_size = 64 * 1024;

    void Open(int fd);
    // Opens the old file found at the target, as `old`, for writing; false where it went from
    // the name before it could be opened. Raises EInOutError.
    bool OpenOld(const SaveTarget& target, struct stat& old);
    void BeginInPlace(const struct stat& old, std::size_t size);
    // Secures the bytes from `held` up to `size`, where the file system can.
    void Reserve(off_t held, std::size_t size);
    void WriteOut();
    void WriteBytes(std::string_view bytes);
    void CutAfterFailure() noexcept;
    // True where the file written in place got back the set-id bits that writing dropped.
    bool GiveSetIdBack();
    [[noreturn]] void Fail(int error);
    [[noreturn]] void Fail(const EInOutError& error);

    int fd_ = -1;
    std::unique_ptr<SaveTarget> target_;       // where the replacement goes
    std::unique_ptr<Replacement> replacement_; // which then owns fd_
    std::optional<SavePlan> plan_;
    std::string strays_;
    KeptCopy kept_;         // of the old text of a file written in place
    bool in_place_ = false; // a regular file written in place: the old text past ours goes
    off_t written_ = 0;     // bytes that reached the file
    off_t whole_ = 0;       // of them, up to the end of the last whole line
    mode_t mode_ = 0;       // the mode of a file written in place, before
    std::string buffer_;
};

// Writes every line of `lines`, each followed by CR LF, reading the count once.
void WriteLines(TextFile& file, const TStrings& lines);

// The bytes WriteLines writes for `lines`.
std::size_t WrittenSize(const TStrings& lines);
