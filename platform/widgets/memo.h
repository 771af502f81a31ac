// SPDX-License-Identifier: MIT
#pragma once

#include "memolines.h"
#include "slices.h"
#include "textstore.h"
#include "textview.h"

#include <QClipboard>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

class QMimeData;

// The text area: a view of a text store of its own, which holds the text and its one history.
// An edit, an undo or a redo of any length is the store's change and a repaint. While the
// window's long work runs (GO, a save), nothing edits the text.
class TMemo : public TextView {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    TMemoStrings& Lines() { return lines_; }

    // A text set whole, or none, starts a new history, with the cursor at the start, as the
    // toolkit's own setting does.
    void setPlainText(const QString& text);
    void clear();
    // The text as it is, every character kept.
    QString toPlainText() const;

    // The text as it is now, for a worker to read while the text area goes on.
    TextSnapshot Kept() const { return Store().Keep(0, Store().Size()); }
    // Forgets the history: the text shown is all there is.
    void ForgetHistory();
    bool UndoAvailable() const { return Store().CanUndo(); }
    bool RedoAvailable() const { return Store().CanRedo(); }
    // What the history takes, by the measure of its budget.
    std::size_t HistoryCost() const { return Store().HistoryCost(); }

    void Undo() override;
    void Redo() override;
    void Cut() override;
    void Copy() override;
    // Moves the selection to `at` as one step, as a drag does; false where `at` is inside it.
    bool MoveSelection(TextPosition at);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Every edit comes here, whatever made it: keys, input methods, pastes, drops, the context
    // menu, screen readers.
    void Edit(TextPosition from, TextPosition to, const QString& text, bool typed,
              std::optional<TextCursor> after = std::nullopt) override;
    // The selection as it is now, for a copy, a drag and the selection clipboard; a long one
    // is made UTF-8 for other programs on a worker.
    QMimeData* MimeDataOfSelection() const override;
    void PasteFrom(QClipboard::Mode mode) override;

private:
    // On X11, another program's text on the clipboard (`mode`) is fetched on a worker as the
    // window's work, and then goes in as any text does; false where the toolkit is to paste.
    bool PasteFromAnother(QClipboard::Mode mode);
    // Whether the window's work runs, the text area's or another's.
    bool Running() const;

    TMemoStrings lines_{*this, [this] { ForgetHistory(); }};
    std::unique_ptr<SliceRun> run_;
};
