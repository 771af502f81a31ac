// SPDX-License-Identifier: MIT
#include "x11frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string_view>

// Listens to the application's native X11 events for a change of one window's frame extents and
// then calls back. Start gives a watch only where there is an X11 connection and the server
// answers with the property's atom; the constructor installs the filter and the destructor removes
// it. The filter stops no event, so the toolkit still handles the ones it reports.
std::unique_ptr<FrameExtentsWatch> FrameExtentsWatch::Start(QWidget& window,
                                                            std::function<void()> reported) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    static constexpr std::string_view name = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
    if (!reply)
        return nullptr;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return std::unique_ptr<FrameExtentsWatch>(
        new FrameExtentsWatch(window, std::move(reported), atom));
}

FrameExtentsWatch::~FrameExtentsWatch() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool FrameExtentsWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
    // The window has no handle until it is made native, and its id is read at each event because a
    // window made anew gets another one.
    if (property->atom == atom_ && window_.windowHandle() &&
        property->window == window_.windowHandle()->winId())
        // The toolkit reads the new extents when this event reaches it, after this filter.
        QMetaObject::invokeMethod(&window_, reported_, Qt::QueuedConnection);
    return false;
}

FrameExtentsWatch::FrameExtentsWatch(QWidget& window, std::function<void()> reported,
                                     xcb_atom_t atom)
    : window_(window), reported_(std::move(reported)), atom_(atom) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}
