// SPDX-License-Identifier: MIT
#pragma once

// The text area's text and its history, with the standard library alone: a piece table over
// immutable chunks of UTF-16 text, so that an edit, its undo and its redo cost about the pieces
// they move, never the characters or lines of the text. Positions are the toolkit's cursor
// positions: UTF-16 code units from the start. One thread at a time. An edit, an undo or a redo
// that fails for want of memory (std::bad_alloc) leaves the text and the history as they were.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using TextPosition = std::int64_t;

// Where a selection starts and where the cursor is.
struct TextCursor {
    TextPosition anchor = 0, position = 0;
    bool operator==(const TextCursor&) const = default;
};

// What an edit, an undo or a redo did, for a view to follow: `removed` characters at `from` gave
// way to `inserted` ones; the cursor goes to `cursor`.
struct TextChange {
    TextPosition from = 0, removed = 0, inserted = 0;
    TextCursor cursor;
    bool operator==(const TextChange&) const = default;
};

// A stretch of a store's text as it was when kept, whatever the store does next, readable from
// any thread: the chunks it views are kept alive, and never change where it reads them.
class TextSnapshot {
public:
    TextPosition Size() const { return size_; }
    // The text, in order.
    const std::vector<std::u16string_view>& Spans() const { return spans_; }

private:
    friend class TextStore;
    std::vector<std::shared_ptr<const void>> chunks_;
    std::vector<std::u16string_view> spans_;
    TextPosition size_ = 0;
};

class TextStore {
public:
    using Pos = TextPosition;
    using Cursor = TextCursor;
    using Change = TextChange;

    // Text put in goes into chunks of at most `chunk_size` characters (at least 2, so that a
    // chunk never splits a surrogate pair); `history_budget` is what the history may take, in
    // bytes, by the measure of HistoryCost().
    static constexpr std::size_t kChunkSize = std::size_t{1} << 20;
    explicit TextStore(std::size_t chunk_size = kChunkSize,
                       std::size_t history_budget = std::size_t{512} << 20);
    ~TextStore();
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // The text.
    Pos Size() const { return size_; }
    // The lines as a view shows them: one more than the line breaks, so the empty text has one
    // empty line and a final line break starts an empty last line.
    Pos LineCount() const { return breaks_ + 1; }
    // The lines of a list of strings: a final line break starts no further line, so the empty
    // text has none.
    Pos ListLineCount() const;
    // Where line `line` (0 ≤ line < LineCount()) starts, and where it ends: at its line break,
    // or at the end of the text for the last line.
    Pos LineStart(Pos line) const;
    Pos LineEnd(Pos line) const;
    // The line holding position `pos` (0 ≤ pos ≤ Size()): the line breaks before it.
    Pos LineOfPosition(Pos pos) const;
    char16_t At(Pos pos) const;
    std::u16string Text(Pos from, Pos to) const;
    std::u16string Text() const { return Text(0, Size()); }
    // Line `line` without its line break.
    std::u16string Line(Pos line) const { return Text(LineStart(line), LineEnd(line)); }

    // Reads [from, to) a span at a time, copying nothing: each span is a stretch of one chunk.
    // Valid until the next edit. A span splits a surrogate pair only where an edit did.
    class Reader {
    public:
        // The next span; empty at the end.
        std::u16string_view Next();

    private:
        friend class TextStore;
        const TextStore* store_ = nullptr;
        std::size_t block_ = 0, piece_ = 0;
        Pos offset_ = 0, left_ = 0;
    };
    Reader Read(Pos from, Pos to) const;
    // [from, to) as it is now, for another thread to read, or to read after later edits. Costs
    // the pieces it spans, not their characters.
    TextSnapshot Keep(Pos from, Pos to) const;

    // Replaces [from, to) by `text`, whose line breaks (CR LF, CR, U+2029) become line feeds,
    // as one step of the history. `before` is the cursor before the edit; `after` the cursor
    // after it, by default at the end of what went in. An insertion right at the end of what
    // the last step put in joins it, as typing on after a paste or after typing over a
    // selection does; an erasure right before what the last step erased, or where it erased,
    // where that step put nothing in, joins it, as Backspace and Delete do; each until
    // BreakGroup(), an undo or a redo.
    Change Replace(Pos from, Pos to, std::u16string_view text, Cursor before = {},
                   std::optional<Cursor> after = std::nullopt);
    // A text that `owner` keeps alive and unchanged: a long one whose line breaks are line
    // feeds already is taken as it is, not copied, so that a long paste costs no copy.
    struct Shared {
        std::shared_ptr<const void> owner;
        std::u16string_view text;
    };
    Change Replace(Pos from, Pos to, const Shared& text, Cursor before = {},
                   std::optional<Cursor> after = std::nullopt);
    // Adds `text` at the end as no step of the history (a fill, as GO's): the steps behind stay
    // good, since nothing before the end moves; what could be redone goes.
    void Append(std::u16string_view text);
    // The text is `text`, with a new history.
    void SetText(std::u16string_view text);
    // No text and no history; every chunk is let go.
    void Clear();
    // The length of `text` once its line breaks are line feeds.
    static Pos NormalizedLength(std::u16string_view text);

