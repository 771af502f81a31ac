// SPDX-License-Identifier: MIT
#include "memo.h"

#include "events.h"
#include "longtext.h"
#include "slices.h"
#include "x11selection.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

// An edit that touches more lines than this is long work, as is copying a selection of more.
constexpr int long_edit_lines = 4096;

// A document of more blocks than this is shown again by filling a new one: the toolkit lays
// out every block of a document it is handed, a few milliseconds for this many.
// See docs/workarounds.md, "Long texts refilled, not handed over".
constexpr int show_at_once_blocks = 16384;

int lines_in(const QTextCursor& selection) {
    const QTextDocument& document = *selection.document();
    return document.findBlock(selection.selectionEnd()).blockNumber() -
           document.findBlock(selection.selectionStart()).blockNumber();
}

// Fills a document, shown while it fills, from pieces of text, a batch at a time.
struct Filling {
    Filling(QTextDocument& into, std::vector<TextPiece> pieces, std::size_t cursor_after = 0)
        : document(into), batches(std::move(pieces)), cursor_after(cursor_after) {
        document.setUndoRedoEnabled(false);
    }

    // Adds batches until the run's slice is up; true once all is in, with undo on.
    bool Next(SliceRun& run) {
        QTextCursor end(&document);
        end.movePosition(QTextCursor::End);
        QString batch;
        do {
            if (!batches.Next(batch)) {
                if (edit_end < 0)
                    edit_end = end.position();
                document.setUndoRedoEnabled(true);
                return true;
            }
            if (edit_end < 0 && batches.Piece() >= cursor_after)
                edit_end = end.position();
            end.insertText(batch);
        } while (!run.Expired());
        run.Progress(batches.Done(), batches.Total());
        return false;
    }

    QTextDocument& document;
    TextBatches batches;
    std::size_t cursor_after; // the pieces before where an edit leaves the cursor
    int edit_end = -1;
};

SliceStep fill(Filling& filling, SliceRun& run) {
    return filling.Next(run) ? SliceStep::Done : SliceStep::More;
}

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    dropper_.setSingleShot(true);
    connect(&dropper_, &QTimer::timeout, this, &TMemo::DropOne);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    // The documents are the text area's own, so that one not shown lives on.
    texts_.push_back({NewDocument()});
    Display(texts_.front().document.get());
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
            Keep(shown_ + 1);
    });
    return document;
}

void TMemo::StartRun(const QString& text, std::function<SliceStep(SliceRun&)> step,
                     std::function<void(SliceEnd)> end, SliceProgress progress) {
    // A run may start another as it ends, from inside its own calls.
    if (run_)
        run_.release()->deleteLater();
    run_ = std::make_unique<SliceRun>(*this, text, std::move(step), std::move(end), progress);
}

bool TMemo::Running() const {
    return SliceRun::Busy(*window());
}

void TMemo::ForgetLongEdits() {
    run_.reset();
    if (texts_.size() == 1)
        return;
    std::swap(texts_[0], texts_[shown_]);
    shown_ = 0;
    Keep(1);
}

std::size_t& HistoryBudget() {
    static std::size_t budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
        const std::size_t quarter = pages > 0 && page > 0 ? static_cast<std::size_t>(pages) *
                                                                static_cast<std::size_t>(page) / 4
                                                          : std::numeric_limits<std::size_t>::max();
        return std::min(std::size_t{512} << 20, quarter);
    }();
    return budget;
}

// A text kept lays out none of its lines: measured with Qt 6.4, a million lines of 16
// characters took 162 MiB, about 140 bytes a line and 2 a character.
std::size_t KeptCost(const QTextDocument& text) {
    return 140 * static_cast<std::size_t>(text.blockCount()) +
           2 * static_cast<std::size_t>(text.characterCount());
}

bool TMemo::UndoAvailable() const {
    return document()->isUndoAvailable() || shown_ > 0;
}

void TMemo::KeepWithinBudget() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < texts_.size(); ++i)
        if (i != shown_)
            kept += KeptCost(*texts_[i].document);
    while (kept > HistoryBudget() && shown_ > 0) {
        kept -= KeptCost(*texts_.front().document);
        Drop(std::move(texts_.front().document));
        texts_.erase(texts_.begin());
        --shown_;
    }
}

void TMemo::Keep(std::size_t count) {
    while (texts_.size() > count) {
        Drop(std::move(texts_.back().document));
        texts_.pop_back();
    }
}

// A long text takes tens of milliseconds to go: those given up go one a turn of the event loop.
// See docs/workarounds.md, "Given-up texts freed one a turn".
void TMemo::Drop(std::unique_ptr<QTextDocument> document) {
    dropping_.push_back(std::move(document));
    if (!dropper_.isActive())
        dropper_.start(0);
}

