// SPDX-License-Identifier: MIT
#include "commandline/arguments.h"
#include "commandline/printing.h"
#include "glumquill/program.h"
#include "platform/runtime/errorline.h"

#include <dlfcn.h>
#include <sys/auxv.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The program's folder: from /proc/self/exe, or where /proc is not mounted (a container, a
// namespace that hides it), from the name it was started by, which the kernel hands over.
// Empty where neither leads to it.
std::string program_folder() {
    std::string file(PATH_MAX, '\0');
    const ssize_t size = ::readlink("/proc/self/exe", file.data(), file.size());
    if (size > 0 && static_cast<std::size_t>(size) < file.size()) {
        file.resize(static_cast<std::size_t>(size));
    } else {
        const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
        char* real = started ? ::realpath(started, nullptr) : nullptr;
        if (!real)
            return {};
        file = real;
        std::free(real);
    }
    return file.substr(0, file.rfind('/') + 1);
}

// The window's library: beside the program as the build and the install lay it out, or where
// it was installed.
std::string window_library() {
    const std::string folder = program_folder();
    return folder.empty() ? std::string(glumquill::window_installed)
                          : folder + std::string(glumquill::window_from_program);
}

// The toolkit is loaded with the window, and only for it: mapping and relocating its libraries
// would cost the command line's answers several times their own work.
int start_window(int argc, char** argv, const std::string& platform) {
    const std::string path = window_library();
    // As if the program had linked it: each library binds as it was linked to (the window's own,
    // at once), and all are there for any lookup in the process. The library stays until the
    // program ends.
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!library) {
        const char* why = dlerror();
        PrintError("cannot start the window: " + std::string(why ? why : path) +
                   (path == glumquill::window_installed
                        ? " (the program's own folder could not be found)"
                        : ""));
        return 1;
    }
    // A window of another version may take other arguments, or none of this program's.
    auto* version =
        reinterpret_cast<glumquill::WindowVersion*>(dlsym(library, glumquill::window_version));
    const std::string_view its = version ? version() : "unknown";
    if (its != glumquill::program_version) {
        PrintError("cannot start the window: " + path + " is version " + std::string(its) +
                   ", the program " + std::string(glumquill::program_version) + ".");
        return 1;
    }
    auto* start =
        reinterpret_cast<glumquill::WindowStart*>(dlsym(library, glumquill::window_start));
    if (!start) {
        PrintError("cannot start the window: " + path + " has no " + glumquill::window_start + ".");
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
