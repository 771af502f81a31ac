// SPDX-License-Identifier: MIT
#include "slices.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

bool is_input(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace slices {

// Drops input to one window while it lives: what reaches the window, before it goes to a
// control (a click would move the focus), and what is sent to its controls or shortcuts.
class InputBlock final : public QObject {
public:
    explicit InputBlock(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~InputBlock() override { qApp->removeEventFilter(this); }
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

    bool eventFilter(QObject* receiver, QEvent* event) override {
        return is_input(event->type()) && belongs(receiver);
    }

private:
    bool belongs(QObject* receiver) const {
        if (receiver->isWindowType())
            return receiver == window_.windowHandle();
        for (QObject* o = receiver; o; o = o->parent())
            if (o->isWidgetType())
                return static_cast<QWidget*>(o)->window() == &window_;
        return false;
    }

    QWidget& window_;
};

// Qt drops the desktop's request to close a window that a modal dialog blocks. On X11 it is
// seen here, so that closing the window still ends the run.
class CloseRequests final : public QAbstractNativeEventFilter {
public:
    explicit CloseRequests(const QWidget& window) : window_(window) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        static constexpr std::array<std::string_view, 2> names{"WM_PROTOCOLS", "WM_DELETE_WINDOW"};
        std::array<xcb_intern_atom_cookie_t, 2> cookies{};
        for (std::size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(connection, 0, names[i].size(), names[i].data());
        for (std::size_t i = 0; i < names.size(); ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
            atoms_[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
            std::free(reply);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~CloseRequests() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    CloseRequests(const CloseRequests&) = delete;
    CloseRequests& operator=(const CloseRequests&) = delete;

    bool Asked() const { return asked_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        const QWindow* handle = window_.windowHandle();
        if (handle && client->window == handle->winId() && client->type == atoms_[0] &&
            client->format == 32 && client->data.data32[0] == atoms_[1] &&
            atoms_[1] != XCB_ATOM_NONE)
            asked_ = true;
        return false;
    }

private:
    const QWidget& window_;
    std::array<xcb_atom_t, 2> atoms_{XCB_ATOM_NONE, XCB_ATOM_NONE};
    bool asked_ = false;
};

} // namespace slices

SliceSettings& Slicing() {
    static SliceSettings settings;
    return settings;
}

SliceRun::SliceRun(QWidget& window, QString text)
    : window_(window), text_(std::move(text)), shown_(window.isVisible()),
      start_(Slicing().clock()), deadline_(start_ + Slicing().slice),
      input_(std::make_unique<slices::InputBlock>(window)),
      close_(std::make_unique<slices::CloseRequests>(window)) {}

SliceRun::~SliceRun() = default;

bool SliceRun::Turn(int done, int total) {
    if (end_ != SliceEnd::Done)
        return false;
    const SliceSettings& settings = Slicing();
    if (!progress_ && total > 0 && settings.clock() - start_ >= settings.progress_delay) {
        // Its buttons are Qt's, in the desktop's language.
        progress_ = std::make_unique<QProgressDialog>(&window_);
        progress_->setWindowModality(Qt::WindowModal);
        progress_->setLabelText(text_);
        progress_->show();
    }
    if (progress_) {
        progress_->setMaximum(total);
        progress_->setValue(done);
    }
    // One turn: what waits is handled, without waiting for more.
    QCoreApplication::processEvents();
    if (close_->Asked() || (shown_ && !window_.isVisible())) {
        end_ = SliceEnd::Closed;
        progress_.reset();
        window_.close();
        return false;
    }
    // Esc hides the dialog without a word.
    if (progress_ && (progress_->wasCanceled() || progress_->isHidden())) {
        end_ = SliceEnd::Cancelled;
        return false;
    }
    deadline_ = settings.clock() + settings.slice;
    return true;
}

void PacedLines::Add(std::string_view s) {
    lines_.Add(s);
    // The clock is read now and then, not for every line.
    if (++added_ % 256 == 0 && run_.Expired() && !run_.Turn(0, 0))
        throw SliceStopped();
}
