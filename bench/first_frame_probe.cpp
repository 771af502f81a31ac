// SPDX-License-Identifier: MIT
// Preloaded into the program by BM_WindowToFirstFrame (commandline_bench): the first time the
// program puts pixels on the X server, its window's first frame, it writes one byte to the
// descriptor that GLUMQUILL_FIRST_FRAME_FD names. Qt's X11 backing store draws a frame with
// one of these three requests; each is passed on to libxcb unchanged.
#include <xcb/xcb.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

void first_frame() {
    static bool told = false;
    if (std::exchange(told, true))
        return;
    if (const char* fd = std::getenv("GLUMQUILL_FIRST_FRAME_FD")) {
        [[maybe_unused]] const ssize_t written = ::write(std::atoi(fd), "", 1);
    }
}

// The function `name` of `library`, which the program has loaded by the time it draws (the
// X11 platform plugin links it).
template <class Function> Function* real(const char* library, const char* name) {
    void* handle = ::dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    return handle ? reinterpret_cast<Function*>(::dlsym(handle, name)) : nullptr;
}

} // namespace

extern "C" {

xcb_void_cookie_t xcb_put_image(xcb_connection_t* c, std::uint8_t format, xcb_drawable_t drawable,
                                xcb_gcontext_t gc, std::uint16_t width, std::uint16_t height,
                                std::int16_t dst_x, std::int16_t dst_y, std::uint8_t left_pad,
                                std::uint8_t depth, std::uint32_t data_len,
                                const std::uint8_t* data) {
    first_frame();
    static auto* next = real<decltype(xcb_put_image)>("libxcb.so.1", "xcb_put_image");
    return next(c, format, drawable, gc, width, height, dst_x, dst_y, left_pad, depth, data_len,
                data);
}

xcb_void_cookie_t xcb_copy_area(xcb_connection_t* c, xcb_drawable_t src_drawable,
                                xcb_drawable_t dst_drawable, xcb_gcontext_t gc, std::int16_t src_x,
                                std::int16_t src_y, std::int16_t dst_x, std::int16_t dst_y,
                                std::uint16_t width, std::uint16_t height) {
    first_frame();
    static auto* next = real<decltype(xcb_copy_area)>("libxcb.so.1", "xcb_copy_area");
    return next(c, src_drawable, dst_drawable, gc, src_x, src_y, dst_x, dst_y, width, height);
}

xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                    std::uint16_t total_width, std::uint16_t total_height,
                                    std::uint16_t src_x, std::uint16_t src_y,
                                    std::uint16_t src_width, std::uint16_t src_height,
                                    std::int16_t dst_x, std::int16_t dst_y, std::uint8_t depth,
                                    std::uint8_t format, std::uint8_t send_event,
                                    std::uint32_t shmseg, std::uint32_t offset) {
    first_frame();
    static auto* next = real<decltype(xcb_shm_put_image)>("libxcb-shm.so.0", "xcb_shm_put_image");
    return next(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height,
                dst_x, dst_y, depth, format, send_event, shmseg, offset);
}

} // extern "C"
