// SPDX-License-Identifier: MIT
#include "textstore.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>

namespace {

// A block holds up to this many pieces: an edit moves one block or a few, a lookup walks one.
constexpr std::size_t kBlockPieces = 256;
// An edit leaving fewer pieces in the blocks it touched takes in a neighbour, so that blocks
// stay full enough that their count goes with the pieces'.
constexpr std::size_t kFewPieces = kBlockPieces / 4;
// The first chunk a store opens is small, and each next one twice the last, up to the chunk
// size: a short text takes little.
constexpr std::size_t kFirstChunk = 4096;

// A shorter text shared is copied: a chunk of its own would cost more than its text.
constexpr std::size_t kAdoptedAtLeast = std::size_t{1} << 16;

// Atomic because a snapshot may let go of the last hold on a chunk from another thread.
std::atomic<std::size_t> live_chunks{0};

bool IsHighSurrogate(char16_t c) {
    // The first unit of a pair, as in U+1F600, stored as D83D DE00. The second unit needs no test
    // of its own, since it follows the first into the chunk.
    return c >= 0xD800 && c <= 0xDBFF;
}

// Neither a line break nor the start of a surrogate pair.
bool IsPlain(char16_t c) {
    // The first comparison turns away CR and LF together, and also tabs and other low controls,
    // which Put() then copies unchanged one at a time.
    return c > u'\r' && c != u'\u2029' && !IsHighSurrogate(c);
}

} // namespace

// Filled once, up to its capacity, and never moved: pieces point into it while it grows.
struct TextStore::Chunk {
    // The buffer is left uninitialised, so nothing past `size` may be read. `data` takes its value
    // from the member `text`, which must therefore stay declared before it.
    explicit Chunk(std::size_t capacity)
        : capacity(capacity), text(std::make_unique_for_overwrite<char16_t[]>(capacity)),
          data(text.get()) {
        ++live_chunks;
    }
    // Another's text, full.
    Chunk(std::shared_ptr<const void> owner, std::u16string_view text)
        : capacity(text.size()), owner(std::move(owner)), data(text.data()), size(text.size()) {
        ++live_chunks;
    }
    ~Chunk() { --live_chunks; }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // Put() fills up to here. For a text taken from an owner it equals `size`, so there is no room
    // to write.
    const std::size_t capacity;
    // Null where the characters belong to `owner`; readers go through `data`, which serves both
    // kinds of chunk.
    std::unique_ptr<char16_t[]> text;
    std::shared_ptr<const void> owner;
    const char16_t* data;
    std::size_t size = 0;
    // Where its line feeds are, in order.
    std::vector<std::uint32_t> breaks;
};

// Pieces hold 32-bit offsets, hence the upper bound. With a capacity of 1, Put() would open chunk
// after chunk and never get past a surrogate pair, hence the lower one.
TextStore::TextStore(std::size_t chunk_size, std::size_t history_budget)
    : chunk_size_(std::clamp<std::size_t>(chunk_size, 2, UINT32_MAX)), budget_(history_budget) {}

TextStore::~TextStore() = default;

std::size_t TextStore::LiveChunks() {
    return live_chunks;
}

// True where both pieces are one unbroken stretch of a chunk: offsets 40 to 42 and 42 to 45 join,
// whatever was between them in the text before.
bool TextStore::Joins(const Piece& left, const Piece& right) {
    return left.chunk == right.chunk && left.start + left.length == right.start;
}

std::pair<TextStore::Piece, TextStore::Piece> TextStore::Split(const Piece& piece,
                                                               std::uint32_t length) {
    // The break list holds offsets from the start of the chunk, not of the piece, so the split
    // point is compared as `piece.start + length`. Start 10 with breaks at 12, 18 and 25, split at
    // length 8, looks for 18: the left piece keeps one break, and the right one starts with the
    // break at 18.
    const auto first = piece.chunk->breaks.begin() + piece.first_break;
    const auto before = static_cast<std::uint32_t>(
        std::lower_bound(first, first + piece.breaks, piece.start + length) - first);
    Piece left = piece, right = piece;
    left.length = length;
    left.breaks = before;
    right.start += length;
    right.length -= length;
    right.first_break += before;
    right.breaks -= before;
    return {std::move(left), std::move(right)};
}

