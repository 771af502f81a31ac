// SPDX-License-Identifier: MIT
#include "arguments.h"

#include "generator/poemrun.h"
#include "glumquill/program.h"
#include "timeofday.h"
#include "toolkitoptions.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

namespace glumquill {
namespace {

// What getopt_long returns for each option: -h and -v are the short forms of --help and
// --version; the others have none.
enum : int {
    print_option = 0x100,
    author_option,
    verses_option,
    time_option,
    help_option = 'h',
    version_option = 'v',
};

constexpr option long_options[] = {
    {"print", no_argument, nullptr, print_option},
    {"author", required_argument, nullptr, author_option},
    {"verses", required_argument, nullptr, verses_option},
    {"time", required_argument, nullptr, time_option},
    {"help", no_argument, nullptr, help_option},
    {"version", no_argument, nullptr, version_option},
    {},
};
constexpr std::span<const option> ours{long_options, std::size(long_options) - 1};

// "-": arguments that are no options come back in their place, as 1, whatever POSIXLY_CORRECT
// says; ":": a value missing at the end comes back as ':'.
constexpr char short_options[] = "-:hv";

const option* named(std::string_view name) {
    const auto found =
        std::find_if(ours.begin(), ours.end(), [name](const option& o) { return name == o.name; });
    return found == ours.end() ? nullptr : &*found;
}

// Whether `argument` is an option of ours that takes the next argument as its value:
// "--author", not "--author=TEXT".
bool takes_next(std::string_view argument) {
    if (!argument.starts_with("--"))
        return false;
    const option* o = named(argument.substr(2));
    return o && o->has_arg == required_argument;
}

// The options as read, before what they ask for is decided.
struct Reading {
    bool print = false;
    bool help = false;
    bool version = false;
    std::optional<std::string_view> author, verses, time; // the last value given
    std::vector<std::string_view> unknown;                // names of options not ours, in order
    std::string wrong_value; // the last option with a value it does not take, or without one
    std::vector<std::string_view> positional;

