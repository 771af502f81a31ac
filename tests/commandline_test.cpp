// SPDX-License-Identifier: MIT
#include "commandline/arguments.h"
#include "commandline/printing.h"
#include "commandline/timeofday.h"
#include "fd_support.h"
#include "generator/poemrun.h"
#include "generator_support.h"
#include "glumquill/program.h"
#include "system_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

using namespace glumquill;
using namespace testing_support;

namespace {

struct Outcome {
    int status = -1; // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

// For run_program: standard output into a pipe whose reader is gone before the program starts.
const char closed_pipe[] = "<a pipe no one reads>";

// Runs the real program with `arguments` and no display at all: DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM are taken out of its environment, so anything that starts the GUI
// toolkit fails. Standard output goes to `stdout_file` when one is given (or closed_pipe);
// `prefix` runs the program, `prlimit --as=...` say.
Outcome run_program(const std::vector<std::string>& arguments, const char* stdout_file = nullptr,
                    const std::vector<std::string>& prefix = {}) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM="))
            env.push_back(*e);
    }
    env.push_back(nullptr);
    std::vector<std::string> args = prefix;
    args.push_back(GLUMQUILL_PROGRAM);
    args.insert(args.end(), arguments.begin(), arguments.end());

    std::string dir = (std::filesystem::temp_directory_path() / "glumquill-cli-XXXXXX").string();
    if (!mkdtemp(dir.data()))
        return {};
    const std::string out = dir + "/out", err = dir + "/err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    int pipe_ends[2] = {-1, -1};
    if (stdout_file == closed_pipe) {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0)
            return {};
        close(pipe_ends[0]);
        posix_spawn_file_actions_adddup2(&files, pipe_ends[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO,
                                         stdout_file ? stdout_file : out.c_str(),
                                         O_WRONLY | O_CREAT, 0600);
    }
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT, 0600);
    Outcome run;
    if (const pid_t pid = spawn(args, &files, env.data()); pid > 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (pipe_ends[1] >= 0)
            close(pipe_ends[1]);
        if (!stdout_file)
            run.out = file_bytes(out);
        run.err = file_bytes(err);
    }
    posix_spawn_file_actions_destroy(&files);
    std::filesystem::remove_all(dir);
    return run;
}

std::string describe(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& a : arguments)
        text += " [" + a + "]";
    return text;
}

