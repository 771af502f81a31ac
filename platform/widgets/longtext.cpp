// SPDX-License-Identifier: MIT
#include "longtext.h"

#include "slices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringEncoder>

#include <algorithm>
#include <chrono>

namespace {

// How often a selection that the mouse still draws is looked at again.
constexpr std::chrono::milliseconds settle_time{100};

} // namespace

PlainTextData::PlainTextData(QString text, QByteArray utf8)
    : text_(std::move(text)), utf8_(std::move(utf8)) {}

QStringList PlainTextData::formats() const {
    return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
}

bool PlainTextData::hasFormat(const QString& mime_type) const {
    return formats().contains(mime_type);
}

QVariant PlainTextData::retrieveData(const QString& mime_type, QMetaType type) const {
    if (!hasFormat(mime_type))
        return {};
    if (type.id() == QMetaType::QString)
        return text_;
    return utf8_;
}

QByteArray Utf8Of(const TextSnapshot& text) {
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // Pages that the text does not need are never touched.
    QByteArray utf8(encoder.requiredSpace(static_cast<qsizetype>(text.Size())), Qt::Uninitialized);
    char* out = utf8.data();
    const auto add = [&](const char16_t* from, const char16_t* to) {
        out = encoder.appendToBuffer(out, QStringView(from, to));
    };
    // A pair that an edit split between two spans is one character still; a surrogate without
    // its other half is a '?', where the encoder would give U+FFFD.
    char16_t carried = 0;
    for (std::u16string_view span : text.Spans()) {
        const char16_t* at = span.data();
        const char16_t* const end = at + span.size();
        if (carried != 0) {
            if (QChar::isLowSurrogate(*at)) {
                const char16_t pair[] = {carried, *at++};
                add(pair, pair + 2);
            } else {
                *out++ = '?';
            }
            carried = 0;
        }
        const char16_t* clean = at;
        for (; at != end; ++at) {
            if (*at == QChar::LineSeparator) {
                add(clean, at);
                clean = at + 1;
                *out++ = '\n';
                continue;
            }
            if (!QChar::isSurrogate(*at))
                continue;
            if (QChar::isHighSurrogate(*at) && at + 1 != end && QChar::isLowSurrogate(at[1])) {
                ++at;
                continue;
            }
            add(clean, at);
            clean = at + 1;
            if (QChar::isHighSurrogate(*at) && at + 1 == end)
                carried = *at;
            else
                *out++ = '?';
        }
        add(clean, end);
    }
    if (carried != 0)
        *out++ = '?';
    utf8.truncate(out - utf8.constData());
    return utf8;
}

QString Utf16Of(const TextSnapshot& text) {
    QString utf16(static_cast<qsizetype>(text.Size()), Qt::Uninitialized);
    char16_t* at = reinterpret_cast<char16_t*>(utf16.data());
    for (std::u16string_view span : text.Spans())
        at = std::replace_copy(span.begin(), span.end(), at, char16_t{QChar::LineSeparator}, u'\n');
    return utf16;
}

SelectionData::SelectionData(TextSnapshot text)
    : text_(std::make_shared<const TextSnapshot>(std::move(text))), ahead_(new QTimer(this)) {
    ahead_->setSingleShot(true);
    connect(ahead_, &QTimer::timeout, this, &SelectionData::ReadAhead);
    ahead_->start(0);
    requests_ = SelectionRequests::Start([this](QClipboard::Mode mode) {
        return !utf8_ && QGuiApplication::clipboard()->mimeData(mode) == this;
    });
}

// A worker still at work goes on alone, with the text it keeps.
SelectionData::~SelectionData() = default;

void SelectionData::ReadAhead() {
    if (utf8_ || reading_)
        return;
    // A selection that the mouse still draws changes with each move: one that stays is read,
    // and one that a program waits for.
    if (QGuiApplication::mouseButtons() != Qt::NoButton && !(requests_ && requests_->Holding()))
        return ahead_->start(settle_time);
    reading_ = OnAWorker([text = text_] { return Utf8Of(*text); });
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (reading_)
            Read();
    });
    watcher->setFuture(*reading_);
}

bool SelectionData::Read() const {
    if (utf8_)
        return true;
    try {
        if (reading_) {
            utf8_ = reading_->result();
        } else {
            ahead_->stop();
            utf8_ = Utf8Of(*text_);
            read_when_asked_ += text_->Size();
        }
    } catch (const std::exception&) {
        // Short of memory: a program that asks gets nothing, and may ask again.
    }
    reading_.reset();
    if (requests_)
        requests_->Release();
    return utf8_.has_value();
}

QStringList SelectionData::formats() const {
    return PlainTextData({}, {}).formats();
}

bool SelectionData::hasFormat(const QString& mime_type) const {
    return formats().contains(mime_type);
}

QVariant SelectionData::retrieveData(const QString& mime_type, QMetaType type) const {
    if (!hasFormat(mime_type))
        return {};
    if (type.id() != QMetaType::QString)
        return Read() ? QVariant(*utf8_) : QVariant();
    try {
        if (!utf16_)
            utf16_ = Utf16Of(*text_);
    } catch (const std::exception&) {
        return {}; // short of memory, as above
    }
    return *utf16_;
}
