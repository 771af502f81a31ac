// SPDX-License-Identifier: MIT
#pragma once

#include "events.h"
#include "memo.h"
#include "singleline.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>
#include <string>

// Font heights come from the layout's "FontHeight" property, applied by the form.
class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr) : QLabel(parent) {}
};

class TEdit : public QLineEdit {
    Q_OBJECT

public:
    // No length limit: Qt's default of 32767 would cut a pasted text, even inside a character.
    explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {
        setMaxLength(std::numeric_limits<int>::max());
        setValidator(new SingleLineValidator(this));
    }

    std::string Text() const { return text().toStdString(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr);

    TNotifyEvent OnClick;
};
