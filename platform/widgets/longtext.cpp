// SPDX-License-Identifier: MIT
#include "longtext.h"

#include "slices.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <stdexcept>

namespace {

// Characters in a batch: small enough that a slice overruns its time by little.
constexpr qsizetype batch_size = 1 << 15;

// How long a selection read ahead takes of a turn of the event loop: it is the program's own
// housekeeping, which keys and the desktop's pings should hardly feel.
constexpr std::chrono::milliseconds housekeeping_slice{8};
// How often a selection that the mouse still draws is looked at again.
constexpr std::chrono::milliseconds settle_time{100};

bool line_break(QChar c) {
    return c == u'\n' || c == QChar::ParagraphSeparator;
}

} // namespace

int BatchEnd(const QTextDocument& document, int from, int to) {
    int end = from + static_cast<int>(std::min<qsizetype>(batch_size, to - from));
    if (end < to) {
        // Whole lines where the batch holds any: the block that the cut falls in starts after
        // the batch's start.
        const int block = document.findBlock(end).position();
        if (block > from)
            end = block;
        else if (document.characterAt(end - 1).isHighSurrogate())
            --end;
    }
    return end;
}

int BatchStart(const QTextDocument& document, int from, int to) {
    int start = to - static_cast<int>(std::min<qsizetype>(batch_size, to - from));
    if (start > from) {
        // Whole lines where the batch holds any: from the first line that starts inside it.
        const QTextBlock block = document.findBlock(start);
        const int next = block.position() + block.length();
        if (block.position() == start)
            return start;
        if (next < to)
            start = next;
        else if (document.characterAt(start).isLowSurrogate())
            ++start;
    }
    return start;
}

TextBatches::TextBatches(std::vector<TextPiece> pieces)
    : pieces_(std::move(pieces)),
      total_(std::accumulate(pieces_.begin(), pieces_.end(), qint64{0},
                             [](qint64 sum, const TextPiece& p) { return sum + p.Size(); })) {}

bool TextBatches::Next(QString& batch) {
    while (piece_ < pieces_.size() && at_ >= pieces_[piece_].Size()) {
        ++piece_;
        at_ = 0;
    }
    if (piece_ == pieces_.size())
        return false;
    const TextPiece& piece = pieces_[piece_];
    const qsizetype size = std::min(batch_size, piece.Size() - at_);
    qsizetype cut = at_ + size;
    if (piece.in_document) {
        if (!piece.document)
            throw std::logic_error("The text being read has gone.");
        QTextDocument& document = *piece.document;
        const int begin = piece.from + static_cast<int>(at_);
        const int end = BatchEnd(document, begin, piece.to);
        QTextCursor range(&document);
        range.setPosition(begin);
        range.setPosition(end, QTextCursor::KeepAnchor);
        batch = range.selectedText();
        cut = end - piece.from;
    } else {
        const QString& text = piece.text;
        if (cut < text.size()) {
            const auto last =
                std::find_if(std::make_reverse_iterator(text.cbegin() + cut),
                             std::make_reverse_iterator(text.cbegin() + at_), line_break);
            if (last.base() != text.cbegin() + at_)
                cut = last.base() - text.cbegin();
            else if (text[cut - 1].isHighSurrogate() || text[cut - 1] == u'\r')
                --cut;
        }
        batch = text.mid(at_, cut - at_);
    }
    done_ += cut - at_;
    at_ = cut;
    return true;
}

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

SelectionData::SelectionData(QTextDocument& document, int from, int to)
    : document_(&document), from_(from), to_(to), ahead_(new QTimer(this)) {
    connect(&document, &QTextDocument::contentsChanged, this, [this] {
        changed_ = true;
        ahead_->stop();
        batches_.reset();
        reading_ = {};
        read_.reset();
        if (requests_)
            requests_->Release();
    });
    ahead_->setSingleShot(true);
    connect(ahead_, &QTimer::timeout, this, &SelectionData::ReadAhead);
    ahead_->start(0);
    requests_ = PrimaryRequests::Start([this] {
        return !read_ && !changed_ && document_ &&
               QGuiApplication::clipboard()->mimeData(QClipboard::Selection) == this;
    });
}

SelectionData::~SelectionData() = default;

void SelectionData::ReadAhead() {
    if (changed_ || !document_ || read_)
        return;
    // A selection that the mouse still draws changes with each move: one that stays is read,
    // and one that a program waits for.
    if (QGuiApplication::mouseButtons() != Qt::NoButton && !(requests_ && requests_->Holding()))
        return ahead_->start(settle_time);
    const SliceClock::time_point until = Slicing().clock() + housekeeping_slice;
    if (!ReadBatches([&] { return Slicing().clock() < until; }))
        ahead_->start(0);
}

bool SelectionData::ReadBatches(const std::function<bool()>& more) const {
    if (!batches_) {
        batches_.emplace(std::vector{TextPiece::Of(*document_, from_, to_)});
        reading_.Reserve(batches_->Total());
    }
    QString batch;
    do {
        if (!batches_->Next(batch)) {
            read_.reset(reading_.Take());
            batches_.reset();
            if (requests_)
                requests_->Release();
            return true;
        }
        reading_.Add(std::move(batch));
    } while (more());
    return false;
}

std::optional<TextPiece> SelectionData::Range(const QTextDocument& document) const {
    if (changed_ || document_ != &document)
        return std::nullopt;
    return TextPiece::Of(*document_, from_, to_);
}

QStringList SelectionData::formats() const {
    return changed_ || !document_ ? QStringList() : PlainTextData({}, {}).formats();
}

bool SelectionData::hasFormat(const QString& mime_type) const {
    return formats().contains(mime_type);
}

QVariant SelectionData::retrieveData(const QString& mime_type, QMetaType type) const {
    if (!hasFormat(mime_type))
        return {};
    if (!read_) {
        ahead_->stop();
        const qint64 before = batches_ ? batches_->Done() : 0;
        const qint64 total = to_ - from_;
        ReadBatches([] { return true; });
        read_when_asked_ += total - before;
    }
    return type.id() == QMetaType::QString ? QVariant(read_->text())
                                           : QVariant(read_->data(mime_type));
}

void ClipboardText::Reserve(qint64 characters) {
    text_.reserve(characters);
    utf8_.reserve(characters);
}

void ClipboardText::Add(QString batch) {
    for (QChar& c : batch)
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = u'\n';
    utf8_ += batch.toUtf8();
    text_ += batch;
}

PlainTextData* ClipboardText::Take() {
    return new PlainTextData(std::exchange(text_, {}), std::exchange(utf8_, {}));
}
