// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <functional>
#include <memory>

class QWidget;

// On X11 a window manager states the frame it drew in _NET_FRAME_EXTENTS, after it has
// reparented the window; until then the toolkit's guesses at the frame can be far off, and the
// moves that come with the reparenting may come before the statement.
// See docs/workarounds.md, "Frame extents on X11".
class FrameExtentsWatch final : public QAbstractNativeEventFilter {
public:
    // Null where the platform is not X11.
    static std::unique_ptr<FrameExtentsWatch> Start(QWidget& window,
                                                    std::function<void()> reported);
    ~FrameExtentsWatch() override;
    FrameExtentsWatch(const FrameExtentsWatch&) = delete;
    FrameExtentsWatch& operator=(const FrameExtentsWatch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    FrameExtentsWatch(QWidget& window, std::function<void()> reported, xcb_atom_t atom);

    QWidget& window_;
    std::function<void()> reported_;
    xcb_atom_t atom_;
};
