// SPDX-License-Identifier: MIT
#include "stdctrls.h"

#include "platform/runtime/sysutils.h"
#include "slices.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Alt with a character is an accelerator, never text, as on other desktops: one that no
// shortcut took types nothing. AltGr is no Alt to Qt (X11 reports it as GroupSwitch), and
// Ctrl+Alt is AltGr on Windows: the characters they make still type, as do dead keys and
// compose sequences, which reach the control as input method events.
bool unused_accelerator(const QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers();
    return held.testFlag(Qt::AltModifier) && !held.testFlag(Qt::ControlModifier) &&
           !event->text().isEmpty() && event->text().front().isPrint();
}

} // namespace

void TEdit::keyPressEvent(QKeyEvent* event) {
    if (unused_accelerator(event))
        return event->ignore();
    QLineEdit::keyPressEvent(event);
}

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    // Enter on a focused button presses it; Enter in a field presses none, since the window
    // is no dialog.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] { HandleEvent(OnClick, this); });
}

namespace {

// An edit that touches more lines than this is long work.
constexpr int long_edit_lines = 4096;

// Characters a slice of a long edit puts in with one insertion.
constexpr qsizetype long_edit_batch = 1 << 17;

// What a long edit builds: the text before the selection, the text put in its place and the
// text after it, a batch at a time, into a document of its own.
struct LongEditBuild {
    QTextDocument* document = nullptr; // shown while it fills
    std::array<QString, 3> pieces;
    std::size_t piece = 0;
    qsizetype at = 0;
    qint64 done = 0, total = 0;
    int edit_end = 0; // where the cursor goes: after the text put in

    // Adds batches until `enough` says so or all is in; true once all is in.
    bool Next(SliceRun& run) {
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        do {
            while (piece < pieces.size() && at >= pieces[piece].size()) {
                if (piece == 1)
                    edit_end = end.position();
                ++piece;
                at = 0;
            }
            if (piece == pieces.size())
                return true;
            const QString& text = pieces[piece];
            qsizetype size = std::min(long_edit_batch, text.size() - at);
            // Whole lines where there are any; never half of a character or of CR LF.
            if (at + size < text.size()) {
                const qsizetype cut = text.lastIndexOf(QLatin1Char('\n'), at + size - 1);
                const qsizetype block = text.lastIndexOf(QChar::ParagraphSeparator, at + size - 1);
                if (std::max(cut, block) >= at)
                    size = std::max(cut, block) + 1 - at;
                else if (text[at + size - 1].isHighSurrogate() || text[at + size - 1] == u'\r')
                    --size;
            }
            end.insertText(text.mid(at, size));
            at += size;
            done += size;
        } while (!run.Expired());
        run.Progress(done, total);
        return false;
    }
};

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    // The documents are the text area's own, so that one not shown lives on.
    texts_.push_back({NewDocument()});
    setDocument(texts_.front().document.get());
    changed_ = connect(document(), &QTextDocument::contentsChanged, this,
                       [this] { lines_.TextChanged(); });
}

TMemo::~TMemo() {
    run_.reset();
    // The toolkit's own, before the text area's go.
    setDocument(nullptr);
}

std::unique_ptr<QTextDocument> TMemo::NewDocument() {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    const QTextDocument* now = this->document();
    document->setDefaultFont(now->defaultFont());
    document->setDefaultTextOption(now->defaultTextOption());
    document->setDocumentMargin(now->documentMargin());
    // An edit of its own in a text shown by undo ends the way back to the texts after it.
    QTextDocument* raw = document.get();
    connect(raw, &QTextDocument::undoCommandAdded, this, [this, raw] {
        if (texts_[shown_].document.get() == raw)
            texts_.resize(shown_ + 1);
    });
    return document;
}

void TMemo::ForgetLongEdits() {
    if (texts_.size() == 1)
        return;
    Shown kept = std::move(texts_[shown_]);
    texts_.clear();
    texts_.push_back(std::move(kept));
    shown_ = 0;
}