    void take(int code, std::string_view value = {}) {
        switch (code) {
        case print_option:
            print = true;
            break;
        case author_option:
            author = value;
            break;
        case verses_option:
            verses = value;
            break;
        case time_option:
            time = value;
            break;
        case help_option:
            help = true;
            break;
        case version_option:
            version = true;
            break;
        }
    }
};

// Reads the options in `own` (the program's path first) as the program has always read them,
// which getopt_long does but for two things: it takes an abbreviation ("--pri") for the option,
// which is refused here as unknown, and reads "=" in a group of short options ("-h=1") as one
// more option, where the value of an option that takes none is refused, and the group's rest
// with it.
Reading read_options(std::vector<std::string>& own) {
    std::vector<char*> argv;
    for (std::string& argument : own)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(own.size());

    Reading read;
    opterr = 0;
    optind = 0;         // a new argument vector: getopt_long starts afresh
    int group = 0;      // the argument holding the group of short options being read
    std::size_t at = 0; // the place in it of the one just read: one a call
    bool rest = false;  // whether the rest of the group is dropped
    for (;;) {
        // The argument the call reads from: optind stays on a group until its last option.
        const int index = std::max(optind, 1);
        const int code = getopt_long(argc, argv.data(), short_options, long_options, nullptr);
        if (code == -1)
            break;
        const std::string_view argument = argv[index];
        if (code == 1) {
            read.positional.emplace_back(optarg);
            continue;
        }
        if (argument.starts_with("--")) {
            std::string_view name = argument.substr(2);
            name = name.substr(0, name.find('='));
            if (!named(name)) {
                read.unknown.push_back(name);
                // A value it took for an abbreviation is an argument of its own.
                optind = index + 1;
            } else if (code == '?') {
                read.wrong_value = "Unexpected value after '" +
                                   std::string(argument.substr(0, argument.find('='))) + "'.";
            } else if (code == ':') {
                read.wrong_value = "Missing value after '" + std::string(argument) + "'.";
            } else {
                read.take(code, optarg ? optarg : "");
            }
            continue;
        }
        if (index != group) {
            group = index;
            at = 0;
            rest = false;
        }
        ++at;
        if (rest)
            continue;
        const bool known = code != '?';
        if (known)
            read.take(code);
        else
            read.unknown.push_back(argument.substr(at, 1));
        const bool last = at + 1 == argument.size();
        rest = known && !last && argument[at + 1] == '=';
        if (known && (rest || last) && argument.find('=') != std::string_view::npos)
            read.wrong_value = "Unexpected value after '" +
                               std::string(argument.substr(0, argument.find('='))) + "'.";
    }
    // After "--".
    for (int i = optind; i < argc; ++i)
        read.positional.emplace_back(argv[i]);
    return read;
}

// Arguments the program does not take: it says why and exits with 2.
CommandLine refused(std::string why) {
    CommandLine command;
    command.action = CommandLine::Action::Refuse;
    command.text = std::move(why);
    return command;
}

std::string help_text() {
    const std::string name{program_name}, author{random_author}, verses{default_verses};
    return "Usage: " + name +
           " [--print [--author TEXT] [--verses TEXT] [--time HH:MM:SS[.zzz]]]\n"
           "Writes short, gloomy verses. With no options, opens the window.\n"
           "\n"
           "Options:\n"
           "  --print                  Writes one poem to standard output, every line ended\n"
           "                           by CR LF, as Save would write it, and opens no\n"
           "                           window.\n"
           "  --author <TEXT>          Signs the poem with TEXT, taken as it is; \"" +
           author +
           "\",\n"
           "                           the default, picks a pen name.\n"
           "  --verses <TEXT>          The number of verses, decimal or hexadecimal ($1F,\n"
           "                           0x1F), at most " +
           std::to_string(max_verses) + "; the default is " + verses +
           ".\n"
           "  --time <HH:MM:SS[.zzz]>  Seeds the poem with this time of day (UTC) instead\n"
           "                           of the clock's: the same time, author and verses give\n"
           "                           the same poem.\n"
           "  -h, --help               Shows this help.\n"
           "  -v, --version            Shows the program's name and version.\n";
}

// What the options read ask for.
CommandLine interpret(const Reading& read) {
    if (!read.wrong_value.empty())
        return refused(read.wrong_value);
    if (read.unknown.size() == 1)
        return refused("Unknown option '" + std::string(read.unknown.front()) + "'.");
    if (!read.unknown.empty()) {
        std::string names;
        for (const std::string_view name : read.unknown)
            names.append(names.empty() ? "" : ", ").append(name);
        return refused("Unknown options: " + names + ".");
    }
    if (!read.positional.empty())
        return refused("Unexpected argument '" + std::string(read.positional.front()) + "'.");

    CommandLine command;
    if (read.help) {
        command.action = CommandLine::Action::Help;
        command.text = help_text();
        return command;
    }
    if (read.version) {
        command.action = CommandLine::Action::Version;
        command.text = std::string(program_name) + " " + std::string(program_version) + "\n";
        return command;
    }
    if (!read.print) {
        for (const auto& [value, name] :
             {std::pair{&read.author, "author"}, std::pair{&read.verses, "verses"},
              std::pair{&read.time, "time"}})
            if (*value)
                return refused("--" + std::string(name) + " needs --print.");
        return command;
    }
    command.action = CommandLine::Action::Print;
    command.author = read.author.value_or(random_author);
    // Every line of the output ends with CR LF: a lone CR or LF inside one would break that.
    if (command.author.find_first_of("\r\n") != std::string::npos)
        return refused("--author cannot hold a line break: the author's name is one line.");
    command.verses = read.verses.value_or(default_verses);
    if (read.time) {
        const std::string text{*read.time};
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
    std::vector<std::string> own{arguments[0]};
    std::string platform;
    // One pass, in order: an argument that is the value of an option of ours is that value,
    // whatever it looks like, and never an option of the toolkit's.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (takes_next(arguments[i]) && i + 1 < arguments.size()) {
            own.insert(own.end(), {arguments[i], arguments[i + 1]});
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
        own.push_back(arguments[i]);
    }
    CommandLine command = interpret(read_options(own));
    command.platform = std::move(platform);
    return command;
}

} // namespace glumquill
