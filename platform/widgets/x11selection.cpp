// SPDX-License-Identifier: MIT
#include "x11selection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

} // namespace

std::unique_ptr<PrimaryRequests> PrimaryRequests::Start(std::function<bool()> hold) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    return std::unique_ptr<PrimaryRequests>(new PrimaryRequests(connection, std::move(hold)));
}

PrimaryRequests::PrimaryRequests(xcb_connection_t* connection, std::function<bool()> hold)
    : connection_(connection), hold_(std::move(hold)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

PrimaryRequests::~PrimaryRequests() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
    Release();
}

void PrimaryRequests::Release() {
    if (held_.empty())
        return;
    // Sent to the window that owns the selection, the requests come back to this client as
    // they came first; a send fills 32 bytes.
    for (const xcb_selection_request_event_t& request : held_) {
        char event[32] = {};
        std::memcpy(event, &request, sizeof request);
        xcb_send_event(connection_, 0, request.owner, XCB_EVENT_MASK_NO_EVENT, event);
    }
    held_.clear();
    xcb_flush(connection_);
}

bool PrimaryRequests::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (request->selection != XCB_ATOM_PRIMARY)
        return false;
    // What the selection offers, and since when, the toolkit says at once.
    static const xcb_atom_t targets = atom(connection_, "TARGETS");
    static const xcb_atom_t timestamp = atom(connection_, "TIMESTAMP");
    if (request->target == targets || request->target == timestamp || !hold_())
        return false;
    held_.push_back(*request);
    return true;
}
