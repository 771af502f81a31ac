// SPDX-License-Identifier: MIT
#include "replacement.h"

#include "inouterror.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

SaveWay ChooseSaveWay(const struct stat* old, const std::function<Trial()>& trial) {
    if (!old)
        return SaveWay::NewFile;
    if (!S_ISREG(old->st_mode))
        return SaveWay::AsItComes;
    if (old->st_nlink > 1)
        return SaveWay::SharedByLinks;
    const Trial tried = trial();
    if (!tried.made)
        return SaveWay::FolderTakesNoFile;
    if (!tried.owner)
        return SaveWay::OwnerNotGiven;
    if (!tried.mode)
        return SaveWay::ModeNotGiven;
    if (!tried.attributes)
        return SaveWay::AttributesNotGiven;
    return SaveWay::Replace;
}

namespace {

// Errors that say this folder takes no new file from us, where the old one may still be
// written in place.
bool refused(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Errors that say a new file cannot be given something of the old one's: refused, or a call
// the file system does not have (a FUSE vfat has no fchmod).
bool cannot_give(int error) {
    return refused(error) || error == ENOSYS || error == EOPNOTSUPP;
}

constexpr std::string_view hidden_prefix = ".glumquill-";
constexpr std::string_view hidden_letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t hidden_random = 12;

// A hidden name that no other save picks: the prefix and twelve random letters.
std::string hidden_name() {
    unsigned char random[hidden_random] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        RaiseInOutError(errno);
    std::string name(hidden_prefix);
    for (unsigned char r : random)
        name += hidden_letters[r % hidden_letters.size()];
    return name;
}

// Exactly the names hidden_name makes, and no other.
bool is_hidden_name(std::string_view name) {
    return name.size() == hidden_prefix.size() + hidden_random && name.starts_with(hidden_prefix) &&
           std::all_of(name.begin() + hidden_prefix.size(), name.end(),
                       [](char c) { return hidden_letters.find(c) != std::string_view::npos; });
}

// Removes the hidden files of saves that were killed: a live save holds its file locked. Only
// a regular file of ours that we can lock goes, and only while the name still leads to it;
// anything that fails leaves the file where it is.
void remove_strays(int folder) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        struct stat named {
        }, held{};
        if (!is_hidden_name(name) || ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode))
            continue;
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(folder, name, O_RDONLY | flags);
        if (fd < 0)
            fd = ::openat(folder, name, O_WRONLY | flags); // a write-only poem's mode
        if (fd < 0)
            continue;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(folder, name, 0);
        ::close(fd);
    }
    ::closedir(entries);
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
        return errno == ENOTSUP || errno == ENOSYS;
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

// The value of one attribute; false where it cannot be read.
bool attribute(int fd, const std::string& name, std::string& value) {
    const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0)
        return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    return got == size;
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
    std::string value, present;
    for (const std::string& name : wanted) {
        if (!attribute(from, name, value))
            return false;
        // Set again only where it differs: a file system may refuse the call yet have it.
        if (std::find(had.begin(), had.end(), name) != had.end() && attribute(to, name, present) &&
            present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

bool same_owner(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

bool same_mode(const struct stat& a, const struct stat& b) {
    return (a.st_mode & 07777) == (b.st_mode & 07777);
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
    const int kept = old ? ::fcntl(old_fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (old && kept < 0) {
        const int error = errno;
        ::close(folder);
        RaiseInOutError(error);
    }
    std::unique_ptr<Replacement> file(new Replacement(folder, syncs, std::move(leaf), kept));
    if (syncs)
        remove_strays(folder);
    file->tried_.made = file->Create();
    if (file->tried_.made && old)
        file->tried_ = file->Give(*old);
    return file;
}

Replacement::~Replacement() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!hidden_.empty())
        ::unlinkat(folder_, hidden_.c_str(), 0);
    if (old_fd_ >= 0)
        ::close(old_fd_);
    ::close(folder_);
}

// False where the folder takes no new file but the old one is there to write in place.
bool Replacement::Create() {
    const bool replaces = old_fd_ >= 0;
    // A replacement starts private: it gets the old file's mode before it has any content.
    const mode_t mode = replaces ? 0600 : 0666;
    fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Locked from the start, so that no other save takes it for a stray once it has a name.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX);
        return true;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR) {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            hidden_ = hidden_name();
            fd_ = ::openat(folder_, hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST)
                break;
            // Another save may have found it unlocked in the instant before the lock and
            // removed it: then it is made again under another name.
            struct stat mine {
            }, named{};
            if (fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0 &&
                (::fstat(fd_, &mine) != 0 ||
                 ::fstatat(folder_, hidden_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                 mine.st_ino != named.st_ino || mine.st_dev != named.st_dev))
                ::close(std::exchange(fd_, -1));
        }
        if (fd_ < 0)
            hidden_.clear();
    }
    if (fd_ >= 0)
        return true;
    if (!replaces || !refused(errno))
        RaiseInOutError(errno);
    return false;
}

// Gives the new file the old one's owner, group, mode and extended attributes, and says what
// held: a set-group-id bit, say, is dropped silently for a group we are not in.
Trial Replacement::Give(const struct stat& old) {
    Trial tried;
    tried.made = true;
    struct stat mine {};
    const auto look = [&] {
        if (::fstat(fd_, &mine) != 0)
            RaiseInOutError(errno);
    };
    look();
    if (!same_owner(mine, old)) {
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0 && !cannot_give(errno))
            RaiseInOutError(errno);
        look();
    }
    if (!(tried.owner = same_owner(mine, old)))
        return tried;
    if (!same_mode(mine, old)) {
        if (::fchmod(fd_, old.st_mode & 07777) != 0 && !cannot_give(errno))
            RaiseInOutError(errno);
        look();
    }
    if (!(tried.mode = same_mode(mine, old)))
        return tried;
    tried.attributes = copy_attributes(old_fd_, fd_);
    // An ACL is part of the mode: the attributes must not have changed it.
    look();
    tried.mode = same_owner(mine, old) && same_mode(mine, old);
    return tried;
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
    if (old_fd_ >= 0) {
        // As the old file is now; given once before the text, so only a change to it
        // meanwhile can refuse here, and then it stands.
        struct stat old {};
        if (::fstat(old_fd_, &old) != 0)
            RaiseInOutError(errno);
        const Trial given = Give(old);
        if (!given.owner || !given.mode || !given.attributes)
            RaiseInOutError(EPERM);
    }
    if (::fdatasync(fd_) != 0)
        RaiseInOutError(errno);
    // A new name takes the file straight away; one that came meanwhile is replaced like any.
    bool named = false;
    if (hidden_.empty() && old_fd_ < 0) {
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
    // The name reaches the disk with the folder; a folder we may only search cannot be synced
    // by itself, so its whole file system is.
    if (folder_syncs_ ? ::fsync(folder_) != 0 : ::syncfs(fd_) != 0)
        RaiseInOutError(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        RaiseInOutError(errno);
}
