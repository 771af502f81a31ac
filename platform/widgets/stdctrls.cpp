// SPDX-License-Identifier: MIT
#include "stdctrls.h"

#include <QKeyEvent>

void TEdit::keyPressEvent(QKeyEvent* event) {
    if (UnusedAccelerator(event))
        return event->ignore();
    QLineEdit::keyPressEvent(event);
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    // Enter on a focused button presses it; Enter in a field presses none, since the window
    // is no dialog.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] { HandleEvent(OnClick, this); });
}
