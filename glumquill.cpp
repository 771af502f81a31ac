// SPDX-License-Identifier: MIT
#include "commandline/arguments.h"
#include "commandline/printing.h"
#include "platform/runtime/locale.h"
#include "platform/widgets/startup.h"
#include "window/glumquillunit.h"

int main(int argc, char* argv[]) {
    UseUtf8CharacterType();
    // Options are read before the toolkit starts: those that need no window need no display.
    const glumquill::CommandLine command = glumquill::parse_command_line({argv, argv + argc});
    if (command.action != glumquill::CommandLine::Action::Window)
        return glumquill::run_command_line(command);

    const std::unique_ptr<TApplication> application =
        StartApplication(argc, argv, command.platform);
    if (!application)
        return 1;
    Application->CreateForm(Form1);
    return Application->Run();
}
