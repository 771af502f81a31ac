// SPDX-License-Identifier: MIT
// A window library of another version than the program's, or of none (one from before versions
// were told): the program must not enter it.
#include <cstdio>

extern "C" int glumquill_window(int, char**, const char*) {
    std::fputs("a stub window was entered\n", stderr);
    return 0;
}

#ifdef STUB_VERSION
extern "C" const char* glumquill_window_version() {
    return STUB_VERSION;
}
#endif
