// SPDX-License-Identifier: MIT
#pragma once

// Descriptors, limits and file systems, for tests with and without the toolkit.

#include "system_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// AddressSanitizer reserves terabytes of address space: no address-space limit fits it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
inline constexpr bool address_sanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool address_sanitizer = false;
#endif

// A new, empty folder for the running test, in the system's temporary folder.
inline std::filesystem::path fresh_folder(const std::string& kind) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("glumquill-" + kind + "-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Counts what /proc lists for this process, the lister's own descriptor too: good for
// comparing before and after.
inline int open_descriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Lowers one of this process's limits to at most `value` while it lives, or until restore().
class LoweredLimit {
public:
    LoweredLimit(int resource, rlim_t value) : resource_(resource) { lower(value); }
    ~LoweredLimit() { restore(); }
    LoweredLimit(const LoweredLimit&) = delete;
    LoweredLimit& operator=(const LoweredLimit&) = delete;

    void restore() {
        if (std::exchange(lowered_, false))
            ::setrlimit(resource_, &saved_);
    }

private:
    void lower(rlim_t value) {
        ASSERT_EQ(::getrlimit(resource_, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(saved_.rlim_cur, value);
        ASSERT_EQ(::setrlimit(resource_, &lowered), 0);
        lowered_ = true;
    }

    int resource_;
    rlimit saved_{};
    bool lowered_ = false;
};

// Takes every descriptor left under a limit of at most `limit` while it lives, or until
// release().
class NoFreeDescriptors {
public:
    explicit NoFreeDescriptors(rlim_t limit) : limit_(RLIMIT_NOFILE, limit) {
        int fd;
        while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
            fds_.push_back(fd);
        EXPECT_EQ(errno, EMFILE) << "a descriptor was left";
    }
    ~NoFreeDescriptors() { release(); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    void release() {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
        limit_.restore();
    }

private:
    LoweredLimit limit_;
    std::vector<int> fds_;
};

// Runs a command quietly; true when it succeeded.
inline bool run_quietly(std::vector<std::string> args) {
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(std::move(args), &quiet, environ);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A file system of `bytes` mounted on the folder `where` (made if missing) while it lives:
// "tmpfs", or one made in an image file beside the folder and mounted through a loop device
// ("ext2", "ext4", "btrfs", "xfs"; ext4 keeps no blocks for root, so full is full for anyone).
// Mounting needs root and a system that lets it; Refused() says why it did not happen.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& where, std::size_t bytes, const std::string& type = "tmpfs")
        : where_(where), image_(where + ".img") {
        ::mkdir(where.c_str(), 0700);
        if (type == "tmpfs") {
            const std::string size = "size=" + std::to_string(bytes);
            if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
                refused_ = std::strerror(errno);
            return;
        }
        // The smallest sizes these file systems are made at, on purpose: a full one is quick.
        const std::vector<std::string> make =
            type == "btrfs" ? std::vector<std::string>{"mkfs.btrfs", "-q", "--mixed", image_}
            : type == "xfs"
                ? std::vector<std::string>{"mkfs.xfs", "-q", "-f", "--unsupported", image_}
            : type == "ext4" ? std::vector<std::string>{"mkfs.ext4", "-q", "-F", "-m", "0", image_}
                             : std::vector<std::string>{"mkfs." + type, "-q", "-F", image_};
        const int image = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool sized = image >= 0 && ::ftruncate(image, static_cast<off_t>(bytes)) == 0;
        if (image >= 0)
            ::close(image);
        if (!sized)
            refused_ = std::strerror(errno);
        else if (!run_quietly(make))
            refused_ = make[0] + " failed";
        else if (!run_quietly({"mount", "-o", "loop,nosuid,nodev", image_, where}))
            refused_ = "mount -o loop failed";
    }
    ~SmallFileSystem() {
        if (refused_.empty())
            ::umount2(where_.c_str(), MNT_DETACH); // a folder watcher may still look at it
        ::unlink(image_.c_str());
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::string& Refused() const { return refused_; }

    // Takes every byte left with the file `name`.
    void Fill(const std::string& name) const {
        const int fd = ::open((where_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        // A file system that writes in the background may find more room once it has.
        ::fsync(fd);
        for (char c = 'f'; ::write(fd, &c, 1) == 1;) {
        }
        ::close(fd);
    }

private:
    std::string where_;
    std::string image_;
    std::string refused_;
};

// The folder `under` seen again at `where` (made if missing) through bindfs, a FUSE file
// system, while it lives: another view of the same files, whose locks are its own, as a share
// mounted twice. Needs root, FUSE and bindfs; Refused() says why it did not happen.
class BindView {
public:
    BindView(const std::string& under, const std::string& where,
             std::vector<std::string> options = {})
        : where_(where) {
        ::mkdir(where.c_str(), 0755);
        options.insert(options.begin(), "bindfs");
        options.insert(options.end(), {under, where});
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            refused_ = "no /dev/fuse";
        else if (!run_quietly(std::move(options)))
            refused_ = "bindfs failed or is not installed";
    }
    ~BindView() {
        if (refused_.empty())
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    BindView(const BindView&) = delete;
    BindView& operator=(const BindView&) = delete;

    const std::string& Refused() const { return refused_; }

private:
    std::string where_;
    std::string refused_;
};

} // namespace testing_support