// An offset that falls between two pieces splits nothing, so no piece of length zero arises. An
// offset at or past the end gives `pieces.size()`.
std::size_t TextStore::SplitAt(std::vector<Piece>& pieces, Pos offset) {
    Pos at = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (offset == at)
            return i;
        if (offset < at + pieces[i].length) {
            auto [left, right] = Split(pieces[i], static_cast<std::uint32_t>(offset - at));
            pieces[i] = std::move(left);
            pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(right));
            return i + 1;
        }
        at += pieces[i].length;
    }
    return pieces.size();
}

TextStore::Pos TextStore::Length(const std::vector<Piece>& pieces) {
    Pos length = 0;
    for (const Piece& p : pieces)
        length += p.length;
    return length;
}

void TextStore::JoinInto(std::vector<Piece>& pieces, std::vector<Piece> more) {
    for (Piece& p : more) {
        if (!pieces.empty() && Joins(pieces.back(), p)) {
            // Adding is enough: where the characters are adjacent in the chunk, so are their
            // entries in its break list, and `first_break` stays right.
            pieces.back().length += p.length;
            pieces.back().breaks += p.breaks;
        } else {
            pieces.push_back(std::move(p));
        }
    }
}

// Copies the text to the end of the open chunk, opening further ones as needed, and records each
// line feed's offset on the way. The characters belong to the text only once Splice() has taken
// the pieces returned.
std::vector<TextStore::Piece> TextStore::Put(std::u16string_view in) {
    std::vector<Piece> pieces;
    // Held by a step as long as it lives: no room to spare, but for the smaller first chunks.
    pieces.reserve(in.size() / chunk_size_ + 2);
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        // A surrogate pair goes whole into one chunk.
        if (!open_ || open_->size == open_->capacity ||
            (open_->size + 1 == open_->capacity && IsHighSurrogate(in[i]) && i + 1 < n)) {
            // By default the chunks hold 4096, 8192, 16384 characters and so on, up to 1048576.
            const std::size_t capacity = open_ ? std::min(chunk_size_, open_->capacity * 2)
                                               : std::min(chunk_size_, kFirstChunk);
            if (open_)
                open_->breaks.shrink_to_fit();
            // The full chunk lives on through the pieces that point into it.
            open_ = std::make_shared<Chunk>(capacity);
        }
        Chunk& chunk = *open_;
        // Pieces already made end at or before `start`, so writing from here on changes nothing
        // they show.
        const std::size_t start = chunk.size;
        const auto first_break = static_cast<std::uint32_t>(chunk.breaks.size());
        char16_t* out = chunk.text.get();
        std::size_t end = start;
        while (end < chunk.capacity && i < n) {
            // Most characters go as they are, in runs.
            const std::size_t run = std::min(chunk.capacity - end, n - i);
            std::size_t k = 0;
            while (k < run && IsPlain(in[i + k])) {
                out[end + k] = in[i + k];
                ++k;
            }
            end += k;
            i += k;
            if (end == chunk.capacity || i == n)
                break;
            char16_t c = in[i];
            // The pair would be split by the chunk's end, so the last place stays empty and the
            // outer loop opens the next chunk.
            if (end + 1 == chunk.capacity && IsHighSurrogate(c) && i + 1 < n)
                break;
            // The input moves on before the break is looked at, so both halves of a CR LF are
            // consumed here even when the line feed takes the chunk's last place. "a\r\nb" is
            // stored as "a\nb" with a break at offset 1.
            ++i;
            if (c == u'\r') {
                c = u'\n';
                if (i < n && in[i] == u'\n')
                    ++i;
            } else if (c == u'\u2029') {
                c = u'\n';
            }
            if (c == u'\n')
                chunk.breaks.push_back(static_cast<std::uint32_t>(end));
            out[end++] = c;
        }
        chunk.size = end;
        // One piece for each chunk written to. At least one character went in, since a chunk
        // without room for the next one was replaced above.
        pieces.push_back(Piece{open_, static_cast<std::uint32_t>(start),
                               static_cast<std::uint32_t>(end - start), first_break,
                               static_cast<std::uint32_t>(chunk.breaks.size()) - first_break});
    }
    return pieces;
}

