// SPDX-License-Identifier: MIT
#include "stdctrls.h"

#include "platform/runtime/sysutils.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <utility>

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    // Enter on a focused button presses it; Enter in a field presses none, since the window
    // is no dialog.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] { HandleEvent(OnClick, this); });
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { lines_.TextChanged(); });
}

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void TMemoStrings::Clear() {
    pending_ = QString();
    dirty_ = false;
    if (!memo_.document()->isEmpty())
        memo_.clear();
    TextChanged();
}

void TMemoStrings::Add(std::string_view s) {
    if (!dirty_) {
        dirty_ = true;
        QTimer::singleShot(0, &memo_, [this] { Settle(); });
    }
    // The generator writes ASCII: no conversion buffer per line.
    if (is_ascii(s))
        pending_.append(QLatin1StringView(s.data(), static_cast<qsizetype>(s.size())));
    else
        pending_.append(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())));
    pending_.append(QLatin1Char('\n'));
    if (snapshot_)
        TextChanged();
}

void TMemoStrings::Flush() const {
    if (!dirty_)
        return;
    dirty_ = false;
    const QString lines = std::exchange(pending_, QString());
    if (memo_.document()->isEmpty()) {
        memo_.setPlainText(lines); // a poem run: one update for the whole poem
        return;
    }
    QTextCursor end(memo_.document());
    end.movePosition(QTextCursor::End);
    // A text edited to end without a line break gets one before the next line; Shift+Enter
    // types a line break that stays inside its block.
    if (!end.atBlockStart() &&
        memo_.document()->characterAt(end.position() - 1) != QChar::LineSeparator)
        end.insertBlock();
    end.insertText(lines);
}

void TMemoStrings::Settle() {
    Flush();
    TextChanged();
}

void TMemoStrings::TextChanged() {
    if (!snapshot_ && text_.isNull())
        return;
    snapshot_ = false;
    text_ = QByteArray();
    std::vector<std::size_t>().swap(starts_);
}

void TMemoStrings::Snapshot() const {
    Flush();
    if (snapshot_)
        return;
    // The raw text keeps every character as typed. Lines end at the block separators and at
    // the line separators that Shift+Enter types: U+2029 and U+2028, three bytes each.
    text_ = memo_.document()->toRawText().toUtf8();
    const std::string_view text(text_.constData(), static_cast<std::size_t>(text_.size()));
    starts_.clear();
    starts_.reserve(static_cast<std::size_t>(memo_.document()->blockCount()));
    ends_with_break_ = false;
    if (!text.empty())
        starts_.push_back(0);
    for (std::size_t p = text.find('\xE2'); p != std::string_view::npos;
         p = text.find('\xE2', p + 1)) {
        if (text.substr(p, 2) != "\xE2\x80" || p + 2 >= text.size() ||
            (text[p + 2] != '\xA8' && text[p + 2] != '\xA9'))
            continue;
        if (p + separator_size < text.size())
            starts_.push_back(p + separator_size);
        else
            ends_with_break_ = true;
    }
    snapshot_ = true;
}

int TMemoStrings::Count() const {
    Snapshot();
    return static_cast<int>(starts_.size());
}

std::string_view TMemoStrings::Strings(int index) const {
    Snapshot();
    CheckIndex(index, static_cast<int>(starts_.size()));
    const std::string_view text(text_.constData(), static_cast<std::size_t>(text_.size()));
    const auto i = static_cast<std::size_t>(index);
    const std::size_t begin = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - separator_size
                            : ends_with_break_     ? text.size() - separator_size
                                                   : text.size();
    return text.substr(begin, end - begin);
}
