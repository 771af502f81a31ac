// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Other X clients' requests for the contents of a selection that this program owns (PRIMARY,
// or CLIPBOARD), held back from the toolkit while `hold` says so for that selection and handed
// to it again by Release(). The selection protocol has the requestor wait for its answer, the
// owner's event loop meanwhile free, so a text still being prepared is given whole once ready
// without the window stopping for it. What it holds, it hands on when it goes: the toolkit then
// answers as it would have, or says the selection has changed.
// See docs/workarounds.md, "Selection reads held until the text is ready (X11)".
class SelectionRequests final : public QAbstractNativeEventFilter {
public:
    // Null where the platform is not X11.
    static std::unique_ptr<SelectionRequests> Start(std::function<bool(QClipboard::Mode)> hold);
    ~SelectionRequests() override;
    SelectionRequests(const SelectionRequests&) = delete;
    SelectionRequests& operator=(const SelectionRequests&) = delete;

    bool Holding() const { return !held_.empty(); }
    void Release();

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    SelectionRequests(xcb_connection_t* connection, std::function<bool(QClipboard::Mode)> hold);

    xcb_connection_t* connection_;
    std::function<bool(QClipboard::Mode)> hold_;
    xcb_atom_t clipboard_;
    std::vector<xcb_selection_request_event_t> held_;
};

// The text that another X client holds on `selection` ("CLIPBOARD", or "PRIMARY" for the
// middle button's paste), in UTF-8, read whole (a large one in increments) on a connection of
// the calling thread's own to `display`: a worker reads it while the window's connection goes on
// serving the window, where the toolkit's read waits on that. Nothing when no program offers
// text in UTF-8 (the toolkit may find another form); an empty text when the program stops
// answering for `patience`, or the display cannot be reached.
std::optional<QByteArray> ClipboardTextOfX11(const QByteArray& display, const char* selection,
                                             std::chrono::milliseconds patience);
