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
#include <stdexcept>
#include <utility>

namespace {

// An edit that touches more lines than this is long work; a selection of more is made UTF-8
// for other programs on a worker.
constexpr int long_edit_lines = 4096;

// Characters put into the document at a time: small enough that a slice overruns its time by
// little.
constexpr TextStore::Pos insert_batch = 1 << 15;

int lines_between(const QTextDocument& document, int from, int to) {
    return document.findBlock(to).blockNumber() - document.findBlock(from).blockNumber();
}

int lines_in(const QTextCursor& selection) {
    return lines_between(*selection.document(), selection.selectionStart(),
                         selection.selectionEnd());
}

bool is_high_surrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

// Puts a change of the store into the document a batch at a time: the document's range
// [from, from + removed) goes, from its end back, so that the lines that go are never above
// those shown; then the store's [from, from + inserted) goes in where it was.
struct Showing {
    Showing(const TextStore& store, QTextDocument& document, TextStore::Change change)
        : store(store), document(document), change(change), left(change.removed) {}

    // Works while `more` says so; true once all is done.
    bool Next(const std::function<bool()>& more, TextMirror& mirror) {
        const TextMirror::Applying applying(mirror);
        // With its history off, the toolkit compacts its buffer as an edit that removed text
        // ends, copying all the text, at times after every one: text removed with the history
        // on is not counted for that, and what the history took goes at the slice's end.
        const bool removing = left > 0;
        if (removing)
            document.setUndoRedoEnabled(true);
        QTextCursor slice(&document);
        slice.beginEditBlock();
        const bool done = NextBatches(more);
        slice.endEditBlock();
        if (removing)
            document.setUndoRedoEnabled(false);
        // Emptied, the document lets go of the text removed too.
        if (removing && document.isEmpty())
            document.clear();
        return done;
    }

    bool NextBatches(const std::function<bool()>& more) {
        const auto from = static_cast<int>(change.from);
        do {
            if (left > 0) {
                const int to = from + static_cast<int>(left);
                const int cut = BatchStart(document, from, to);
                QTextCursor batch(&document);
                batch.setPosition(cut);
                batch.setPosition(to, QTextCursor::KeepAnchor);
                batch.removeSelectedText();
                left = cut - from;
                // The text goes in from the next slice on, once the removal is done with.
                if (left == 0)
                    return false;
                continue;
            }
            if (in == change.inserted)
                return true;
            TextStore::Pos end = std::min(change.inserted, in + insert_batch);
            if (end < change.inserted && is_high_surrogate(store.At(change.from + end - 1)))
                --end;
            QTextCursor at(&document);
            at.setPosition(static_cast<int>(change.from + in));
            at.insertText(ToQString(store.Text(change.from + in, change.from + end)));
            in = end;
        } while (more());
        return false;
    }

    bool Next(SliceRun& run, TextMirror& mirror) {
        const bool done = Next([&run] { return !run.Expired(); }, mirror);
        run.Progress(change.removed - left + in, change.removed + change.inserted);
        return done;
    }

    // What would take the document back to the store's text before the change: the part of
    // the range removed so far goes in again, or, once new text went in, all of it.
    TextStore::Change Back(TextStore::Cursor cursor) const {
        if (in == 0)
            return {change.from + left, 0, change.removed - left, cursor};
        return {change.from, in, change.removed, cursor};
    }

    const TextStore& store;
    QTextDocument& document;
    TextStore::Change change;
    TextStore::Pos left;   // of the range, still in the document
    TextStore::Pos in = 0; // of the store's text, in the document
};

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTabChangesFocus(true);
}

TMemo::~TMemo() {
    run_.reset();
}

void TMemo::setPlainText(const QString& text) {
    ForgetHistory();
    {
        const TextMirror::Applying applying(mirror_);
        QPlainTextEdit::setPlainText(text);
    }
    store_.SetText(Utf16(text));
}