void TMemo::Show(std::size_t index) {
    const QTextCursor now = textCursor();
    texts_[shown_].anchor = now.anchor();
    texts_[shown_].position = now.position();
    shown_ = index;
    disconnect(changed_);
    setDocument(texts_[index].document.get());
    changed_ = connect(document(), &QTextDocument::contentsChanged, this,
                       [this] { lines_.TextChanged(); });
    QTextCursor cursor(document());
    cursor.setPosition(texts_[index].anchor);
    cursor.setPosition(texts_[index].position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    lines_.TextChanged();
    ensureCursorVisible();
}

bool TMemo::StepLongEdits(int by) {
    const bool own = by < 0 ? document()->isUndoAvailable() : document()->isRedoAvailable();
    if (own || (by < 0 && shown_ == 0) || (by > 0 && shown_ + 1 >= texts_.size()))
        return false;
    Show(shown_ + by);
    return true;
}

bool TMemo::LongEdit(const QString& text) {
    const QTextCursor cursor = textCursor();
    const QTextDocument& now = *document();
    const int touched =
        now.findBlock(cursor.selectionEnd()).blockNumber() -
        now.findBlock(cursor.selectionStart()).blockNumber() +
        static_cast<int>(std::min<qsizetype>(text.count(QLatin1Char('\n')), long_edit_lines + 1));
    if (touched <= long_edit_lines || isReadOnly())
        return false;
    auto build = std::make_shared<LongEditBuild>();
    // Only what is kept of the text before is read: nothing of it when all is replaced.
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    const QString raw = from > 0 || to < now.characterCount() - 1 ? now.toRawText() : QString();
    build->pieces = {raw.left(from), text, raw.isEmpty() ? QString() : raw.mid(to)};
    for (const QString& piece : build->pieces)
        build->total += piece.size();
    // The new text shows from the start, empty, and fills as GO fills it; the text before
    // stays as it is, for undo and Cancel, and what it could redo is gone.
    document()->clearUndoRedoStacks(QTextDocument::RedoStack);
    texts_.resize(shown_ + 1);
    texts_.push_back({NewDocument()});
    const std::size_t before = shown_;
    Show(shown_ + 1);
    build->document = document();
    build->document->setUndoRedoEnabled(false);
    run_.reset();
    run_ = std::make_unique<SliceRun>(
        *this, QStringLiteral("Editing the text..."),
        [this, build](SliceRun& run) {
            if (!build->Next(run))
                return SliceStep::More;
            build->document->setUndoRedoEnabled(true);
            QTextCursor end(build->document);
            end.setPosition(build->edit_end);
            setTextCursor(end);
            ensureCursorVisible();
            return SliceStep::Done;
        },
        [this, before](SliceEnd end) {
            if (end == SliceEnd::Done)
                return;
            Show(before);
            texts_.resize(before + 1);
        });
    return true;
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (source->hasText() && LongEdit(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (unused_accelerator(event))
        return event->ignore();
    if ((event == QKeySequence::Undo && StepLongEdits(-1)) ||
        (event == QKeySequence::Redo && StepLongEdits(+1)))
        return;
    if (textCursor().hasSelection()) {
        if (event == QKeySequence::Cut) {
            copy();
            if (LongEdit({}))
                return;
        }
        const bool removes = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
        const bool types = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           (!event->text().isEmpty() && event->text().front().isPrint() &&
                            !event->modifiers().testFlag(Qt::ControlModifier));
        if (removes && event->modifiers() == Qt::NoModifier && LongEdit({}))
            return;
        if (types && LongEdit(event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                                  ? QStringLiteral("\n")
                                  : event->text()))
            return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The text area has no formatting: a rich-text rendering, which the toolkit builds by default
// and which takes many times longer than the text for a long selection, would only be waste.
QMimeData* TMemo::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // The raw text is one copy of the document's buffer, quicker than the cursor's walk.
    QString text = document()->toRawText().mid(cursor.selectionStart(),
                                               cursor.selectionEnd() - cursor.selectionStart());
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data.release();
}

namespace {

constexpr std::size_t separator_size = 3;

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends `line` and a line break. The generator writes ASCII: no conversion buffer per line.
void append_line(QString& text, std::string_view line) {
    const auto size = static_cast<qsizetype>(line.size());
    if (is_ascii(line))
        text.append(QLatin1StringView(line.data(), size));
    else
        text.append(QString::fromUtf8(line.data(), size));
    text.append(QLatin1Char('\n'));
}

// What the text area takes for a text of `lines` lines and `bytes` bytes, measured with Qt
// 6.4: 474 bytes a line and 6 a character for the document and the layouts it makes once
// shown, 2 a character for the text handed over; taken with a third more, and room beside.
std::size_t memo_cost(std::size_t lines, std::size_t bytes) {
    return 640 * lines + 10 * bytes + (std::size_t{64} << 20);
}

} // namespace

void TMemoStrings::Clear() {
    memo_.ForgetLongEdits();
    if (!memo_.document()->isEmpty())
        memo_.clear();
    TextChanged();
}

void TMemoStrings::Add(std::string_view s) {
    QTextCursor end(memo_.document());
    end.movePosition(QTextCursor::End);
    // A text edited to end without a line break gets one before the next line; Shift+Enter
    // types a line break that stays inside its block.
    if (!end.atBlockStart() &&
        memo_.document()->characterAt(end.position() - 1) != QChar::LineSeparator)
        end.insertBlock();
    QString line;
    append_line(line, s);
    end.insertText(line);
}

namespace {

// Lines a fill puts in with one insertion: small enough that a slice overruns its time by
// little, large enough that the insertions' own cost stays small.
constexpr int fill_batch = 4096;

} // namespace

TMemoStrings::Fill::Fill(TMemoStrings& lines, const TStrings& source)
    : lines_(lines), source_(source), total_(source.Count()) {
    std::size_t bytes = 0;
    for (int i = 0; i < total_; ++i)
        bytes += source.Strings(i).size();
    lines_.Clear();
    EnsureMemory(memo_cost(static_cast<std::size_t>(total_), bytes));
    lines_.memo_.document()->setUndoRedoEnabled(false);
}

TMemoStrings::Fill::~Fill() {
    lines_.memo_.document()->setUndoRedoEnabled(true);
    lines_.memo_.moveCursor(QTextCursor::Start);
}

int TMemoStrings::Fill::Next(const std::function<bool()>& enough) {
    // The memory asked for at the start may have gone meanwhile: a batch and room beside,
    // once a slice.
    EnsureMemory(memo_cost(fill_batch, 0));
    QTextCursor end(lines_.memo_.document());
    end.movePosition(QTextCursor::End);
    do {
        const int last = std::min(total_, done_ + fill_batch);
        std::size_t bytes = 0;
        for (int i = done_; i < last; ++i)
            bytes += source_.Strings(i).size();
        QString text;
        text.reserve(static_cast<qsizetype>(bytes) + (last - done_));
        for (int i = done_; i < last; ++i)
            append_line(text, source_.Strings(i));
        end.insertText(text);
        done_ = last;
    } while (done_ < total_ && !enough());
    return done_;
}

namespace {

// The raw text keeps every character as typed. Lines end at the block separators and at the
// line separators that Shift+Enter types: U+2029 and U+2028, three bytes each.
void read_text(const QString& raw, MemoText& r, std::size_t blocks) {
    r.text = raw.toUtf8();
    const std::string_view text(r.text.constData(), static_cast<std::size_t>(r.text.size()));
    r.starts.reserve(blocks);
    if (!text.empty())
        r.starts.push_back(0);
    for (std::size_t p = text.find('\xE2'); p != std::string_view::npos;
         p = text.find('\xE2', p + 1)) {
        if (text.substr(p, 2) != "\xE2\x80" || p + 2 >= text.size() ||
            (text[p + 2] != '\xA8' && text[p + 2] != '\xA9'))
            continue;
        if (p + separator_size < text.size())
            r.starts.push_back(p + separator_size);
        else
            r.ends_with_break = true;
    }
}

std::string_view line_of(const MemoText& r, std::size_t i) {
    const std::string_view text(r.text.constData(), static_cast<std::size_t>(r.text.size()));
    const std::size_t begin = r.starts[i];
    const std::size_t end = i + 1 < r.starts.size() ? r.starts[i + 1] - separator_size
                            : r.ends_with_break     ? text.size() - separator_size
                                                    : text.size();
    return text.substr(begin, end - begin);
}

} // namespace

TStringList LinesOfText(const QString& raw) {
    MemoText r;
    read_text(raw, r, 0);
    TStringList lines;
    for (std::size_t i = 0; i < r.starts.size(); ++i)
        lines.Add(line_of(r, i));
    return lines;
}

const MemoText& TMemoStrings::Read() const {
    if (read_)
        return *read_;
    MemoText& r = read_.emplace();
    read_text(memo_.document()->toRawText(), r,
              static_cast<std::size_t>(memo_.document()->blockCount()));
    return r;
}

int TMemoStrings::Count() const {
    return static_cast<int>(Read().starts.size());
}

std::string_view TMemoStrings::Strings(int index) const {
    const MemoText& r = Read();
    CheckIndex(index, static_cast<int>(r.starts.size()));
    return line_of(r, static_cast<std::size_t>(index));
}