// CR LF alone shortens the text, as the other breaks are replaced one for one: "a\r\nb" goes from
// 4 to 3.
TextStore::Pos TextStore::NormalizedLength(std::u16string_view text) {
    Pos length = static_cast<Pos>(text.size());
    // Written as `i + 1 < size` because `size - 1` would wrap around on an empty text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'\r' && text[i + 1] == u'\n')
            --length;
    return length;
}

// A position between two blocks belongs to the later one. With `chars_before_` {0, 10, 25},
// position 9 gives block 0, 10 gives block 1, and 25, the end of the text, is held back to block
// 1. Without blocks the result is 0, which callers must not use as an index.
std::size_t TextStore::BlockOf(Pos pos) const {
    const auto ends = chars_before_.begin() + 1;
    const auto block =
        static_cast<std::size_t>(std::upper_bound(ends, chars_before_.end(), pos) - ends);
    return std::min(block, blocks_.empty() ? 0 : blocks_.size() - 1);
}

// Rebuilds the running sums from `from_block` on. The sums up to that block must still be right;
// the leading entry is 0 and stays so.
void TextStore::Reindex(std::size_t from_block) {
    chars_before_.resize(blocks_.size() + 1);
    lines_before_.resize(blocks_.size() + 1);
    for (std::size_t b = from_block; b < blocks_.size(); ++b) {
        chars_before_[b + 1] = chars_before_[b] + blocks_[b].chars;
        lines_before_[b + 1] = lines_before_[b] + blocks_[b].lines;
    }
    size_ = chars_before_.back();
    breaks_ = lines_before_.back();
}

std::vector<TextStore::Piece> TextStore::Splice(Pos from, Pos to, std::vector<Piece> in) {
    // Raised before anything can fail, so a failed edit counts too, and Append() may raise it
    // twice: compare revisions for equality, don't count edits by them.
    ++revision_;
    // The new blocks are made aside, from copies, and go in by moves that cannot fail: a
    // failed allocation leaves the text as it was.
    //
    // The blocks [b0, b1) the edit touches, and a neighbour where it reaches a block's edge,
    // so that pieces meeting there join.
    std::size_t b0 = 0, b1 = 0;
    if (!blocks_.empty()) {
        b0 = BlockOf(from);
        b1 = BlockOf(to) + 1;
        // BlockOf() gives the later block at a boundary, so the one before must be taken in for
        // its last piece to meet the new text.
        if (b0 > 0 && from == chars_before_[b0])
            --b0;
        if (b1 < blocks_.size() && to == chars_before_[b1])
            ++b1;
    }
    const auto count = [&] {
        std::size_t pieces = in.size();
        for (std::size_t b = b0; b < b1; ++b)
            pieces += blocks_[b].pieces.size();
        return pieces;
    };
    // Small edits would otherwise leave many nearly empty blocks. Neighbours are taken in until 64
    // pieces are gathered or the whole text is.
    while (count() < kFewPieces && (b0 > 0 || b1 < blocks_.size())) {
        if (b1 < blocks_.size())
            ++b1;
        else
            --b0;
    }

    std::vector<Piece> pieces;
    // Each of the two splits below adds at most one piece.
    pieces.reserve(count() + 2);
    for (std::size_t b = b0; b < b1; ++b)
        pieces.insert(pieces.end(), blocks_[b].pieces.begin(), blocks_[b].pieces.end());
    const Pos base = blocks_.empty() ? 0 : chars_before_[b0];
    // `from` is split first: the later split at `to` happens at or after it and leaves the index
    // `first` valid.
    const auto first = static_cast<std::ptrdiff_t>(SplitAt(pieces, from - base));
    const auto last = static_cast<std::ptrdiff_t>(SplitAt(pieces, to - base));
    std::vector<Piece> out(std::make_move_iterator(pieces.begin() + first),
                           std::make_move_iterator(pieces.begin() + last));
    pieces.erase(pieces.begin() + first, pieces.begin() + last);
    pieces.insert(pieces.begin() + first, std::make_move_iterator(in.begin()),
                  std::make_move_iterator(in.end()));
    // Pieces cut apart by an earlier edit grow together again here, as when an undo puts back what
    // lay between them.
    std::vector<Piece> joined;
    joined.reserve(pieces.size());
    JoinInto(joined, std::move(pieces));

    const std::size_t m = joined.size();
    // Rounded up, then shared out evenly instead of filling blocks to the brim: 600 pieces make 3
    // blocks of 200, and 257 make blocks of 128 and 129. No pieces make no blocks, so the division
    // below isn't reached.
    std::vector<Block> made((m + kBlockPieces - 1) / kBlockPieces);
    for (std::size_t k = 0; k < made.size(); ++k) {
        Block& block = made[k];
        const auto begin = joined.begin() + static_cast<std::ptrdiff_t>(m * k / made.size());
        const auto end = joined.begin() + static_cast<std::ptrdiff_t>(m * (k + 1) / made.size());
        block.pieces.assign(std::make_move_iterator(begin), std::make_move_iterator(end));
        for (const Piece& p : block.pieces) {
            block.chars += p.length;
            block.lines += p.breaks;
        }
    }
    const std::size_t blocks = blocks_.size() - (b1 - b0) + made.size();
    // The last allocations. Once they succeed, the erase, the insert and Reindex() stay within the
    // reserved room and can't throw.
    blocks_.reserve(blocks);
    chars_before_.reserve(blocks + 1);
    lines_before_.reserve(blocks + 1);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b0),
                  blocks_.begin() + static_cast<std::ptrdiff_t>(b1));
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b0),
                   std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    Reindex(b0);
    return out;
}

