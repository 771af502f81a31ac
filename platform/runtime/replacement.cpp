// SPDX-License-Identifier: MIT
#include "replacement.h"

#include "inouterror.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Errors that say this folder takes no new file from us, where the old one may still be
// written in place.
bool refused(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// A hidden name that no other save picks: ".glumquill-" and twelve random letters.
std::string hidden_name() {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[12] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        RaiseInOutError(errno);
    std::string name = ".glumquill-";
    for (unsigned char r : random)
        name += letters[r % (sizeof letters - 1)];
    return name;
}

// Names an unnamed file. Through /proc it needs no privilege; AT_EMPTY_PATH serves a system
// without /proc.
int link_unnamed(int fd, int folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH);
}

// The names of a file's extended attributes (ACLs among them); false where it cannot tell.
bool attribute_names(int fd, std::vector<std::string>& names) {
    names.clear();
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0)
        return false;
    list.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return true;
}

// Gives `to` exactly the extended attributes of `from`; false where that cannot be done.
bool copy_attributes(int from, int to) {
    std::vector<std::string> wanted, had;
    if (!attribute_names(from, wanted) || !attribute_names(to, had))
        return false;
    // What the folder gave the new file (a default ACL, say) and the old one lacks.
    for (const std::string& name : had)
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0)
            return false;
    std::string value;
    for (const std::string& name : wanted) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got != size || ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<Replacement> Replacement::Begin(const std::string& name, const struct stat* old,
                                                int old_fd) {
    const std::size_t slash = name.rfind('/');
    const std::string folder_name = slash == std::string::npos ? "."
                                    : slash == 0               ? "/"
                                                               : name.substr(0, slash);
    std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        RaiseInOutError(leaf.empty() && name.empty() ? ENOENT : EISDIR);

    bool syncs = true;
    int folder = ::open(folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == EACCES) {
        syncs = false;
        folder = ::open(folder_name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0)
        RaiseInOutError(errno);
    std::unique_ptr<Replacement> file(
        new Replacement(folder, syncs, std::move(leaf), old != nullptr));
    if (!file->Create() || (old && !file->TakeOver(*old, old_fd)))
        return nullptr;
    return file;
}

Replacement::~Replacement() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!hidden_.empty())
        ::unlinkat(folder_, hidden_.c_str(), 0);
    ::close(folder_);
}

// False where the folder takes no new file but the old one is there to write in place.
bool Replacement::Create() {
    // A replacement starts private: it gets the old file's mode before it has any content.
    const mode_t mode = replaces_ ? 0600 : 0666;
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            hidden_ = hidden_name();
            fd_ = ::openat(folder_, hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            hidden_.clear();
    }
    if (fd_ >= 0)
        return true;
    if (!replaces_ || !refused(errno))
        RaiseInOutError(errno);
    return false;
}

// Gives the new file the old one's owner, group, mode and extended attributes, and checks
// that they held: a set-group-id bit, say, is dropped silently for a group we are not in.
bool Replacement::TakeOver(const struct stat& old, int old_fd) {
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0)
        RaiseInOutError(errno);
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
        ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
        if (!refused(errno))
            RaiseInOutError(errno);
        return false;
    }
    if (::fchmod(fd_, old.st_mode & 07777) != 0) {
        if (!refused(errno))
            RaiseInOutError(errno);
        return false;
    }
    if (!copy_attributes(old_fd, fd_))
        return false;
    if (::fstat(fd_, &mine) != 0)
        RaiseInOutError(errno);
    return mine.st_uid == old.st_uid && mine.st_gid == old.st_gid &&
           (mine.st_mode & 07777) == (old.st_mode & 07777);
}

// Gives the unnamed file a hidden name, so that a rename can put it over the old one: no call
// links a file over an existing name.
void Replacement::LinkHidden() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = hidden_name();
        if (link_unnamed(fd_, folder_, name) == 0) {
            hidden_ = std::move(name);
            return;
        }
        if (errno != EEXIST)
            RaiseInOutError(errno);
    }
    RaiseInOutError(EEXIST);
}

void Replacement::Commit() {
    if (::fdatasync(fd_) != 0)
        RaiseInOutError(errno);
    // A new name takes the file straight away; one that came meanwhile is replaced like any.
    bool named = false;
    if (hidden_.empty() && !replaces_) {
        named = link_unnamed(fd_, folder_, leaf_) == 0;
        if (!named && errno != EEXIST)
            RaiseInOutError(errno);
    }
    if (!named) {
        if (hidden_.empty())
            LinkHidden();
        if (::renameat(folder_, hidden_.c_str(), folder_, leaf_.c_str()) != 0)
            RaiseInOutError(errno);
        hidden_.clear();
    }
    // The name reaches the disk with the folder.
    if (folder_syncs_ && ::fsync(folder_) != 0)
        RaiseInOutError(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        RaiseInOutError(errno);
}
