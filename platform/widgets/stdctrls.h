// SPDX-License-Identifier: MIT
#pragma once

#include "events.h"
#include "platform/runtime/classes.h"
#include "singleline.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <limits>
#include <optional>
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

class TMemo;

// A text area's text in UTF-8 with where each line starts, built on the first read after a
// change: one conversion for all the lines a save reads.
struct MemoText {
    QByteArray text;
    std::vector<std::size_t> starts;
    bool ends_with_break = false;
};

// The lines of a text area's raw text (QTextDocument::toRawText), as its Lines() gives them:
// a copy to read on another thread while the text area goes on.
TStringList LinesOfText(const QString& raw);

// The lines of a TMemo: a view of its text, not a copy. A line break at the very end of the
// text starts no further line, so the empty text has no lines. Every change shows at once.
class TMemoStrings final : public TStrings {
public:
    explicit TMemoStrings(TMemo& memo) : memo_(memo) {}

    void Clear() override;
    void Add(std::string_view s) override;
    int Count() const override;
    std::string_view Strings(int index) const override;

    // All of a poem's lines, a part at a time, so that events can run between the parts. The
    // text area is cleared and the memory asked for first: the toolkit's document cannot
    // survive a failed allocation of its own. It holds whole lines only; undo is off while the
    // fill lives. The text area's cursor ends at the start.
    class Fill {
    public:
        Fill(TMemoStrings& lines, const TStrings& source);
        ~Fill();
        Fill(const Fill&) = delete;
        Fill& operator=(const Fill&) = delete;

        // Adds the next lines at the end of the text until `enough` says so (asked after each
        // batch) or all are in; returns how many are in. Raises std::bad_alloc, before adding
        // any, when the memory for a batch is not there.
        int Next(const std::function<bool()>& enough);
        int Total() const { return total_; }

    private:
        TMemoStrings& lines_;
        const TStrings& source_;
        int total_;
        int done_ = 0;
    };

    // The widget's text changed: the text kept for reading no longer holds.
    void TextChanged() { read_.reset(); }

private:
    const MemoText& Read() const;

    TMemo& memo_;
    mutable std::optional<MemoText> read_; // a cache of the widget's text, nothing more
};

class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);

    TMemoStrings& Lines() { return lines_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Copy, cut and drag offer the selection as plain text alone, each line break a line feed.
    QMimeData* createMimeDataFromSelection() const override;

private:
    TMemoStrings lines_{*this};
};
