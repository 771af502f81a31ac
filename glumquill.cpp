// SPDX-License-Identifier: MIT
#include "commandline/commandline.h"
#include "glumquill/program.h"
#include "platform/runtime/errorline.h"
#include "window/glumquillunit.h"

#include <QGuiApplication>
#include <QIcon>

#include <string>

int main(int argc, char* argv[]) {
    // Options are read before the toolkit starts: those that need no window need no display.
    const glumquill::CommandLine command = glumquill::parse_command_line({argv, argv + argc});
    if (command.action != glumquill::CommandLine::Action::Window)
        return glumquill::run_command_line(command);

    if (const std::string missing = MissingDisplay(command.platform); !missing.empty()) {
        PrintError(missing + "; " + std::string(glumquill::program_name) +
                   " --print writes a poem without one.");
        return 1;
    }
    TApplication application(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(glumquill::program_version));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/glumquill.svg")));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(glumquill::application_id));
    Application->CreateForm(Form1);
    return Application->Run();
}
