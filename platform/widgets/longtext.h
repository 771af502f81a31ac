// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>

#include "textstore.h"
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

// A kept stretch of the text in UTF-8, as QString::toUtf8 makes it of the whole (a surrogate
// without its other half becomes '?'), each line separator (U+2028, which Shift+Enter types) a
// line feed, as other programs expect. Safe on any thread.
QByteArray Utf8Of(const TextSnapshot& text);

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

// A long selection on the selection clipboard, as the text was when selected, which is what the
// toolkit gives for a short one. Selecting a long text puts it there with every change of the
// selection: that costs only the text's pieces kept. Once the selection settles (no mouse button
// held), a worker makes it UTF-8, the form that programs ask for, so that a program that asks (a
// paste elsewhere, a clipboard manager that reads every selection) gets it without the window
// converting a long text meanwhile. On X11 a request that comes sooner waits for the worker;
// elsewhere the window makes the UTF-8 when asked.
class SelectionData final : public QMimeData {
    Q_OBJECT

public:
    explicit SelectionData(TextSnapshot text);
    ~SelectionData() override;

    // Whether the text is ready in UTF-8, for a program that asks.
    bool Ready() const { return utf8_.has_value(); }
    // How much of the text the window made UTF-8 itself, in characters, for a program that
    // asked before the worker had begun.
    qint64 ReadWhenAsked() const { return read_when_asked_; }

    QStringList formats() const override;
    bool hasFormat(const QString& mime_type) const override;

protected:
    QVariant retrieveData(const QString& mime_type, QMetaType type) const override;

private:
    void ReadAhead();
    // Takes the worker's UTF-8, waiting for a worker that has begun, or makes it where none
    // has; true once there is some.
    bool Read() const;

    const std::shared_ptr<const TextSnapshot> text_;
    mutable std::optional<QFuture<QByteArray>> reading_;
    mutable std::optional<QByteArray> utf8_;
    mutable std::optional<QString> utf16_;
    mutable qint64 read_when_asked_ = 0;
    QTimer* ahead_;
    std::unique_ptr<PrimaryRequests> requests_;
};
