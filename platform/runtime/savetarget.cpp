// SPDX-License-Identifier: MIT
#include "savetarget.h"

#include "inouterror.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <utility>

namespace {

std::string folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// The kernel's own limit of links followed for one name.
constexpr int most_hops = 40;

// The name at the end of the links `name` may lead through: the file to replace. Links on the
// way to its folder are the kernel's to follow when the folder is opened; these, at the end,
// the save follows itself, since it replaces the file they lead to and not them. `hops` counts
// the links followed.
std::string follow_links(std::string name, const Protection& rules, int& hops) {
    for (;; ++hops) {
        struct stat link {
        }, folder{};
        if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            return name; // what is wrong with the name shows when it is opened
        if (hops == most_hops)
            RaiseInOutError(ELOOP);
        if (::stat(folder_of(name).c_str(), &folder) != 0)
            RaiseInOutError(errno);
        if (!MayFollowLink(rules, link, folder, ::geteuid()))
            RefuseLink(rules);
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

// Whether the file system of `folder` keeps files' attributes for a while, so that they must
// be asked for afresh: FUSE and the network file systems.
bool keeps_attributes(int folder) {
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0)
        return true; // asking afresh costs a little time, and is never wrong
    switch (static_cast<unsigned long>(info.f_type)) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case V9FS_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

int look(int at, const char* name, int flags, bool afresh, struct stat& status) {
    if (!afresh)
        return ::fstatat(at, name, &status, flags);
    struct statx fresh {};
    if (::statx(at, name, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh) != 0)
        return errno == ENOSYS ? ::fstatat(at, name, &status, flags) : -1;
    status = {};
    status.st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
    status.st_ino = fresh.stx_ino;
    status.st_mode = fresh.stx_mode;
    status.st_nlink = fresh.stx_nlink;
    status.st_uid = fresh.stx_uid;
    status.st_gid = fresh.stx_gid;
    status.st_rdev = makedev(fresh.stx_rdev_major, fresh.stx_rdev_minor);
    status.st_size = static_cast<off_t>(fresh.stx_size);
    status.st_blksize = static_cast<blksize_t>(fresh.stx_blksize);
    status.st_blocks = static_cast<blkcnt_t>(fresh.stx_blocks);
    const auto time = [](const statx_timestamp& t) {
        return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
    };
    status.st_atim = time(fresh.stx_atime);
    status.st_mtim = time(fresh.stx_mtime);
    status.st_ctim = time(fresh.stx_ctime);
    return 0;
}

} // namespace

SaveTarget::SaveTarget(const std::string& name, const Protection& rules) : rules_(rules) {
    std::string path = name;
    try {
        for (int hops = 0;; ++hops) {
            path = follow_links(std::move(path), rules, hops);
            Reach(path);
            if (!S_ISLNK(old_.st_mode))
                return;
            // A link took the name once the links before it were followed: it is followed too.
            ::close(std::exchange(folder_, -1));
            if (hops == most_hops)
                RaiseInOutError(ELOOP);
        }
    } catch (const EInOutError&) {
        if (folder_ >= 0)
            ::close(folder_);
        throw;
    }
}

// Opens the folder of `path`, which links no longer lead on from, and looks at its name.
void SaveTarget::Reach(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    leaf_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf_.empty() || leaf_ == "." || leaf_ == "..")
        RaiseInOutError(path.empty() ? ENOENT : EISDIR);
    folder_path_ = folder_of(path);
    folder_syncs_ = true;
    folder_ = ::open(folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == EACCES) {
        folder_syncs_ = false;
        folder_ = ::open(folder_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder_ < 0 || ::fstat(folder_, &folder_status_) != 0)
        RaiseInOutError(errno);
    afresh_ = keeps_attributes(folder_);
    if (Look(old_) != 0) {
        if (errno != ENOENT)
            RaiseInOutError(errno);
        old_ = {};
    }
}

int SaveTarget::Look(struct stat& status) const {
    return look(folder_, leaf_.c_str(), AT_SYMLINK_NOFOLLOW, afresh_, status);
}

int SaveTarget::Look(int fd, struct stat& status) const {
    return look(fd, "", AT_EMPTY_PATH, afresh_, status);
}

SaveTarget::~SaveTarget() {
    ::close(folder_);
}