TextStore::Pos TextStore::ListLineCount() const {
    if (size_ == 0)
        return 0;
    // "a\nb" and "a\nb\n" both give 2, where LineCount() gives 2 and 3.
    return At(size_ - 1) == u'\n' ? breaks_ : breaks_ + 1;
}

TextStore::Pos TextStore::LineStart(Pos line) const {
    if (line <= 0 || blocks_.empty())
        return 0;
    // A line past the end is treated as the last one.
    if (line > breaks_)
        return LineStart(breaks_);
    // The position after line break number `line`, counted from 1.
    const auto ends = lines_before_.begin() + 1;
    // The first block whose running total reaches `line`, which is the block holding that break.
    const auto b =
        static_cast<std::size_t>(std::lower_bound(ends, lines_before_.end(), line) - ends);
    Pos lines = lines_before_[b], pos = chars_before_[b];
    for (const Piece& p : blocks_[b].pieces) {
        if (lines + p.breaks >= line) {
            const std::uint32_t at = p.chunk->breaks[p.first_break + (line - lines) - 1];
            return pos + (at - p.start) + 1;
        }
        lines += p.breaks;
        pos += p.length;
    }
    return pos; // not reached: the block holds the line break
}

TextStore::Pos TextStore::LineEnd(Pos line) const {
    if (line >= breaks_)
        return size_;
    // The next line's start less one is the position of this line's own line feed.
    return LineStart(line + 1) - 1;
}

TextStore::Pos TextStore::LineOfPosition(Pos pos) const {
    if (pos <= 0 || blocks_.empty())
        return 0;
    if (pos >= size_)
        return breaks_;
    const std::size_t b = BlockOf(pos);
    Pos lines = lines_before_[b], at = chars_before_[b];
    for (const Piece& p : blocks_[b].pieces) {
        if (pos < at + p.length) {
            const auto first = p.chunk->breaks.begin() + p.first_break;
            return lines +
                   (std::lower_bound(first, first + p.breaks, p.start + (pos - at)) - first);
        }
        lines += p.breaks;
        at += p.length;
    }
    return lines;
}

char16_t TextStore::At(Pos pos) const {
    // Unlike Read(), which clamps its range, this refuses a position outside the text; the end of
    // the text is outside too.
    if (pos < 0 || pos >= size_)
        throw std::out_of_range("TextStore::At");
    Reader reader = Read(pos, pos + 1);
    return reader.Next().front();
}

