// SPDX-License-Identifier: MIT
#include "textfile.h"

#include "sysutils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The platform's errors that users know by their names. One table, keyed by the platform's
// own number, so no other error can borrow one of these messages.
struct KnownError {
    int error;
    const char* message;
};
constexpr KnownError known_errors[] = {
    // A name that cannot be created: a folder in it is missing or no folder, or it is too
    // long. With creation allowed, "not found" can only mean the path.
    {ENOENT, "Invalid filename"},       {ENOTDIR, "Invalid filename"},
    {ENAMETOOLONG, "Invalid filename"}, {ELOOP, "Invalid filename"},
    {EMFILE, "Too many open files"},    {ENFILE, "Too many open files"},
    {EACCES, "File access denied"},     {EPERM, "File access denied"},
    {EISDIR, "File access denied"},     {EROFS, "File access denied"},
    {ETXTBSY, "File access denied"},
};

// Errors that mean the file system keeps no space in reserve, not that there is none.
bool cannot_reserve(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

} // namespace

bool FileExists(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0)
        return false;
    // A link counts as what it leads to; one that leads nowhere is still a name that saving
    // would write through.
    return ::stat(name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

std::string InOutErrorMessage(int error) {
    const auto known = std::find_if(std::begin(known_errors), std::end(known_errors),
                                    [error](const KnownError& k) { return k.error == error; });
    if (known != std::end(known_errors))
        return known->message;
    return "I/O error " + std::to_string(error);
}

// Left open by an exception from elsewhere: what was written stays, as after a failure.
TextFile::~TextFile() {
    if (fd_ >= 0) {
        CutOldContent();
        ::close(fd_);
    }
}

void TextFile::Fail(int error) {
    if (fd_ >= 0) {
        // What was written stays; nothing of the old content follows it.
        CutOldContent();
        ::close(std::exchange(fd_, -1));
    }
    buffer_.clear();
    throw EInOutError(error, InOutErrorMessage(error));
}

bool TextFile::CutOldContent() noexcept {
    return !std::exchange(cut_, false) || ::ftruncate(fd_, written_) == 0;
}

void TextFile::Open(int fd, bool cut) {
    fd_ = fd;
    cut_ = cut;
    written_ = 0;
    buffer_.reserve(buffer_size);
}

void TextFile::Rewrite(const std::string& name, std::size_t size) {
    if (fd_ >= 0)
        Close();
    // Without a reader, a FIFO would hold the open until one comes: O_NONBLOCK makes it fail
    // with ENXIO instead. Writes block again afterwards, so a reader gets the whole text.
    // No O_TRUNC: the old content stays until the new is secured.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        Fail(errno);
    Open(fd, false);
    const int flags = ::fcntl(fd_, F_GETFL);
    struct stat info {};
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0 || ::fstat(fd_, &info) != 0)
        Fail(errno);
    if (!S_ISREG(info.st_mode))
        return; // a FIFO or a device: written as it comes, nothing to cut
    // Blocks past the end are reserved without changing the file: on a full disk the old
    // content is all there is afterwards.
    if (size > 0 && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        !cannot_reserve(errno))
        Fail(errno);
    cut_ = true;
}

void TextFile::Assign(int fd) {
    if (fd_ >= 0)
        Close();
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        Fail(errno);
    Open(copy, false);
}

void TextFile::WriteOut() {
    if (fd_ < 0)
        Fail(EBADF);
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
        written_ += written;
    }
    buffer_.clear();
}

void TextFile::Close() {
    WriteOut();
    if (!CutOldContent())
        Fail(errno);
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close reports an error.
    if (::close(fd) != 0 && errno != EINTR)
        Fail(errno);
}

void WriteLines(TextFile& file, const TStrings& lines) {
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        file.Write(lines.Strings(i));
        file.WriteLn();
    }
}

std::size_t WrittenSize(const TStrings& lines) {
    const int count = lines.Count();
    std::size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += lines.Strings(i).size() + 2;
    return size;
}
