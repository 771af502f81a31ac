// SPDX-License-Identifier: MIT
#include "savetarget.h"

#include "inouterror.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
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
            RaiseInOutError(EACCES);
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
    old_ = {};
    if (::fstatat(folder_, leaf_.c_str(), &old_, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            RaiseInOutError(errno);
        old_ = {};
    }
}

SaveTarget::~SaveTarget() {
    ::close(folder_);
}
