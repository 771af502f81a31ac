// SPDX-License-Identifier: MIT
#pragma once

#include "textstore.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QList>
#include <QPointF>
#include <QString>
#include <QTextLayout>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class TextViewAccessible;

// Makes every TextView answer screen readers as the toolkit's plain text area does: an editable
// text of several lines, its text read a line or a boundary at a time, its cursor and selection
// set, and edits made through the view's own edit, in its history. A view installs it with the
// first instance; installing it again does nothing. In textviewaccessible.cpp, which stands on
// this file.
void InstallTextViewAccessibility();

// A plain text area over a text store that lays out only the lines it shows: an edit, an undo
// or a redo costs the store's work and a repaint, whatever the length of the text. It behaves
// as the toolkit's plain text area does with no wrapping, the tab key moving the focus: the same
// keys, mouse, clipboard, context menu and input methods, one store line a visual line. The
// store is the caller's, or the view's own. Screen readers see it as the toolkit's plain text area
// (see InstallTextViewAccessibility).
class TextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TextView(TextStore& store, QWidget* parent = nullptr);
    // A view of a text of its own.
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    TextStore& Store() const { return store_; }
    TextCursor Cursor() const { return cursor_; }
    // Places the cursor, clamped to the text, and keeps it in sight.
    void SetCursor(TextCursor cursor);
    bool HasSelection() const { return cursor_.anchor != cursor_.position; }
    TextPosition SelectionStart() const;
    TextPosition SelectionEnd() const;
    // The selection, each line break a line feed.
    QString SelectedText() const;

    // What the store changed: the cursor, the scroll bars and the lines shown follow. A text
    // set whole is the change {0, the old size, the new size, the cursor}.
    void Follow(const TextChange& change);

    // What the keys and the context menu do; a text area that does some of it as long work
    // overrides them.
    virtual void Undo();
    virtual void Redo();
    virtual void Cut();
    virtual void Copy();
    void Paste() { PasteFrom(QClipboard::Clipboard); }
    void DeleteSelection();
    void SelectAll();
    void EnsureCursorVisible();

    // A read-only view takes no drop, and lets its selection be dragged only as a copy, as the
    // toolkit's; so far nothing else heeds it.
    void SetReadOnly(bool read_only) { read_only_ = read_only; }
    bool IsReadOnly() const { return read_only_; }

    // The toolkit's own menu: its actions, names, words and shortcuts.
    QMenu* CreateStandardContextMenu();

    // Where the cursor is drawn and which position a point of the viewport falls on.
    QRect CursorRect() const;
    TextPosition PositionAt(QPointF viewport_point) const;
    TextPosition FirstVisibleLine() const;
    // How many lines were laid out since the view was made.
    std::size_t LayoutsMade() const { return layouts_made_; }

    // As the toolkit's plain text area answers, its rectangles in the viewport's coordinates.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void cursorPositionChanged();
    void selectionChanged();
    void textChanged();

