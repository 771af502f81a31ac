// SPDX-License-Identifier: MIT
// How the window's program ends and starts, through a process of its own: a signal during a
// save written in place, a window closed during a save that cannot end, and a window whose
// library is found without /proc, or is not of the program's version.
#include "fd_support.h"
#include "glumquill/program.h"
#include "system_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Ended {
    int exit = -1;  // the exit status, or -1
    int signal = 0; // the signal that ended the process, or 0
    bool hung = false;
    std::string err;
};

// Starts `args` with no display, the end signals as by default, and a home, state and settings
// folder of its own under `dir`; standard error goes to a file. Returns the process id.
pid_t start(const std::vector<std::string>& args, const fs::path& dir) {
    fs::create_directories(dir / "home");
    fs::permissions(dir / "home", fs::perms::owner_all);
    static std::vector<std::string> env_texts;
    env_texts.clear();
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("HOME=") &&
            !entry.starts_with("XDG_"))
            env_texts.emplace_back(entry);
    }
    const std::string home = (dir / "home").string();
    for (const std::string& e : {"HOME=" + home, "XDG_STATE_HOME=" + home + "/state",
                                 "XDG_CONFIG_HOME=" + home + "/config",
                                 "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home})
        env_texts.push_back(e);
    std::vector<char*> env;
    for (std::string& e : env_texts)
        env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, (dir / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int s : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&signals, s);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> owned = args;
    std::vector<char*> argv;
    for (std::string& a : owned)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), env.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// Waits for the process; one that has not ended long after any bound of its own (a minute) is
// killed and counts as hung.
Ended wait_for(pid_t pid, const fs::path& dir) {
    Ended ended;
    if (pid <= 0)
        return ended;
    int status = 0;
    for (int tick = 0;; ++tick) {
        if (const pid_t done = ::waitpid(pid, &status, WNOHANG); done == pid)
            break;
        if (tick == 6000) {
            ended.hung = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ended.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.err = file_bytes(dir / "err");
    return ended;
}

std::string numbered(const char* word, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += std::string(word) + " line " + std::to_string(i) + "\r\n";
    return text;
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// The copies kept of old texts, beside `folder`'s files and in the state folder under `dir`.
std::vector<fs::path> kept_copies(const fs::path& folder, const fs::path& dir) {
    std::vector<fs::path> found;
    for (const fs::path& place : {folder, dir / "home" / "state" / "glumquill"}) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(place, ignored))
            if (entry.path().filename().string().find(".glumquill-old-") != std::string::npos)
                found.push_back(entry.path());
    }
    return found;
}

const char* signal_name(int s) {
    return s == SIGTERM ? "SIGTERM" : s == SIGHUP ? "SIGHUP" : s == SIGINT ? "SIGINT" : "SIGKILL";
}

// A file with a second hard link is written in place; the old text is longer than the new, so
// that a save cut short leaves a mixture.
struct InPlace {
    fs::path dir = fresh_folder("ending");
    fs::path folder = dir / "poems";
    fs::path file = folder / "poem.txt";
    fs::path link = folder / "also.txt";
    std::string old_text = numbered("old", 30'000);
    std::string new_text = numbered("new", 20'000);

    InPlace() {
        fs::create_directories(folder);
        write_bytes(file, old_text);
        fs::create_hard_link(file, link);
    }
    ~InPlace() { fs::remove_all(dir); }

    Ended Save(int first_bytes_signal) {
        return wait_for(
            start({SAVING_CHILD, signal_name(first_bytes_signal), file.string(), "20000"}, dir),
            dir);
    }
};

// A logout, a closed terminal or Ctrl+C as the first bytes land: the save ends whole, synced,
// then the signal ends the program; the copy of the old text goes.
TEST(EndSignal, DuringASaveInPlaceLetsItEndWhole) {
    for (const int s : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal_name(s));
        InPlace save;
        const Ended ended = save.Save(s);
        EXPECT_FALSE(ended.hung);
        EXPECT_EQ(ended.signal, s) << ended.err;
        EXPECT_TRUE(file_bytes(save.file) == save.new_text) << "the file holds a mixture";
        EXPECT_TRUE(file_bytes(save.link) == save.new_text) << "the other name holds a mixture";
        EXPECT_TRUE(kept_copies(save.folder, save.dir).empty());
    }
}

// Sets or clears the immutable flag of `folder`, which keeps even root from making files in it;
// false where the file system or the user cannot.
bool set_immutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Killed outright as the first bytes land, the program leaves the copy of the old text, byte
// for byte, for the user alone: beside the file, or where the folder takes no new file, in the
// state folder.
TEST(EndSignal, AKillLeavesTheOldTextInItsCopy) {
    for (const bool folder_takes_files : {true, false}) {
        SCOPED_TRACE(folder_takes_files ? "beside the file" : "in the state folder");
        InPlace save;
        if (!folder_takes_files && !set_immutable(save.folder, true))
            GTEST_SKIP() << "cannot make a folder immutable here (root on ext4, XFS, btrfs, tmpfs)";
        const Ended ended = save.Save(SIGKILL);
        set_immutable(save.folder, false);
        EXPECT_EQ(ended.signal, SIGKILL) << ended.err;
        const std::vector<fs::path> copies = kept_copies(save.folder, save.dir);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].parent_path(),
                  folder_takes_files ? save.folder : save.dir / "home" / "state" / "glumquill");
        EXPECT_TRUE(copies[0].filename().string().starts_with(
            folder_takes_files ? ".poem.txt.glumquill-old-" : "poem.txt.glumquill-old-"))
            << copies[0];
        EXPECT_TRUE(file_bytes(copies[0]) == save.old_text) << "the copy is not the old text";
        EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
}

// A named pipe whose reader never reads, and a text larger than the pipe holds: the save cannot
// end, so the closed window gives it up after its wait (shortened here) and says so, and a
// signal that waited for the save ends the program then; a second signal ends it at once.
TEST(ClosingTheWindow, DuringASaveThatCannotEndGivesItUp) {
    struct Case {
        const char* name;
        const char* act;
        const char* wait_ms;
        bool second_signal;
        int signal;
        bool says;
    };
    for (const Case& c : {Case{"closed", "close", "200", false, 0, true},
                          Case{"a signal", "SIGTERM", "200", false, SIGTERM, true},
                          Case{"a second signal", "SIGTERM", "600000", true, SIGTERM, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_folder("pipe");
        const fs::path fifo = dir / "pipe.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const pid_t pid = start({SAVING_CHILD, c.act, fifo.string(), "20000", c.wait_ms}, dir);
        if (c.second_signal) {
            // The first bytes are in the pipe once the save took the first signal.
            pollfd ready{reader, POLLIN, 0};
            EXPECT_EQ(::poll(&ready, 1, 60'000), 1) << "nothing came into the pipe";
            ::kill(pid, SIGINT); // not SIGTERM, which could merge with the program's own
        }
        const Ended ended = wait_for(pid, dir);
        ::close(reader);
        EXPECT_FALSE(ended.hung) << "the program went on waiting for the save";
        if (c.second_signal) {
            EXPECT_TRUE(ended.signal == SIGTERM || ended.signal == SIGINT) << ended.err;
        } else {
            EXPECT_EQ(ended.signal, c.signal) << ended.err;
        }
        if (c.signal == 0) {
            EXPECT_EQ(ended.exit, 1);
        }
        const std::string line = "glumquill: the poem was not written whole to " + fifo.string() +
                                 ": its save did not end within 200 ms.\n";
        if (c.says) {
            EXPECT_TRUE(ended.err.ends_with(line)) << ended.err;
        } else {
            EXPECT_EQ(ended.err.find("not written"), std::string::npos) << ended.err;
        }
        fs::remove_all(dir);
    }
}

const std::string no_display = "glumquill: cannot open a display (DISPLAY and WAYLAND_DISPLAY are "
                               "not set); glumquill --print writes a poem without one.\n";

// Whether this process may make a mount namespace of its own, as root can.
bool mount_namespaces() {
    const fs::path dir = fresh_folder("unshare");
    const Ended ended = wait_for(start({"unshare", "-m", "true"}, dir), dir);
    fs::remove_all(dir);
    return ended.exit == 0;
}

// Where /proc is not mounted, $ORIGIN means nothing to the loader: the program finds its window
// from the name it was started by, by its full name or from its own folder.
TEST(WindowLibrary, IsFoundWithoutProc) {
    if (address_sanitizer)
        GTEST_SKIP() << "the sanitizers' run-time reads /proc: LeakSanitizer stops without it";
    if (!mount_namespaces())
        GTEST_SKIP() << "no mount namespace here (unshare -m needs root)";
    const fs::path program = GLUMQUILL_PROGRAM;
    const std::string unmount = "umount -l /proc 2>/dev/null || mount -t tmpfs none /proc; "
                                "test -e /proc/self/exe && exit 97; ";
    for (const std::string& run :
         {"exec '" + program.string() + "'",
          "cd '" + program.parent_path().string() + "' && exec ./" + program.filename().string()}) {
        SCOPED_TRACE(run);
        const fs::path dir = fresh_folder("noproc");
        const Ended ended =
            wait_for(start({"unshare", "-m", "--", "sh", "-c", unmount + run}, dir), dir);
        EXPECT_EQ(ended.exit, 1);
        EXPECT_EQ(ended.err, no_display);
        fs::remove_all(dir);
    }
}

// The program alone in a folder of its own, with `window` as its window's library, if any.
struct Installed {
    fs::path dir = fresh_folder("installed");
    fs::path program = dir / "bin" / "glumquill";
    fs::path library =
        (dir / "bin" / std::string(glumquill::window_from_program)).lexically_normal();

    explicit Installed(const char* window) {
        fs::create_directories(program.parent_path());
        fs::copy_file(GLUMQUILL_PROGRAM, program);
        if (window) {
            fs::create_directories(library.parent_path());
            fs::copy_file(window, library);
        }
    }
    ~Installed() { fs::remove_all(dir); }

    Ended Run() { return wait_for(start({program.string()}, dir), dir); }
};

// A window that is missing, or not of the program's version, is not entered, and the message
// names the library looked for.
TEST(WindowLibrary, OfAnotherVersionOrMissingIsNotEntered) {
    {
        Installed lone(nullptr);
        const Ended ended = lone.Run();
        EXPECT_EQ(ended.exit, 1);
        const std::string looked =
            (lone.dir / "bin").string() + "/" + std::string(glumquill::window_from_program);
        EXPECT_TRUE(ended.err.starts_with("glumquill: cannot start the window: " + looked +
                                          ": cannot open shared object file"))
            << ended.err;
    }
    for (const auto& [window, version] :
         {std::pair{WINDOW_STUB_OTHER, "0.9.9"}, std::pair{WINDOW_STUB_NONE, "unknown"}}) {
        SCOPED_TRACE(version);
        Installed stub(window);
        const Ended ended = stub.Run();
        EXPECT_EQ(ended.exit, 1);
        EXPECT_EQ(ended.err, "glumquill: cannot start the window: " + (stub.dir / "bin").string() +
                                 "/" + std::string(glumquill::window_from_program) +
                                 " is version " + version + ", the program " +
                                 std::string(glumquill::program_version) + ".\n");
    }
}

} // namespace
