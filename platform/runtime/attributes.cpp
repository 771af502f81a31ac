// SPDX-License-Identifier: MIT
#include "attributes.h"

#include "inouterror.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Errors that say a new file cannot be given something of the old one's: refused, or a call
// the file system does not have (a FUSE vfat has no fchmod).
bool cannot_give(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSYS ||
           error == EOPNOTSUPP;
}

// Through /proc the attributes of a file open in any way can be read, even by a descriptor
// that only locates it and so never opens it for the file system.
std::string proc_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The names of a file's extended attributes; false where it cannot tell.
bool attribute_names(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0)
        return errno == ENOTSUP || errno == ENOSYS;
    std::string list(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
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
bool attribute(const std::string& path, const std::string& name, std::string& value) {
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
        return false;
    value.resize(static_cast<std::size_t>(size));
    return ::getxattr(path.c_str(), name.c_str(), value.data(), value.size()) == size;
}

// Gives `fd` exactly the extended attributes `wanted`; false where that cannot be done.
bool give_extended(int fd, const FileAttributes& wanted) {
    if (!wanted.extended_known)
        return false;
    const std::string path = proc_path(fd);
    std::vector<std::string> had;
    if (!attribute_names(path, had))
        return false;
    // What the folder gave the new file (a default ACL, say) and the old one lacks.
    for (const std::string& name : had)
        if (std::none_of(wanted.extended.begin(), wanted.extended.end(),
                         [&](const auto& w) { return w.first == name; }) &&
            ::fremovexattr(fd, name.c_str()) != 0)
            return false;
    std::string present;
    for (const auto& [name, value] : wanted.extended) {
        // Set again only where it differs: a file system may refuse the call yet have it.
        if (std::find(had.begin(), had.end(), name) != had.end() &&
            attribute(path, name, present) && present == value)
            continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }
    return true;
}

struct stat status(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        RaiseInOutError(errno);
    return info;
}

bool same_owner(const struct stat& file, const FileAttributes& wanted) {
    return file.st_uid == wanted.owner && file.st_gid == wanted.group;
}

bool same_mode(const struct stat& file, const FileAttributes& wanted) {
    return (file.st_mode & 07777) == wanted.mode;
}

} // namespace

FileAttributes FileAttributes::Of(int fd) {
    const struct stat info = status(fd);
    FileAttributes attributes;
    attributes.owner = info.st_uid;
    attributes.group = info.st_gid;
    attributes.mode = info.st_mode & 07777;
    const std::string path = proc_path(fd);
    std::vector<std::string> names;
    attributes.extended_known = attribute_names(path, names);
    std::string value;
    for (const std::string& name : names) {
        if (!attribute(path, name, value)) {
            attributes.extended_known = false;
            break;
        }
        attributes.extended.emplace_back(name, value);
    }
    return attributes;
}

Given GiveAttributes(int fd, const FileAttributes& wanted) {
    Given given;
    struct stat mine = status(fd);
    if (!same_owner(mine, wanted)) {
        if (::fchown(fd, wanted.owner, wanted.group) != 0 && !cannot_give(errno))
            RaiseInOutError(errno);
        mine = status(fd);
    }
    if (!(given.owner = same_owner(mine, wanted)))
        return given;
    if (!same_mode(mine, wanted)) {
        if (::fchmod(fd, wanted.mode) != 0 && !cannot_give(errno))
            RaiseInOutError(errno);
        mine = status(fd);
    }
    if (!(given.mode = same_mode(mine, wanted)))
        return given;
    given.attributes = give_extended(fd, wanted);
    // An ACL is part of the mode: the attributes must not have changed it.
    mine = status(fd);
    given.mode = same_owner(mine, wanted) && same_mode(mine, wanted);
    return given;
}
