// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextDocument>

#include <vector>

// A part of a long text, read a batch at a time: a range of a document's raw text, or a text.
struct TextPiece {
    QPointer<QTextDocument> document; // null: `text`
    QString text;
    int from = 0, to = 0; // in the document; a text is read whole

    static TextPiece Of(QTextDocument& document, int from, int to) {
        return {&document, {}, from, to};
    }
    // The whole of a document's text.
    static TextPiece Of(QTextDocument& document) {
        return Of(document, 0, document.characterCount() - 1);
    }
    static TextPiece Of(QString text) { return {nullptr, std::move(text), 0, 0}; }

    qsizetype Size() const { return document ? to - from : text.size(); }
};

// Reads pieces of text in order, a batch at a time, so that long work can stop between batches.
// A batch ends at a line break where the text has one near, and never inside a character or
// between CR and LF. Block and line separators stay as the document holds them.
class TextBatches {
public:
    explicit TextBatches(std::vector<TextPiece> pieces);

    // The next batch; false once all are read.
    bool Next(QString& batch);
    // Which piece the last batch came from.
    std::size_t Piece() const { return piece_; }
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
    void Add(QString batch);
    PlainTextData* Take();

private:
    QString text_;
    QByteArray utf8_;
};
