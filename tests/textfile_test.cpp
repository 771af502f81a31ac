// SPDX-License-Identifier: MIT
#include "fd_support.h"
#include "platform/runtime/sysutils.h"
#include "platform/runtime/textfile.h"
#include "system_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file when
// the function returns. An existing file is emptied first.
void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = fresh_folder("textfile"); }
    void TearDown() override { fs::remove_all(dir); }

    // Each test has this folder to itself, and it is removed with all its contents afterwards.
    fs::path dir;
};

TEST_F(TextFileTest, WritesLinesWithCrLfAndNothingElse) {
    const fs::path file = dir / "poem.txt";
    write_bytes(file, "an older and much longer poem");
    TextFile out;
    out.Rewrite(file);
    out.Write("a");
    out.WriteLn();
    out.WriteLn();
    out.Write("b\tc \xC3\xA9");
    out.WriteLn();
    // A single Write of 200000 characters must arrive whole and unbroken.
    const std::string long_line(200'000, 'w');
    out.Write(long_line);
    out.WriteLn();
    out.Close();
    EXPECT_EQ(file_bytes(file), "a\r\n\r\nb\tc \xC3\xA9\r\n" + long_line + "\r\n");

    // Opening and closing without a write still replaces the old content, leaving 0 bytes.
    TextFile empty;
    empty.Rewrite(file);
    empty.Close();
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(TextFileTest, FileExistsOnlyForWhatIsNoFolder) {
    write_bytes(dir / "f", "x");
    // The link's target does not exist, yet the name counts as taken, unlike the plain missing
    // name checked further down.
    fs::create_symlink(dir / "missing", dir / "dangling");
    fs::create_symlink(dir / "f", dir / "to a file");
    fs::create_directory_symlink(dir, dir / "to a folder");
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_TRUE(FileExists("/dev/null"));
    EXPECT_TRUE(FileExists(dir / "dangling")) << "saving would create a file through it";
    EXPECT_TRUE(FileExists(dir / "to a file"));
    // Links are followed before the folder test, so a link to a folder is no file either.
    EXPECT_FALSE(FileExists(dir / "to a folder"));
    EXPECT_FALSE(FileExists(dir));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_FALSE(FileExists(""));
}

// Every failure carries the message users know, and leaves no descriptor open.
TEST_F(TextFileTest, ReportsFailuresByTheirMessage) {
    write_bytes(dir / "plain", "x");
    struct Case {
        const char* name;
        std::string path;
        // The errno value the exception must carry. Several codes share one message, so the two
        // are checked separately.
        int code;
        const char* message;
    } cases[] = {
        {"missing folder", dir / "missing" / "poem.txt", ENOENT, "Invalid filename"},
        {"a file as a folder", dir / "plain" / "poem.txt", ENOTDIR, "Invalid filename"},
        {"empty name", "", ENOENT, "Invalid filename"},
        {"name too long", dir / std::string(300, 'n'), ENAMETOOLONG, "Invalid filename"},
        {"folder as the name", dir, EISDIR, "File access denied"},
        {"full disk", "/dev/full", ENOSPC, "I/O error 28"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = open_descriptors();
        // An error may come from any of these calls: a missing folder stops the save early, while
        // /dev/full can be opened and refuses only the data. The sequence therefore runs through
        // to Close.
        try {
            TextFile out;
            out.Rewrite(c.path);
            out.Write("a line");
            out.WriteLn();
            out.Close();
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
            EXPECT_EQ(e.Message, c.message);
        }
        // Checked after the try block, where unwinding has already destroyed `out`.
        EXPECT_EQ(open_descriptors(), before);
    }
    EXPECT_EQ(file_bytes(dir / "plain"), "x");
}

// Links at the end of the name are followed as far as the kernel follows them, and no further;
// the file at their end is replaced, the links stay.
TEST_F(TextFileTest, FollowsLinksAsFarAsTheKernelDoes) {
    // Linux follows at most 40 links in one lookup, so the two lengths lie on either side of that
    // limit.
    for (const int links : {40, 41}) {
        SCOPED_TRACE(std::to_string(links) + " links");
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_bytes(dir / "poem.txt", "an old poem\r\n");
        // Builds link0 to link1 and so on, the last one leading to the poem. With 40 links, link39
        // points to "poem.txt". The targets are relative and resolve inside the folder.
        for (int i = 0; i < links; ++i)
            fs::create_symlink(i + 1 < links ? "link" + std::to_string(i + 1) : "poem.txt",
                               dir / ("link" + std::to_string(i)));
        struct stat info {};
        // The kernel itself is asked, and the checks below follow its answer and not a fixed
        // number.
        const bool kernel_follows = ::stat((dir / "link0").c_str(), &info) == 0;
        EXPECT_TRUE(kernel_follows || errno == ELOOP);
        const int before = open_descriptors();
        try {
            TextFile out;
            out.Rewrite(dir / "link0");
            out.Write("a new poem");
            out.WriteLn();
            out.Close();
            EXPECT_TRUE(kernel_follows) << "saved through more links than the kernel follows";
        } catch (const EInOutError& e) {
            EXPECT_FALSE(kernel_follows) << e.Message;
            EXPECT_EQ(e.ErrorCode, ELOOP);
        }
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_EQ(file_bytes(dir / "poem.txt"),
                  kernel_follows ? "a new poem\r\n" : "an old poem\r\n");
        EXPECT_TRUE(fs::is_symlink(dir / "link0"));
    }
}

// One table, keyed by the platform's numbers: no other error borrows a known message by
// sharing its number with it.
TEST(InOutErrorMessage, NamesKnownErrorsAndNumbersTheRest) {
    struct Case {
        int error;
        const char* message;
    } cases[] = {
        {ENOENT, "Invalid filename"},   {ENOTDIR, "Invalid filename"},
        {ELOOP, "Invalid filename"},    {EMFILE, "Too many open files"},
        {EACCES, "File access denied"}, {EROFS, "File access denied"},
        {EIO, "I/O error 5"},           {ESRCH, "I/O error 3"},
        {EINTR, "I/O error 4"},         {ENOSPC, "I/O error 28"},
        {EDQUOT, "I/O error 122"},
    };
    // An error outside the table is given by its number, so ENOSPC, 28 on Linux, reads "I/O error
    // 28".
    for (const Case& c : cases)
        EXPECT_EQ(InOutErrorMessage(c.error), c.message) << c.error;
}

TEST_F(TextFileTest, ReportsTooManyOpenFiles) {
    NoFreeDescriptors no_descriptors(64);
    // Looked at once the descriptors are back: the sanitizers need one to inspect it.
    std::exception_ptr error;
    try {
        TextFile out;
        out.Rewrite(dir / "poem.txt");
    } catch (...) {
        // Any exception is kept as it is, so nothing needs to be looked at while descriptors are
        // short.
        error = std::current_exception();
    }
    no_descriptors.release();
    std::string message;
    // Rethrowing is the way to get at the stored exception's type. If nothing was thrown, the
    // message stays empty and the comparison fails.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const EInOutError& e) {
        message = e.Message;
    }
    EXPECT_EQ(message, "Too many open files");
    EXPECT_FALSE(fs::exists(dir / "poem.txt"));
}

// Root writes through a read-only mode, so the attempt runs in a child that gave up root.
TEST_F(TextFileTest, ReportsAccessDeniedForAReadOnlyFile) {
    const fs::path file = dir / "read-only.txt";
    write_bytes(file, "keep me");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The folder is open to everyone, so a refusal can only stem from the file's own mode.
    fs::permissions(dir, fs::perms::all);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, because a process that has given up root may no longer
        // change it. An ordinary user skips both calls.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        try {
            TextFile out;
            out.Rewrite(file);
            // The child leaves by _exit on each path, so it never goes on into the test framework
            // or the fixture's cleanup. Its exit code is its only report to the parent.
            _exit(3);
        } catch (const EInOutError& e) {
            _exit(e.ErrorCode == EACCES && e.Message == "File access denied" ? 0 : 4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "could not drop root to try a read-only file";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: opened anyway, 4: another error";
    EXPECT_EQ(file_bytes(file), "keep me");
}

// The standard output, say: written where it stands, left open, never truncated.
TEST_F(TextFileTest, WritesToAnOpenDescriptorAndLeavesItOpen) {
    const fs::path file = dir / "out.txt";
    write_bytes(file, "before\r\n");
    // With O_APPEND each write lands at the end of the file, after "before".
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    TextFile f;
    f.Assign(fd);
    f.Write("poem");
    f.WriteLn();
    f.Close();
    // Writing through the same descriptor after Close shows it is still open, and "after"
    // following the poem shows that Close had already passed its text on.
    EXPECT_EQ(::write(fd, "after", 5), 5) << "the descriptor was closed";
    ::close(fd);
    EXPECT_EQ(file_bytes(file), "before\r\npoem\r\nafter");

    TextFile closed;
    // The descriptor is closed by now, so Assign itself has to refuse it, before any write.
    EXPECT_THROW(closed.Assign(fd), EInOutError);
}

} // namespace
