// SPDX-License-Identifier: MIT
#pragma once

#include "forms.h"
#include "platform/runtime/classes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <limits>
#include <memory>
#include <string>

class TLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)

public:
    explicit TLabel(QWidget* parent = nullptr) : QLabel(parent) {}

    int FontHeight() const { return FontHeightOf(this); }
    void setFontHeight(int height) { SetFontHeightOf(this, height); }
};

class TEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)

public:
    // No length limit: Qt's default of 32767 would cut a pasted text, even inside a character.
    explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {
        setMaxLength(std::numeric_limits<int>::max());
    }

    int FontHeight() const { return FontHeightOf(this); }
    void setFontHeight(int height) { SetFontHeightOf(this, height); }

    std::string Text() const { return text().toStdString(); }
};

class TButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)

public:
    explicit TButton(QWidget* parent = nullptr);

    int FontHeight() const { return FontHeightOf(this); }
    void setFontHeight(int height) { SetFontHeightOf(this, height); }

    TNotifyEvent OnClick;
};

class TMemo;

// The lines of a TMemo: a view of its text, not a copy. A line break at the very end of the
// text starts no further line, so the empty text has no lines.
//
// Lines added by a handler are collected and handed to the widget in one go when they are
// read or when the handler ends (Settle), so a long poem costs one text update.
class TMemoStrings final : public TStrings {
public:
    explicit TMemoStrings(TMemo& memo) : memo_(memo) {}

    void Clear() override;
    void Add(std::string_view s) override;
    int Count() const override;
    std::string_view Strings(int index) const override;

    // Hands collected lines to the widget and lets go of the text kept for reading.
    void Settle();
    // The widget's text changed: the text kept for reading no longer holds.
    void TextChanged();

private:
    void Flush() const;
    void Snapshot() const;

    TMemo& memo_;
    // Lines added since the last flush, each followed by a line break.
    mutable QString pending_;
    mutable bool dirty_ = false;
    static constexpr std::size_t separator_size = 3;

    // The text in UTF-8 with where each line starts; built on the first read.
    mutable QByteArray text_;
    mutable std::vector<std::size_t> starts_;
    mutable bool ends_with_break_ = false;
    mutable bool snapshot_ = false;
};

class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(int FontHeight READ FontHeight WRITE setFontHeight)

public:
    explicit TMemo(QWidget* parent = nullptr);

    int FontHeight() const { return FontHeightOf(this); }
    void setFontHeight(int height) { SetFontHeightOf(this, height); }

    TMemoStrings& Lines() { return lines_; }

private:
    TMemoStrings lines_{*this};
};
