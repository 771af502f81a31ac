// SPDX-License-Identifier: MIT
#include "toolkitoptions.h"

namespace glumquill {

int toolkit_option_length(const std::vector<std::string>& arguments, std::size_t i,
                          std::string_view& name) {
    static constexpr std::string_view with_value[] = {
        "platform",        "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
        "display",         "geometry",           "style",         "stylesheet"};
    static constexpr std::string_view alone[] = {"reverse", "widgetcount", "nograb", "dograb",
                                                 "sync"};
    name = arguments[i];
    if (i == 0 || !name.starts_with('-'))
        return 0;
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    for (std::string_view option : with_value)
        if (name == option)
            return i + 1 < arguments.size() ? 2 : 0;
    for (std::string_view option : alone)
        if (name == option)
            return 1;
    return 0;
}

} // namespace glumquill
