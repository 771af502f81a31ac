// SPDX-License-Identifier: MIT
#include "printing.h"

#include "generator/poemrun.h"
#include "glumquill/program.h"
#include "platform/runtime/errorline.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/sysutils.h"
#include "platform/runtime/textfile.h"

#include <exception>
#include <unistd.h>

namespace glumquill {
namespace {

// Standard output, with its buffer, taken before anything else needs memory: a run that
// uses the memory up still has what it takes to write the lines it made. The poem's lines go
// into the buffer as they are made, so nothing holds the whole poem. After a failed write the
// rest is dropped, and the run goes on: its own failure, if any, is still the one reported, as
// when the lines went out after the run.
class StandardOutput final : public TLines {
public:
    StandardOutput() {
        Guard([this] { file_.Assign(STDOUT_FILENO); });
    }

    // Lines sent cannot be taken back: only the start is cleared.
    void Clear() override {
        if (added_)
            throw Exception("standard output: lines written cannot be cleared");
    }
    void Add(std::string_view s) override {
        added_ = true;
        if (failure_.empty())
            Guard([this, s] {
                file_.Write(s);
                file_.WriteLn();
            });
    }
    void Write(std::string_view text) {
        if (failure_.empty())
            Guard([this, text] { file_.Write(text); });
    }

    // Writes out the rest; returns what went wrong since the start, or nothing.
    std::string Close() {
        if (failure_.empty())
            Guard([this] { file_.Close(); });
        return failure_;
    }

private:
    template <class Step> void Guard(const Step& step) {
        try {
            step();
        } catch (...) {
            failure_ = "standard output: " + ExceptionMessage(std::current_exception());
        }
    }

    TextFile file_;
    std::string failure_;
    bool added_ = false;
};

int write_output(std::string_view text) {
    StandardOutput out;
    out.Write(text);
    const std::string failure = out.Close();
    if (failure.empty())
        return 0;
    PrintError(AddFullStop(failure));
    return 1;
}

int print_poem(const CommandLine& command, Clock clock) {
    StandardOutput out;
    GeneratorState g;
    if (command.time)
        g.random.set_clock([t = *command.time] { return t; });
    else
        g.random.set_clock(std::move(clock));
    std::string failure;
    try {
        poem_run(g, command.author, command.verses, out);
    } catch (...) {
        failure = ExceptionMessage(std::current_exception());
    }
    // The lines made before a failure go out too, as the text area would keep them.
    const std::string not_written = out.Close();
    if (failure.empty())
        failure = not_written;
    if (failure.empty())
        return 0;
    PrintError(AddFullStop(failure));
    return 1;
}

} // namespace

int run_command_line(const CommandLine& command, Clock clock) {
    if (command.action != CommandLine::Action::Window)
        FilterWriteSignals();
    switch (command.action) {
    case CommandLine::Action::Print:
        return print_poem(command, std::move(clock));
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
        return write_output(command.text);
    case CommandLine::Action::Refuse:
        PrintError(command.text + "\nTry '" + std::string(program_name) +
                   " --help' for the options.");
        return 2;
    case CommandLine::Action::Window:
        break;
    }
    return 0;
}

} // namespace glumquill
