// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "generator/poemrun.h"
#include "glumquill/program.h"
#include "platform/runtime/errorline.h"
#include "platform/runtime/signals.h"
#include "platform/runtime/sysutils.h"
#include "platform/runtime/textfile.h"

#include <QCommandLineParser>
#include <QStringList>

#include <array>
#include <exception>
#include <functional>
#include <unistd.h>

namespace glumquill {
namespace {

// Latin-1 maps every byte to one character and back: the texts reach the poem byte for byte,
// whatever their encoding, and a message quotes them as they were typed.
QString latin1_from_bytes(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string bytes_from_latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

// How many arguments from `i` on make an option of the toolkit's for every window program,
// with its value; 0 for any other argument. The toolkit takes them with one dash or two.
// `name` gets the option's name, without its dashes.
int toolkit_option_length(const std::vector<std::string>& arguments, std::size_t i,
                          std::string_view& name) {
    static constexpr std::string_view with_value[] = {
        "platform",        "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
        "display",         "geometry",           "style",         "stylesheet"};
    static constexpr std::string_view alone[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                 "sync"};
    name = arguments[i];
    if (i == 0 || !name.starts_with('-'))
        return 0;
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    for (std::string_view option : with_value)
        if (name == option)
            return i + 1 < arguments.size() ? 2 : 0;
    for (std::string_view option : alone)
        if (name == option)
            return 1;
    return 0;
}

// Arguments the program does not take: it says why and exits with 2.
CommandLine refused(std::string why) {
    CommandLine command;
    command.action = CommandLine::Action::Refuse;
    command.text = std::move(why);
    return command;
}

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

// The options, as --help lists them.
struct Options {
    QCommandLineOption print{
        QStringLiteral("print"),
        QStringLiteral("Writes one poem to standard output, every line ended by CR LF, as Save "
                       "would write it, and opens no window.")};
    QCommandLineOption author{
        QStringLiteral("author"),
        QStringLiteral("Signs the poem with TEXT, taken as it is; \"%1\", the default, picks a "
                       "pen name.")
            .arg(latin1_from_bytes(random_author)),
        QStringLiteral("TEXT"), latin1_from_bytes(random_author)};
    QCommandLineOption verses{
        QStringLiteral("verses"),
        QStringLiteral("The number of verses, decimal or hexadecimal ($1F, 0x1F), at most "
                       "%1; the default is %2.")
            .arg(max_verses)
            .arg(latin1_from_bytes(default_verses)),
        QStringLiteral("TEXT"), latin1_from_bytes(default_verses)};
    QCommandLineOption time{
        QStringLiteral("time"),
        QStringLiteral("Seeds the poem with this time of day (UTC) instead of the clock's: the "
                       "same time, author and verses give the same poem."),
        QStringLiteral("HH:MM:SS[.zzz]")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Shows this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Shows the program's name and version.")};

    // Those that only --print takes.
    std::array<const QCommandLineOption*, 3> for_print() const { return {&author, &verses, &time}; }
    QList<QCommandLineOption> all() const { return {print, author, verses, time, help, version}; }

    // "Usage: glumquill [--print [--author TEXT] ...]", from the options themselves.
    QString usage() const {
        QString line = QStringLiteral("Usage: %1 [--%2")
                           .arg(latin1_from_bytes(program_name), print.names().constLast());
        for (const QCommandLineOption* option : for_print())
            line +=
                QStringLiteral(" [--%1 %2]").arg(option->names().constLast(), option->valueName());
        return line + QStringLiteral("]");
    }
};

// What the options parsed by `parser` ask for.
CommandLine interpret(const QCommandLineParser& parser, const Options& options) {
    CommandLine command;
    if (parser.isSet(options.help)) {
        command.action = CommandLine::Action::Help;
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')), options.usage());
        command.text = bytes_from_latin1(text);
        return command;
    }
    if (parser.isSet(options.version)) {
        command.action = CommandLine::Action::Version;
        command.text = std::string(program_name) + " " + std::string(program_version) + "\n";
        return command;
    }
    if (!parser.isSet(options.print)) {
        for (const QCommandLineOption* option : options.for_print())
            if (parser.isSet(*option))
                return refused("--" + bytes_from_latin1(option->names().front()) +
                               " needs --print.");
        return command;
    }
    command.action = CommandLine::Action::Print;
    command.author = bytes_from_latin1(parser.value(options.author));
    // Every line of the output ends with CR LF: a lone CR or LF inside one would break that.
    if (command.author.find_first_of("\r\n") != std::string::npos)
        return refused("--author cannot hold a line break: the author's name is one line.");
    command.verses = bytes_from_latin1(parser.value(options.verses));
    if (parser.isSet(options.time)) {
        const std::string text = bytes_from_latin1(parser.value(options.time));
        std::string wrong;
        command.time = parse_time_of_day(text, wrong);
        if (!command.time)
            return refused("--time '" + text + "': " + wrong);
    }
    return command;
}

} // namespace

std::optional<TimeOfDay> parse_time_of_day(std::string_view text, std::string& why) {
    const auto number = [text](std::size_t at, std::size_t digits, int& value) {
        value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    TimeOfDay t;
    const bool with_milliseconds = text.size() == 12;
    if ((text.size() != 8 && !with_milliseconds) || text[2] != ':' || text[5] != ':' ||
        (with_milliseconds && text[8] != '.') || !number(0, 2, t.hour) || !number(3, 2, t.minute) ||
        !number(6, 2, t.second) || (with_milliseconds && !number(9, 3, t.millisecond))) {
        why = "expected HH:MM:SS or HH:MM:SS.zzz, two digits each and three for the "
              "milliseconds.";
        return std::nullopt;
    }
    if (t.hour > 23)
        why = "the hour must be 00 to 23.";
    else if (t.minute > 59)
        why = "the minute must be 00 to 59.";
    else if (t.second > 59)
        why = "the second must be 00 to 59.";
    else
        return t;
    return std::nullopt;
}

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.size() <= 1)
        return {};
    QStringList own;
    std::string platform;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The toolkit's own options (-platform wayland, -session, ...) are the window's.
        std::string_view name;
        if (const int taken = toolkit_option_length(arguments, i, name); taken > 0) {
            if (name == "platform")
                platform = arguments[i + 1];
            i += static_cast<std::size_t>(taken) - 1;
            continue;
        }
        own << latin1_from_bytes(arguments[i]);
    }
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes short, gloomy verses. With no options, opens the window."));
    parser.addOptions(options.all());
    if (!parser.parse(own))
        return refused(bytes_from_latin1(parser.errorText()));
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return refused("Unexpected argument '" + bytes_from_latin1(extra.front()) + "'.");
    CommandLine command = interpret(parser, options);
    command.platform = std::move(platform);
    return command;
}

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
