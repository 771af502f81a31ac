// SPDX-License-Identifier: MIT
#include "textfile.h"

#include "replacement.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <utility>

namespace {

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

TextFile::TextFile() = default;

// Left open by an exception from elsewhere: as after a failure.
TextFile::~TextFile() {
    if (replacement_)
        return;
    if (fd_ >= 0) {
        CutAfterFailure();
        ::close(fd_);
    }
}

void TextFile::Fail(int error) {
    if (replacement_) {
        replacement_.reset(); // the new file goes, the old stays
        fd_ = -1;
    } else if (fd_ >= 0) {
        CutAfterFailure();
        ::close(std::exchange(fd_, -1));
    }
    buffer_.clear();
    RaiseInOutError(error);
}

void TextFile::CutAfterFailure() noexcept {
    // Before the first byte the old file is whole; after it, the whole lines written stay and
    // nothing of the old text follows them.
    if (std::exchange(in_place_, false) && written_ > 0 && ::ftruncate(fd_, whole_) != 0) {
        // Nothing more to do: the failure that brought us here is the one to report.
    }
}

void TextFile::Open(int fd) {
    fd_ = fd;
    in_place_ = false;
    written_ = 0;
    whole_ = 0;
    buffer_.reserve(buffer_size);
}

namespace {

// The name at the end of the links `name` may lead through: the file to replace.
std::string follow_links(std::string name) {
    for (int hops = 0;; ++hops) {
        struct stat info {};
        if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return name; // what is wrong with the name shows when it is opened
        if (hops == 40)  // the kernel's own limit
            RaiseInOutError(ELOOP);
        std::string target(PATH_MAX, '\0');
        const ssize_t size = ::readlink(name.c_str(), target.data(), target.size());
        if (size < 0)
            RaiseInOutError(errno);
        target.resize(static_cast<std::size_t>(size));
        const std::size_t slash = name.rfind('/');
        if (target.starts_with('/') || slash == std::string::npos)
            name = std::move(target);
        else
            name = name.substr(0, slash + 1) + target;
    }
}

} // namespace

void TextFile::Rewrite(const std::string& name, std::size_t size) {
    if (fd_ >= 0)
        Close();
    const std::string path = follow_links(name);
    // Without a reader, a FIFO would hold the open until one comes: O_NONBLOCK makes it fail
    // with ENXIO instead. Writes block again afterwards, so a reader gets the whole text.
    // Opening the old file for writing also asks whether the user may change it at all.
    struct stat info {};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && (errno != ENOENT || path.empty()))
        Fail(errno);
    if (fd >= 0) {
        Open(fd);
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0 || ::fstat(fd_, &info) != 0)
            Fail(errno);
    }
    std::unique_ptr<Replacement> next;
    SaveWay way{};
    try {
        way = ChooseSaveWay(fd >= 0 ? &info : nullptr, [&] {
            next = Replacement::Begin(path, &info, fd_);
            return next->Tried();
        });
        if (way == SaveWay::NewFile)
            next = Replacement::Begin(path, nullptr, -1);
    } catch (const EInOutError& e) {
        Fail(e.ErrorCode);
    }
    switch (way) {
    case SaveWay::NewFile:
    case SaveWay::Replace:
        if (fd_ >= 0)
            ::close(fd_); // the old file stays as it is
        replacement_ = std::move(next);
        Open(replacement_->fd());
        return Reserve(0, size);
    case SaveWay::AsItComes:
        return; // nothing to reserve or cut
    case SaveWay::SharedByLinks:
    case SaveWay::FolderTakesNoFile:
    case SaveWay::OwnerNotGiven:
    case SaveWay::ModeNotGiven:
    case SaveWay::AttributesNotGiven:
        break;
    }
    next.reset();
    // XFS will not reserve again, on a full disk, blocks the file holds already; a sparse file
    // may need any of them.
    const off_t held = info.st_blocks * 512 >= info.st_size ? info.st_size : 0;
    Reserve(held, size);
    in_place_ = true;
    mode_ = info.st_mode & 07777;
}

void TextFile::Reserve(off_t held, std::size_t size) {
    // Reserved without changing the file's size or content: a full disk fails here, before
    // anything is written.
    const off_t end = static_cast<off_t>(size);
    if (end > held && ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, held, end - held) != 0 &&
        !cannot_reserve(errno))
        Fail(errno);
}

void TextFile::Assign(int fd) {
    if (fd_ >= 0)
        Close();
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        Fail(errno);
    Open(copy);
}

bool TextFile::GiveSetIdBack() {
    // Writing drops the set-id bits of a file that is not root's to write: the owner gives
    // them back, as a new file would have them. For anyone else the kernel's word stands, as it
    // does for a mode that changed meanwhile.
    struct stat now {};
    return (mode_ & 06000) != 0 && ::fstat(fd_, &now) == 0 &&
           (now.st_mode & 07777) == (mode_ & 01777) && ::fchmod(fd_, mode_) == 0;
}

void TextFile::WriteOut() {
    WriteBytes(buffer_);
    buffer_.clear();
}

void TextFile::WriteBytes(std::string_view rest) {
    if (fd_ < 0)
        Fail(EBADF);
    while (!rest.empty()) {
        const ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        const std::string_view done = rest.substr(0, static_cast<std::size_t>(written));
        if (const std::size_t end = done.rfind('\n'); end != std::string_view::npos)
            whole_ = written_ + static_cast<off_t>(end) + 1;
        rest.remove_prefix(done.size());
        written_ += written;
    }
}

void TextFile::Close() {
    WriteOut();
    if (replacement_) {
        try {
            replacement_->Commit();
        } catch (const EInOutError& e) {
            Fail(e.ErrorCode);
        }
        replacement_.reset();
        fd_ = -1;
        return;
    }
    // Only a regular file is cut, and only it can be synced. A mode given back is metadata,
    // which fdatasync may leave behind.
    if (in_place_ && (::ftruncate(fd_, written_) != 0 ||
                      (GiveSetIdBack() ? ::fsync(fd_) : ::fdatasync(fd_)) != 0))
        Fail(errno);
    in_place_ = false;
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
