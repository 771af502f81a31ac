// SPDX-License-Identifier: MIT
#include "memo.h"

#include "events.h"
#include "history.h"
#include "longtext.h"
#include "slices.h"
#include "utf16.h"
#include "x11selection.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace {

// A selection of more lines than this is made UTF-8 for other programs on a worker.
constexpr TextPosition long_selection_lines = 4096;

} // namespace

TMemo::TMemo(QWidget* parent) : TextView(parent) {}

TMemo::~TMemo() {
    run_.reset();
}

void TMemo::setPlainText(const QString& text) {
    ForgetHistory();
    const TextPosition was = Store().Size();
    Store().SetText(Utf16(text));
    Follow({0, was, Store().Size(), {}});
}

void TMemo::clear() {
    setPlainText({});
}

QString TMemo::toPlainText() const {
    return ToQString(Store().Text());
}

bool TMemo::Running() const {
    return SliceRun::Busy(*window());
}

void TMemo::ForgetHistory() {
    run_.reset();
    Store().ClearHistory();
}

void TMemo::Edit(TextPosition from, TextPosition to, const QString& text, bool typed,
                 std::optional<TextCursor> after) {
    if (Running())
        return;
    Store().SetHistoryBudget(HistoryBudget());
    TextView::Edit(from, to, text, typed, after);
}

void TMemo::Undo() {
    if (!Running())
        TextView::Undo();
}

void TMemo::Redo() {
    if (!Running())
        TextView::Redo();
}

void TMemo::Cut() {
    if (!Running())
        TextView::Cut();
}

bool TMemo::MoveSelection(TextPosition at) {
    if (Running() || (at >= SelectionStart() && at <= SelectionEnd()))
        return false;
    Drop(at, SelectedText(), true);
    return true;
}

QMimeData* TMemo::MimeDataOfSelection() const {
    TextSnapshot kept = Store().Keep(SelectionStart(), SelectionEnd());
    // A long one is made ready on a worker, the window never waiting for more than that.
    if (Store().LineOfPosition(SelectionEnd()) - Store().LineOfPosition(SelectionStart()) >
        long_selection_lines)
        return new SelectionData(std::move(kept));
    return new PlainTextData(Utf16Of(kept), Utf8Of(kept));
}

void TMemo::Copy() {
    if (!Running())
        TextView::Copy();
}

void TMemo::PasteFrom(QClipboard::Mode mode) {
    if (!Running() && !PasteFromAnother(mode))
        TextView::PasteFrom(mode);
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
    using Text = std::optional<QString>;
    auto fetch = std::make_shared<std::optional<QFuture<Text>>>();
    // A run may start another as it ends, from inside its own calls.
    if (run_)
        run_.release()->deleteLater();
    run_ = std::make_unique<SliceRun>(
        *this, QStringLiteral("Pasting the text..."),
        [fetch, display, primary](SliceRun& run) {
            if (*fetch)
                return (*fetch)->isFinished() ? SliceStep::Done : SliceStep::Wait;
            *fetch = OnAWorker([display, primary]() -> Text {
                const std::optional<QByteArray> utf8 = ClipboardTextOfX11(
                    display, primary ? "PRIMARY" : "CLIPBOARD", std::chrono::seconds(5));
                if (!utf8)
                    return std::nullopt;
                return QString::fromUtf8(*utf8);
            });
            run.WakeOn(**fetch);
            return SliceStep::Wait;
        },
        [this, fetch, mode](SliceEnd end) {
            if (end != SliceEnd::Done)
                return;
            const Text text = (*fetch)->result();
            // No text in UTF-8: the toolkit asks for what there is.
            if (!text)
                return TextView::PasteFrom(mode);
            // Nothing came: the selection stays.
            if (text->isEmpty())
                return;
            Edit(SelectionStart(), SelectionEnd(), *text, false);
            EnsureCursorVisible();
        },
        SliceProgress::Uncounted);
    return true;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (UnusedAccelerator(event))
        return event->ignore();
    TextView::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (Running())
        return event->ignore();
    TextView::inputMethodEvent(event);
}
