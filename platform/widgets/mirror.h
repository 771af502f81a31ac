// SPDX-License-Identifier: MIT
#pragma once

#include "textstore.h"

#include <QMetaObject>
#include <QString>
#include <QStringView>

#include <string_view>

class QPlainTextEdit;
class QTextDocument;

std::u16string_view Utf16(QStringView text);
QString ToQString(std::u16string_view text);

// Keeps a text store in step with a text area's document: the store holds the text and its one
// history, the document shows it. What the toolkit edits on its own (typing, an input method's
// text, a short paste or drop, a line added) becomes a step of the store's history; what the
// store changes (undo, redo, a long edit) is put into the document inside Applying, and is no
// step again. The toolkit's own undo stays off: it would keep a command for every line.
class TextMirror {
public:
    TextMirror(QPlainTextEdit& edit, TextStore& store);
    ~TextMirror();
    TextMirror(const TextMirror&) = delete;
    TextMirror& operator=(const TextMirror&) = delete;

    // While one lives, what changes in the document is the store's own doing.
    class Applying {
    public:
        explicit Applying(TextMirror& mirror) : mirror_(mirror) { ++mirror_.applying_; }
        ~Applying();
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;

    private:
        TextMirror& mirror_;
    };

    // While a key is pressed, the characters that it types join the typing before, as the
    // toolkit's own history joins them.
    void Typing(bool typing) { typing_ = typing; }
    // Whether the store holds as much text as the document shows.
    bool InStep() const;
    // The store takes the document's text, with a new history.
    void TakeTheDocument();
    // While long work puts the store's change into the document, an edit of the document from
    // elsewhere (another program's, through the accessibility interface) has no place in the
    // store: once the work ends, the store takes the document's text, with a new history.
    void Hold() { held_ = true; }
    void Release();

private:
    void Changed(int position, int removed, int added);
    void CursorMoved();

    QPlainTextEdit& edit_;
    QTextDocument& document_;
    TextStore& store_;
    int applying_ = 0;
    bool typing_ = false;
    bool held_ = false, out_of_step_ = false;
    // Where the cursor was before the change now being made.
    TextStore::Cursor cursor_;
    QMetaObject::Connection changed_, moved_, selected_;
};