TextStore::Reader TextStore::Read(Pos from, Pos to) const {
    Reader reader;
    reader.store_ = this;
    from = std::clamp<Pos>(from, 0, size_);
    to = std::clamp<Pos>(to, from, size_);
    // Also keeps an empty store from being indexed below, as it has no block 0.
    if (from == to)
        return reader;
    reader.block_ = BlockOf(from);
    Pos at = chars_before_[reader.block_];
    for (const Piece& p : blocks_[reader.block_].pieces) {
        if (from < at + p.length)
            break;
        at += p.length;
        ++reader.piece_;
    }
    reader.offset_ = from - at;
    reader.left_ = to - from;
    return reader;
}

std::u16string_view TextStore::Reader::Next() {
    // Must come first: after the last span `block_` may be one past the last block.
    if (left_ == 0)
        return {};
    const Block& block = store_->blocks_[block_];
    const Piece& p = block.pieces[piece_];
    const Pos n = std::min<Pos>(p.length - offset_, left_);
    const std::u16string_view span(p.chunk->data + p.start + offset_, static_cast<std::size_t>(n));
    left_ -= n;
    // Only the first piece can be entered part of the way in.
    offset_ = 0;
    if (++piece_ == block.pieces.size()) {
        ++block_;
        piece_ = 0;
    }
    return span;
}

TextSnapshot TextStore::Keep(Pos from, Pos to) const {
    TextSnapshot kept;
    Reader reader = Read(from, to);
    kept.size_ = reader.left_;
    while (reader.left_ > 0) {
        // Taken before Next(), which moves the reader on to another piece.
        const std::shared_ptr<const Chunk>& chunk =
            blocks_[reader.block_].pieces[reader.piece_].chunk;
        // Neighbouring spans of one chunk share a single hold on it.
        if (kept.chunks_.empty() || kept.chunks_.back().get() != chunk.get())
            kept.chunks_.push_back(chunk);
        kept.spans_.push_back(reader.Next());
    }
    return kept;
}

std::u16string TextStore::Text(Pos from, Pos to) const {
    std::u16string text;
    Reader reader = Read(from, to);
    text.reserve(static_cast<std::size_t>(reader.left_));
    for (std::u16string_view span = reader.Next(); !span.empty(); span = reader.Next())
        text += span;
    return text;
}

std::size_t TextStore::PieceCount() const {
    std::size_t pieces = 0;
    for (const Block& b : blocks_)
        pieces += b.pieces.size();
    return pieces;
}

std::size_t TextStore::TextCost(const std::vector<Piece>& pieces) {
    std::size_t cost = 0;
    // "ab\n" costs 3 × 2 + 4 = 10 bytes.
    for (const Piece& p : pieces)
        cost += std::size_t{p.length} * sizeof(char16_t) + std::size_t{p.breaks} * 4;
    return cost;
}

std::size_t TextStore::Bookkeeping(const Step& step) {
    // Counts capacity, not size, so a step's cost must be taken off before its vectors change and
    // added again after.
    return sizeof(Step) + (step.removed.capacity() + step.inserted.capacity()) * sizeof(Piece);
}

std::size_t TextStore::CostOf(const Step& step, bool done) const {
    // A done step is charged for what it removed, an undone one for what it inserted; the other
    // side is still in the text.
    return Bookkeeping(step) + (done ? step.removed_cost : step.inserted_cost);
}

// Scans the text once for its line feeds. A CR or U+2029 gives it up, since the owner's characters
// can't be rewritten, and the caller copies through Put() instead.
std::optional<TextStore::Piece> TextStore::Adopt(const Shared& shared) {
    const std::u16string_view text = shared.text;
    if (text.size() < kAdoptedAtLeast || text.size() > UINT32_MAX || !shared.owner)
        return std::nullopt;
    auto chunk = std::make_shared<Chunk>(shared.owner, text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c > u'\r' && c != u'\u2029')
            continue;
        if (c == u'\n')
            chunk->breaks.push_back(static_cast<std::uint32_t>(i));
        else if (c == u'\r' || c == u'\u2029')
            return std::nullopt;
    }
    chunk->breaks.shrink_to_fit();
    // Read before the chunk is moved from, as the braces below are evaluated left to right.
    const auto breaks = static_cast<std::uint32_t>(chunk->breaks.size());
    return Piece{std::move(chunk), 0, static_cast<std::uint32_t>(text.size()), 0, breaks};
}

