// SPDX-License-Identifier: MIT
#include "fd_support.h"
#include "saving_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

using namespace testing_support;

namespace {

bool is_fifo(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Another process reading a FIFO: the first `limit` bytes, or everything when `limit` is
// negative, into the file `received`; then it closes the FIFO and ends. It holds the FIFO
// open from the start, so a save finds a reader, and no descriptor of this process.
class FifoReader {
public:
    FifoReader(const QString& fifo, const QString& received, long limit) {
        const QByteArray in_name = QFile::encodeName(fifo);
        const QByteArray out_name = QFile::encodeName(received);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open(in_name.constData(), O_RDONLY | O_NONBLOCK);
            const int out = ::open(out_name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || ::write(ready[1], "r", 1) != 1)
                ::_exit(2);
            // Until a writer comes, a read would find none and end at once.
            pollfd writer{in, POLLIN, 0};
            ::poll(&writer, 1, -1);
            ::fcntl(in, F_SETFL, 0);
            char buffer[4096];
            for (long left = limit < 0 ? LONG_MAX : limit; left > 0;) {
                const ssize_t n = ::read(in, buffer, std::min<long>(left, sizeof buffer));
                if (n <= 0 || ::write(out, buffer, static_cast<size_t>(n)) != n)
                    break;
                left -= n;
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        if (pid_ > 0 && ::read(ready[0], &c, 1) != 1)
            pid_ = -1;
        ::close(ready[0]);
    }
    ~FifoReader() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Waits for the reader to end; true when it read as told.
    bool finish() {
        int status = 0;
        const bool ended = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Saving when the file system fails: each case picks a name, may change the world while
// the question is open, and must show its message, keep the text area, close every
// descriptor and leave the file as the failure allows.
TEST_F(Saving, FaultsShowTheirMessageAndLoseNothing) {
    // More than a pipe holds, so that a reader that quits early is found out.
    press_go("20000");
    const Lines kept = lines_of(ui.Memo1->Lines());
    const QByteArray poem = QByteArray::fromStdString(with_crlf(kept));
    const QString target = path("target.txt");
    const QString received = path("received");
    std::optional<NoFreeDescriptors> no_descriptors;
    std::optional<FifoReader> reader;
    std::optional<LoweredLimit> size_limit;
    const auto make_fifo = [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(target), 0600), 0); };

    struct Case {
        const char* name;
        std::function<void()> before;   // before the save
        std::function<void()> question; // while the overwrite question is open; null: none
        QString shown;                  // empty: the save succeeds
        std::function<void()> check;    // the file afterwards
        QString typed = {};             // the name chosen; empty: target
        Press press = Press::Enter;
    } cases[] = {
        {"missing folder", [&] { QDir(dir.path()).rmdir("gone"); }, nullptr, "Invalid filename.",
         [&] { EXPECT_FALSE(QFile::exists(target)); }, path("gone/poem.txt")},
        {"name too long for the file system", [] {}, nullptr, "Invalid filename.", [] {},
         path(QString(300, QLatin1Char('n'))), Press::SaveButton},
        {"full disk", [&] { QFile::link("/dev/full", target); }, [] {}, "I/O error 28.", [] {}},
        // A kernel setting refuses writes even to root, as a read-only file does to others.
        {"access denied", [&] { QFile::link("/proc/sys/kernel/ostype", target); }, [] {},
         "File access denied.",
         [&] { EXPECT_EQ(read_file(target), read_file("/proc/sys/kernel/ostype")); }},
        {"too many open files", [&] { write_file(target, "old"); },
         [&] { no_descriptors.emplace(256); }, "Too many open files.",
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
        {"FIFO without a reader", make_fifo, [] {}, "I/O error 6.",
         [&] { EXPECT_TRUE(is_fifo(target)); }},
        {"FIFO whose reader quits early",
         [&] {
             make_fifo();
             reader.emplace(target, received, 10);
         },
         [] {}, "I/O error 32.",
         [&] {
             EXPECT_TRUE(reader->finish());
             EXPECT_EQ(read_file(received), poem.left(10));
         }},
        {"FIFO read to its end",
         [&] {
             make_fifo();
             reader.emplace(target, received, -1);
         },
         [] {},
         {},
         [&] {
             EXPECT_TRUE(reader->finish());
             EXPECT_EQ(read_file(received), poem);
         }},
        // A failure after writing began: the old file whole, or no file at all.
        {"file-size limit below the poem", [&] { write_file(target, QByteArray(150'000, 'o')); },
         [&] { size_limit.emplace(RLIMIT_FSIZE, 100'000); }, "I/O error 27.",
         [&] { EXPECT_TRUE(read_file(target) == QByteArray(150'000, 'o')); }},
        {"file-size limit below the poem, a new name",
         [&] { size_limit.emplace(RLIMIT_FSIZE, 100'000); }, nullptr, "I/O error 27.",
         [&] {
             EXPECT_FALSE(QFile::exists(target));
             EXPECT_EQ(QDir(dir.path()).entryList({".*"}, QDir::Files | QDir::Hidden),
                       QStringList());
         }},
        {"dangling link",
         [&] { QFile::link(path("elsewhere.txt"), target); },
         [] {},
         {},
         [&] {
             EXPECT_TRUE(QFileInfo(target).isSymLink());
             EXPECT_EQ(read_file(path("elsewhere.txt")), poem);
         }},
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
        const QString name = c.typed.isEmpty() ? target : c.typed;
        QString shown;
        {
            ModalScript::Act on_question = [&](QWidget* w) {
                c.question();
                answer(QMessageBox::Yes)(w);
            };
            ModalScript::Act on_error = [&](QWidget* w) {
                no_descriptors.reset();
                size_limit.reset();
                error_box (&shown)(w);
            };
            std::vector<ModalScript::Act> acts{choose(name, nullptr, {}, c.press)};
            if (c.question)
                acts.push_back(on_question);
            if (!c.shown.isEmpty())
                acts.push_back(on_error);
            ModalScript script(acts);
            press_save();
        }
        no_descriptors.reset();
        size_limit.reset();
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(lines_of(ui.Memo1->Lines()) == kept) << "the text area changed";
        EXPECT_EQ(open_descriptors(), descriptors);
        c.check();
        reader.reset();
    }
}

// A disk too full for the new poem keeps the old one whole, and nothing else is left behind.
// With room again the poem replaces it.
TEST_F(Saving, AFullDiskKeepsTheFileItWouldReplace) {
    const SmallFileSystem small(path("small").toStdString(), 1 << 20);
    if (!small.Refused().empty())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.Refused();
    press_go("20000");
    const QByteArray poem = QByteArray::fromStdString(with_crlf(lines_of(ui.Memo1->Lines())));
    const QString file = path("small/poem.txt");
    const QByteArray old = QByteArray::fromStdString(with_crlf(noon_poem)).repeated(20);
    write_file(file, old);
    small.Fill("filler");

    QString shown;
    {
        ModalScript script{choose(file), answer(QMessageBox::Yes), error_box(&shown)};
        press_save();
    }
    EXPECT_EQ(shown, "I/O error 28.");
    EXPECT_TRUE(read_file(file) == old) << read_file(file).size() << " bytes";

    const auto entries = [&] { return QDir(path("small")).entryList(QDir::Files | QDir::Hidden); };
    EXPECT_EQ(entries(), QStringList({"filler", "poem.txt"}));

    ASSERT_TRUE(QFile::remove(path("small/filler")));
    {
        ModalScript script{choose(file), answer(QMessageBox::Yes)};
        press_save();
    }
    EXPECT_TRUE(read_file(file) == poem);
    EXPECT_EQ(entries(), QStringList{"poem.txt"});
}

} // namespace
