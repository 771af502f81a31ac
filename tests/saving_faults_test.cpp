// SPDX-License-Identifier: MIT
#include "saving_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <vector>

using namespace testing_support;

namespace {

int open_descriptors() {
    return static_cast<int>(QDir("/proc/self/fd")
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

// Takes every descriptor left under a low limit while it lives.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fds_.push_back(fd);
    }
    ~NoFreeDescriptors() { release(); }
    void release() {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    rlimit saved_{};
    std::vector<int> fds_;
};

// Saving when the file system fails: each case picks a name, may change the world while
// the question is open, and must show its message, keep the text area, close every
// descriptor and leave the file as the failure allows.
TEST_F(Saving, FaultsShowTheirMessageAndLoseNothing) {
    press_go("3");
    const QByteArray poem =
        "\r\nIn the beggar's lair, Imagining \r\neating me\r\naway to her flower\r\n"
        "\r\n--- Dr.Wobbleton\r\n\r\n\r\n\r\n";
    const QString target = path("target.txt");
    NoFreeDescriptors* no_descriptors = nullptr;

    struct Case {
        const char* name;
        std::function<void()> before;   // before the save
        std::function<void()> question; // while the overwrite question is open; null: none
        QString shown;                  // empty: the save succeeds
        std::function<void()> check;    // the file afterwards
    } cases[] = {
        {"missing folder", [&] { QDir(dir.path()).rmdir("gone"); }, nullptr, "Invalid filename.",
         [&] { EXPECT_FALSE(QFile::exists(target)); }},
        {"full disk", [&] { QFile::link("/dev/full", target); }, [] {}, "I/O error 28.", [] {}},
        {"access denied", [&] { QFile::link("/proc/sys/kernel/ostype", target); }, [] {},
         "File access denied.",
         [&] { EXPECT_EQ(read_file(target), read_file("/proc/sys/kernel/ostype")); }},
        {"too many open files", [&] { write_file(target, "old"); },
         [&] { no_descriptors = new NoFreeDescriptors; }, "Too many open files.",
         [&] { EXPECT_EQ(read_file(target), "old"); }},
        {"replaced by a folder", [&] { write_file(target, "old"); },
         [&] {
             QFile::remove(target);
             QDir(dir.path()).mkdir("target.txt");
         },
         "File access denied.", [&] { EXPECT_TRUE(QFileInfo(target).isDir()); }},
        {"vanishes",
         [&] { write_file(target, "old"); },
         [&] { QFile::remove(target); },
         {},
         [&] { EXPECT_EQ(read_file(target), poem); }},
        {"replaced by another file",
         [&] { write_file(target, "old"); },
         [&] {
             QFile::remove(target);
             write_file(target, "a much longer text that someone else wrote meanwhile");
         },
         {},
         [&] { EXPECT_EQ(read_file(target), poem); }},
    };

    // Let the toolkit open what it keeps open for good before descriptors are counted: its
    // file-type database, which the dialog's lister would otherwise open in the background.
    write_file(path("listed.txt"), "x");
    QMimeDatabase().mimeTypeForFile(path("listed.txt"));
    {
        ModalScript warm_up{cancel_dialog()};
        press_save();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target);
        QDir(dir.path()).rmdir("target.txt");
        c.before();
        const int descriptors = open_descriptors();
        const QString name =
            c.name == std::string("missing folder") ? path("gone/poem.txt") : target;
        QString shown;
        {
            ModalScript::Act on_question = [&](QWidget* w) {
                c.question();
                answer(QMessageBox::Yes)(w);
            };
            ModalScript::Act on_error = [&](QWidget* w) {
                if (no_descriptors)
                    no_descriptors->release();
                error_box (&shown)(w);
            };
            std::vector<ModalScript::Act> acts{choose(name)};
            if (c.question)
                acts.push_back(on_question);
            if (!c.shown.isEmpty())
                acts.push_back(on_error);
            ModalScript script(acts);
            press_save();
        }
        delete std::exchange(no_descriptors, nullptr);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(lines_of(form.Memo1->Lines()), noon_poem);
        EXPECT_EQ(open_descriptors(), descriptors);
        c.check();
    }
}

} // namespace
