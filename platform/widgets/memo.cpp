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
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

namespace {

// An edit that touches more lines than this is long work, as is copying a selection of more.
constexpr int long_edit_lines = 4096;

int lines_between(const QTextDocument& document, int from, int to) {
    return document.findBlock(to).blockNumber() - document.findBlock(from).blockNumber();
}

int lines_in(const QTextCursor& selection) {
    return lines_between(*selection.document(), selection.selectionStart(),
                         selection.selectionEnd());
}

TextHistory::Cursor cursor_of(const QTextCursor& cursor) {
    return {cursor.anchor(), cursor.position()};
}

// Replaces ranges of a document in turn, a batch at a time, each batch one of the toolkit's
// steps: first the range goes, then the pieces go in where it was.
struct Replacing {
    Replacing(QTextDocument& into, std::vector<RangeEdit> ranges, std::size_t cursor_after)
        : document(into), ranges(std::move(ranges)), cursor_after(cursor_after), end(&into) {
        for (const RangeEdit& r : this->ranges) {
            total += r.to - r.from;
            for (const TextPiece& p : r.pieces)
                total += p.Size();
        }
    }

    // Works until the run's slice is up; true once all is done.
    bool Next(SliceRun& run) {
        do {
            if (index == ranges.size())
                return true;
            RangeEdit& r = ranges[index];
            if (r.from < r.to) {
                // From the end back: the lines that go are never above those shown.
                const int cut = BatchStart(document, r.from, r.to);
                QTextCursor batch(&document);
                batch.setPosition(cut);
                batch.setPosition(r.to, QTextCursor::KeepAnchor);
                batch.removeSelectedText();
                done += r.to - cut;
                r.to = cut;
                continue;
            }
            if (!batches) {
                batches.emplace(std::move(r.pieces));
                at = QTextCursor(&document);
                at.setPosition(r.from);
            }
            QString text;
            if (batches->Next(text)) {
                const int was = at.position();
                at.insertText(text);
                inserted += at.position() - was;
                // Pieces read from this text after where it goes in have moved on.
                batches->Moved(was, at.position() - was);
                done += text.size();
                continue;
            }
            if (index == cursor_after)
                end = at;
            batches.reset();
            ++index;
        } while (!run.Expired());
        run.Progress(done, total);
        return false;
    }

    QTextDocument& document;
    std::vector<RangeEdit> ranges;
    std::size_t cursor_after;
    std::size_t index = 0;
    std::optional<TextBatches> batches;
    QTextCursor at;
    QTextCursor end; // where the cursor goes; later edits before it move it as they move text
    qint64 done = 0, total = 0, inserted = 0;
};

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { lines_.TextChanged(); });
}

TMemo::~TMemo() {
    run_.reset();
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
    EndComposing();
    history_.Forget();
}

bool TMemo::UndoAvailable() const {
    return document()->isUndoAvailable();
}

bool TMemo::StepLongEdits(int by) {
    const std::optional<TextHistory::Step> step = by < 0 ? history_.ToUndo() : history_.ToRedo();
    if (!step)
        return false;
    const int from = by < 0 ? step->after : step->before, to = by < 0 ? step->before : step->after;
    const TextHistory::Cursor cursor = by < 0 ? step->cursor_before : step->cursor_after;
    ShowWhereTheEditIs(std::min(step->cursor_before.anchor, step->cursor_before.position));
    StartRun(
        by < 0 ? QStringLiteral("Undoing the edit...") : QStringLiteral("Redoing the edit..."),
        Walking(to),
        [this, from, cursor](SliceEnd end) {
            // Half undone is no text the user had: a stopped walk goes back where it began.
            if (end != SliceEnd::Done)
                return WalkBack(from, end, {});
            PlaceCursor(cursor);
        },
        SliceProgress::Counted);
    return true;
}

std::function<SliceStep(SliceRun&)> TMemo::Walking(int to) {
    return [this, from = history_.Done(), to](SliceRun& run) {
        const bool there = history_.Walk(to, [&] { return !run.Expired(); });
        run.Progress(std::abs(history_.Done() - from), std::abs(to - from));
        return there ? SliceStep::Done : SliceStep::More;
    };
}

void TMemo::WalkBack(int to, SliceEnd stopped, std::function<void()> then) {
    if (stopped == SliceEnd::Closed) {
        history_.Walk(to, [] { return true; });
        if (then)
            then();
        return;
    }
    StartRun(
        QStringLiteral("Restoring the text..."), Walking(to),
        [this, to, then = std::move(then)](SliceEnd end) {
            if (end != SliceEnd::Done)
                history_.Walk(to, [] { return true; });
            if (then)
                then();
        },
        SliceProgress::CountedToTheEnd);
}

// Text that goes in or out above the lines shown makes the toolkit lay out every line in between
// as it repaints: a second and more at a million lines. Shown from where it begins, a long edit
// or its undo changes none.
void TMemo::ShowWhereTheEditIs(int from) {
    PlaceCursor({from, from});
}

