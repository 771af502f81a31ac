// SPDX-License-Identifier: MIT
#include "platform/widgets/forms.h"
#include "platform/widgets/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Window tests run headless, under one application object for the whole process, with a
// home, settings, state and runtime folder of their own: the file dialog keeps its state there,
// and a save in place may keep a copy of an old text.
int main(int argc, char** argv) {
    // A test that hangs until ctest ends it still shows how far it came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string home = (std::filesystem::temp_directory_path() / "glumquill-tests-XXXXXX").string();
    if (!mkdtemp(home.data()))
        return 2;
    qputenv("HOME", home.c_str());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").c_str());
    qputenv("XDG_CACHE_HOME", (home + "/.cache").c_str());
    qputenv("XDG_STATE_HOME", (home + "/.local/state").c_str());
    // A compositor's socket stays where it is, named in full.
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!wayland.isEmpty() && !wayland.startsWith('/'))
        qputenv("WAYLAND_DISPLAY", qgetenv("XDG_RUNTIME_DIR") + '/' + wayland);
    qputenv("XDG_RUNTIME_DIR", home.c_str()); // mkdtemp made it 0700

    int result = 0;
    {
        testing::InitGoogleTest(&argc, argv);
        TApplication application(StartToolkit(argc, argv));
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(home);
    return result;
}
