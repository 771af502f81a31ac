// SPDX-License-Identifier: MIT
#include "replacement.h"

#include "inouterror.h"
#include "protection.h"
#include "savetarget.h"
#include "strays.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

namespace {

// Errors that say this folder takes no new file from us, where the old one may still be
// written in place.
bool refused(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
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

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_nlink == b.st_nlink &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

// The attributes of the file `at` locates; nothing where it went from its name meanwhile, which
// a file system that looks files up by their names (FUSE) then no longer finds.
std::optional<FileAttributes> attributes_of(int at) {
    try {
        return FileAttributes::Of(at);
    } catch (const EInOutError& e) {
        if (e.ErrorCode != ENOENT)
            throw;
        return std::nullopt;
    }
}

} // namespace

Replacement::Replacement(const SaveTarget& target, const FileAttributes* old)
    : target_(target), replaces_(old != nullptr) {
    if (!Create())
        return;
    given_ = old ? GiveAttributes(fd_, *old) : Given{true, true, true};
}

Replacement::~Replacement() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!hidden_.empty())
        ::unlinkat(target_.Folder(), hidden_.c_str(), 0);
}

// False where the folder takes no new file but the old one is there to write in place.
bool Replacement::Create() {
    const int folder = target_.Folder();
    // A replacement starts private: it gets the old file's mode before it has any content.
    const mode_t mode = replaces_ ? 0600 : 0666;
    fd_ = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Locked from the start, so that no other save takes it for a stray once it has a name.
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_EX);
        return true;
    }
    if (errno == EOPNOTSUPP || errno == EISDIR) {
        hidden_used_ = true;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            hidden_ = HiddenName();
            fd_ = ::openat(folder, hidden_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ < 0 && errno != EEXIST)
                break;
            if (fd_ >= 0)
                ::flock(fd_, LOCK_EX);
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

// Gives the unnamed file a hidden name, so that a rename can put it over the old one: no call
// links a file over an existing name.
void Replacement::LinkHidden() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = HiddenName();
        if (link_unnamed(fd_, target_.Folder(), name) == 0) {
            hidden_ = std::move(name);
            return;
        }
        if (errno != EEXIST)
            RaiseInOutError(errno);
    }
    RaiseInOutError(EEXIST);
}

bool Replacement::Settle(std::optional<struct stat>& there) {
    there.reset();
    // Looked at through a descriptor that only locates the file, which no file system counts
    // as open.
    const int at =
        ::openat(target_.Folder(), target_.Leaf().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
        if (errno == ENOENT)
            return true;
        RaiseInOutError(errno);
    }
    struct stat now {};
    SaveFacts facts;
    facts.made = true;
    bool may_open = true;
    try {
        if (target_.Look(at, now) != 0) {
            // A file system that looks files up by their names (FUSE) loses one that another
            // save renamed over meanwhile: what took its place is looked at in turn.
            if (errno != ENOENT)
                RaiseInOutError(errno);
            ::close(at);
            return false;
        }
        facts.old_kind = now.st_mode & S_IFMT;
        facts.old_links = now.st_nlink;
        may_open = MayOpenAsCreating(target_.Rules(), now, target_.FolderStatus(), ::geteuid());
        if (may_open && S_ISREG(now.st_mode)) {
            const std::optional<FileAttributes> old = attributes_of(at);
            if (!old) {
                ::close(at);
                return false;
            }
            facts.given = GiveAttributes(fd_, *old);
        }
    } catch (const EInOutError&) {
        ::close(at);
        throw;
    }
    ::close(at);
    const SaveReason reason = ChooseSavePlan(facts).reason;
    if (may_open && reason == SaveReason::NewFileStandsForOld) {
        there = now;
        return true;
    }
    // Refused only for what the name still holds: a file that went while it was looked at
    // (its attributes read from nothing, on FUSE) leaves the name to what took its place.
    if (!Still(now))
        return false;
    if (!may_open)
        RefuseOpen(target_.Rules(), now);
    switch (reason) {
    case SaveReason::OwnerNotGiven:
    case SaveReason::ModeNotGiven:
    case SaveReason::AttributesNotGiven:
        RaiseInOutError(EPERM);
    default:
        RaiseInOutError(EACCES);
    }
}

bool Replacement::Still(const std::optional<struct stat>& there) const {
    struct stat now {};
    if (target_.Look(now) != 0)
        return errno == ENOENT && !there;
    return there && same_file(now, *there);
}

void Replacement::Commit(SaveSync sync) {
    const int folder = target_.Folder();
    // Synced before the name is looked at, so that the look comes as late as it can: another
    // save that renames its file over the name during our sync is taken for what it is, a file
    // like any other, and the last save to finish wins.
    if (::fdatasync(fd_) != 0)
        RaiseInOutError(errno);
    // Where the name holds something, the file gets its hidden name first, so that only the
    // last look lies between the decision and the rename.
    struct stat seen {};
    if (hidden_.empty() &&
        ::fstatat(folder, target_.Leaf().c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0)
        LinkHidden();
    for (int looks = 1;; ++looks) {
        if (looks > 100)
            RaiseInOutError(EACCES); // a name that keeps changing is given up
        // Decided again from what the name holds now, which the new file is given anew: writing
        // dropped its set-id bits and a capability, and the old file may have changed meanwhile.
        std::optional<struct stat> there;
        if (!Settle(there))
            continue;
        if (!there && hidden_.empty()) {
            // A name with nothing takes the file straight away.
            if (link_unnamed(fd_, folder, target_.Leaf()) == 0)
                break;
            if (errno != EEXIST)
                RaiseInOutError(errno);
            LinkHidden();
            continue;
        }
        if (hidden_.empty())
            LinkHidden();
        // Just before the rename, the name still holds what was settled on; what another save
        // put there meanwhile is settled on in turn.
        if (Still(there)) {
            if (::renameat(folder, hidden_.c_str(), folder, target_.Leaf().c_str()) != 0)
                RaiseInOutError(errno);
            hidden_.clear();
            break;
        }
    }
    // The name reaches the disk with the folder; a folder we may only search cannot be synced
    // by itself, so its whole file system is.
    if (sync == SaveSync::FileThenFolder ? ::fsync(folder) != 0 : ::syncfs(fd_) != 0)
        RaiseInOutError(errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR)
        RaiseInOutError(errno);
}
