// SPDX-License-Identifier: MIT
#pragma once

#include "forms.h"

#include <memory>
#include <string_view>

class QApplication;

// The program's start once its command line asks for the window: the application object, with
// the program named to the desktop. Without a display it says why and returns null instead,
// where the toolkit would abort. `platform` is the one -platform names, if any.
std::unique_ptr<TApplication> StartApplication(int& argc, char** argv, std::string_view platform);

// The toolkit, with the fonts and the catalogue the program's window needs. A window system
// that does not answer ends the process with status 1 and one line, not with a core.
std::unique_ptr<QApplication> StartToolkit(int& argc, char** argv);
