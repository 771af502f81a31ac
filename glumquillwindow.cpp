// SPDX-License-Identifier: MIT
// The window's start, in the library that the program loads when its command line asks for the
// window.
#include "glumquill/program.h"
#include "platform/runtime/locale.h"
#include "platform/widgets/startup.h"
#include "window/glumquillunit.h"

#include <type_traits>

extern "C" int glumquill_window(int argc, char** argv, const char* platform) {
    UseUtf8CharacterType();
    const std::unique_ptr<TApplication> application = StartApplication(argc, argv, platform);
    if (!application)
        return 1;
    Application->CreateForm(Form1);
    return Application->Run();
}
static_assert(std::is_same_v<decltype(glumquill_window), glumquill::WindowStart>);
