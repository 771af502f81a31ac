// SPDX-License-Identifier: MIT
#include "commandline/commandline.h"
#include "glumquill/program.h"
#include "platform/runtime/locale.h"
#include "window/glumquillunit.h"

#include <QGuiApplication>
#include <QIcon>

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    UseUtf8CharacterType();
    // Options are read before the toolkit starts: those that need no window need no display.
    const glumquill::CommandLine command = glumquill::parse_command_line({argv, argv + argc});
    if (command.action != glumquill::CommandLine::Action::Window)
        return glumquill::run_command_line(command);

    if (const std::string missing = MissingDisplay({argv, argv + argc}); !missing.empty()) {
        std::fprintf(stderr, "%s: %s; %s --print writes a poem without one.\n", GLUMQUILL_NAME,
                     missing.c_str(), GLUMQUILL_NAME);
        return 1;
    }
    TApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(GLUMQUILL_VERSION));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/glumquill.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral(GLUMQUILL_APP_ID));
    Application->CreateForm(Form1);
    return Application->Run();
}