    // The history.
    bool CanUndo() const { return done_ > 0; }
    bool CanRedo() const { return done_ < steps_.size(); }
    std::optional<Change> Undo();
    std::optional<Change> Redo();
    // The next insertion makes a step of its own.
    void BreakGroup() { group_open_ = false; }
    void ClearHistory();
    // What could be redone goes: an edit taken back as it was being shown is none to redo.
    void DropRedo();
    // What the history takes: for each step its bookkeeping (the step and its pieces) and the
    // text that it alone keeps: for a step behind, the text it removed; for a step ahead, the
    // text it inserted; each 2 bytes a character and 4 a line break (the chunk's line index).
    // A chunk that a kept piece shares with pieces gone counts only for that piece.
    std::size_t HistoryCost() const { return cost_; }
    std::size_t HistoryBudget() const { return budget_; }
    // Past the budget the oldest steps go, one by one, until the history fits; an edit's own
    // step stays, so that the last edit can always be undone (what it removed was in memory
    // before). Lowering the budget may leave no step.
    void SetHistoryBudget(std::size_t bytes);
    std::size_t UndoSteps() const { return done_; }
    std::size_t RedoSteps() const { return steps_.size() - done_; }

    // How many pieces the text is made of.
    std::size_t PieceCount() const;
    // Goes up with every change of the text: a Reader of an older text is no good.
    std::uint64_t Revision() const { return revision_; }
    // How many chunks live in this process, for tests to see that memory goes.
    static std::size_t LiveChunks();

private:
    struct Chunk;
    struct Piece {
        std::shared_ptr<const Chunk> chunk;
        std::uint32_t start = 0, length = 0;
        // The chunk's line breaks in the piece: indexes into its list of them.
        std::uint32_t first_break = 0, breaks = 0;
    };
    struct Block {
        std::vector<Piece> pieces;
        Pos chars = 0, lines = 0;
    };
    struct Step {
        Pos at = 0, removed_length = 0, inserted_length = 0;
        std::vector<Piece> removed, inserted;
        Cursor before, after;
        // What the text of each side costs (see HistoryCost()).
        std::size_t removed_cost = 0, inserted_cost = 0;
    };

    static bool Joins(const Piece& left, const Piece& right);
    // The piece's first `length` characters, and the rest.
    static std::pair<Piece, Piece> Split(const Piece& piece, std::uint32_t length);
    // Splits the piece of `pieces` holding `offset` there, if any; the index of the first piece
    // at or after it.
    static std::size_t SplitAt(std::vector<Piece>& pieces, Pos offset);
    static Pos Length(const std::vector<Piece>& pieces);

    // Puts `text` into the chunks, its line breaks made line feeds; its pieces.
    std::vector<Piece> Put(std::u16string_view text);
    // A chunk of `text` as it is, where it is long and its line breaks are line feeds.
    static std::optional<Piece> Adopt(const Shared& text);
    Change ReplaceBy(Pos from, Pos to, std::vector<Piece> in, Cursor before,
                     std::optional<Cursor> after);
    // Replaces [from, to) by `in`; returns the pieces taken out.
    std::vector<Piece> Splice(Pos from, Pos to, std::vector<Piece> in);
    void Reindex(std::size_t from_block);
    // The block holding `pos` and the position where it starts.
    std::size_t BlockOf(Pos pos) const;
    static void JoinInto(std::vector<Piece>& pieces, std::vector<Piece> more);
    static std::size_t TextCost(const std::vector<Piece>& pieces);
    static std::size_t Bookkeeping(const Step& step);
    std::size_t CostOf(const Step& step, bool done) const;
    void FitBudget(std::size_t keep);

    std::size_t chunk_size_;
    std::size_t budget_;
    // The chunk that text put in goes to while it has room.
    std::shared_ptr<Chunk> open_;
    std::vector<Block> blocks_;
    // Characters and line breaks before each block, and after the last.
    std::vector<Pos> chars_before_{0}, lines_before_{0};
    Pos size_ = 0, breaks_ = 0;

    std::deque<Step> steps_;
    std::size_t done_ = 0;
    std::size_t cost_ = 0;
    bool group_open_ = false;
    std::uint64_t revision_ = 0;
};
