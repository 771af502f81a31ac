// SPDX-License-Identifier: MIT
#include "events.h"

#include "platform/runtime/errorline.h"
#include "platform/runtime/sysutils.h"

#include <QKeyEvent>
#include <QWidget>

#include <utility>

namespace {

ErrorBox error_box;

// Where no box can show the error: one line on standard error, as the program reports
// everything it cannot show, so that it is at least not lost.
void print(const std::exception_ptr& error) noexcept {
    try {
        PrintError(AddFullStop(ExceptionMessage(error)));
    } catch (...) {
    }
}

} // namespace

void SetErrorBox(ErrorBox show) {
    error_box = std::move(show);
}

void HandleEvent(const TNotifyEvent& handler, TObject* sender) noexcept {
    try {
        if (handler)
            handler(sender);
        return;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            auto* widget = qobject_cast<QWidget*>(sender);
            if (!error_box)
                print(error);
            else
                error_box(error, widget ? widget->window() : nullptr);
        } catch (...) {
            print(error);
        }
    }
}

// Alt with a character is an accelerator, never text, as on other desktops: one that no
// shortcut took types nothing. AltGr is no Alt to Qt (X11 reports it as GroupSwitch), and
// Ctrl+Alt is AltGr on Windows: the characters they make still type, as do dead keys and
// compose sequences, which reach the control as input method events.
bool UnusedAccelerator(const QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    return held.testFlag(Qt::AltModifier) && !held.testFlag(Qt::ControlModifier) &&
           !event->text().isEmpty() && event->text().front().isPrint();
}