void TMemo::DropOne() {
    if (!dropping_.empty())
        dropping_.pop_front();
    if (!dropping_.empty())
        dropper_.start(0);
}

void TMemo::Display(QTextDocument* document) {
    EndComposing();
    disconnect(changed_);
    setDocument(document);
    changed_ =
        connect(document, &QTextDocument::contentsChanged, this, [this] { lines_.TextChanged(); });
    lines_.TextChanged();
}

void TMemo::SaveCursor() {
    const QTextCursor now = textCursor();
    texts_[shown_].anchor = now.anchor();
    texts_[shown_].position = now.position();
}

void TMemo::RestoreCursor(const Shown& shown) {
    QTextCursor cursor(document());
    const int end = document()->characterCount() - 1;
    cursor.setPosition(std::min(shown.anchor, end));
    cursor.setPosition(std::min(shown.position, end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TMemo::Show(std::size_t index) {
    SaveCursor();
    shown_ = index;
    Display(texts_[index].document.get());
    RestoreCursor(texts_[index]);
}

void TMemo::ShowAgain(std::size_t index, const QString& what, std::size_t closed) {
    QTextDocument& text = *texts_[index].document;
    if (text.blockCount() <= show_at_once_blocks)
        return Show(index);
    SaveCursor();
    struct Copy {
        std::unique_ptr<QTextDocument> document;
        std::optional<Filling> filling;
    };
    auto copy = std::make_shared<Copy>();
    copy->document = NewDocument();
    copy->filling.emplace(*copy->document, std::vector{TextPiece::Of(text)});
    Display(copy->document.get());
    StartRun(
        what, [copy](SliceRun& run) { return fill(*copy->filling, run); },
        [this, index, closed, copy](SliceEnd end) {
            if (end != SliceEnd::Done) {
                // The window closed: a text shows whole, however long that takes.
                shown_ = closed;
                Display(texts_[closed].document.get());
                return RestoreCursor(texts_[closed]);
            }
            // The copy stands for its text from here on, with no history of its own; the
            // text copied goes with the next turn, which its size makes a long one.
            Drop(std::exchange(texts_[index].document, std::move(copy->document)));
            shown_ = index;
            RestoreCursor(texts_[index]);
        },
        SliceProgress::CountedToTheEnd);
}

bool TMemo::StepLongEdits(int by) {
    const bool own = by < 0 ? document()->isUndoAvailable() : document()->isRedoAvailable();
    if (own || (by < 0 && shown_ == 0) || (by > 0 && shown_ + 1 >= texts_.size()))
        return false;
    ShowAgain(shown_ + by,
              by < 0 ? QStringLiteral("Undoing the edit...")
                     : QStringLiteral("Redoing the edit..."),
              shown_);
    return true;
}

bool TMemo::LongEdit(const QString& text) {
    return LongEdit(TextPiece::Of(text), static_cast<int>(std::min<qsizetype>(
                                             text.count(QLatin1Char('\n')), long_edit_lines + 1)));
}

bool TMemo::LongEdit(const TextPiece& text, int text_lines) {
    // Text that comes while the window's work runs goes, as keys and clicks then go.
    if (Running())
        return true;
    const QTextCursor cursor = textCursor();
    if (lines_in(cursor) + text_lines <= long_edit_lines || isReadOnly())
        return false;
    QTextDocument& now = *document();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    RunLongEdit(
        {TextPiece::Of(now, 0, from), text, TextPiece::Of(now, to, now.characterCount() - 1)}, 2);
    return true;
}

bool TMemo::Compose(const QInputMethodEvent& event) {
    if (isReadOnly() || event.replacementLength() != 0)
        return false;
    const bool commits = !event.commitString().isEmpty();
    const bool composes = !event.preeditString().isEmpty();
    if (composing_) {
        const SetAside aside = *composing_;
        if (!commits && composes)
            return false; // the composition goes on
        EndComposing();
        const QTextCursor now = textCursor();
        if (aside.document != document() || aside.characters != document()->characterCount() ||
            now.hasSelection() || now.position() != aside.position)
            return false; // the text or the cursor moved meanwhile: the selection is no more
        // The composition ends: its text goes, and the selection is back for the commit.
        QInputMethodEvent ended;
        QPlainTextEdit::inputMethodEvent(&ended);
        QTextCursor selection(document());
        selection.setPosition(aside.anchor);
        selection.setPosition(aside.position, QTextCursor::KeepAnchor);
        setTextCursor(selection);
        if (!commits)
            return true;
    } else if (composes && !commits && lines_in(textCursor()) > long_edit_lines) {
        const QTextCursor selection = textCursor();
        composing_ = SetAside{document(), selection.anchor(), selection.position(),
                              document()->characterCount()};
        QTextEdit::ExtraSelection marked{selection, {}};
        marked.format.setBackground(palette().highlight());
        marked.format.setForeground(palette().highlightedText());
        setExtraSelections({marked});
        QTextCursor at = selection;
        at.clearSelection();
        setTextCursor(at);
        return false;
    }
    if (!commits || !LongEdit(event.commitString()))
        return false;
    // A composition that the commit starts has no place while the edit runs: the input method
    // starts afresh after it.
    if (composes)
        QGuiApplication::inputMethod()->reset();
    return true;
}

void TMemo::EndComposing() {
    if (!composing_)
        return;
    composing_.reset();
    setExtraSelections({});
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (Compose(*event))
        return event->accept();
    QPlainTextEdit::inputMethodEvent(event);
}

bool TMemo::MoveSelection(int at) {
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    if (lines_in(cursor) <= long_edit_lines || isReadOnly() || (at >= from && at <= to))
        return false;
    QTextDocument& now = *document();
    const int end = now.characterCount() - 1;
    if (at < from)
        RunLongEdit({TextPiece::Of(now, 0, at), TextPiece::Of(now, from, to),
                     TextPiece::Of(now, at, from), TextPiece::Of(now, to, end)},
                    2);
    else
        RunLongEdit({TextPiece::Of(now, 0, from), TextPiece::Of(now, to, at),
                     TextPiece::Of(now, from, to), TextPiece::Of(now, at, end)},
                    3);
    return true;
}

void TMemo::RunLongEdit(std::vector<TextPiece> pieces, std::size_t cursor_after) {
    QTextDocument& now = *document();
    // The text before stays as it is, for undo and Cancel, and what it could redo is gone.
    now.clearUndoRedoStacks(QTextDocument::RedoStack);
    Keep(shown_ + 1);
    SaveCursor();
    const std::size_t before = shown_;
    texts_.push_back({NewDocument()});
    shown_ = before + 1;
    QTextDocument& after = *texts_[shown_].document;
    auto filling = std::make_shared<Filling>(after, std::move(pieces), cursor_after);
    // The new text shows from the start, empty, and fills as GO fills it.
    Display(&after);
    StartRun(
        QStringLiteral("Editing the text..."),
        [filling](SliceRun& run) { return fill(*filling, run); },
        [this, before, filling](SliceEnd end) {
            if (end == SliceEnd::Done) {
                QTextCursor at(document());
                at.setPosition(filling->edit_end);
                setTextCursor(at);
                ensureCursorVisible();
                return KeepWithinBudget();
            }
            // Cancelled or closed: the text before, untouched, and nothing after it.
            if (end == SliceEnd::Closed) {
                shown_ = before;
                Display(texts_[before].document.get());
                RestoreCursor(texts_[before]);
            } else {
                ShowAgain(before, QStringLiteral("Restoring the text..."), before);
            }
            Keep(before + 1);
            shown_ = before;
        },
        SliceProgress::Counted);
}

bool TMemo::LongCopy(std::function<void()> then) {
    const QTextCursor cursor = textCursor();
    if (lines_in(cursor) <= long_edit_lines)
        return false;
    auto batches = std::make_shared<TextBatches>(
        std::vector{TextPiece::Of(*document(), cursor.selectionStart(), cursor.selectionEnd())});
    auto text = std::make_shared<ClipboardText>();
    text->Reserve(batches->Total());
    StartRun(
        QStringLiteral("Copying the text..."),
        [batches, text](SliceRun& run) {
            QString batch;
            do {
                if (!batches->Next(batch)) {
                    QGuiApplication::clipboard()->setMimeData(text->Take());
                    return SliceStep::Done;
                }
                text->Add(std::move(batch));
            } while (!run.Expired());
            run.Progress(batches->Done(), batches->Total());
            return SliceStep::More;
        },
        [then = std::move(then)](SliceEnd end) {
            if (end == SliceEnd::Done && then)
                then();
        },
        SliceProgress::Counted);
    return true;
}

void TMemo::Undo() {
    if (!Running() && !isReadOnly() && !StepLongEdits(-1))
        undo();
}

void TMemo::Redo() {
    if (!Running() && !isReadOnly() && !StepLongEdits(+1))
        redo();
}

void TMemo::Copy() {
    if (!Running() && !LongCopy({}))
        copy();
}

void TMemo::Paste() {
    if (!Running() && !isReadOnly() && !PasteFromAnother())
        paste();
}

// See docs/workarounds.md, "Clipboard fetched on a connection of our own (X11)".
bool TMemo::PasteFromAnother() {
    const QByteArray display = qgetenv("DISPLAY");
    if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>() || display.isEmpty() ||
        QGuiApplication::clipboard()->ownsClipboard())
        return false;
    // Decoded there too: a long text takes tens of milliseconds.
    using Text = std::optional<std::pair<QString, QByteArray>>;
    auto fetch = std::make_shared<std::optional<QFuture<Text>>>();
    StartRun(
        QStringLiteral("Pasting the text..."),
        [fetch, display](SliceRun& run) {
            if (*fetch)
                return (*fetch)->isFinished() ? SliceStep::Done : SliceStep::Wait;
            *fetch = OnAWorker([display]() -> Text {
                std::optional<QByteArray> utf8 =
                    ClipboardTextOfX11(display, std::chrono::seconds(5));
                if (!utf8)
                    return std::nullopt;
                return std::pair(QString::fromUtf8(*utf8), std::move(*utf8));
            });
            run.WakeOn(**fetch);
            return SliceStep::Wait;
        },
        [this, fetch](SliceEnd end) {
            if (end != SliceEnd::Done)
                return;
            const Text text = (*fetch)->result();
            if (!text)
                return paste(); // no text in UTF-8: the toolkit asks for what there is
            if (text->second.isEmpty())
                return; // nothing came: the selection stays
            const PlainTextData data(text->first, text->second);
            insertFromMimeData(&data);
            ensureCursorVisible();
        },
        SliceProgress::Uncounted);
    return true;
}

void TMemo::Cut() {
    if (Running() || isReadOnly() || !textCursor().hasSelection())
        return;
    if (!LongCopy([this] { DeleteSelection(); }))
        cut();
}

void TMemo::DeleteSelection() {
    if (Running() || isReadOnly() || !textCursor().hasSelection() || LongEdit({}))
        return;
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    // A long selection of this text, pasted with the middle button or dropped as a copy, is
    // read from the text itself as the edit runs, not whole inside the click.
    if (const auto* selection = qobject_cast<const SelectionData*>(source)) {
        if (const std::optional<TextPiece> range = selection->Range(*document())) {
            const QTextDocument& now = *document();
            const int lines =
                now.findBlock(range->to).blockNumber() - now.findBlock(range->from).blockNumber();
            if (LongEdit(*range, lines))
                return;
        }
    }
    if (source->hasText() && LongEdit(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (UnusedAccelerator(event))
        return event->ignore();
    if (event == QKeySequence::Undo)
        return Undo();
    if (event == QKeySequence::Redo)
        return Redo();
    if (event == QKeySequence::Copy)
        return Copy();
    if (event == QKeySequence::Cut)
        return Cut();
    if (event == QKeySequence::Paste)
        return Paste();
    if (textCursor().hasSelection()) {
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

// A long selection dragged to another place in the text is moved as one long edit: the toolkit
// would remove it first, a long edit of its own, and make the move two steps of undo.
// See docs/workarounds.md, "A long selection dragged moves as one edit".
void TMemo::dropEvent(QDropEvent* event) {
    if (event->source() == viewport() && event->dropAction() == Qt::MoveAction &&
        lines_in(textCursor()) > long_edit_lines) {
        const int at = cursorForPosition(event->position().toPoint()).position();
        QDragLeaveEvent leave;
        QPlainTextEdit::dragLeaveEvent(&leave);
        event->acceptProposedAction();
        MoveSelection(at);
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

// The toolkit's own menu, in the desktop's language, whose actions go the way the keys go.
void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::pair<const char*, void (TMemo::*)()> ours[] = {
        {"edit-undo", &TMemo::Undo},   {"edit-redo", &TMemo::Redo},
        {"edit-cut", &TMemo::Cut},     {"edit-copy", &TMemo::Copy},
        {"edit-paste", &TMemo::Paste}, {"edit-delete", &TMemo::DeleteSelection},
    };
    for (QAction* action : menu->actions())
        for (const auto& [name, act] : ours)
            if (action->objectName() == QLatin1String(name)) {
                disconnect(action, &QAction::triggered, nullptr, nullptr);
                connect(action, &QAction::triggered, this, act);
            }
    // Undo and redo of a long edit are there even when the shown text has none of its own.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-undo"))
            action->setEnabled(UndoAvailable());
        if (action->objectName() == QLatin1String("edit-redo"))
            action->setEnabled(action->isEnabled() || shown_ + 1 < texts_.size());
    }
    menu->popup(event->globalPos());
}

// The text area has no formatting: a rich-text rendering, which the toolkit builds by default
// and which takes many times longer than the text for a long selection, would only be waste.
QMimeData* TMemo::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // Copy and cut of a long selection read it as long work; what comes here with one is the
    // selection clipboard, or a drag.
    if (lines_in(cursor) > long_edit_lines)
        return new SelectionData(*document(), cursor.selectionStart(), cursor.selectionEnd());
    TextBatches batches(
        {TextPiece::Of(*document(), cursor.selectionStart(), cursor.selectionEnd())});
    ClipboardText text;
    for (QString batch; batches.Next(batch);)
        text.Add(std::move(batch));
    return text.Take();
}