TextStore::Change TextStore::Replace(Pos from, Pos to, const Shared& text, Cursor before,
                                     std::optional<Cursor> after) {
    // Checked before Put(), so that a bad range uses up no room in the chunks.
    if (from < 0 || from > to || to > size_)
        throw std::out_of_range("TextStore::Replace");
    if (std::optional<Piece> adopted = Adopt(text))
        return ReplaceBy(from, to, {std::move(*adopted)}, before, after);
    return ReplaceBy(from, to, Put(text.text), before, after);
}

TextStore::Change TextStore::Replace(Pos from, Pos to, std::u16string_view text, Cursor before,
                                     std::optional<Cursor> after) {
    if (from < 0 || from > to || to > size_)
        throw std::out_of_range("TextStore::Replace");
    return ReplaceBy(from, to, Put(text), before, after);
}

TextStore::Change TextStore::ReplaceBy(Pos from, Pos to, std::vector<Piece> in, Cursor before,
                                       std::optional<Cursor> after) {
    const Pos inserted = Length(in);
    const Cursor cursor = after.value_or(Cursor{from + inserted, from + inserted});
    const Change change{from, to - from, inserted, cursor};
    // Nothing to do: the history, the redo steps and the open group stay as they are.
    if (from == to && inserted == 0)
        return change;
    // Whatever may fail comes before the text changes: a failed allocation leaves text and
    // history as they were.
    const bool insertion = from == to;
    const bool erasure = inserted == 0;
    // The group is open only after a step that put something in, or erased only.
    const Step* last = group_open_ && CanUndo() && !CanRedo() ? &steps_.back() : nullptr;
    if (erasure && last && last->inserted_length == 0 && (to == last->at || from == last->at)) {
        // Erased on as Backspace (before what the step erased) or Delete (where it erased) go.
        Step& step = steps_.back();
        // In "abcd", Backspace erases [3, 4) and then [2, 3): `to` equals the step's 3, so "c"
        // goes before "d" and the step moves to 2. Delete at 1 erases [1, 2) twice, and each
        // character goes after the last.
        const bool backwards = to == step.at;
        // No more pieces go than characters.
        std::vector<Piece> joined;
        // Reserved before the text changes, so that the joins after Splice() have nothing to
        // allocate.
        joined.reserve(step.removed.size() + static_cast<std::size_t>(to - from));
        std::vector<Piece> out = Splice(from, to, {});
        const std::size_t cost = TextCost(out);
        if (backwards) {
            JoinInto(joined, std::move(out));
            JoinInto(joined, std::move(step.removed));
            step.at = from;
        } else {
            JoinInto(joined, std::move(step.removed));
            JoinInto(joined, std::move(out));
        }
        cost_ -= CostOf(step, true);
        step.removed = std::move(joined);
        step.removed_cost += cost;
        step.removed_length += to - from;
        step.after = cursor;
        cost_ += CostOf(step, true);
    } else if (insertion && last && last->inserted_length > 0 &&
               from == last->at + last->inserted_length) {
        Step& step = steps_.back();
        // A grown copy, swapped in once Splice() has succeeded. `step.before` and `step.removed`
        // stay those of the first edit, so one undo takes back the whole run.
        std::vector<Piece> joined = step.inserted;
        JoinInto(joined, in);
        const std::size_t cost = TextCost(in);
        Splice(from, to, std::move(in));
        cost_ -= CostOf(step, true);
        step.inserted = std::move(joined);
        step.inserted_cost += cost;
        step.inserted_length += inserted;
        step.after = cursor;
        cost_ += CostOf(step, true);
    } else {
        // The slot is made before the text changes, and is taken away again if Splice() fails. The
        // steps to redo stay in front of it until then.
        steps_.emplace_back();
        std::vector<Piece> out;
        try {
            // Splice() gets a copy of the pieces, as the step keeps its own for a redo.
            out = Splice(from, to, in);
        } catch (...) {
            steps_.pop_back();
            throw;
        }
        // What could be redone goes: the steps between those done and the new one.
        for (std::size_t k = done_; k + 1 < steps_.size(); ++k)
            cost_ -= CostOf(steps_[k], false);
        // With 5 steps of which 3 are done, the new one sits at index 5; indexes 3 and 4 go,
        // leaving 4 steps, all done.
        steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(done_), steps_.end() - 1);
        ++done_;
        Step& step = steps_.back();
        step.at = from;
        step.removed_length = to - from;
        step.inserted_length = inserted;
        step.removed_cost = TextCost(out);
        step.inserted_cost = TextCost(in);
        step.removed = std::move(out);
        step.inserted = std::move(in);
        step.before = before;
        step.after = cursor;
        cost_ += CostOf(step, true);
    }
    group_open_ = inserted > 0 || erasure;
    // Keeps at least the step just made or extended, which is the last one.
    FitBudget(1);
    return change;
}

