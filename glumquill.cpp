// SPDX-License-Identifier: MIT
#include "commandline/arguments.h"
#include "commandline/printing.h"
#include "glumquill/program.h"
#include "platform/runtime/errorline.h"

#include <dlfcn.h>

#include <string>

namespace {

// The toolkit is loaded with the window, and only for it: mapping and relocating its libraries
// would cost the command line's answers several times their own work.
int start_window(int argc, char** argv, const std::string& platform) {
    // As if the program had linked it: each library binds as it was linked to (the window's own,
    // at once), and all are there for any lookup in the process. The library stays until the
    // program ends.
    void* library = dlopen(glumquill::window_library, RTLD_LAZY | RTLD_GLOBAL);
    auto* start =
        library ? reinterpret_cast<glumquill::WindowStart*>(dlsym(library, glumquill::window_start))
                : nullptr;
    if (!start) {
        const char* why = dlerror();
        PrintError(std::string("cannot start the window: ") + (why ? why : "no start"));
        return 1;
    }
    return start(argc, argv, platform.c_str());
}

} // namespace

int main(int argc, char* argv[]) {
    // Options are read before the toolkit starts: those that need no window need no display.
    const glumquill::CommandLine command = glumquill::parse_command_line({argv, argv + argc});
    if (command.action != glumquill::CommandLine::Action::Window)
        return glumquill::run_command_line(command);
    return start_window(argc, argv, command.platform);
}