protected:
    // The one way text changes: [from, to) becomes `text`, as one step of the history, and the
    // view follows. `typed` is an edit of a key held, which joins the step before as the
    // toolkit's history joins typing and single erasures. The cursor goes to `after`, by default
    // to the end of what went in.
    virtual void Edit(TextPosition from, TextPosition to, const QString& text, bool typed,
                      std::optional<TextCursor> after = std::nullopt);
    // What a drag, a copy and the selection clipboard carry of the selection: by default its
    // plain text.
    virtual QMimeData* MimeDataOfSelection() const;
    // Puts `text` dropped at `at` in as one edit, moving the selection there where `move`, as
    // the toolkit's drop of its own selection does: a move onto the selection leaves the text.
    void Drop(TextPosition at, const QString& text, bool move);
    // The selection has changed by the user's hand: where there is a selection clipboard, it
    // offers the selection.
    virtual void OfferSelection();
    // Replaces the selection by the clipboard's text, or by the selection clipboard's (the
    // middle button, Ctrl+Shift+Insert).
    virtual void PasteFrom(QClipboard::Mode mode);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TextViewAccessible;

    TextView(std::unique_ptr<TextStore> store, QWidget* parent);

    // What a change of the cursor tells a screen reader, in the toolkit's order: the cursor's
    // move then the selection (keys, clicks), the selection then the move (a screen reader's
    // own request), or only the selection (Select All).
    enum class Announce { MoveFirst, SelectionFirst, SelectionOnly };

    enum class Move {
        Start,
        StartOfLine,
        PreviousCharacter,
        PreviousWord,
        Up,
        Left,
        WordLeft,
        End,
        EndOfLine,
        NextCharacter,
        NextWord,
        Down,
        Right,
        WordRight
    };

    TextPosition LineStart(TextPosition line) const { return store_.LineStart(line); }
    TextPosition LineOf(TextPosition pos) const { return store_.LineOfPosition(pos); }
    qreal Margin() const { return 4; }
    // A line as high as its own layout, the font's fallbacks included, as the toolkit's.
    qreal LineHeight(TextPosition line) const;
    qreal BlockHeight(TextPosition line) const;
    qreal LineTop(TextPosition line) const;
    int HorizontalOffset() const;
    QTextLayout& LayoutOf(TextPosition line) const;
    // The position `pos` of its line as the line's layout counts it: past a composition, its
    // text counts too.
    int LayoutPosition(TextPosition line, TextPosition pos) const;
    void DropLayouts();
    void DropLayoutsOff() const;
    bool RightToLeft(TextPosition line) const;
    TextPosition NextPosition(TextPosition pos, QTextLayout::CursorMode mode) const;
    TextPosition PreviousPosition(TextPosition pos, QTextLayout::CursorMode mode) const;
    qreal XOf(TextPosition pos) const;
    // Where `move` takes the cursor, or nothing where it cannot move (up from the first line,
    // down from the last).
    std::optional<TextPosition> Moved(Move move, TextPosition pos);
    // Moves the cursor; the anchor follows unless `keep_anchor`. False where it cannot move.
    bool MoveCursor(Move move, bool keep_anchor);
    std::optional<TextPosition> StartOfWord(TextPosition pos) const;
    TextPosition EndOfWord(TextPosition pos) const;
    // Scrolls as Page Up or Down does; where the viewport cannot go as far, the y the cursor
    // goes to: the last line's going down, the first's going up.
    std::optional<qreal> ScrollPage(bool down);
    void PageUpDown(bool down, bool keep_anchor);
    bool CursorMoveKey(QKeyEvent* event);
    bool EditKey(QKeyEvent* event);
    void Place(TextCursor cursor, bool keep_x = false);
    void Changed(TextCursor was);
    void AnnounceChange(const TextChange& change, TextPosition removed_lines,
                        TextPosition inserted_lines);
    void AnnounceCursor(bool moved, bool selection_changed);
    void EnsureVisible(TextPosition pos);
    void AdjustScrollBars();
    void ReplaceSelection(const QString& text, bool typed);
    void ExtendWordwise(TextPosition pos, qreal x);
    void ExtendLinewise(TextPosition pos);
    bool Composing() const { return !preedit_.isEmpty(); }
    static bool Selects(const std::optional<TextCursor>& kept) {
        return kept && kept->anchor != kept->position;
    }
    void CommitComposition();
    void SetCursorBlinking(bool on);
    qreal CursorWidth() const;
    QRectF RectOf(TextPosition pos) const;
    // A line's top where it starts within the viewport; nothing for one above or below it.
    std::optional<qreal> TopInSight(TextPosition line) const;
    void MeasureLine();
    void StartDrag();
    bool Takes(const QMimeData* data) const;
    void EndDropFeedback();

    std::unique_ptr<TextStore> own_store_;
    TextStore& store_;
    TextCursor cursor_;
    // The x that moves up and down keep, from the cursor's position where none is kept.
    std::optional<qreal> goal_x_;
    mutable std::map<TextPosition, std::unique_ptr<QTextLayout>> layouts_;
    mutable std::size_t layouts_made_ = 0;
    // The widest line laid out, margins included, and its line.
    mutable qreal widest_ = 0;
    mutable TextPosition widest_line_ = -1;
    // A line of the font alone, for how many lines a viewport holds about.
    qreal line_height_ = 1;
    mutable bool adjusting_ = false;
    TextPosition lines_ = 1;

    bool cursor_on_ = false;
    QBasicTimer blink_, auto_scroll_, triple_click_;
    bool mouse_pressed_ = false, might_start_drag_ = false;
    QPointF press_pos_, triple_click_point_;
    std::optional<TextCursor> word_on_double_click_, line_on_triple_click_;
    std::optional<qreal> page_y_;
    bool read_only_ = false;
    // A drag over the viewport: where it is, for the auto scroll, and where its text would go.
    bool in_drag_ = false;
    QPoint drag_pos_;
    std::optional<TextPosition> drop_caret_;

    // An input method's composition, drawn at `preedit_at_`.
    QString preedit_;
    TextPosition preedit_at_ = 0;
    int preedit_cursor_ = 0;
    bool hide_cursor_ = false;
    QList<QTextLayout::FormatRange> preedit_formats_;

    Announce announce_ = Announce::MoveFirst;
    // An edit a screen reader asked for moves the cursor as the text moves, as the toolkit's
    // edits by a cursor of their own do.
    bool keep_cursor_ = false;
};
