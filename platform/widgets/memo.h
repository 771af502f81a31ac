// SPDX-License-Identifier: MIT
#pragma once

#include "history.h"
#include "longtext.h"
#include "memolines.h"
#include "slices.h"

#include <QClipboard>
#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;

// The text area. An edit that touches many lines (a large selection deleted or replaced, a
// long text pasted, a long selection moved) is long work, as are copying a long selection and
// undoing or redoing such an edit: each runs a slice at a time with the event loop turning, in
// the text shown, and is one step of the text area's one history. A long edit stopped midway
// is taken back, so that the text is never left half edited.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    TMemoStrings& Lines() { return lines_; }

    // Forgets the history: the text shown is all there is.
    void ForgetLongEdits();
    bool UndoAvailable() const;
    // What the history takes, by the measure of its budget.
    std::size_t HistoryCost() const { return history_.Cost(); }

    // Undo, redo, cut, copy and delete as the keys and the context menu do them: long work
    // where the text or the selection is long.
    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    // Moves a long selection to `at` as long work, as a drag does; false when the selection is
    // short (the toolkit's drag moves it) or `at` is inside it.
    bool MoveSelection(int at);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The middle button's paste of another program's selection is fetched as Ctrl+V's is.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Copy, cut and drag offer the selection as plain text alone, each line break a line feed.
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The one way text comes in, whether typed, composed by an input method, pasted (the
    // middle button's paste too), dropped or chosen from the context menu: replaces the
    // selection by `text` as long work when that touches many lines; false when it does not,
    // for the toolkit to do as usual.
    bool LongEdit(const QString& text);
    bool LongEdit(const TextPiece& text, int text_lines);
    // An input method's event, false when the toolkit is to take it as usual. A composition over
    // a long selection sets the selection aside, marked, instead of removing it at once as the
    // toolkit would (a long edit of its own, inside the event); the commit replaces it.
    bool Compose(const QInputMethodEvent& event);
    void EndComposing();
    // Makes the edits in turn as long work; the cursor goes to the end of what
    // `edits[cursor_after]` puts in.
    void RunLongEdit(std::vector<RangeEdit> edits, std::size_t cursor_after);
    // Undoes (-1) or redoes (+1) a long step as long work; false when the next is short.
    bool StepLongEdits(int by);
    // Walks the history back to `to` after long work `stopped` midway, then calls `then`: as
    // long work of its own that runs to its end, or at once where the window closed.
    void WalkBack(int to, SliceEnd stopped, std::function<void()> then);
    // A step of a run that walks the history to `to`, a slice at a time.
    std::function<SliceStep(SliceRun&)> Walking(int to);
    void PlaceCursor(TextHistory::Cursor cursor);
    void ShowWhereTheEditIs(int from);
    // On X11, another program's text on the clipboard (`mode`) is fetched on a worker as the
    // window's work, and then goes in the way any text comes in; false where the toolkit is to
    // paste.
    bool PasteFromAnother(QClipboard::Mode mode);
    // Copies the selection as long work when it is long, then calls `then`; false when it is
    // not.
    bool LongCopy(std::function<void()> then);
    void StartRun(const QString& text, std::function<SliceStep(SliceRun&)> step,
                  std::function<void(SliceEnd)> end, SliceProgress progress);
    // Whether the window's work runs, the text area's or another's.
    bool Running() const;

    TMemoStrings lines_{*this, [this] { ForgetLongEdits(); }};
    TextHistory history_{*document()};
    std::unique_ptr<SliceRun> run_;
    // A long selection set aside while an input method composes at its end.
    struct SetAside {
        int anchor, position, characters;
    };
    std::optional<SetAside> composing_;
};
