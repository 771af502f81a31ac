// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>

#include "x11selection.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A part of a long text, read a batch at a time: a range of a document's raw text, or a text.
struct TextPiece {
    QPointer<QTextDocument> document;
    bool in_document = false; // else `text`
    QString text;
    int from = 0, to = 0; // in the document; a text is read whole

    static TextPiece Of(QTextDocument& document, int from, int to) {
        return {&document, true, {}, from, to};
    }
    // The whole of a document's text.
    static TextPiece Of(QTextDocument& document) {
        return Of(document, 0, document.characterCount() - 1);
    }
    static TextPiece Of(QString text) { return {nullptr, false, std::move(text), 0, 0}; }

    qsizetype Size() const { return in_document ? to - from : text.size(); }
};

// Where a batch of the document's text from `from` ends, at most `to`: at a line break where
// the text has one near, and never inside a character.
int BatchEnd(const QTextDocument& document, int from, int to);
// Where a batch that ends at `to` begins, at least `from`, by the same rules.
int BatchStart(const QTextDocument& document, int from, int to);

// Reads pieces of text in order, a batch at a time, so that long work can stop between batches.
// A batch ends at a line break where the text has one near, and never inside a character or
// between CR and LF. Block and line separators stay as the document holds them.
class TextBatches {
public:
    explicit TextBatches(std::vector<TextPiece> pieces);

    // The next batch; false once all are read. Raises std::logic_error when a document read
    // from has gone: a text cut short is never taken for the whole.
    bool Next(QString& batch);
    qint64 Done() const { return done_; }
    qint64 Total() const { return total_; }

private:
    std::vector<TextPiece> pieces_;
    std::size_t piece_ = 0;
    qsizetype at_ = 0;
    qint64 done_ = 0, total_ = 0;
};

// Plain text on the clipboard, given in the form each reader asks for, made once: a program
// that reads a long text in UTF-8 waits for no conversion, nor does this one for the text.
class PlainTextData final : public QMimeData {
    Q_OBJECT

public:
    PlainTextData(QString text, QByteArray utf8);

    QStringList formats() const override;
    bool hasFormat(const QString& mime_type) const override;

protected:
    QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

private:
    QString text_;
    QByteArray utf8_;
};

// What a selection's text becomes on the clipboard, a batch at a time: every line break a line
// feed, as other programs expect.
class ClipboardText {
public:
    // Room for a text of about this many characters, most of them ASCII.
    void Reserve(qint64 characters);
    void Add(QString batch);
    PlainTextData* Take();

private:
    QString text_;
    QByteArray utf8_;
};

// A long selection on the clipboard. Selecting a long text puts it on the selection clipboard
// with every change of the selection: that costs nothing at once. Once the selection settles
// (no mouse button held), its text is read ahead a slice at a time, the event loop turning in
// between, so that a program that asks for it (a paste elsewhere, a clipboard manager that
// reads every selection) gets it without the window reading a long text meanwhile. A program
// that asks sooner gets it exact: on X11 its request waits until the text is read; elsewhere
// what is left is read then. Once the document changes, the range holds another text: it then
// gives nothing rather than that.
class SelectionData final : public QMimeData {
    Q_OBJECT

public:
    SelectionData(QTextDocument& document, int from, int to);
    ~SelectionData() override;

    // The range, while it still holds the text selected in `document`: a paste of it into that
    // document reads the document, not this.
    std::optional<TextPiece> Range(const QTextDocument& document) const;
    // Whether the text is read ahead, ready for a program that asks.
    bool Ready() const { return read_ != nullptr; }
    // How much of the text a program's request had to read itself, in characters.
    qint64 ReadWhenAsked() const { return read_when_asked_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mime_type) const override;

protected:
    QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

private:
    void ReadAhead();
    // Reads batches until `more` says no; true once the text is read.
    bool ReadBatches(const std::function<bool()>& more) const;

    QPointer<QTextDocument> document_;
    int from_, to_;
    bool changed_ = false;
    mutable std::optional<TextBatches> batches_;
    mutable ClipboardText reading_;
    mutable std::unique_ptr<PlainTextData> read_;
    mutable qint64 read_when_asked_ = 0;
    QTimer* ahead_;
    std::unique_ptr<PrimaryRequests> requests_;
};
