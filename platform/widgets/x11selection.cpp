// SPDX-License-Identifier: MIT
#include "x11selection.h"

#include <QGuiApplication>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Asks the server for the atom and waits for the answer, so each call costs a round trip. A failed
// request gives XCB_ATOM_NONE; freeing the null reply is harmless.
xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.data()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
}

using Deadline = std::chrono::steady_clock::time_point;

// The next event of `connection`, or null once `deadline` passes or the connection fails.
std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> next_event(xcb_connection_t* connection,
                                                                      Deadline deadline) {
    for (;;) {
        // The queue is looked at before waiting: waiting for a reply may already have read events
        // off the socket, and poll would then sleep with an event at hand.
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            return {event, &std::free};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds, so less than one counts as passed.
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return {nullptr, &std::free};
        // The result of the wait does not matter: after data, a timeout or an interruption alike,
        // the loop looks at the queue and the clock again.
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(left.count()));
    }
}

// Takes the property's value and deletes it, which an owner that gives in increments waits for.
std::optional<QByteArray> take_property(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t property, xcb_atom_t* type) {
    // The 1 asks for deletion, which the server does only if the reply reaches the end of the
    // value. The length counts units of four bytes, so this limit asks for the whole value at
    // once.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 1, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr);
    if (!reply)
        return std::nullopt;
    *type = reply->type;
    // Copies the bytes, which belong to the reply freed next.
    QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                     xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

} // namespace

std::unique_ptr<SelectionRequests>
SelectionRequests::Start(std::function<bool(QClipboard::Mode)> hold) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    return std::unique_ptr<SelectionRequests>(new SelectionRequests(connection, std::move(hold)));
}

// CLIPBOARD has no predefined atom, as PRIMARY has, so it is looked up once here and kept for the
// filter to compare with.
SelectionRequests::SelectionRequests(xcb_connection_t* connection,
                                     std::function<bool(QClipboard::Mode)> hold)
    : connection_(connection), hold_(std::move(hold)), clipboard_(atom(connection, "CLIPBOARD")) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// Requests still held are sent back on the way out, so that they reach the toolkit with this
// filter gone and their askers are not left waiting.
SelectionRequests::~SelectionRequests() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
    Release();
}

// A request sent back passes through the filter again, so `hold_` must answer false by then, or it
// is held once more.
void SelectionRequests::Release() {
    if (held_.empty())
        return;
    // Sent to the window that owns the selection, the requests come back to this client as
    // they came first; a send fills 32 bytes.
    for (const xcb_selection_request_event_t& request : held_) {
        // The request is shorter than the 32 bytes xcb reads, so it is copied into a zeroed buffer
        // of the full size.
        char event[32] = {};
        std::memcpy(event, &request, sizeof request);
        xcb_send_event(connection_, 0, request.owner, XCB_EVENT_MASK_NO_EVENT, event);
    }
    held_.clear();
    xcb_flush(connection_);
}

bool SelectionRequests::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    // Other selections, such as the one for drag and drop, go on to the toolkit.
    if (request->selection != XCB_ATOM_PRIMARY && request->selection != clipboard_)
        return false;
    const QClipboard::Mode mode =
        request->selection == XCB_ATOM_PRIMARY ? QClipboard::Selection : QClipboard::Clipboard;
    // What the selection offers, and since when, the toolkit says at once.
    static const xcb_atom_t targets = atom(connection_, "TARGETS");
    // Looked up once, at the first request that gets this far, and then kept, to spare later
    // requests the round trip.
    static const xcb_atom_t timestamp = atom(connection_, "TIMESTAMP");
    // `hold_` is asked last, so only for requests that want the content itself.
    if (request->target == targets || request->target == timestamp || !hold_(mode))
        return false;
    // The event is the toolkit's and does not outlast this call, so a copy is kept. Returning true
    // keeps the toolkit from answering; the asker waits until Release.
    held_.push_back(*request);
    return true;
}

// Asks the selection's owner for UTF-8 text over a connection of its own, so no event loop of the
// toolkit is needed. No value means the owner refused, there is none, or it gave another type; an
// empty array means a failure or a timeout, but also an empty text. Closing the connection at the
// end removes the window and its property as well.
std::optional<QByteArray> ClipboardTextOfX11(const QByteArray& display, const char* selection,
                                             std::chrono::milliseconds patience) {
    int screen_number = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(
        xcb_connect(display.constData(), &screen_number), &xcb_disconnect);
    xcb_connection_t* connection = owned.get();
    // xcb_connect returns an object even when it fails, so the error is asked for, and the object
    // is still released through `owned`.
    if (xcb_connection_has_error(connection))
        return QByteArray();
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen the display name chose; the second condition stops at the last screen
    // there is.
    for (int i = 0; i < screen_number && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(connection);
    // Asked for as the window is made, before the request goes out, so that no increment arrives
    // unnoticed.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    const xcb_atom_t clipboard = atom(connection, selection);
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t incr = atom(connection, "INCR");
    const xcb_atom_t property = atom(connection, "GLUMQUILL_PASTE");
    xcb_convert_selection(connection, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);

    Deadline deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto event = next_event(connection, deadline);
        if (!event)
            return QByteArray();
        // Also skips the notice that the owner has set the property, which comes before this
        // answer; left in the queue, it would pass for the first increment below.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->property == XCB_ATOM_NONE)
            return std::nullopt;
        break;
    }
    xcb_atom_t type = XCB_ATOM_NONE;
    std::optional<QByteArray> text = take_property(connection, window, property, &type);
    if (!text)
        return QByteArray();
    // With INCR the property held only a hint of the size, which is why the text is cleared next.
    // Having taken it, and so deleted it, tells the owner to send the first part.
    if (type != incr)
        return type == utf8 ? text : std::nullopt;
    // In increments: each new value after the last is taken, until an empty one.
    text->clear();
    for (;;) {
        // The patience starts anew for each event, so a long text may take longer in all, as long
        // as the owner keeps sending.
        deadline = std::chrono::steady_clock::now() + patience;
        const auto event = next_event(connection, deadline);
        if (!event)
            return QByteArray();
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        // Each taking deletes the property, which brings a notice of its own; only a new value is
        // a part to read.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY || change->atom != property ||
            change->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        const std::optional<QByteArray> part = take_property(connection, window, property, &type);
        if (!part)
            return QByteArray();
        if (part->isEmpty())
            return text;
        text->append(*part);
    }
}
