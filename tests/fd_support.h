// SPDX-License-Identifier: MIT
#pragma once

// Descriptors, limits and file systems, for tests with and without the toolkit.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// A tmpfs of `bytes` mounted on the folder `where` (made if missing) while it lives. Mounting
// needs root and a system that lets it; Refused() says why it did not happen.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& where, std::size_t bytes) : where_(where) {
        ::mkdir(where.c_str(), 0700);
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
            refused_ = std::strerror(errno);
    }
    ~SmallFileSystem() {
        if (refused_.empty())
            ::umount2(where_.c_str(), MNT_DETACH); // a folder watcher may still look at it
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
        ::close(fd);
    }

private:
    std::string where_;
    std::string refused_;
};

} // namespace testing_support
