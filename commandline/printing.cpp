// SPDX-License-Identifier: MIT
#include "printing.h"

#include "generator/poemrun.h"
#include "glumquill/program.h"
#include "platform/runtime/errorline.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/sysutils.h"
#include "platform/runtime/textfile.h"

#include <exception>
#include <functional>
#include <unistd.h>

namespace glumquill {
namespace {

// Standard output, with its buffer, taken before anything else needs memory: a run that
// uses the memory up still has what it takes to write the lines it made.
class Output {
public:
    Output() {
        Guard([this] { file_.Assign(STDOUT_FILENO); });
    }

    // Writes through `write` and closes; returns what went wrong, or nothing.
    std::string Write(const std::function<void(TextFile&)>& write) {
        if (failure_.empty())
            Guard([&] {
                write(file_);
                file_.Close();
            });
        return failure_;
    }

private:
    void Guard(const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            failure_ = "standard output: " + ExceptionMessage(std::current_exception());
        }
    }

    TextFile file_;
    std::string failure_;
};

int write_output(std::string_view text) {
    const std::string failure = Output().Write([text](TextFile& out) { out.Write(text); });
    if (failure.empty())
        return 0;
    PrintError(AddFullStop(failure));
    return 1;
}

int print_poem(const CommandLine& command, Clock clock) {
    Output out;
    GeneratorState g;
    if (command.time)
        g.random.set_clock([t = *command.time] { return t; });
    else
        g.random.set_clock(std::move(clock));
    TStringList poem;
    std::string failure;
    try {
        poem_run(g, command.author, command.verses, poem);
    } catch (...) {
        failure = ExceptionMessage(std::current_exception());
    }
    // The lines made before a failure go out too, as the text area would keep them.
    const std::string not_written = out.Write([&poem](TextFile& file) { WriteLines(file, poem); });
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
