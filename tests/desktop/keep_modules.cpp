// SPDX-License-Identifier: MIT
// Preloaded (LD_PRELOAD) into the desktop tests under the sanitizers, and into what they start:
// no library is ever unloaded. A graphics driver that the toolkit loads and its EGL unloads at
// exit takes with it the only reference to memory it still holds, and the name LeakSanitizer
// would match a suppression against; kept, its globals are scanned as any other library's.
// See docs/workarounds.md, "Graphics drivers stay loaded under LeakSanitizer".
extern "C" int dlclose(void*) {
    return 0;
}