TEST(PrintOption, WritesThePoemsTheWindowSaves) {
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    } cases[] = {
        {{"--print", "--time", "12:00:00"}, with_crlf(noon_poem)},
        {{"--time=12:00:00.000", "--verses=3", "--author", std::string(random_author), "--print"},
         with_crlf(noon_poem)},
        {{"--print", "--time", "12:00:00", "--verses", "1"},
         "\r\nIn the beggar's lair, Imagining \r\n\r\n--- Ysoldine\r\n\r\n\r\n\r\n"},
        // Counts of one and below draw alike; texts go in byte for byte, blanks and all.
        {{"--print", "--time", "12:00:00", "--verses", "-5", "--author", ""},
         "\r\nIn the beggar's lair, Imagining \r\n\r\n--- \r\n\r\n\r\n\r\n"},
        {{"--print", "--time", "12:00:00", "--verses", " $1", "--author", " Poe\t\xE9 "},
         "\r\nIn the beggar's lair, Imagining \r\n\r\n---  Poe\t\xE9 \r\n\r\n\r\n\r\n"},
        {{"--print", "--time", "12:00:00", "--verses", "1", "--author=Random"},
         "\r\nIn the beggar's lair, Imagining \r\n\r\n--- Random\r\n\r\n\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const Outcome run = run_program(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// Any time of day, to the millisecond, seeds the poem the generator makes at that time; the
// longest poem here spans many output buffers.
TEST(PrintOption, WritesTheGeneratorsPoemForAnyTimeOfDay) {
    struct Case {
        const char* time;
        TimeOfDay t;
        const char* verses;
        std::string author;
    } cases[] = {
        {"00:00:00", {0, 0, 0, 0}, "17", std::string(random_author)},
        {"23:59:59.999", {23, 59, 59, 999}, "51", std::string(random_author)},
        {"07:08:09.010", {7, 8, 9, 10}, "2", "Nobody"},
        {"12:00:00.001", {12, 0, 0, 1}, "3", std::string(random_author)},
        {"18:30:05.250", {18, 30, 5, 250}, "200000", std::string(random_author)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        GeneratorState g = state_at(c.t);
        TStringList poem;
        poem_run(g, c.author, c.verses, poem);
        const Outcome run =
            run_program({"--print", "--time", c.time, "--verses", c.verses, "--author", c.author});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out == with_crlf(poem.Lines())) << "the bytes differ";
        EXPECT_EQ(run.err, "");
    }
}

// As the text area would keep them, then the error box's text on standard error.
TEST(PrintOption, AFailedRunWritesItsLinesAndTheMessage) {
    struct Case {
        const char* verses;
        std::string out;
        std::string err;
    } cases[] = {
        {"abc", "", "glumquill: 'abc' is not a valid integer value.\n"},
        {"", "", "glumquill: '' is not a valid integer value.\n"},
        {"4 ", "", "glumquill: '4 ' is not a valid integer value.\n"},
        {"1000001", "", "glumquill: Too many verses: '1000001' (at most 1000000)\n"},
        {"-2147483648", "\r\nIn the beggar's lair, Imagining \r\n",
         "glumquill: Integer overflow.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verses);
        const Outcome run = run_program({"--print", "--time", "12:00:00", "--verses", c.verses});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// Without --time the clock seeds the run; the environment has no display at all.
TEST(PrintOption, RunsWithNoDisplay) {
    const Outcome run = run_program({"--print", "--author", "Poe"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("\r\n")) << run.out;
    EXPECT_TRUE(run.out.ends_with("\r\n\r\n--- Poe\r\n\r\n\r\n\r\n")) << run.out;
    EXPECT_EQ(run.err, "");
}

// Whatever the locale, none at all (a cron job's) or one the system lacks included, the bytes
// are the same and standard error stays empty: the texts are taken byte for byte.
TEST(PrintOption, WritesTheSameBytesQuietlyUnderAnyLocale) {
    const std::vector<std::string> arguments = {"--print", "--time",   "12:00:00",       "--verses",
                                                "1",       "--author", "Po\xF6 \xC3\xA9"};
    const std::string out =
        "\r\nIn the beggar's lair, Imagining \r\n\r\n--- Po\xF6 \xC3\xA9\r\n\r\n\r\n\r\n";
    for (const char* locale : {"", "LC_ALL=C", "LANG=POSIX", "LC_ALL=C.UTF-8", "LANG=de_DE.UTF-8",
                               "LC_ALL=xx_YY.UTF-8", "LC_CTYPE=C"}) {
        SCOPED_TRACE(locale);
        std::vector<std::string> prefix = {"env"};
        for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"})
            prefix.insert(prefix.end(), {"-u", name});
        if (*locale)
            prefix.push_back(locale);
        const Outcome run = run_program(arguments, nullptr, prefix);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, "");
    }
}

// A full disk is no success: the message tells, and the status too.
TEST(PrintOption, SaysWhenTheOutputCannotBeWritten) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--print"}, {"--print", "--verses", "100000"}, {"--version"}}) {
        SCOPED_TRACE(describe(arguments));
        const Outcome run = run_program(arguments, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "glumquill: standard output: I/O error 28.\n");
    }
}

// As cat and every filter: when the reader of the pipe has gone, the program ends at once, by
// SIGPIPE, with nothing to say; also when it was started with SIGPIPE ignored.
TEST(PrintOption, EndsQuietlyWhenThePipeIsClosed) {
    for (const auto disposition : {SIG_DFL, SIG_IGN}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        const auto before = std::signal(SIGPIPE, disposition);
        const Outcome run = run_program({"--print", "--verses", "1000"}, closed_pipe);
        std::signal(SIGPIPE, before);
        EXPECT_EQ(run.status, 128 + SIGPIPE);
        EXPECT_EQ(run.err, "");
    }
}

// Past the file-size limit the write fails as a full disk does, not with a core-dump signal:
// the bytes up to the limit, then the message and status 1.
TEST(PrintOption, SaysWhenTheFileSizeLimitIsReached) {
    std::string dir = (std::filesystem::temp_directory_path() / "glumquill-fsize-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    const std::string file = dir + "/poem.txt";
    const Outcome run = run_program({"--print", "--verses", "10000"}, file.c_str(),
                                    {"prlimit", "--fsize=8192", "--"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "glumquill: standard output: I/O error 27.\n");
    EXPECT_EQ(std::filesystem::file_size(file), 8192u);
    std::filesystem::remove_all(dir);
}

// Out of memory is a failure like any other: the lines made so far, whole, then the message.
// The poem is never held whole, so the first limit that leaves room to start the program leaves
// room for the longest poem too; above it, should memory run out all the same, the run fails
// with whole lines and the message.
TEST(PrintOption, SaysOutOfMemory) {
    if (address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
    const std::vector<std::string> arguments{"--print", "--time", "12:00:00", "--verses",
                                             "1000000"};
    const Outcome whole = run_program(arguments);
    ASSERT_EQ(whole.status, 0);
    bool started = false;
    for (int mib = 48; mib <= 512; mib += 16) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const Outcome run =
            run_program(arguments, nullptr, {"prlimit", "--as=" + std::to_string(mib << 20), "--"});
        if (run.status == 127)
            continue; // too little to load the program at all
        const bool first = !std::exchange(started, true);
        if (run.status == 0) {
            EXPECT_EQ(run.out, whole.out);
            continue;
        }
        EXPECT_FALSE(first) << "the smallest limit that starts the program ran out of memory";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "glumquill: Out of memory.\n");
        EXPECT_TRUE(whole.out.starts_with(run.out) && run.out.ends_with("\r\n"));
    }
    EXPECT_TRUE(started) << "no limit left room to start the program";
}

// With no display at all, the window says so in one line instead of aborting.
TEST(Options, TheWindowWithoutADisplaySaysSo) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"-platform", "xcb"}, {"-platform", "wayland"}}) {
        SCOPED_TRACE(describe(arguments));
        const Outcome run = run_program(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "glumquill: cannot open a display (DISPLAY and WAYLAND_DISPLAY are not "
                           "set); glumquill --print writes a poem without one.\n");
    }
    // A display that does not answer: the toolkit's warnings name it, then one line of ours.
    const Outcome run = run_program({"-platform", "xcb"}, nullptr, {"env", "DISPLAY=:31999"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.ends_with("glumquill: cannot open a window: no window system answered.\n"))
        << run.err;
}

TEST(Options, HelpAndVersionNeedNoDisplay) {
    for (const char* option : {"--version", "-v"}) {
        const Outcome run = run_program({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(program_name) + " " + std::string(program_version) + "\n");
        EXPECT_EQ(run.err, "");
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--print", "--help", "--verses", "x"}}) {
        SCOPED_TRACE(describe(arguments));
        const Outcome run = run_program(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.starts_with("Usage: glumquill [--print")) << run.out;
        for (const char* option : {"--print", "--author TEXT", "--verses TEXT",
                                   "--time HH:MM:SS[.zzz]", "--help", "--version"})
            EXPECT_NE(run.out.find(option), std::string::npos) << option;
        EXPECT_EQ(run.err, "");
    }
}

// Nothing on standard output, no window, and a message that names the fault.
TEST(Options, RefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> arguments;
        std::string names;
    } cases[] = {
        {{"--frobnicate"}, "Unknown option 'frobnicate'."},
        {{"--print", "-x"}, "Unknown option 'x'."},
        {{"--help", "--frobnicate"}, "Unknown option 'frobnicate'."},
        {{"--print", "--time"}, "Missing value after '--time'."},
        {{"--print=yes"}, "Unexpected value after '--print'."},
        {{"--print", "poem.txt"}, "Unexpected argument 'poem.txt'."},
        {{"--verses", "3"}, "--verses needs --print."},
        {{"--print", "--time", "25:00:00"}, "--time '25:00:00': the hour must be 00 to 23."},
        {{"--print", "--time", "12:00"}, "--time '12:00': expected HH:MM:SS"},
        {{"--print", "--time", "12:00:00.5"}, "--time '12:00:00.5': expected"},
        {{"--print", "--time", "12:00:60"}, "the second must be 00 to 59."},
        {{"--print", "--author", "a\rb"}, "--author cannot hold a line break"},
        {{"--print", "--author", "a\nb"}, "--author cannot hold a line break"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const Outcome run = run_program(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("glumquill: ")) << run.err;
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_TRUE(run.err.ends_with("Try 'glumquill --help' for the options.\n")) << run.err;
    }
}

// The command line's answers load no library of the toolkit, whose mapping and relocation would
// cost them several times their own work. The dynamic loader, asked to, names each library it
// loads, at the start or later; the window, here with no display, shows that it names Qt's.
TEST(Options, AnswerWithoutLoadingTheToolkit) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        bool toolkit;
    } cases[] = {
        {{"--print"}, 0, false},
        {{"-platform", "xcb", "--print", "--verses", "1000", "-style", "Fusion"}, 0, false},
        {{"--help"}, 0, false},
        {{"-v"}, 0, false},
        {{"--print", "--verses", "abc"}, 1, false},
        {{"--frobnicate"}, 2, false},
        {{"--verses", "3"}, 2, false},
        {{"--print", "--time", "25:00:00"}, 2, false},
        {{"-platform"}, 2, false},
        {{}, 1, true},
        {{"-platform", "wayland"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const Outcome run = run_program(c.arguments, nullptr, {"env", "LD_DEBUG=files"});
        EXPECT_EQ(run.status, c.status);
        const std::size_t qt = run.err.find("libQt6");
        EXPECT_EQ(qt != std::string::npos, c.toolkit)
            << (qt == std::string::npos ? "no library of Qt was loaded"
                                        : run.err.substr(run.err.rfind('\n', qt) + 1, 160));
    }
}

TEST(TimeOfDayOption, TakesTwoDigitsEachAndThreeForTheMilliseconds) {
    struct Case {
        const char* text;
        TimeOfDay t;
    } good[] = {
        {"00:00:00", {0, 0, 0, 0}},
        {"23:59:59.999", {23, 59, 59, 999}},
        {"12:00:00.000", {12, 0, 0, 0}},
        {"09:05:01.020", {9, 5, 1, 20}},
    };
    for (const Case& c : good) {
        std::string why;
        const std::optional<TimeOfDay> t = parse_time_of_day(c.text, why);
        ASSERT_TRUE(t) << c.text << ": " << why;
        EXPECT_EQ(std::tie(t->hour, t->minute, t->second, t->millisecond),
                  std::tie(c.t.hour, c.t.minute, c.t.second, c.t.millisecond))
            << c.text;
    }
    for (const char* text :
         {"",         "12:00",    "12:00:00.", "12:00:00.5", "12:00:00.12", "12:00:00.1234",
          "1:00:00",  "12:0:00",  " 12:00:00", "12:00:00 ",  "12-00-00",    "12:00:00,000",
          "+1:00:00", "1a:00:00", "24:00:00",  "25:00:00",   "99:00:00",    "12:60:00",
          "12:00:60", "23:59:60"}) {
        std::string why;
        EXPECT_FALSE(parse_time_of_day(text, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

// Option values are taken as they stand, also when they start with a dash or are empty.
TEST(Options, TakeTheirTextsAsGiven) {
    const CommandLine c = parse_command_line(
        {"glumquill", "--print", "--verses", "-2147483648", "--author", "--time"});
    EXPECT_EQ(c.action, CommandLine::Action::Print) << c.text;
    EXPECT_EQ(c.verses, "-2147483648");
    EXPECT_EQ(c.author, "--time");
    EXPECT_FALSE(c.time);

    const CommandLine d = parse_command_line({"glumquill", "--print", "--author=", "--verses="});
    EXPECT_EQ(d.action, CommandLine::Action::Print) << d.text;
    EXPECT_EQ(d.author, "");
    EXPECT_EQ(d.verses, "");

    const CommandLine defaults = parse_command_line({"glumquill", "--print"});
    EXPECT_EQ(defaults.author, random_author);
    EXPECT_EQ(defaults.verses, default_verses);

    EXPECT_EQ(parse_command_line({"glumquill"}).action, CommandLine::Action::Window);
    EXPECT_EQ(parse_command_line({}).action, CommandLine::Action::Window);
}

// Only whole names are options (getopt_long alone would take "--pri" for --print, and a value
// after it); a flag takes no value, also in a group of short options, where the rest of the
// group goes with it; every argument is read, and a wrong value outranks unknown options, which
// outrank a stray argument. The same whatever POSIXLY_CORRECT says.
TEST(Options, ReadTheArgumentsStrictly) {
    struct Case {
        std::vector<std::string> arguments;
        std::string refused; // the message, or empty for the action below
        CommandLine::Action action = CommandLine::Action::Refuse;
    } cases[] = {
        {{"--pri"}, "Unknown option 'pri'."},
        {{"--vers", "3"}, "Unknown option 'vers'."},
        {{"--print", "--auth", "--frob"}, "Unknown options: auth, frob."},
        {{"--print", "--tim"}, "Unknown option 'tim'."},
        {{"--=x"}, "Unknown option ''."},
        {{"---x"}, "Unknown option '-x'."},
        {{"-print"}, "Unknown options: p, r, i, n, t."},
        {{"-h-v"}, "Unknown option '-'."},
        {{"-v:"}, "Unknown option ':'."},
        {{"-h=3"}, "Unexpected value after '-h'."},
        {{"-xh=1"}, "Unexpected value after '-xh'."},
        {{"-x=h=1"}, "Unexpected value after '-x'."},
        {{"-=h"}, "Unexpected value after '-'."},
        {{"-hx=1"}, "Unknown options: x, =, 1."},
        {{"--print=1", "--frob", "--help=2"}, "Unexpected value after '--help'."},
        {{"--help=2", "--print", "--time"}, "Missing value after '--time'."},
        {{"x", "--frob"}, "Unknown option 'frob'."},
        {{"--print", "--", "--help"}, "Unexpected argument '--help'."},
        {{"--print", "-"}, "Unexpected argument '-'."},
        {{"--print", ""}, "Unexpected argument ''."},
        {{"-vh"}, "", CommandLine::Action::Help},
        {{"-vv"}, "", CommandLine::Action::Version},
        {{"--"}, "", CommandLine::Action::Window},
    };
    for (const bool posixly_correct : {false, true}) {
        if (posixly_correct)
            setenv("POSIXLY_CORRECT", "1", 1);
        for (const Case& c : cases) {
            std::vector<std::string> arguments{"glumquill"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            SCOPED_TRACE(describe(arguments) + (posixly_correct ? " POSIXLY_CORRECT" : ""));
            const CommandLine command = parse_command_line(arguments);
            EXPECT_EQ(command.action, c.action) << command.text;
            if (c.action == CommandLine::Action::Refuse) {
                EXPECT_EQ(command.text, c.refused);
            }
        }
        unsetenv("POSIXLY_CORRECT");
    }
    // Of an option given twice, the last value counts.
    const CommandLine c = parse_command_line(
        {"glumquill", "--print", "--author", "x", "--verses=1", "--author=y", "--verses", "2"});
    EXPECT_EQ(c.action, CommandLine::Action::Print) << c.text;
    EXPECT_EQ(c.author, "y");
    EXPECT_EQ(c.verses, "2");
}

// Arguments that look like the toolkit's own options: every option Qt 6 reads (its X11
// platform's too), with one dash or two and joined to a value, and older toolkits' X11 options.
const std::vector<std::string> toolkit_lookalikes = {"-platform",
                                                     "--platform",
                                                     "-platformpluginpath",
                                                     "-platformtheme",
                                                     "-plugin",
                                                     "-qwindowgeometry",
                                                     "-qwindowicon",
                                                     "-qwindowtitle",
                                                     "-reverse",
                                                     "--reverse",
                                                     "-session",
                                                     "-style",
                                                     "--style",
                                                     "-style=Fusion",
                                                     "-stylesheet",
                                                     "--stylesheet=a.qss",
                                                     "-widgetcount",
                                                     "-testability",
                                                     "-qmljsdebugger",
                                                     "-qmljsdebugger=port:1234",
                                                     "-qdevel",
                                                     "-qdebug",
                                                     "-display",
                                                     "-geometry",
                                                     "-title",
                                                     "-icon",
                                                     "-name",
                                                     "-visual",
                                                     "-nograb",
                                                     "-dograb",
                                                     "-sync",
                                                     "-ncols",
                                                     "-cmap",
                                                     "-fn"};

// The orders and spellings an author's name comes in beside one verse and noon.
std::vector<std::vector<std::string>> print_orders(const std::string& author) {
    return {
        {"--print", "--author", author, "--verses", "1", "--time", "12:00:00"},
        {"--author", author, "--verses", "1", "--print", "--time", "12:00:00"},
        {"--verses", "1", "--author=" + author, "--time", "12:00:00", "--print"},
        {"--time", "12:00:00", "--verses", "1", "--print", "--author", author},
        {"--time=12:00:00", "--author=" + author, "--verses=1", "--print"},
    };
}

// A value of ours is that value, whatever it looks like: never a toolkit option, nor the
// toolkit option's value.
TEST(Options, TakeValuesThatLookLikeTheToolkitsOptions) {
    for (const std::string& value : toolkit_lookalikes)
        for (const std::vector<std::string>& order : print_orders(value)) {
            std::vector<std::string> arguments{"glumquill"};
            arguments.insert(arguments.end(), order.begin(), order.end());
            SCOPED_TRACE(describe(arguments));
            const CommandLine c = parse_command_line(arguments);
            ASSERT_EQ(c.action, CommandLine::Action::Print) << c.text;
            EXPECT_EQ(c.author, value);
            EXPECT_EQ(c.verses, "1");
            ASSERT_TRUE(c.time);
            EXPECT_EQ(std::tie(c.time->hour, c.time->minute, c.time->second, c.time->millisecond),
                      std::tie(noon.hour, noon.minute, noon.second, noon.millisecond));
        }
}

// The same through the real program: the signature, one verse, noon's poem and the status;
// the toolkit's options beside them are still taken. Without --print no window opens here.
TEST(PrintOption, SignsWithValuesThatLookLikeTheToolkitsOptions) {
    const auto poem = [](const std::string& author) {
        GeneratorState g = state_at(noon);
        TStringList lines;
        poem_run(g, author, "1", lines);
        return with_crlf(lines.Lines());
    };
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err; // its start
    } cases[] = {
        {{"--print", "--author", "-style", "--verses", "1", "--time", "12:00:00"},
         0,
         poem("-style"),
         ""},
        {{"--author", "-reverse", "--verses", "1", "--print", "--time", "12:00:00"},
         0,
         poem("-reverse"),
         ""},
        {{"--verses", "1", "--author=-platform", "--time", "12:00:00", "--print"},
         0,
         poem("-platform"),
         ""},
        {{"--time", "12:00:00", "--verses", "1", "--print", "--author", "-session"},
         0,
         poem("-session"),
         ""},
        {{"-style", "Fusion", "--print", "--author", "-platform", "-platform", "xcb", "--verses",
          "1", "-reverse", "--time", "12:00:00", "--stylesheet=a.qss"},
         0,
         poem("-platform"),
         ""},
        {{"--print", "--time", "12:00:00", "--verses", "-reverse"},
         1,
         "",
         "glumquill: '-reverse' is not a valid integer value.\n"},
        {{"--print", "--verses", "1", "--time", "-style"}, 2, "", "glumquill: --time '-style': "},
        {{"--author", "-style", "--verses", "1"}, 2, "", "glumquill: --author needs --print."},
        {{"-platform", "xcb", "--author=-qwindowtitle"}, 2, "", "glumquill: --author needs"},
        {{"-qwindowtitle", "--author", "-platform", "xcb"}, 1, "", "glumquill: cannot open a "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const Outcome run = run_program(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        }
    }
}

// The toolkit's own options still reach the window, as a desktop's session manager and
// users who pick a platform expect; they are no options of ours. The platform named is the
// one the window checks for a display.
TEST(Options, LeaveTheToolkitsOwnOptionsToTheWindow) {
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        std::string platform;
    } cases[] = {
        {{"glumquill", "-platform", "wayland"}, CommandLine::Action::Window, "wayland"},
        {{"glumquill", "--platform", "xcb", "-reverse"}, CommandLine::Action::Window, "xcb"},
        {{"glumquill", "-session", "1234abcd", "-style", "Fusion"},
         CommandLine::Action::Window,
         ""},
        {{"glumquill", "-style", "-platform", "-platform", "xcb"},
         CommandLine::Action::Window,
         "xcb"},
        {{"glumquill", "-platform", "offscreen", "--print"}, CommandLine::Action::Print, ""},
        {{"glumquill", "-platform"}, CommandLine::Action::Refuse, ""},
        {{"glumquill", "-platformx", "y"}, CommandLine::Action::Refuse, ""},
        {{"glumquill", "-platform=xcb"}, CommandLine::Action::Refuse, ""},
        {{"glumquill", "-style=Fusion", "--stylesheet=a.qss", "-qmljsdebugger=port:1234"},
         CommandLine::Action::Window,
         ""},
        {{"glumquill", "-title", "T", "-icon", "i", "-name", "n", "-visual", "33", "-testability"},
         CommandLine::Action::Window,
         ""},
        {{"glumquill", "-qwindowtitle", "--author", "-platform", "xcb"},
         CommandLine::Action::Window,
         "xcb"},
        {{"glumquill", "-platform", "xcb", "--author", "-platform"},
         CommandLine::Action::Refuse,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const CommandLine command = parse_command_line(c.arguments);
        EXPECT_EQ(command.action, c.action) << command.text;
        if (c.action == CommandLine::Action::Window) {
            EXPECT_EQ(command.platform, c.platform);
        }
    }
}

} // namespace
