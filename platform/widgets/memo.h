// SPDX-License-Identifier: MIT
#pragma once

#include "history.h"
#include "longtext.h"
#include "memolines.h"
#include "mirror.h"
#include "slices.h"
#include "textstore.h"

#include <QClipboard>
#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;

// The text area. Its text and its one history are a text store's, which the toolkit's document
// shows. An edit, an undo or a redo changes the store at once; where it touches many lines (a
// large selection deleted or replaced, a long text pasted, a long selection moved), the
// document then follows as long work, a slice at a time with the event loop turning. A change
// stopped midway is taken back, so that the text is never left half edited.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    TMemoStrings& Lines() { return lines_; }

    // A text set whole, or none, starts a new history, as the toolkit's own setting does. They
    // hide the toolkit's, which are not virtual: the text area is used through its own type.
    void setPlainText(const QString& text);
    void clear();

    // The text as it is now, for a worker to read while the text area goes on.
    TextSnapshot Kept() const { return store_.Keep(0, store_.Size()); }
    // Forgets the history: the text shown is all there is.
    void ForgetHistory();
    bool UndoAvailable() const { return store_.CanUndo(); }
    bool RedoAvailable() const { return store_.CanRedo(); }
    // What the history takes, by the measure of its budget.
    std::size_t HistoryCost() const { return store_.HistoryCost(); }

    // Undo, redo, cut, paste and delete as the keys and the context menu do them: long work
    // where the text or the selection is long. A copy takes the selection as it is, at once.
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
    // An input method's event, false when the toolkit is to take it as usual. A composition over
    // a long selection sets the selection aside, marked, instead of removing it at once as the
    // toolkit would (a long edit of its own, inside the event); the commit replaces it.
    bool Compose(const QInputMethodEvent& event);
    void EndComposing();
    // Replaces [from, to) by `text` as one step of the history, and shows it; the cursor goes
    // to the end of `text`, or to `cursor_after`.
    void Edit(TextStore::Pos from, TextStore::Pos to, const TextStore::Shared& text,
              std::optional<TextStore::Pos> cursor_after = std::nullopt);
    // Shows what the store changed, under `what` where that is long work. Where that is stopped
    // midway, `back` takes the store's change back, and the document follows, to its end.
    void Show(TextStore::Change change, const QString& what,
              std::function<std::optional<TextStore::Change>()> back);
    void ShowAtOnce(const TextStore::Change& change);
    // A long change is shown: the document and the store hold one text again.
    void Shown(TextStore::Cursor cursor);
    bool IsLong(const TextStore::Change& change) const;
    void PlaceCursor(TextStore::Cursor cursor);
    void ShowWhereTheEditIs(int from);
    // On X11, another program's text on the clipboard (`mode`) is fetched on a worker as the
    // window's work, and then goes in the way any text comes in; false where the toolkit is to
    // paste.
    bool PasteFromAnother(QClipboard::Mode mode);
    void StartRun(const QString& text, std::function<SliceStep(SliceRun&)> step,
                  std::function<void(SliceEnd)> end, SliceProgress progress);
    // Whether the window's work runs, the text area's or another's.
    bool Running() const;

    TextStore store_;
    TextMirror mirror_{*this, store_};
    TMemoStrings lines_{*this, mirror_, store_, [this] { ForgetHistory(); }};
    std::unique_ptr<SliceRun> run_;
    // A long selection set aside while an input method composes at its end.
    struct SetAside {
        int anchor, position, characters;
    };
    std::optional<SetAside> composing_;
};
