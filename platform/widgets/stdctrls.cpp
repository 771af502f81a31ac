#include "stdctrls.h"

#include "platform/runtime/sysutils.h"

#include <QScrollBar>
#include <QTextBlock>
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
    // A text edited to end without a line break gets one before the next line.
    if (!end.atBlockStart())
        end.insertBlock();
    end.insertText(lines);
}

void TMemoStrings::Settle() {
    Flush();
    TextChanged();
}

void TMemoStrings::TextChanged() {
    if (!snapshot_ && text_.empty())
        return;
    snapshot_ = false;
    std::string().swap(text_);
    std::vector<std::size_t>().swap(starts_);
}

void TMemoStrings::Snapshot() const {
    Flush();
    if (snapshot_)
        return;
    // The raw text keeps every character as typed; only the block and line separators
    // become line breaks.
    QString raw = memo_.document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text_ = raw.toStdString();
    starts_.clear();
    if (!text_.empty())
        starts_.push_back(0);
    for (std::size_t p = text_.find('\n'); p != std::string::npos; p = text_.find('\n', p + 1))
        if (p + 1 < text_.size())
            starts_.push_back(p + 1);
    snapshot_ = true;
}

int TMemoStrings::Count() const {
    Snapshot();
    return static_cast<int>(starts_.size());
}

std::string TMemoStrings::Strings(int index) const {
    Snapshot();
    if (index < 0 || static_cast<std::size_t>(index) >= starts_.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    const auto i = static_cast<std::size_t>(index);
    const std::size_t begin = starts_[i];
    const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 1
                            : text_.back() == '\n' ? text_.size() - 1
                                                   : text_.size();
    return text_.substr(begin, end - begin);
}
