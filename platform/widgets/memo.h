// SPDX-License-Identifier: MIT
#pragma once

#include "longtext.h"
#include "memolines.h"
#include "slices.h"

#include <QPlainTextEdit>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QInputMethodEvent;

// How much memory the texts that a text area keeps for undo and redo may take together: the
// smaller of 512 MiB and a quarter of the machine's memory. Tests make it small.
std::size_t& HistoryBudget();
// What a text kept for undo or redo takes, by the measure of the budget: the toolkit's
// document.
std::size_t KeptCost(const QTextDocument& text);

// The text area. An edit that touches many lines (a large selection deleted or replaced, a
// long text pasted) is long work, as are copying a long selection and undoing or redoing such
// an edit: each runs a slice at a time with the event loop turning. The text after a long edit
// goes into a document of its own, shown from the start and filled as GO fills it; the text
// before stays as it was, so that Cancel leaves it untouched and undo and redo of the edit are
// one step each. A long text is shown again by filling a new document with it: the toolkit lays
// out every line of a document it is handed whole.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    TMemoStrings& Lines() { return lines_; }

    // Forgets the texts before and after long edits: the text shown is all there is.
    void ForgetLongEdits();
    // Whether Undo has a step to take, the shown text's own or a long edit's.
    bool UndoAvailable() const;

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
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Copy, cut and drag offer the selection as plain text alone, each line break a line feed.
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Shown {
        std::unique_ptr<QTextDocument> document;
        int anchor = 0, position = 0; // its cursor while another shows
    };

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
    // Fills a new document from `pieces` as long work, the cursor after the first
    // `cursor_after` of them.
    void RunLongEdit(std::vector<TextPiece> pieces, std::size_t cursor_after);
    // On X11, another program's clipboard text is fetched on a worker as the window's work, and
    // then goes in the way any text comes in; false where the toolkit is to paste.
    bool PasteFromAnother();
    // Copies the selection as long work when it is long, then calls `then`; false when it is
    // not.
    bool LongCopy(std::function<void()> then);
    // Shows the text before (-1) or after (+1) a long edit when the shown document has no
    // undo (redo) of its own left; false when there is none.
    bool StepLongEdits(int by);
    // Shows texts_[index] again, as long work when it is long; texts_[closed] shows if the
    // window closes meanwhile.
    void ShowAgain(std::size_t index, const QString& what, std::size_t closed);
    void Show(std::size_t index);
    void Display(QTextDocument* document);
    void SaveCursor();
    void RestoreCursor(const Shown& shown);
    std::unique_ptr<QTextDocument> NewDocument();
    // Keeps the first `count` texts; the others go, one a turn of the event loop.
    void Keep(std::size_t count);
    // The oldest texts kept go while all kept take more than the budget.
    void KeepWithinBudget();
    void Drop(std::unique_ptr<QTextDocument> document);
    void DropOne();
    void StartRun(const QString& text, std::function<SliceStep(SliceRun&)> step,
                  std::function<void(SliceEnd)> end, SliceProgress progress);
    // Whether the window's work runs, the text area's or another's.
    bool Running() const;

    TMemoStrings lines_{*this, [this] { ForgetLongEdits(); }};
    std::vector<Shown> texts_;
    std::size_t shown_ = 0;
    QMetaObject::Connection changed_;
    std::unique_ptr<SliceRun> run_;
    // A long selection set aside while an input method composes at its end.
    struct SetAside {
        const QTextDocument* document;
        int anchor, position, characters;
    };
    std::optional<SetAside> composing_;
    std::deque<std::unique_ptr<QTextDocument>> dropping_;
    QTimer dropper_;
};
