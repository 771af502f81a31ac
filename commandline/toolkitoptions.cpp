// SPDX-License-Identifier: MIT
#include "toolkitoptions.h"

#include <algorithm>
#include <iterator>

namespace glumquill {
namespace {

// As Qt 6 reads them (QCoreApplication, QGuiApplication, QApplication and the xcb platform).
// "sync" is an X11 option of older toolkits, kept so that old scripts still start the window.
constexpr std::string_view with_value[] = {"platform",
                                           "platformpluginpath",
                                           "platformtheme",
                                           "plugin",
                                           "qwindowgeometry",
                                           "qwindowicon",
                                           "qwindowtitle",
                                           "session",
                                           "style",
                                           "stylesheet",
                                           "qmljsdebugger",
                                           "display",
                                           "geometry",
                                           "title",
                                           "icon",
                                           "name",
                                           "visual"};
constexpr std::string_view alone[] = {"reverse", "widgetcount", "testability", "nograb",
                                      "dograb",  "qdevel",      "qdebug",      "sync"};
// Those that also take their value after "=", in the same argument.
constexpr std::string_view joined[] = {"style", "stylesheet", "qmljsdebugger"};

bool among(std::string_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

std::size_t toolkit_option_length(const std::vector<std::string>& arguments, std::size_t i,
                                  std::string_view& name) {
    name = arguments[i];
    if (i == 0 || !name.starts_with('-'))
        return 0;
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        name = name.substr(0, equals);
        return among(name, joined) ? 1 : 0;
    }
    if (among(name, with_value))
        return i + 1 < arguments.size() ? 2 : 0;
    return among(name, alone) ? 1 : 0;
}

} // namespace glumquill
