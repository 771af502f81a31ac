// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <exception>
#include <functional>

class QKeyEvent;
class QWidget;

using TObject = QObject;
// An event handler: takes the component that raised the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Calls a handler the way every event reaches one: an exception that leaves it is caught
// here and shown by what SetErrorBox installed (the application's standard error box), and
// the program goes on. No exception leaves this function.
void HandleEvent(const TNotifyEvent& handler, TObject* sender) noexcept;

// What shows an exception that left a handler; `owner` is the window of the sender.
using ErrorBox = std::function<void(std::exception_ptr error, QWidget* owner)>;
void SetErrorBox(ErrorBox show);

// Whether a key is an accelerator that no shortcut took: it types nothing.
bool UnusedAccelerator(const QKeyEvent* event);
