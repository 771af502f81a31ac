// SPDX-License-Identifier: MIT
#include "keptcopy.h"

#include "savetarget.h"
#include "strays.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kept_mark = ".glumquill-old-";
// A name may be 255 bytes long; the mark, its letters and a dot leave this much of the file's.
constexpr std::size_t kept_leaf_max = 255 - 1 - kept_mark.size() - 12;

// Twelve letters or digits that no other save picks: those of a hidden name, whose form the
// sweep for strays knows, under a name of another form, which it leaves alone.
std::string random_letters() {
    return HiddenName().substr(std::string_view(".glumquill-").size());
}

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copy_all(int from, int to) {
    std::vector<char> buffer(64 * 1024);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(got)))
            return false;
        at += got;
    }
}

// The copy of `from` as `name` in `folder`, synced, and its name with it: the folder itself
// where it may be read, else its whole file system. False, and nothing left, on any failure.
bool keep_in(int folder, bool folder_syncs, const std::string& name, int from) {
    const int to = ::openat(folder, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (to < 0)
        return false;
    bool kept = copy_all(from, to) && ::fsync(to) == 0;
    if (kept && folder_syncs) {
        const int sync = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        kept = sync >= 0 && ::fsync(sync) == 0;
        if (sync >= 0)
            ::close(sync);
    } else if (kept) {
        kept = ::syncfs(to) == 0;
    }
    ::close(to);
    if (!kept)
        ::unlinkat(folder, name.c_str(), 0);
    return kept;
}

} // namespace

std::string StateFolder() {
    std::string folder;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        folder = state;
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        folder = std::string(home) + "/.local/state";
    else
        return {};
    folder += "/glumquill";
    // Each missing level, as XDG base directories ask, for the user alone.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string level = folder.substr(0, end);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return {};
        if (end == std::string::npos)
            break;
    }
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? folder : std::string();
}

KeptCopy KeptCopy::Of(const SaveTarget& target, int held) {
    KeptCopy copy;
    const int from = ::openat(target.Folder(), target.Leaf().c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0)
        return copy;
    struct stat opened {
    }, written{};
    const std::string leaf = target.Leaf().substr(0, kept_leaf_max);
    try {
        if (::fstat(from, &opened) == 0 && ::fstat(held, &written) == 0 &&
            opened.st_dev == written.st_dev && opened.st_ino == written.st_ino) {
            const std::string beside = "." + leaf + std::string(kept_mark) + random_letters();
            if (keep_in(target.Folder(), target.FolderSyncs(), beside, from)) {
                copy.path_ = target.FolderPath() + "/" + beside;
            } else if (const std::string state = StateFolder(); !state.empty()) {
                const std::string name = leaf + std::string(kept_mark) + random_letters();
                const int folder = ::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (folder >= 0 && keep_in(folder, true, name, from))
                    copy.path_ = state + "/" + name;
                if (folder >= 0)
                    ::close(folder);
            }
        }
    } catch (...) {
        // No randomness or no memory: no copy, as where none can be made.
    }
    ::close(from);
    return copy;
}

KeptCopy::~KeptCopy() {
    if (!path_.empty())
        ::unlink(path_.c_str());
}

KeptCopy::KeptCopy(KeptCopy&& other) noexcept : path_(std::exchange(other.path_, {})) {}

KeptCopy& KeptCopy::operator=(KeptCopy&& other) noexcept {
    if (this != &other) {
        if (!path_.empty())
            ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}
