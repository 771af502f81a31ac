// SPDX-License-Identifier: MIT
#include "strays.h"

#include "inouterror.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Makes the names for files a save must hide, and removes those that killed saves left behind.
// HiddenName and IsHiddenName share the prefix, letters and length below, so changing one leaves
// strays with names of the old form unrecognised. SweepStrays filters by name and status, then
// opens, checks again, locks and looks at the name once more before it unlinks.
constexpr std::string_view hidden_prefix = ".glumquill-";
constexpr std::string_view hidden_letters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t hidden_random = 12;

std::chrono::system_clock::time_point changed(const struct stat& info) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Inode numbers are unique only within one device, so both are compared.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file under `name`, as found, is a stray of ours.
bool is_stray(const struct stat& info, std::chrono::system_clock::time_point now) {
    // A file last changed exactly an hour before `now` counts, one of 59 minutes does not; a time
    // later than `now` gives a negative age and keeps the file.
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid() &&
           now - changed(info) >= stray_age;
}

} // namespace

std::string HiddenName() {
    unsigned char random[hidden_random] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        RaiseInOutError(errno);
    std::string name(hidden_prefix);
    // The remainder keeps the index within the 62 letters: a byte of 200 gives 14, the letter o.
    for (unsigned char r : random)
        name += hidden_letters[r % hidden_letters.size()];
    return name;
}

bool IsHiddenName(std::string_view name) {
    // The length, 11 + 12 = 23, is tested first, so stepping past the prefix stays inside the
    // name.
    return name.size() == hidden_prefix.size() + hidden_random && name.starts_with(hidden_prefix) &&
           std::all_of(name.begin() + hidden_prefix.size(), name.end(),
                       [](char c) { return hidden_letters.find(c) != std::string_view::npos; });
}

void SweepStrays(const std::string& folder, std::chrono::system_clock::time_point now) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // On success the stream owns `fd`, which stays usable for the calls below until closedir
    // closes it.
    DIR* entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const char* name = entry->d_name;
        struct stat named {
        }, held{};
        if (!IsHiddenName(name) || ::fstatat(fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !is_stray(named, now))
            continue;
        // Opened only to be locked: a save holds its own locked while it lives.
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        // Should the name change hands after the look above, a link makes the open fail and a FIFO
        // cannot block it.
        int file = ::openat(fd, name, O_RDONLY | flags);
        if (file < 0)
            file = ::openat(fd, name, O_WRONLY | flags); // a write-only poem's mode
        if (file < 0)
            continue;
        // Still the same stray, locked, and still under the name once locked.
        if (::fstat(file, &held) == 0 && same_file(held, named) && is_stray(held, now) &&
            ::flock(file, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(named, held))
            ::unlinkat(fd, name, 0);
        ::close(file);
    }
    ::closedir(entries);
}
