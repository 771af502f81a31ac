// SPDX-License-Identifier: MIT
// The window's start, in the library that the program loads when its command line asks for the
// window.
#include "glumquill/program.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/signals.h"
#include "platform/widgets/startup.h"
#include "window/glumquillunit.h"

#include <type_traits>

extern "C" int glumquill_window(int argc, char** argv, const char* platform) {
    UseUtf8CharacterType();
    int status = 1;
    {
        const std::unique_ptr<TApplication> application = StartApplication(argc, argv, platform);
        if (!application)
            return 1;
        Application->CreateForm(Form1);
        status = Application->Run();
    }
    // The save that a logout or Ctrl+C waited for is over: the signal ends the program now.
    EndBySignalTaken();
    return status;
}
static_assert(std::is_same_v<decltype(glumquill_window), glumquill::WindowStart>);

// The program checks that it loaded the window of its own version.
extern "C" const char* glumquill_window_version() {
    return glumquill::program_version.data(); // a literal's, so ended by a null
}
static_assert(std::is_same_v<decltype(glumquill_window_version), glumquill::WindowVersion>);
