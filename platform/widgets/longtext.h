// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "textstore.h"
#include "x11selection.h"

#include <memory>
#include <optional>

// A kept stretch of the text in UTF-8, as QString::toUtf8 makes it of the whole (a surrogate
// without its other half becomes '?'), each line separator (U+2028, which Shift+Enter types) a
// line feed, as other programs expect. Safe on any thread.
QByteArray Utf8Of(const TextSnapshot& text);
// The same as a text.
QString Utf16Of(const TextSnapshot& text);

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

// A long selection on a clipboard, as the text was when selected, which is what the toolkit
// gives for a short one. Selecting a long text puts it on the selection clipboard with every
// change of the selection, and copying puts it on the clipboard: that costs only the text's
// pieces kept. Once the selection settles (no mouse button held), a worker makes it UTF-8, the
// form that programs ask for, so that a program that asks (a paste elsewhere, a clipboard manager
// that reads every selection) gets it without the window converting a long text meanwhile. On
// X11 a request that comes sooner waits for the worker; elsewhere the window waits for the
// worker, or makes the UTF-8 itself where none has begun.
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
    std::unique_ptr<SelectionRequests> requests_;
};
