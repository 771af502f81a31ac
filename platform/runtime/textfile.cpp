// SPDX-License-Identifier: MIT
#include "textfile.h"

#include "sysutils.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This platform's errors, mapped onto the numbers whose messages users know; any other
// error keeps its own number.
int error_number(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 3; // path not found
    case EMFILE:
    case ENFILE:
        return 4; // too many open files
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return 5; // access denied
    default:
        return error;
    }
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

std::string InOutErrorMessage(int errorCode) {
    switch (errorCode) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(errorCode);
    }
}

TextFile::~TextFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void TextFile::Fail(int error) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    const int number = error_number(error);
    throw EInOutError(number, InOutErrorMessage(number));
}

void TextFile::Rewrite(const std::string& name) {
    if (fd_ >= 0)
        Close();
    // Without a reader, a FIFO would hold the open until one comes: O_NONBLOCK makes it fail
    // with ENXIO instead. Writes block again afterwards, so a reader gets the whole text.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd_ < 0)
        Fail(errno);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0)
        Fail(errno);
    buffer_.reserve(buffer_size);
}

void TextFile::WriteOut() {
    if (fd_ < 0)
        throw EInOutError(103, InOutErrorMessage(103)); // not open
    std::string_view rest = buffer_;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    buffer_.clear();
}

void TextFile::Close() {
    WriteOut();
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports an error.
    if (::close(fd) != 0 && errno != EINTR)
        Fail(errno);
}

void TextFile::Assign(int fd) {
    if (fd_ >= 0)
        Close();
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0)
        Fail(errno);
    buffer_.reserve(buffer_size);
}

void WriteLines(TextFile& file, const TStrings& lines) {
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        file.Write(lines.Strings(i));
        file.WriteLn();
    }
}
