// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "generator/poemrun.h"
#include "glumquill/program.h"
#include "timeofday.h"
#include "toolkitoptions.h"

#include <QCommandLineParser>
#include <QStringList>

#include <array>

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

// Arguments the program does not take: it says why and exits with 2.
CommandLine refused(std::string why) {
    CommandLine command;
    command.action = CommandLine::Action::Refuse;
    command.text = std::move(why);
    return command;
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

    // Whether `argument` is one of these options that takes the next argument as its value:
    // "--author", not "--author=TEXT".
    bool takes_next(std::string_view argument) const {
        for (const QCommandLineOption& option : all())
            if (!option.valueName().isEmpty())
                for (const QString& name : option.names())
                    if (argument == (name.size() == 1 ? "-" : "--") + bytes_from_latin1(name))
                        return true;
        return false;
    }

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

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    if (arguments.size() <= 1)
        return {};
    const Options options;
    QStringList own{latin1_from_bytes(arguments[0])};
    std::string platform;
    // One pass, in order: an argument that is the value of an option of ours is that value,
    // whatever it looks like, and never an option of the toolkit's.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (options.takes_next(arguments[i]) && i + 1 < arguments.size()) {
            own << latin1_from_bytes(arguments[i]) << latin1_from_bytes(arguments[i + 1]);
            ++i;
            continue;
        }
        // The toolkit's own options (-platform wayland, -session, ...) are the window's.
        std::string_view name;
        if (const std::size_t taken = toolkit_option_length(arguments, i, name); taken > 0) {
            if (name == "platform")
                platform = arguments[i + 1];
            i += taken - 1;
            continue;
        }
        own << latin1_from_bytes(arguments[i]);
    }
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

} // namespace glumquill