void TMemo::clear() {
    setPlainText({});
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

void TMemo::ForgetHistory() {
    run_.reset();
    EndComposing();
    mirror_.Release();
    if (!mirror_.InStep())
        mirror_.TakeTheDocument();
    store_.ClearHistory();
}

bool TMemo::IsLong(const TextStore::Change& change) const {
    const auto from = static_cast<int>(change.from);
    return lines_between(*document(), from, from + static_cast<int>(change.removed)) +
               (store_.LineOfPosition(change.from + change.inserted) -
                store_.LineOfPosition(change.from)) >
           long_edit_lines;
}

void TMemo::ShowAtOnce(const TextStore::Change& change) {
    {
        const TextMirror::Applying applying(mirror_);
        QTextCursor range(document());
        range.setPosition(static_cast<int>(change.from));
        range.setPosition(static_cast<int>(change.from + change.removed), QTextCursor::KeepAnchor);
        range.insertText(ToQString(store_.Text(change.from, change.from + change.inserted)));
    }
    PlaceCursor(change.cursor);
}

void TMemo::Show(TextStore::Change change, const QString& what,
                 std::function<std::optional<TextStore::Change>()> back) {
    if (!IsLong(change))
        return ShowAtOnce(change);
    ShowWhereTheEditIs(static_cast<int>(change.from));
    mirror_.Hold();
    auto showing = std::make_shared<Showing>(store_, *document(), change);
    StartRun(
        what,
        [this, showing](SliceRun& run) {
            return showing->Next(run, mirror_) ? SliceStep::Done : SliceStep::More;
        },
        [this, showing, change, back = std::move(back)](SliceEnd end) {
            if (end == SliceEnd::Done)
                return Shown(showing->change.cursor);
            // Half shown is no text the user had: the store's change is taken back, and the
            // document follows to its end.
            const std::optional<TextStore::Change> undone = back();
            auto restoring = std::make_shared<Showing>(
                store_, *document(), showing->Back(undone ? undone->cursor : change.cursor));
            const auto finish = [this, restoring] {
                while (!restoring->Next([] { return true; }, mirror_)) {
                }
                Shown(restoring->change.cursor);
            };
            if (end == SliceEnd::Closed)
                return finish();
            StartRun(
                QStringLiteral("Restoring the text..."),
                [this, restoring](SliceRun& run) {
                    return restoring->Next(run, mirror_) ? SliceStep::Done : SliceStep::More;
                },
                [this, restoring, finish](SliceEnd restored) {
                    if (restored != SliceEnd::Done)
                        return finish();
                    Shown(restoring->change.cursor);
                },
                SliceProgress::CountedToTheEnd);
        },
        SliceProgress::Counted);
}

void TMemo::Shown(TextStore::Cursor cursor) {
    mirror_.Release();
    PlaceCursor(cursor);
}

void TMemo::Edit(TextStore::Pos from, TextStore::Pos to, const TextStore::Shared& text,
                 std::optional<TextStore::Pos> cursor_after) {
    store_.SetHistoryBudget(HistoryBudget());
    store_.BreakGroup();
    const QTextCursor cursor = textCursor();
    std::optional<TextStore::Cursor> after;
    if (cursor_after)
        after = TextStore::Cursor{*cursor_after, *cursor_after};
    const TextStore::Change change =
        store_.Replace(from, to, text, {cursor.anchor(), cursor.position()}, after);
    store_.BreakGroup();
    Show(change, QStringLiteral("Editing the text..."), [this] {
        std::optional<TextStore::Change> undone = store_.Undo();
        store_.DropRedo();
        return undone;
    });
}

void TMemo::Undo() {
    if (Running() || isReadOnly())
        return;
    if (const std::optional<TextStore::Change> change = store_.Undo())
        Show(*change, QStringLiteral("Undoing the edit..."), [this] { return store_.Redo(); });
}

void TMemo::Redo() {
    if (Running() || isReadOnly())
        return;
    if (const std::optional<TextStore::Change> change = store_.Redo())
        Show(*change, QStringLiteral("Redoing the edit..."), [this] { return store_.Undo(); });
}

// Text that goes in or out above the lines shown makes the toolkit lay out every line in between
// as it repaints: a second and more at a million lines. Shown from where it begins, a long edit
// or its undo changes none.
void TMemo::ShowWhereTheEditIs(int from) {
    PlaceCursor({from, from});
}

void TMemo::PlaceCursor(TextStore::Cursor cursor) {
    QTextCursor at(document());
    const auto last = static_cast<TextStore::Pos>(document()->characterCount() - 1);
    at.setPosition(static_cast<int>(std::min(cursor.anchor, last)));
    at.setPosition(static_cast<int>(std::min(cursor.position, last)), QTextCursor::KeepAnchor);
    setTextCursor(at);
    ensureCursorVisible();
}

bool TMemo::LongEdit(const QString& text) {
    // Text that comes while the window's work runs goes, as keys and clicks then go.
    if (Running())
        return true;
    const QTextCursor cursor = textCursor();
    const int text_lines =
        static_cast<int>(std::min<qsizetype>(text.count(QLatin1Char('\n')), long_edit_lines + 1));
    if (lines_in(cursor) + text_lines <= long_edit_lines || isReadOnly())
        return false;
    // The store keeps the text as it is, shared, not a copy of it.
    auto kept = std::make_shared<const QString>(text);
    Edit(cursor.selectionStart(), cursor.selectionEnd(), {kept, Utf16(*kept)});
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
    if (Running() || lines_in(cursor) <= long_edit_lines || isReadOnly() ||
        (at >= from && at <= to))
        return false;
    // One step: the stretch between the selection and where it goes, with the selection moved
    // to its other end.
    const std::u16string selection = store_.Text(from, to);
    auto moved = std::make_shared<const std::u16string>(
        at < from ? selection + store_.Text(at, from) : store_.Text(to, at) + selection);
    if (at < from)
        Edit(at, to, {moved, *moved}, at + (to - from));
    else
        Edit(from, at, {moved, *moved}, at);
    return true;
}

void TMemo::Copy() {
    if (!Running())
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
    copy();
    DeleteSelection();
}

void TMemo::DeleteSelection() {
    if (Running() || isReadOnly() || !textCursor().hasSelection() || LongEdit({}))
        return;
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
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
    mirror_.Typing(true);
    QPlainTextEdit::keyPressEvent(event);
    mirror_.Typing(false);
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
    // The toolkit's own history is off: what there is to undo is the store's.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-undo"))
            action->setEnabled(!isReadOnly() && UndoAvailable());
        if (action->objectName() == QLatin1String("edit-redo"))
            action->setEnabled(!isReadOnly() && RedoAvailable());
    }
    menu->popup(event->globalPos());
}

// The text area has no formatting: a rich-text rendering, which the toolkit builds by default
// and which takes many times longer than the text for a long selection, would only be waste.
QMimeData* TMemo::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    // While long work puts a change into the document, its positions are not yet the store's.
    if (!mirror_.InStep()) {
        QString text = cursor.selectedText();
        text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
        QByteArray utf8 = text.toUtf8();
        return new PlainTextData(std::move(text), std::move(utf8));
    }
    TextSnapshot kept = store_.Keep(cursor.selectionStart(), cursor.selectionEnd());
    // A long one is made ready on a worker, the window never waiting for more than that.
    if (lines_in(cursor) > long_edit_lines)
        return new SelectionData(std::move(kept));
    return new PlainTextData(Utf16Of(kept), Utf8Of(kept));
}