void TextStore::Append(std::u16string_view text) {
    ++revision_;
    std::vector<Piece> in = Put(text);
    // A fill adds line after line: the last piece grows.
    if (in.size() == 1 && !blocks_.empty() && !blocks_.back().pieces.empty() &&
        Joins(blocks_.back().pieces.back(), in.front())) {
        const Piece& more = in.front();
        // Grows the piece in place, so a fill of many short lines adds neither pieces nor blocks,
        // and only the last block's sums are redone.
        blocks_.back().pieces.back().length += more.length;
        blocks_.back().pieces.back().breaks += more.breaks;
        blocks_.back().chars += more.length;
        blocks_.back().lines += more.breaks;
        Reindex(blocks_.size() - 1);
    } else if (!in.empty()) {
        Splice(size_, size_, std::move(in));
    }
    DropRedo();
    group_open_ = false;
}

void TextStore::SetText(std::u16string_view text) {
    // `text` must not view this store's own chunks, which may be freed here before Append() reads
    // it.
    Clear();
    Append(text);
}

void TextStore::Clear() {
    ++revision_;
    ClearHistory();
    blocks_.clear();
    Reindex(0);
    // The next text starts again with a small chunk.
    open_.reset();
}

std::optional<TextStore::Change> TextStore::Undo() {
    if (!CanUndo())
        return std::nullopt;
    Step& step = steps_[done_ - 1];
    // Passes a copy of the removed pieces, so the step can be undone again after a redo. The cost
    // and `done_` follow only once the splice has succeeded.
    Splice(step.at, step.at + step.inserted_length, step.removed);
    cost_ = cost_ - CostOf(step, true) + CostOf(step, false);
    --done_;
    group_open_ = false;
    return Change{step.at, step.inserted_length, step.removed_length, step.before};
}

std::optional<TextStore::Change> TextStore::Redo() {
    if (!CanRedo())
        return std::nullopt;
    Step& step = steps_[done_];
    // Positions hold because steps are replayed in order: the text is as it was when this step was
    // first made.
    Splice(step.at, step.at + step.removed_length, step.inserted);
    cost_ = cost_ - CostOf(step, false) + CostOf(step, true);
    ++done_;
    group_open_ = false;
    return Change{step.at, step.removed_length, step.inserted_length, step.after};
}

void TextStore::ClearHistory() {
    steps_.clear();
    done_ = 0;
    cost_ = 0;
    group_open_ = false;
}

void TextStore::DropRedo() {
    while (CanRedo()) {
        // Steps to redo lie at the back, charged as undone; `done_` needs no change.
        cost_ -= CostOf(steps_.back(), false);
        steps_.pop_back();
    }
}

void TextStore::FitBudget(std::size_t keep) {
    while (cost_ > budget_ && steps_.size() > keep) {
        // The oldest step is one to redo: those after it cannot be redone without it.
        if (done_ == 0) {
            ClearHistory();
            return;
        }
        cost_ -= CostOf(steps_.front(), true);
        steps_.pop_front();
        // `done_` is an index into `steps_`, so it moves down with the front.
        --done_;
        group_open_ = group_open_ && !steps_.empty();
    }
}

void TextStore::SetHistoryBudget(std::size_t bytes) {
    budget_ = bytes;
    // May drop every step, as no edit's own step has to be kept here.
    FitBudget(0);
}
