// SPDX-License-Identifier: MIT
#include "textfile.h"

#include "replacement.h"
#include "savetarget.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Errors that mean the file system keeps no space in reserve, not that there is none.
bool cannot_reserve(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Whether any of the first `length` bytes of the file lie in blocks it shares with another
// (a reflinked copy); false where the file system cannot tell.
bool shares_blocks(int fd, off_t length) {
    constexpr std::size_t batch = 32;
    std::vector<std::byte> buffer(sizeof(fiemap) + batch * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    for (off_t start = 0; start < length;) {
        std::fill(buffer.begin(), buffer.end(), std::byte{0});
        map->fm_start = static_cast<__u64>(start);
        map->fm_length = static_cast<__u64>(length - start);
        map->fm_extent_count = batch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            return false;
        for (std::size_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                return true;
            if (extent.fe_flags & FIEMAP_EXTENT_LAST)
                return false;
            start = static_cast<off_t>(extent.fe_logical + extent.fe_length);
        }
    }
    return false;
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
    Fail(EInOutError(error, InOutErrorMessage(error)));
}

void TextFile::Fail(const EInOutError& error) {
    if (replacement_) {
        replacement_.reset(); // the new file goes, the old stays
        target_.reset();
        fd_ = -1;
    } else if (fd_ >= 0) {
        CutAfterFailure();
        ::close(std::exchange(fd_, -1));
    }
    buffer_.clear();
    throw error;
}

void TextFile::CutAfterFailure() noexcept {
    // Before the first byte the old file is whole; after it, the whole lines written stay and
    // nothing of the old text follows them.
    if (std::exchange(in_place_, false) && written_ > 0) {
        kept_.Leave(); // the old text is in the copy alone now
        if (::ftruncate(fd_, whole_) != 0) {
            // Nothing more to do: the failure that brought us here is the one to report.
        }
    }
    kept_ = {};
}

void TextFile::Open(int fd) {
    fd_ = fd;
    in_place_ = false;
    written_ = 0;
    whole_ = 0;
    buffer_.reserve(buffer_size);
}

void TextFile::Rewrite(const std::string& name, std::size_t size) {
    if (fd_ >= 0)
        Close();
    plan_.reset();
    strays_.clear();
    std::unique_ptr<SaveTarget> target;
    struct stat old {};
    std::unique_ptr<Replacement> next;
    SaveFacts facts;
    try {
        // An old file gone from the name before it is opened is taken for what took its place.
        for (int looks = 1;; ++looks) {
            target = std::make_unique<SaveTarget>(name);
            old = target->Old();
            if (old.st_mode == 0 || OpenOld(*target, old))
                break;
            if (looks == 100)
                RaiseInOutError(ENOENT);
        }
        facts.old_kind = old.st_mode & S_IFMT;
        facts.old_links = old.st_nlink;
        facts.folder_syncs = target->FolderSyncs();
        if (WorthTrying(facts)) {
            const FileAttributes attributes = fd_ >= 0 ? FileAttributes::Of(fd_) : FileAttributes{};
            next = std::make_unique<Replacement>(*target, fd_ >= 0 ? &attributes : nullptr);
            facts.made = next->Made();
            facts.given = next->GivenAttributes();
        }
    } catch (const EInOutError& e) {
        Fail(e);
    }
    plan_ = ChooseSavePlan(facts);
    switch (plan_->way) {
    case SaveWay::NewFile:
    case SaveWay::Replace:
        if (fd_ >= 0)
            ::close(fd_); // the old file stays as it is, and nothing of ours holds it
        if (next->Hidden() && target->FolderSyncs())
            strays_ = target->FolderPath();
        replacement_ = std::move(next);
        target_ = std::move(target);
        Open(replacement_->fd());
        return Reserve(0, size);
    case SaveWay::AsItComes:
        return; // nothing to reserve or cut
    case SaveWay::InPlace:
        next.reset();
        BeginInPlace(old, size);
        // After the space is secured: a copy that takes the last of it fails, not the save.
        if (old.st_size > 0)
            kept_ = KeptCopy::Of(*target, fd_);
        return;
    }
}

bool TextFile::OpenOld(const SaveTarget& target, struct stat& old) {
    // In a shared folder, another user's file or FIFO is opened as the kernel would open one
    // that a save may create: the user may have put it there for us to write into.
    if (!MayOpenAsCreating(target.Rules(), old, target.FolderStatus(), ::geteuid()))
        RefuseOpen(target.Rules(), old);
    // Without a reader, a FIFO would hold the open until one comes: O_NONBLOCK makes it fail
    // with ENXIO instead. Writes block again afterwards, so a reader gets the whole text.
    // Opening the old file for writing also asks whether the user may change it at all.
    const int fd = ::openat(target.Folder(), target.Leaf().c_str(),
                            O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return false;
    if (fd < 0)
        RaiseInOutError(errno == ELOOP ? EACCES : errno); // a link came meanwhile
    Open(fd);
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0 || target.Look(fd_, old) != 0)
        RaiseInOutError(errno);
    return true;
}

void TextFile::BeginInPlace(const struct stat& old, std::size_t size) {
    // Blocks shared with a reflinked copy need new ones to be written over, so they are
    // secured first; only where there are any, as XFS would otherwise reserve again blocks the
    // file holds already, which it will not do on a full disk.
    const off_t over = std::min(old.st_size, static_cast<off_t>(size));
    if (shares_blocks(fd_, over) && ::fallocate(fd_, FALLOC_FL_UNSHARE_RANGE, 0, over) != 0 &&
        !cannot_reserve(errno))
        Fail(errno);
    // For that reason too, only what lies past the blocks held; a sparse file may need any.
    const off_t held = old.st_blocks * 512 >= old.st_size ? old.st_size : 0;
    Reserve(held, size);
    in_place_ = true;
    mode_ = old.st_mode & 07777;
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
            replacement_->Commit(plan_->sync);
        } catch (const EInOutError& e) {
            Fail(e);
        }
        replacement_.reset();
        target_.reset();
        fd_ = -1;
        return;
    }
    // Only a regular file is cut, and only it can be synced. A mode given back is metadata,
    // which fdatasync may leave behind.
    if (in_place_ && (::ftruncate(fd_, written_) != 0 ||
                      (GiveSetIdBack() ? ::fsync(fd_) : ::fdatasync(fd_)) != 0))
        Fail(errno);
    in_place_ = false;
    kept_ = {}; // the new text is on the disk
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
