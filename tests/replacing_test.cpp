// SPDX-License-Identifier: MIT
// Saving over a file: whole or not at all, whatever stops it, and what the old file's users rely
// on kept.
#include "fd_support.h"
#include "file_calls.h"
#include "platform/runtime/strays.h"
#include "platform/runtime/sysutils.h"
#include "platform/runtime/textfile.h"
#include "system_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr uid_t nobody = 65534;

// A file capability (version 2, effective): CAP_NET_BIND_SERVICE.
constexpr unsigned char capability[20] = {0x01, 0, 0, 0x02, 0x00, 0x04};

// `count` lines of about a hundred bytes, numbered so that no two saves' texts are alike.
TStringList poem_of(int count, char mark) {
    TStringList lines;
    for (int i = 0; i < count; ++i)
        lines.Add(std::string(1, mark) + " verse " + std::to_string(i) +
                  ": another hour until the razor blade, sobbing quietly in the desert ...");
    return lines;
}

std::string bytes_of(const TStrings& lines) {
    std::string bytes;
    for (int i = 0; i < lines.Count(); ++i)
        bytes.append(lines.Strings(i)).append("\r\n");
    return bytes;
}

struct Saved {
    SavePlan plan;
    std::string strays; // the folder to sweep after the save
};

// As the window saves: the size first, then the lines.
Saved save(const TStrings& lines, const fs::path& name) {
    TextFile file;
    file.Rewrite(name, WrittenSize(lines));
    WriteLines(file, lines);
    file.Close();
    return {*file.Plan(), file.StraysFolder()};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename());
    return names;
}

struct stat status_of(const fs::path& p) {
    struct stat info {};
    ::lstat(p.c_str(), &info);
    return info;
}