void TMemo::PlaceCursor(TextHistory::Cursor cursor) {
    QTextCursor at(document());
    const int last = document()->characterCount() - 1;
    at.setPosition(std::min(cursor.anchor, last));
    at.setPosition(std::min(cursor.position, last), QTextCursor::KeepAnchor);
    setTextCursor(at);
    ensureCursorVisible();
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
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    // A range of this text is read as the edit runs: not where the edit removes text first, nor
    // from a range that the text goes into.
    if (text.in_document && (from != to || (from > text.from && from < text.to)))
        return false;
    RunLongEdit({{from, to, {text}}}, 0);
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
        if (aside.characters != document()->characterCount() || now.hasSelection() ||
            now.position() != aside.position)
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
        composing_ =
            SetAside{selection.anchor(), selection.position(), document()->characterCount()};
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
    // The copy goes in first, read from the text; then the selection goes, where the copy has
    // moved it.
    const int moved = at < from ? to - from : 0;
    RunLongEdit({{at, at, {TextPiece::Of(*document(), from, to)}}, {from + moved, to + moved, {}}},
                0);
    return true;
}

void TMemo::RunLongEdit(std::vector<RangeEdit> edits, std::size_t cursor_after) {
    QTextDocument& now = *document();
    qint64 lines = 0, characters = 0;
    for (const RangeEdit& e : edits) {
        lines += lines_between(now, e.from, e.to);
        for (const TextPiece& p : e.pieces) {
            characters += p.Size();
            lines +=
                p.in_document ? lines_between(now, p.from, p.to) : p.text.count(QLatin1Char('\n'));
        }
    }
    const TextHistory::Cursor before = cursor_of(textCursor());
    history_.Begin(before, TextHistory::CostOf(lines, characters));
    const int start = history_.Done();
    ShowWhereTheEditIs(std::min_element(edits.begin(), edits.end(), [](auto& a, auto& b) {
                           return a.from < b.from;
                       })->from);
    auto replacing = std::make_shared<Replacing>(now, std::move(edits), cursor_after);
    StartRun(
        QStringLiteral("Editing the text..."),
        [replacing](SliceRun& run) {
            return replacing->Next(run) ? SliceStep::Done : SliceStep::More;
        },
        [this, replacing, start, before](SliceEnd end) {
            if (end == SliceEnd::Done) {
                const int at = replacing->end.position();
                history_.End({at, at}, replacing->inserted);
                return PlaceCursor({at, at});
            }
            // Stopped: what it did is taken back, and is nothing to redo.
            WalkBack(start, end, [this, before] {
                history_.Abandon();
                PlaceCursor(before);
            });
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
    if (!Running() && !isReadOnly() && !PasteFromAnother(QClipboard::Clipboard))
        paste();
}

// See docs/workarounds.md, "Clipboard fetched on a connection of our own (X11)".
bool TMemo::PasteFromAnother(QClipboard::Mode mode) {
    const QByteArray display = qgetenv("DISPLAY");
    const QClipboard& clipboard = *QGuiApplication::clipboard();
    const bool primary = mode == QClipboard::Selection;
    if (!qGuiApp->nativeInterface<QNativeInterface::QX11Application>() || display.isEmpty() ||
        (primary ? clipboard.ownsSelection() : clipboard.ownsClipboard()))
        return false;
    // Decoded there too: a long text takes tens of milliseconds.
    using Text = std::optional<std::pair<QString, QByteArray>>;
    auto fetch = std::make_shared<std::optional<QFuture<Text>>>();
    StartRun(
        QStringLiteral("Pasting the text..."),
        [fetch, display, primary](SliceRun& run) {
            if (*fetch)
                return (*fetch)->isFinished() ? SliceStep::Done : SliceStep::Wait;
            *fetch = OnAWorker([display, primary]() -> Text {
                std::optional<QByteArray> utf8 = ClipboardTextOfX11(
                    display, primary ? "PRIMARY" : "CLIPBOARD", std::chrono::seconds(5));
                if (!utf8)
                    return std::nullopt;
                return std::pair(QString::fromUtf8(*utf8), std::move(*utf8));
            });
            run.WakeOn(**fetch);
            return SliceStep::Wait;
        },
        [this, fetch, mode](SliceEnd end) {
            if (end != SliceEnd::Done)
                return;
            const Text text = (*fetch)->result();
            if (!text) {
                // No text in UTF-8: the toolkit asks for what there is.
                if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode))
                    insertFromMimeData(data);
                return;
            }
            if (text->second.isEmpty())
                return; // nothing came: the selection stays
            const PlainTextData data(text->first, text->second);
            insertFromMimeData(&data);
            ensureCursorVisible();
        },
        SliceProgress::Uncounted);
    return true;
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && !isReadOnly() && !Running() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        const QTextCursor was = textCursor();
        setTextCursor(cursorForPosition(event->position().toPoint()));
        if (PasteFromAnother(QClipboard::Selection))
            return event->accept();
        setTextCursor(was);
    }
    QPlainTextEdit::mouseReleaseEvent(event);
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
            if (LongEdit(*range, lines_between(*document(), range->from, range->to)))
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