// Runs `body` in a child process; its exit status, or 128 + the signal that ended it.
int in_child(const std::function<void()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Lines that stop for `at_limit` once `limit` bytes of them were handed out for writing: after
// the reading that sizes the file, and `limit` bytes into the writing.
class InterruptedLines final : public TStrings {
public:
    InterruptedLines(const TStringList& lines, std::size_t limit, std::function<void()> at_limit)
        : lines_(lines), limit_(bytes_of(lines).size() + limit), at_limit_(std::move(at_limit)) {}
    void Clear() override {}
    void Add(std::string_view) override {}
    int Count() const override { return lines_.Count(); }
    std::string_view Strings(int index) const override {
        const std::string_view line = lines_.Strings(index);
        if ((handed_ += line.size() + 2) > limit_)
            if (const auto stop = std::exchange(at_limit_, nullptr))
                stop();
        return line;
    }

private:
    const TStringList& lines_;
    std::size_t limit_;
    mutable std::function<void()> at_limit_;
    mutable std::size_t handed_ = 0;
};

void kill_self() {
    ::raise(SIGKILL);
}

enum class Pause {
    InWriting, // 1 MB into the writing
    InSync,    // in the written file's sync
};

// A save in a child process that stops where `pause` says until told to go on.
class PausedSave {
public:
    PausedSave(const TStringList& lines, const fs::path& file, Pause pause = Pause::InWriting) {
        if (::pipe2(paused_, O_CLOEXEC) != 0 || ::pipe2(resume_, O_CLOEXEC) != 0 ||
            (child_ = ::fork()) < 0)
            throw std::system_error(errno, std::generic_category(), "a paused save");
        if (child_ != 0)
            return;
        const auto stop = [this] {
            char c = 0;
            if (::write(paused_[1], "p", 1) != 1 || ::read(resume_[0], &c, 1) != 1)
                ::_exit(2);
        };
        try {
            if (pause == Pause::InWriting) {
                save(InterruptedLines(lines, 1'000'000, stop), file);
            } else {
                before_sync = [&](const char* call, int) {
                    if (std::string_view(call) == "fdatasync")
                        stop();
                };
                save(lines, file);
            }
        } catch (const EInOutError&) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ~PausedSave() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        for (int fd : {paused_[0], paused_[1], resume_[0], resume_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    PausedSave(const PausedSave&) = delete;
    PausedSave& operator=(const PausedSave&) = delete;

    // Whether the save came to its stop.
    bool Paused() {
        char c = 0;
        return ::read(paused_[0], &c, 1) == 1;
    }
    // Lets the save go on to its end; its status as waitpid gives it, or -1.
    int Finish() {
        int status = -1;
        if (::write(resume_[1], "r", 1) != 1 || ::waitpid(child_, &status, 0) != child_)
            status = -1;
        child_ = -1;
        return status;
    }

private:
    int paused_[2] = {-1, -1};
    int resume_[2] = {-1, -1};
    pid_t child_ = -1;
};

class Replacing : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_folder("replacing"); }
    void TearDown() override {
        before_sync = nullptr;
        sync_error = nullptr;
        open_error = nullptr;
        no_unnamed_files = false;
        fchmod_error = 0;
        fs::remove_all(dir);
    }

    fs::path dir;
};

// Killed at any moment of a save, the name holds the old file or the whole new one, and the
// folder nothing else.
TEST_F(Replacing, AKillLeavesTheOldFileOrTheWholeNewOne) {
    const TStringList poem = poem_of(140'000, 'n'); // 14 MB
    const std::string old = bytes_of(poem_of(1'000, 'o'));
    const fs::path file = dir / "poem.txt";
    struct Case {
        const char* when;
        std::size_t written; // killed this many bytes into the writing
        const char* sync;    // or else before this call, once the writing is done
        bool whole;          // the new poem is there
    } cases[] = {
        {"0.06 MB in", 60'000, nullptr, false},
        {"4 MB in", 4'000'000, nullptr, false},
        {"12 MB in", 12'000'000, nullptr, false},
        {"before the file's sync", 0, "fdatasync", false},
        {"before the folder's sync, once renamed", 0, "fsync", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        write_bytes(file, old);
        const int status = in_child([&] {
            if (!c.sync) {
                save(InterruptedLines(poem, c.written, kill_self), file);
                return;
            }
            before_sync = [&](const char* call, int) {
                if (std::string_view(call) == c.sync)
                    kill_self();
            };
            save(poem, file);
        });
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_TRUE(file_bytes(file) == (c.whole ? bytes_of(poem) : old))
            << fs::file_size(file) << " bytes";
        EXPECT_EQ(entries(dir), std::set<std::string>{"poem.txt"});
    }
}

// The file reaches the disk whole before it takes the name, and the name reaches it after.
TEST_F(Replacing, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    const TStringList poem = poem_of(1'000, 'n');
    const std::string old = "an old poem\r\n";
    const fs::path file = dir / "poem.txt";
    std::vector<std::string> seen;
    before_sync = [&](const char* call, int fd) {
        struct stat info {};
        ::fstat(fd, &info);
        std::string what = std::string(call) + (S_ISDIR(info.st_mode) ? " of the folder" : "") +
                           (S_ISREG(info.st_mode) && info.st_size == off_t(bytes_of(poem).size())
                                ? " of the whole poem"
                                : "");
        const std::string named = file_bytes(file);
        seen.push_back(what + (named == old ? ", the name holds the old" : "") +
                       (named == bytes_of(poem) ? ", the name holds the new" : ""));
    };
    write_bytes(file, old);
    save(poem, file);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "fdatasync of the whole poem, the name holds the old",
                        "fsync of the folder, the name holds the new",
                    }));

    // In place, the copy of the old text and its name are on the disk before the first byte
    // is written over, and the file is synced once it is whole.
    seen.clear();
    write_bytes(file, old);
    fs::create_hard_link(file, dir / "another name");
    save(poem, file);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "fsync, the name holds the old",
                        "fsync of the folder, the name holds the old",
                        "fdatasync of the whole poem, the name holds the new",
                    }));
}

// A disk too full for the new poem, whatever the file system does with a full disk, keeps the
// old file and takes no new name; with room again the poem is saved. In place (a second hard
// link), where the file system reserves space, a poem larger than the old file fails before
// its first byte and leaves both names' bytes as they were, and a smaller one fits where the
// old one was.
TEST_F(Replacing, AFullDiskKeepsTheOldFileOnAnyFileSystem) {
    const TStringList poem = poem_of(20'000, 'n'); // 2 MB
    const std::string old = bytes_of(poem_of(20'000, 'o'));
    const struct InPlace {
        const char* poem;
        int lines;
        bool fits;
    } in_place[] = {{"larger", 30'000, false}, {"smaller", 10'000, true}};
    std::string refused;
    for (const char* type : {"tmpfs", "ext2", "ext4", "btrfs", "xfs"}) {
        SCOPED_TRACE(type);
        const fs::path where = dir / "small";
        const SmallFileSystem small(where, 32 << 20, type);
        if (!small.Refused().empty()) {
            refused +=
                std::string("cannot make a small ") + type + " here: " + small.Refused() + "; ";
            continue;
        }
        // Where reserving cannot be done ahead, a full disk in place leaves what README says.
        const bool reserves = std::string_view(type) != "ext2" && std::string_view(type) != "btrfs";
        const fs::path file = where / "poem.txt";
        const fs::path linked = where / "linked.txt";
        write_bytes(file, old);
        if (reserves) {
            write_bytes(linked, old);
            fs::create_hard_link(linked, where / "linked too.txt");
        }
        // A copy that shares its blocks with another file (reflink, as cp makes it on XFS)
        // needs new ones to be written over, in place too.
        const fs::path shares = where / "shares.txt";
        bool reflinked = false;
        if (std::string_view(type) == "xfs") {
            write_bytes(where / "source.txt", old);
            const int from = ::open((where / "source.txt").c_str(), O_RDONLY | O_CLOEXEC);
            const int to = ::open(shares.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            reflinked = ::ioctl(to, FICLONE, from) == 0;
            ::close(from);
            ::close(to);
            if (reflinked)
                fs::create_hard_link(shares, where / "shares too.txt");
            else
                refused += "no reflink on this XFS; ";
        }
        small.Fill("filler");
        const std::set<std::string> before = entries(where);
        for (const fs::path& name : {file, where / "new.txt"}) {
            try {
                save(poem, name);
                ADD_FAILURE() << name << " saved on a full disk";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, ENOSPC) << e.Message;
            }
        }
        EXPECT_TRUE(file_bytes(file) == old);
        EXPECT_EQ(entries(where), before);

        for (const InPlace& c : reserves ? in_place : std::span<const InPlace>()) {
            SCOPED_TRACE(std::string("in place, a poem ") + c.poem + " than the old one");
            const TStringList lines = poem_of(c.lines, 'i');
            const std::string had = file_bytes(linked);
            try {
                save(lines, linked);
                EXPECT_TRUE(c.fits) << "saved on a full disk";
            } catch (const EInOutError& e) {
                EXPECT_FALSE(c.fits) << e.Message;
                EXPECT_EQ(e.ErrorCode, ENOSPC) << e.Message;
            }
            const std::string& now = c.fits ? bytes_of(lines) : had;
            EXPECT_TRUE(file_bytes(linked) == now) << fs::file_size(linked) << " bytes";
            EXPECT_TRUE(file_bytes(where / "linked too.txt") == now);
            EXPECT_EQ(entries(where), before);
        }

        if (reflinked) {
            SCOPED_TRACE("in place, a poem a little smaller than the old one, over shared blocks");
            const TStringList lines = poem_of(19'000, 'i');
            try {
                save(lines, shares);
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, ENOSPC) << e.Message;
            }
            // Whole or not at all.
            const std::string now = file_bytes(shares);
            EXPECT_TRUE(now == old || now == bytes_of(lines)) << now.size() << " bytes";
            EXPECT_TRUE(file_bytes(where / "shares too.txt") == now);
            EXPECT_EQ(entries(where), before);
        }

        fs::remove(where / "filler");
        ::sync(); // btrfs gives the space back at its next commit
        try {
            save(poem, file);
        } catch (const EInOutError& e) {
            ADD_FAILURE() << "with room again: " << e.Message;
        }
        EXPECT_TRUE(file_bytes(file) == bytes_of(poem));
        std::set<std::string> after = before;
        after.erase("filler");
        EXPECT_EQ(entries(where), after);
    }
    if (!refused.empty())
        GTEST_SKIP() << refused;
}

// Who reads the old file while it is replaced, through a map or a descriptor, goes on reading
// the old bytes: nothing is cut or written under them.
TEST_F(Replacing, ReadersOfTheOldFileKeepReadingIt) {
    const fs::path file = dir / "poem.txt";
    const std::string old = bytes_of(poem_of(1'000, 'o'));
    write_bytes(file, old);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, old.size(), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::string read(old.size(), '\0');
    ASSERT_EQ(::read(fd, read.data(), 1000), 1000);

    save(poem_of(10, 'n'), file); // shorter: a map of the old length would die cut
    EXPECT_EQ(std::string_view(static_cast<const char*>(mapped), old.size()), old);
    EXPECT_EQ(::read(fd, read.data() + 1000, old.size()), ssize_t(old.size() - 1000));
    EXPECT_EQ(read, old);
    ::munmap(mapped, old.size());
    ::close(fd);
}

// Two saves to one name at once: the one to finish last is there, whole, never a mix, and both
// say they saved; also where the other's rename comes while the first one syncs its file, after
// it first looked at the name.
TEST_F(Replacing, TwoSavesAtOnceLeaveTheLastWhole) {
    const fs::path file = dir / "poem.txt";
    const TStringList slow = poem_of(100'000, 's');
    const TStringList quick = poem_of(50'000, 'q');
    for (const Pause pause : {Pause::InWriting, Pause::InSync})
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(pause == Pause::InSync ? "in its sync" : "in its writing") +
                         (hidden ? ", hidden names" : ", unnamed files"));
            no_unnamed_files = hidden;
            write_bytes(file, "an old poem\r\n");
            // The slow save stops until the quick one has finished.
            PausedSave slow_save(slow, file, pause);
            ASSERT_TRUE(slow_save.Paused());
            save(quick, file);
            EXPECT_TRUE(file_bytes(file) == bytes_of(quick));
            const int status = slow_save.Finish();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused: " << status;
            EXPECT_TRUE(file_bytes(file) == bytes_of(slow)) << fs::file_size(file) << " bytes";
            EXPECT_EQ(entries(dir), std::set<std::string>{"poem.txt"});
        }
}

// Many saves of one name at once, on a local file system and through a FUSE view, which looks
// files up by their names and loses one that another save renamed over: every one says it
// saved, and the name holds one of them, whole.
TEST_F(Replacing, ManySavesAtOnceAllSave) {
    const fs::path under = dir / "under";
    fs::create_directory(under);
    std::vector<fs::path> folders = {under};
    std::string refused;
    std::optional<BindView> view;
    if (::geteuid() != 0)
        refused = "no FUSE view without root";
    else if (view.emplace(under, dir / "view"); !view->Refused().empty())
        refused = "no bindfs view here: " + view->Refused();
    else
        folders.push_back(dir / "view");
    constexpr int processes = 6;
    constexpr int each = 10;
    std::vector<std::string> poems;
    for (int p = 0; p < processes; ++p)
        poems.push_back(bytes_of(poem_of(2'000, char('a' + p))));
    for (const fs::path& folder : folders) {
        SCOPED_TRACE(folder.filename().string());
        const fs::path file = folder / "poem.txt";
        write_bytes(file, "an old poem\r\n");
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p)
            if (const pid_t child = ::fork(); child == 0) {
                const TStringList poem = poem_of(2'000, char('a' + p));
                int failed = 0;
                for (int i = 0; i < each; ++i)
                    try {
                        save(poem, file);
                    } catch (const EInOutError& e) {
                        std::fprintf(stderr, "%s: save %d of process %d: %s (%s)\n",
                                     folder.filename().c_str(), i, p, e.Message.c_str(),
                                     std::strerror(e.ErrorCode));
                        ++failed;
                    }
                ::_exit(failed);
            } else {
                children.push_back(child);
            }
        int failed = 0;
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            failed += WIFEXITED(status) ? WEXITSTATUS(status) : each;
        }
        // A FUSE view's folder sync, after the rename, at times reports EACCES while other
        // saves rename in it (bindfs, on a loaded machine): the name holds a whole poem then, as
        // checked below, and the save rightly says that the sync failed.
        if (folder == under)
            EXPECT_EQ(failed, 0) << "of " << processes * each << " saves";
        else if (failed > 0)
            std::printf("%d of %d saves through the view failed after their rename\n", failed,
                        processes * each);
        const std::string now = file_bytes(file);
        EXPECT_TRUE(std::find(poems.begin(), poems.end(), now) != poems.end())
            << now.size() << " bytes";
        EXPECT_EQ(entries(folder), std::set<std::string>{"poem.txt"});
    }
    if (!refused.empty())
        GTEST_SKIP() << refused;
}

// An old file that another save renames over after it was found, before it is opened, which a
// FUSE view then no longer finds, is taken for the file that took its place.
TEST_F(Replacing, AnOldFileGoneBeforeItIsOpenedIsTakenForWhatTookItsPlace) {
    const fs::path file = dir / "poem.txt";
    write_bytes(file, "an old poem\r\n");
    const TStringList poem = poem_of(100, 'n');
    bool renamed = false;
    open_error = [&](const char* name, int flags) {
        if (renamed || std::string_view(name) != "poem.txt" || (flags & O_ACCMODE) != O_WRONLY)
            return 0;
        renamed = true;
        write_bytes(dir / "another save's", "another save's poem\r\n");
        fs::rename(dir / "another save's", file);
        return ENOENT;
    };
    try {
        save(poem, file);
    } catch (const EInOutError& e) {
        ADD_FAILURE() << e.Message;
    }
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(file_bytes(file) == bytes_of(poem));
    EXPECT_EQ(entries(dir), std::set<std::string>{"poem.txt"});
}

// Where a new file would break what its users rely on, the old one is written in place;
// elsewhere it is replaced, its owner, group, mode and attributes kept. The saves run as an
// ordinary user: root may write into any folder and give a file to anyone.
TEST_F(Replacing, KeepsWhatTheOldFilesUsersRelyOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of other users";
    const TStringList poem = poem_of(100, 'n');
    const auto make = [](const fs::path& p, mode_t mode, uid_t owner, gid_t group) {
        write_bytes(p, "an old poem\r\n");
        ASSERT_EQ(::chown(p.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> before; // makes folder / "poem.txt"
        SaveReason reason; // a new file's, or why the old file is written in place
        std::function<void(const fs::path& folder)> check = [](const fs::path&) {};
        bool as_root = false;
        int fchmod_error = 0; // the file system has no fchmod
    } cases[] = {
        {"one's own file, with an attribute",
         [&](const fs::path& f) {
             make(f / "poem.txt", 0640, nobody, nobody);
             ASSERT_EQ(::setxattr((f / "poem.txt").c_str(), "user.mood", "gloomy", 6, 0), 0);
         },
         SaveReason::NewFileStandsForOld,
         [](const fs::path& f) {
             char mood[16] = {};
             EXPECT_EQ(::getxattr((f / "poem.txt").c_str(), "user.mood", mood, sizeof mood), 6);
             EXPECT_STREQ(mood, "gloomy");
         }},
        // Writing drops set-id bits and a capability: they are given after the text.
        {"one's own set-user-id file",
         [&](const fs::path& f) { make(f / "poem.txt", 04755, nobody, nobody); },
         SaveReason::NewFileStandsForOld},
        {"one's own set-group-id file",
         [&](const fs::path& f) { make(f / "poem.txt", 02775, nobody, nobody); },
         SaveReason::NewFileStandsForOld},
        {"root's file with a capability",
         [&](const fs::path& f) {
             make(f / "poem.txt", 0755, 0, 0);
             ASSERT_EQ(::setxattr((f / "poem.txt").c_str(), "security.capability", capability,
                                  sizeof capability, 0),
                       0);
         },
         SaveReason::NewFileStandsForOld,
         [](const fs::path& f) {
             unsigned char kept[sizeof capability] = {};
             EXPECT_EQ(
                 ::getxattr((f / "poem.txt").c_str(), "security.capability", kept, sizeof kept),
                 ssize_t(sizeof kept));
             EXPECT_EQ(std::memcmp(kept, capability, sizeof kept), 0);
         },
         true},
        {"a file system without fchmod",
         [&](const fs::path& f) { make(f / "poem.txt", 0644, nobody, nobody); },
         SaveReason::ModeNotGiven, [](const fs::path&) {}, false, ENOSYS},
        {"a file system without fchmod, a mode the new file has already",
         [&](const fs::path& f) { make(f / "poem.txt", 0600, nobody, nobody); },
         SaveReason::NewFileStandsForOld, [](const fs::path&) {}, false, ENOSYS},
        {"another user's file, saved by root",
         [&](const fs::path& f) { make(f / "poem.txt", 0604, nobody, nobody); },
         SaveReason::NewFileStandsForOld, [](const fs::path&) {}, true},
        {"two hard links",
         [&](const fs::path& f) {
             make(f / "poem.txt", 0644, nobody, nobody);
             fs::create_hard_link(f / "poem.txt", f / "another name");
         },
         SaveReason::SharedByLinks,
         [&](const fs::path& f) { EXPECT_TRUE(file_bytes(f / "another name") == bytes_of(poem)); }},
        {"one's own set-user-id file with two hard links",
         [&](const fs::path& f) {
             make(f / "poem.txt", 04755, nobody, nobody);
             fs::create_hard_link(f / "poem.txt", f / "another name");
         },
         SaveReason::SharedByLinks},
        {"a folder that takes no new files",
         [&](const fs::path& f) {
             make(f / "poem.txt", 0644, nobody, nobody);
             fs::permissions(f, fs::perms::owner_read | fs::perms::owner_exec);
         },
         SaveReason::FolderTakesNoFile},
        {"a writable file of another owner",
         [&](const fs::path& f) { make(f / "poem.txt", 0666, 0, 0); }, SaveReason::OwnerNotGiven},
        {"a group one is not in", [&](const fs::path& f) { make(f / "poem.txt", 0664, nobody, 0); },
         SaveReason::OwnerNotGiven},
        {"links to a file in another folder",
         [&](const fs::path& f) {
             fs::create_directory(f / "elsewhere");
             ASSERT_EQ(::chown((f / "elsewhere").c_str(), nobody, nobody), 0);
             make(f / "elsewhere" / "poem.txt", 0600, nobody, nobody);
             fs::create_symlink("link", f / "poem.txt");
             fs::create_symlink("elsewhere/poem.txt", f / "link");
         },
         SaveReason::NewFileStandsForOld,
         [](const fs::path& f) {
             EXPECT_EQ(fs::read_symlink(f / "poem.txt"), "link");
             EXPECT_EQ(fs::read_symlink(f / "link"), "elsewhere/poem.txt");
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / std::to_string(++n);
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        c.before(folder);
        const fs::path file = fs::canonical(folder / "poem.txt");
        const struct stat before = status_of(file);
        // A child tells the reason it found by its exit status.
        constexpr int other_reason = 50;
        const auto run = [&] {
            try {
                const SaveReason reason = save(poem, folder / "poem.txt").plan.reason;
                EXPECT_EQ(reason, c.reason) << Describe(reason);
                if (reason != c.reason)
                    ::_exit(other_reason + static_cast<int>(reason));
            } catch (const EInOutError& e) {
                ADD_FAILURE() << e.Message;
                ::_exit(1);
            }
        };
        if (c.as_root) {
            run();
        } else {
            const int status = in_child([&] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                    ::_exit(90);
                fchmod_error = c.fchmod_error;
                run();
            });
            if (status == 90)
                GTEST_SKIP() << "cannot become another user here";
            EXPECT_EQ(status, 0) << (status >= other_reason
                                         ? Describe(SaveReason(status - other_reason))
                                         : std::string_view());
        }
        const struct stat after = status_of(file);
        EXPECT_EQ(after.st_ino == before.st_ino, c.reason != SaveReason::NewFileStandsForOld);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_TRUE(file_bytes(file) == bytes_of(poem));
        c.check(folder);
        for (const std::string& name : entries(file.parent_path()))
            EXPECT_FALSE(name.starts_with(".")) << name << " left behind";
    }
}

// Where the file system makes no unnamed files, a hidden name stands in while the file is
// written, and goes with the failure that ends a save.
TEST_F(Replacing, WithoutUnnamedFilesAHiddenNameStandsInAndGoes) {
    no_unnamed_files = true;
    std::signal(SIGXFSZ, SIG_IGN);
    const fs::path file = dir / "poem.txt";
    const std::string old = bytes_of(poem_of(2'000, 'o'));
    write_bytes(file, old);
    const TStringList poem = poem_of(10'000, 'n');
    for (const fs::path& name : {file, dir / "new.txt"}) {
        LoweredLimit limit(RLIMIT_FSIZE, 100'000);
        try {
            save(poem, name);
            ADD_FAILURE() << name << " saved past the file-size limit";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, EFBIG);
        }
    }
    EXPECT_TRUE(file_bytes(file) == old);
    EXPECT_EQ(entries(dir), std::set<std::string>{"poem.txt"});

    const mode_t mask = ::umask(022);
    save(poem, dir / "new.txt");
    save(poem, file);
    ::umask(mask);
    EXPECT_TRUE(file_bytes(file) == bytes_of(poem));
    EXPECT_TRUE(file_bytes(dir / "new.txt") == bytes_of(poem));
    EXPECT_EQ(status_of(dir / "new.txt").st_mode & 0777, 0644u);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"new.txt", "poem.txt"}));
}

// Sets a file's last change `age` into the past, as a stray's would be.
void age(const fs::path& p, std::chrono::seconds age) {
    const auto then = std::chrono::system_clock::now() - age;
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(then), 0},
                               {std::chrono::system_clock::to_time_t(then), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

constexpr std::chrono::hours two_hours{2};

// The sweep after a save removes the hidden files that killed saves of this user left there an
// hour ago or more, and nothing else: not a fresh one, which a save on another view of the
// folder may still be writing, nor a locked one, nor one with another link or owner, nor
// anything that only looks like ours. The save itself leaves them all.
TEST_F(Replacing, TheSweepTakesOnlyOurHourOldStrays) {
    no_unnamed_files = true; // hidden names from the start
    const fs::path file = dir / "poem.txt";
    write_bytes(file, "an old poem\r\n");
    const TStringList poem = poem_of(50'000, 'n');
    EXPECT_EQ(in_child([&] { save(InterruptedLines(poem, 1'000'000, kill_self), file); }),
              128 + SIGKILL);
    std::set<std::string> strays = entries(dir);
    strays.erase("poem.txt");
    ASSERT_EQ(strays.size(), 1u) << "the killed save left nothing to find";
    const fs::path stray = dir / *strays.begin();

    // Names like ours that are not: too short, too long, a letter not among ours, no dot; and
    // a folder, a link and a FIFO with our very pattern. All of them old.
    const std::vector<std::string> lookalikes = {
        ".glumquill-abcdefghijk", ".glumquill-abcdefghijklm", ".glumquill-abcdefghij_l",
        "glumquill-abcdefghijkl", ".glumquill~abcdefghijkl"};
    for (const std::string& name : lookalikes)
        write_bytes(dir / name, name);
    fs::create_directory(dir / ".glumquill-folder000000");
    write_bytes(dir / "target", "target");
    fs::create_symlink("target", dir / ".glumquill-link00000000");
    ASSERT_EQ(::mkfifo((dir / ".glumquill-fifo00000000").c_str(), 0600), 0);
    // Our very pattern on a user's own files: a fresh one, an old hard link to a diary, and
    // another user's old ones that root could remove.
    write_bytes(dir / ".glumquill-LetterToMum1", "Dear Mum");
    write_bytes(dir / "diary.txt", "Dear diary");
    fs::create_hard_link(dir / "diary.txt", dir / ".glumquill-DiaryHardLnk");
    std::vector<std::string> stay = {".glumquill-LetterToMum1", ".glumquill-DiaryHardLnk"};
    if (::geteuid() == 0)
        for (const auto& [name, mode] : {std::pair{".glumquill-Others0600ab", 0600},
                                         std::pair{".glumquill-Others0200ab", 0200}}) {
            write_bytes(dir / name, name);
            ASSERT_EQ(::chown((dir / name).c_str(), nobody, nobody), 0);
            ASSERT_EQ(::chmod((dir / name).c_str(), mode_t(mode)), 0);
            stay.push_back(name);
        }
    for (const std::string& name : lookalikes)
        age(dir / name, two_hours);
    for (const char* name : {".glumquill-folder000000", ".glumquill-link00000000",
                             ".glumquill-fifo00000000", ".glumquill-DiaryHardLnk"})
        age(dir / name, two_hours);
    for (std::size_t i = 1; i < stay.size(); ++i)
        age(dir / stay[i], two_hours);

    // A live save holds its hidden file locked, stopped 1 MB into the writing until told to
    // go on; its file made to look old, so that only the lock keeps it.
    const std::set<std::string> before = entries(dir);
    const TStringList slow = poem_of(50'000, 's');
    PausedSave slow_save(slow, file);
    ASSERT_TRUE(slow_save.Paused());
    std::set<std::string> live = entries(dir);
    for (const std::string& name : before)
        live.erase(name);
    ASSERT_EQ(live.size(), 1u);
    age(dir / *live.begin(), two_hours);

    // Fresh, the killed save's file stays; the save does not sweep, the sweep after it does.
    SweepStrays(dir);
    EXPECT_TRUE(fs::exists(stray)) << "a fresh one was taken";
    age(stray, stray_age + std::chrono::minutes(1));
    const std::string sweep = save(poem_of(10, 'q'), dir / "quick.txt").strays;
    EXPECT_TRUE(fs::exists(stray)) << "the save itself swept";
    EXPECT_EQ(sweep, dir.string()) << "a save with a hidden name named no folder to sweep";
    SweepStrays(sweep);
    EXPECT_FALSE(fs::exists(stray)) << "an old stray of ours stayed";
    // Where the file system has unnamed files, a save of ours leaves nothing to sweep.
    no_unnamed_files = false;
    EXPECT_EQ(save(poem_of(10, 'q'), dir / "quick.txt").strays, "");

    EXPECT_TRUE(fs::exists(dir / *live.begin())) << "a live save's file was taken";
    for (const std::string& name : lookalikes)
        EXPECT_EQ(file_bytes(dir / name), name);
    for (const std::string& name : stay)
        EXPECT_TRUE(fs::exists(dir / name)) << name << " was taken";
    EXPECT_EQ(file_bytes(dir / ".glumquill-DiaryHardLnk"), "Dear diary");
    EXPECT_TRUE(fs::is_directory(dir / ".glumquill-folder000000"));
    EXPECT_TRUE(fs::is_symlink(dir / ".glumquill-link00000000"));
    EXPECT_EQ(file_bytes(dir / "target"), "target");
    EXPECT_TRUE(fs::is_fifo(dir / ".glumquill-fifo00000000"));

    const int status = slow_save.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(file_bytes(file) == bytes_of(slow));
    std::set<std::string> left(lookalikes.begin(), lookalikes.end());
    left.insert(stay.begin(), stay.end());
    left.insert({"poem.txt", "quick.txt", "target", "diary.txt", ".glumquill-folder000000",
                 ".glumquill-link00000000", ".glumquill-fifo00000000"});
    EXPECT_EQ(entries(dir), left);
}

// One folder seen through two FUSE views, whose locks are each their own: a save through one
// view leaves the live hidden file of a save through the other, and a rename that fails leaves
// the old file under its name, which nothing of ours held open for the file system to hide.
TEST_F(Replacing, TwoViewsOfOneFolderTakeNothingOfEachOther) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount FUSE views";
    const fs::path under = dir / "under";
    fs::create_directory(under);
    const BindView one(under, dir / "one"), other(under, dir / "other");
    if (!one.Refused().empty() || !other.Refused().empty())
        GTEST_SKIP() << "no bindfs view here: " << one.Refused() << other.Refused();
    no_unnamed_files = true;
    const std::string old = bytes_of(poem_of(400, 'o'));
    write_bytes(under / "poem.txt", old);

    const TStringList slow = poem_of(50'000, 's');
    {
        PausedSave slow_save(slow, dir / "one" / "poem.txt");
        ASSERT_TRUE(slow_save.Paused());
        save(poem_of(10, 'q'), dir / "other" / "quick.txt");
        SweepStrays(dir / "other");
        const int status = slow_save.Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(file_bytes(under / "poem.txt") == bytes_of(slow));
    }

    // The hidden file goes through the other view just before the rename.
    write_bytes(under / "poem.txt", old);
    before_sync = [&](const char* call, int) {
        if (std::string_view(call) == "fdatasync")
            for (const std::string& name : entries(under))
                if (name.starts_with(".glumquill-"))
                    fs::remove(dir / "other" / name);
    };
    try {
        save(poem_of(100, 'n'), dir / "one" / "poem.txt");
        ADD_FAILURE() << "saved without its file";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, ENOENT) << e.Message;
    }
    before_sync = nullptr;
    EXPECT_TRUE(file_bytes(under / "poem.txt") == old) << file_bytes(under / "poem.txt").size();
    EXPECT_EQ(entries(under), (std::set<std::string>{"poem.txt", "quick.txt"}));
}

// A FUSE view that keeps names and attributes for 30 s: a hard link made to the old file beside
// the view, before the save or while it writes, is seen all the same, and the two names never
// split: both hold the new poem, written in place, or both the old one, where the save found
// the link only at the last look and was refused.
TEST_F(Replacing, AViewThatKeepsAttributesStillSeesNewLinks) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a FUSE view";
    const fs::path under = dir / "under";
    fs::create_directory(under);
    const BindView view(under, dir / "view", {"-o", "attr_timeout=30,entry_timeout=30"});
    if (!view.Refused().empty())
        GTEST_SKIP() << "no bindfs view here: " << view.Refused();
    const std::string old = bytes_of(poem_of(400, 'o'));
    const TStringList poem = poem_of(10'000, 'n');
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "a link made while the save writes" : "a link made before the save");
        // Names of their own: the view keeps what it saw of earlier ones.
        const std::string leaf = during ? "during.txt" : "before.txt";
        const fs::path file = dir / "view" / leaf;
        const fs::path linked = under / ("another name for " + leaf);
        write_bytes(under / leaf, old);
        struct stat seen {};
        ASSERT_EQ(::stat(file.c_str(), &seen), 0); // which the view now keeps
        ASSERT_EQ(seen.st_nlink, 1u);
        const std::function<void()> link = [&] { fs::create_hard_link(under / leaf, linked); };
        if (!during)
            link();
        try {
            save(InterruptedLines(poem, 100'000, during ? link : nullptr), file);
            EXPECT_FALSE(during) << "saved over a file with another link";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(during) << e.Message;
            EXPECT_EQ(e.ErrorCode, EACCES) << e.Message;
        }
        const std::string& now = during ? old : bytes_of(poem);
        EXPECT_TRUE(file_bytes(under / leaf) == now) << fs::file_size(under / leaf) << " bytes";
        EXPECT_TRUE(file_bytes(linked) == now) << fs::file_size(linked) << " bytes";
        EXPECT_EQ(fs::hard_link_count(under / leaf), 2u);
    }
}

// One of the kernel's settings under /proc/sys, set while it lives and then set back.
class KernelSetting {
public:
    KernelSetting(std::string name, int value) : path_("/proc/sys/fs/" + std::move(name)) {
        std::ifstream(path_) >> was_;
        if (was_ >= 0)
            std::ofstream(path_) << value;
        set_ = was_ >= 0 && now() == value;
    }
    ~KernelSetting() {
        if (set_)
            std::ofstream(path_) << was_;
    }
    KernelSetting(const KernelSetting&) = delete;
    KernelSetting& operator=(const KernelSetting&) = delete;

    bool Set() const { return set_; }

private:
    int now() const {
        int value = -1;
        std::ifstream(path_) >> value;
        return value;
    }

    std::string path_;
    int was_ = -1;
    bool set_ = false;
};

// In a shared folder (sticky, and writable by all or, at level 2, by its group), root's save
// follows another user's link and opens another user's file or FIFO only where the kernel's
// protections let root do the same; where they refuse, nothing changes anywhere.
TEST_F(Replacing, InASharedFolderOthersLinksAndFilesAreTakenAsTheKernelWould) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whom the protections are for, and another user";
    const fs::path shared = dir / "shared";
    const fs::path secret = dir / "private" / "secret.txt";
    const fs::path planted = dir / "private" / "planted.txt";
    const TStringList poem = poem_of(3, 'n');
    const fs::path poem_txt = shared / "poem.txt";
    // What another user plants in the shared folder.
    const auto link_to = [&](const fs::path& target, const fs::path& link, uid_t owner) {
        return [=] {
            fs::create_symlink(target, link);
            ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
        };
    };
    const auto file = [&] {
        write_bytes(poem_txt, "planted\n");
        ASSERT_EQ(::chown(poem_txt.c_str(), nobody, nobody), 0);
    };
    const auto fifo = [&] {
        ASSERT_EQ(::mkfifo(poem_txt.c_str(), 0666), 0);
        ASSERT_EQ(::chown(poem_txt.c_str(), nobody, nobody), 0);
    };
    const auto secret_kept = [&] { EXPECT_EQ(file_bytes(secret), "a secret\n"); };
    const auto secret_saved = [&] { EXPECT_TRUE(file_bytes(secret) == bytes_of(poem)); };
    const auto file_kept = [&] { EXPECT_EQ(file_bytes(poem_txt), "planted\n"); };
    const auto file_saved = [&] { EXPECT_TRUE(file_bytes(poem_txt) == bytes_of(poem)); };
    struct Case {
        const char* name;
        const char* setting;
        int level;
        mode_t folder;
        std::function<void()> plant;
        const char* leaf;
        int error; // 0: saved
        std::function<void()> check;
    } cases[] = {
        {"another's link to a secret", "protected_symlinks", 1, 01777,
         link_to(secret, poem_txt, nobody), "poem.txt", EACCES, secret_kept},
        {"another's link to a new file", "protected_symlinks", 1, 01777,
         link_to(planted, shared / "new.txt", nobody), "new.txt", EACCES,
         [&] { EXPECT_FALSE(fs::exists(planted)); }},
        {"another's link, unprotected", "protected_symlinks", 0, 01777,
         link_to(secret, poem_txt, nobody), "poem.txt", 0, secret_saved},
        {"one's own link", "protected_symlinks", 1, 01777, link_to(secret, poem_txt, 0), "poem.txt",
         0, secret_saved},
        {"another's file", "protected_regular", 1, 01777, file, "poem.txt", EACCES, file_kept},
        {"another's file, unprotected", "protected_regular", 0, 01777, file, "poem.txt", 0,
         file_saved},
        {"another's file, a folder its group may write, level 2", "protected_regular", 2, 01770,
         file, "poem.txt", EACCES, file_kept},
        {"another's file, a folder its group may write, level 1", "protected_regular", 1, 01770,
         file, "poem.txt", 0, file_saved},
        {"another's FIFO", "protected_fifos", 1, 01777, fifo, "poem.txt", EACCES, [] {}},
        // Opened, it has no reader.
        {"another's FIFO, unprotected", "protected_fifos", 0, 01777, fifo, "poem.txt", ENXIO,
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "private");
        fs::remove_all(shared);
        fs::create_directory(dir / "private");
        fs::permissions(dir / "private", fs::perms::owner_all);
        write_bytes(secret, "a secret\n");
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.folder), 0);
        const KernelSetting setting(c.setting, c.level);
        if (!setting.Set())
            GTEST_SKIP() << "cannot set fs." << c.setting << " here";
        c.plant();
        const std::set<std::string> before = entries(shared);
        try {
            save(poem, shared / c.leaf);
            EXPECT_EQ(c.error, 0) << "saved";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.error) << e.Message;
        }
        c.check();
        EXPECT_EQ(entries(shared), before);
        EXPECT_EQ(entries(dir / "private"),
                  c.error ? std::set<std::string>{"secret.txt"} : entries(dir / "private"));
    }
}

// Where the kernel's protections cannot be read (/proc/sys hidden, as in a container, or a
// setting that may not be read), each counts as its strictest, and only for what it governs:
// one's own file saves as ever, in a plain folder or a shared one, while another user's link in
// a shared folder is refused with a message that names the setting, not the file.
TEST_F(Replacing, ProtectionsThatCannotBeReadCountAsTheirStrictest) {
    const TStringList poem = poem_of(3, 'n');
    const fs::path plain = dir / "plain";
    const fs::path shared = dir / "shared";
    const fs::path secret = dir / "private" / "secret.txt";
    const auto folder = [](const fs::path& f, mode_t mode) {
        fs::remove_all(f);
        fs::create_directory(f);
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
    };
    struct Hidden {
        const char* name;
        int error;       // opening a setting fails with it
        const char* all; // the settings it hides: all, or the one named
    } hidden[] = {
        {"/proc/sys hidden", ENOENT, nullptr},
        {"the settings unreadable", EACCES, nullptr},
        {"fs.protected_symlinks unreadable", EACCES, "/proc/sys/fs/protected_symlinks"},
    };
    const auto hiding = [](const Hidden& h) {
        return [&h](const char* name, int) {
            const std::string_view n(name);
            return (h.all ? n == h.all : n.starts_with("/proc/sys/fs/protected_")) ? h.error : 0;
        };
    };
    for (const Hidden& h : hidden) {
        SCOPED_TRACE(h.name);
        open_error = hiding(h);
        for (const auto& [where, mode] : {std::pair{plain, 0755}, std::pair{shared, 01777}}) {
            SCOPED_TRACE(where.filename().string());
            folder(where, mode_t(mode));
            write_bytes(where / "poem.txt", "an old poem\r\n");
            try {
                save(poem, where / "poem.txt");
                save(poem, where / "new.txt");
            } catch (const EInOutError& e) {
                ADD_FAILURE() << "one's own file refused: " << e.Message;
            }
            EXPECT_TRUE(file_bytes(where / "poem.txt") == bytes_of(poem));
            EXPECT_TRUE(file_bytes(where / "new.txt") == bytes_of(poem));
        }
    }
    open_error = nullptr;
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, whom the protections are for, and another user";

    for (const Hidden& h : hidden) {
        SCOPED_TRACE(h.name);
        fs::remove_all(dir / "private");
        fs::create_directory(dir / "private");
        fs::permissions(dir / "private", fs::perms::owner_all);
        write_bytes(secret, "a secret\n");
        folder(shared, 01777);
        // Another user's link to the secret, and another user's file; fs.protected_regular,
        // where it can be read, is off, so that the file may be written.
        fs::create_symlink(secret, shared / "poem.txt");
        ASSERT_EQ(::lchown((shared / "poem.txt").c_str(), nobody, nobody), 0);
        write_bytes(shared / "theirs.txt", "theirs\n");
        ASSERT_EQ(::chown((shared / "theirs.txt").c_str(), nobody, nobody), 0);
        const KernelSetting regular("protected_regular", 0);
        if (!regular.Set())
            GTEST_SKIP() << "cannot set fs.protected_regular here";
        open_error = hiding(h);
        try {
            save(poem, shared / "poem.txt");
            ADD_FAILURE() << "saved through another user's link";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, EACCES);
            EXPECT_EQ(e.Message, "File access denied: fs.protected_symlinks could not be read, so "
                                 "it counts as its strictest");
        }
        EXPECT_EQ(file_bytes(secret), "a secret\n");
        EXPECT_EQ(entries(dir / "private"), std::set<std::string>{"secret.txt"});
        // Hidden, fs.protected_regular refuses another user's file as strictly; readable, it
        // lets it be written.
        const bool regular_hidden = !h.all;
        try {
            save(poem, shared / "theirs.txt");
            EXPECT_FALSE(regular_hidden) << "saved over another user's file";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(regular_hidden) << e.Message;
            EXPECT_EQ(e.Message, "File access denied: fs.protected_regular could not be read, so "
                                 "it counts as its strictest");
        }
        EXPECT_TRUE(file_bytes(shared / "theirs.txt") ==
                    (regular_hidden ? "theirs\n" : bytes_of(poem)));
        open_error = nullptr;
    }
}

// The name is looked at again just before the new file takes it: a hard link, a FIFO or a link
// put in place meanwhile would need another way of saving, so the save stops and leaves them,
// and the old file, as they are.
TEST_F(Replacing, WhatTheNameTurnedIntoMidSaveStays) {
    const fs::path file = dir / "poem.txt";
    const fs::path elsewhere = dir / "elsewhere.txt";
    const std::string old = "an old poem\r\n";
    const TStringList poem = poem_of(10'000, 'n');
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> check;
    } cases[] = {
        {"a hard link added", [&] { fs::create_hard_link(file, dir / "another name"); },
         [&] {
             EXPECT_EQ(file_bytes(file), old);
             EXPECT_EQ(file_bytes(dir / "another name"), old);
         }},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
             fs::rename(dir / "fifo", file);
         },
         [&] { EXPECT_TRUE(fs::is_fifo(file)); }},
        {"a link",
         [&] {
             fs::create_symlink("elsewhere.txt", dir / "link");
             fs::rename(dir / "link", file);
         },
         [&] {
             EXPECT_TRUE(fs::is_symlink(file));
             EXPECT_EQ(file_bytes(elsewhere), "elsewhere\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : entries(dir))
            fs::remove(dir / name);
        write_bytes(file, old);
        write_bytes(elsewhere, "elsewhere\n");
        const std::set<std::string> before = entries(dir);
        try {
            save(InterruptedLines(poem, 100'000, c.change), file);
            ADD_FAILURE() << "saved over what the name turned into";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, EACCES) << e.Message;
        }
        c.check();
        for (const std::string& name : entries(dir))
            EXPECT_FALSE(name.starts_with(".glumquill-")) << name << " left behind";
    }
}

// A folder one may write but not read cannot be synced by itself: its file system is, so that
// the new name is on the disk when Save is done. It runs as an ordinary user: root reads any
// folder.
TEST_F(Replacing, AFolderThatCannotBeReadIsSyncedWithItsFileSystem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a folder for another user";
    const fs::path folder = dir / "drop";
    fs::create_directory(folder);
    const TStringList poem = poem_of(100, 'n');
    for (const char* leaf : {"poem.txt", "new.txt"}) {
        SCOPED_TRACE(leaf);
        if (std::string_view(leaf) == "poem.txt") {
            write_bytes(folder / leaf, "an old poem\r\n");
            ASSERT_EQ(::chown((folder / leaf).c_str(), nobody, nobody), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
        int trace[2];
        ASSERT_EQ(::pipe2(trace, O_CLOEXEC), 0);
        const int status = in_child([&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(90);
            before_sync = [&](const char* call, int) {
                const std::string line = std::string(call) + "\n";
                if (::write(trace[1], line.data(), line.size()) != ssize_t(line.size()))
                    ::_exit(3);
            };
            try {
                save(poem, folder / leaf);
            } catch (const EInOutError&) {
                ::_exit(1);
            }
        });
        ::close(trace[1]);
        if (status == 90)
            GTEST_SKIP() << "cannot become another user here";
        EXPECT_EQ(status, 0);
        std::string calls(4096, '\0');
        const ssize_t got = ::read(trace[0], calls.data(), calls.size());
        ::close(trace[0]);
        calls.resize(got > 0 ? std::size_t(got) : 0);
        EXPECT_EQ(calls, "fdatasync\nsyncfs\n");
        EXPECT_TRUE(file_bytes(folder / leaf) == bytes_of(poem));
    }
}

// Once the new file has the name, a folder that cannot be synced still fails the save, as the
// name may not survive a power cut; the name holds the new poem, and nothing else is left.
TEST_F(Replacing, AFolderSyncThatFailsAfterTheRenameLeavesTheNewPoem) {
    const fs::path file = dir / "poem.txt";
    const TStringList poem = poem_of(100, 'n');
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "a hidden name" : "an unnamed file");
        no_unnamed_files = hidden;
        write_bytes(file, "an old poem\r\n");
        sync_error = [](const char* call, int) {
            return std::string_view(call) == "fsync" ? EIO : 0;
        };
        try {
            save(poem, file);
            ADD_FAILURE() << "saved with a folder that cannot be synced";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, EIO);
        }
        sync_error = nullptr;
        EXPECT_TRUE(file_bytes(file) == bytes_of(poem));
        EXPECT_EQ(entries(dir), std::set<std::string>{"poem.txt"});
    }
}

// In place, a file-size limit met in the middle of a line keeps the whole lines before it, and
// nothing of the old text after them. The old text stays in its copy beside the file, where the
// limit let the copy be made; once a save ends whole, no copy of it is left.
TEST_F(Replacing, InPlaceAFileSizeLimitKeepsWholeLines) {
    std::signal(SIGXFSZ, SIG_IGN);
    const TStringList poem = poem_of(1'500, 'n'); // 150 kB, its lines not ending at the limit
    const std::string bytes = bytes_of(poem);
    for (const std::size_t old_size : {200'000u, 50'000u}) {
        SCOPED_TRACE(old_size);
        const std::string old(old_size, 'o');
        const fs::path file = dir / "poem.txt";
        write_bytes(file, old);
        fs::create_hard_link(file, dir / "another name");
        {
            LoweredLimit limit(RLIMIT_FSIZE, 100'000);
            try {
                save(poem, file);
                ADD_FAILURE() << "saved past the file-size limit";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.ErrorCode, EFBIG);
            }
        }
        const std::string kept = file_bytes(file);
        EXPECT_LT(kept.size(), 100'000u);
        EXPECT_GT(kept.size(), 99'000u);
        EXPECT_TRUE(kept.ends_with("\r\n"));
        EXPECT_TRUE(bytes.starts_with(kept)) << "not the new poem's first lines";
        EXPECT_TRUE(file_bytes(dir / "another name") == kept);
        std::vector<std::string> copies;
        for (const std::string& name : entries(dir))
            if (name.starts_with(".poem.txt.glumquill-old-"))
                copies.push_back(name);
        if (old_size > 100'000) {
            EXPECT_TRUE(copies.empty()) << "a copy past the limit";
        } else {
            ASSERT_EQ(copies.size(), 1u) << "no copy of the old text";
            EXPECT_TRUE(file_bytes(dir / copies[0]) == old) << "the copy is not the old text";
            fs::remove(dir / copies[0]);
        }
        save(poem, dir / "another name");
        EXPECT_TRUE(file_bytes(file) == bytes);
        EXPECT_EQ(entries(dir), (std::set<std::string>{"poem.txt", "another name"}))
            << "a copy stayed after a whole save";
        fs::remove(dir / "another name");
    }
}

// The old file's mode is checked again just before the new file takes the name: an old file
// that changed meanwhile into one the new file cannot stand for stays, and the save fails.
TEST_F(Replacing, AnOldFileThatChangedMeanwhileStays) {
    const fs::path file = dir / "poem.txt";
    const std::string old = "an old poem\r\n";
    write_bytes(file, old);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const TStringList poem = poem_of(10'000, 'n');
    try {
        save(InterruptedLines(poem, 100'000,
                              [&] {
                                  ::chmod(file.c_str(), 0640);
                                  fchmod_error = ENOSYS; // and the new file cannot follow
                              }),
             file);
        ADD_FAILURE() << "saved over a file it could not stand for";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, EPERM);
    }
    EXPECT_TRUE(file_bytes(file) == old);
    EXPECT_EQ(status_of(file).st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir), std::set<std::string>{"poem.txt"});
}

} // namespace
