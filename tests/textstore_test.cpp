// SPDX-License-Identifier: MIT
#include "failing_allocations.h"
#include "platform/widgets/textstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Pos = TextStore::Pos;
using testing_support::allocations_left;

// Line breaks as the store keeps them, worked out another way than the store does.
std::u16string normalized(std::u16string_view text) {
    // Works on the whole string in two passes: the first drops the CR of each CRLF pair, the
    // second turns the CRs and paragraph separators that are left into LF. U+2028 is kept as it
    // is.
    std::u16string s(text);
    // After the erase, index `at` holds the LF, and ++at steps past it. In "a\r\r\nb" the pair is
    // found at 2, the text becomes "a\r\nb" and the search goes on from 3, so the first CR isn't
    // taken for half of a new pair and the result is "a\n\nb".
    for (std::size_t at = 0; (at = s.find(u"\r\n", at)) != std::u16string::npos; ++at)
        s.erase(at, 1);
    for (char16_t& c : s)
        if (c == u'\r' || c == u'\u2029')
            c = u'\n';
    return s;
}

std::string narrow(std::u16string_view text) {
    std::string s;
    for (char16_t c : text)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Compares everything the store tells of its text with `text`, position by position.
void expect_text(const TextStore& store, const std::u16string& text) {
    // The narrowed texts come first so that a mismatch prints legibly. Passing that proves little,
    // since different non-ASCII units all narrow to '?', so the exact comparison follows.
    ASSERT_EQ(narrow(store.Text()), narrow(text));
    ASSERT_EQ(store.Text(), text);
    ASSERT_EQ(store.Size(), static_cast<Pos>(text.size()));
    std::vector<Pos> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            starts.push_back(static_cast<Pos>(i) + 1);
    ASSERT_EQ(store.LineCount(), static_cast<Pos>(starts.size()));
    // A break at the very end opens a line for LineCount but not for ListLineCount: "a\n" has two
    // starts and one list line. An empty text has one start and no list line.
    const bool final_break = !text.empty() && text.back() == u'\n';
    ASSERT_EQ(store.ListLineCount(),
              text.empty() ? 0 : static_cast<Pos>(starts.size()) - (final_break ? 1 : 0));
    for (std::size_t line = 0; line < starts.size(); ++line) {
        ASSERT_EQ(store.LineStart(static_cast<Pos>(line)), starts[line]) << "line " << line;
        // A line's end leaves out its break, so it is one before the next start; the last line
        // ends at the size. For "a\nbc" the ends are 1 and 4.
        const Pos end = line + 1 < starts.size() ? starts[line + 1] - 1 : store.Size();
        ASSERT_EQ(store.LineEnd(static_cast<Pos>(line)), end) << "line " << line;
    }
    Pos line = 0;
    // Runs up to and including the size, since the end of the text is a position too. A break
    // belongs to the line it ends, so the line number rises only after the break's own position is
    // checked.
    for (Pos pos = 0; pos <= store.Size(); ++pos) {
        ASSERT_EQ(store.LineOfPosition(pos), line) << "position " << pos;
        if (pos < store.Size() && text[static_cast<std::size_t>(pos)] == u'\n')
            ++line;
    }
}

// The history as snapshots: the text after each step, and what each step was, for typing and
// erasing to join the last.
struct Model {
    struct Step {
        // Where the step's change starts and how many units it put in, counted after line breaks
        // are normalized. Joined typing lengthens `inserted`; joined erasing moves `at`.
        Pos at = 0, inserted = 0;
        bool insertion = false, erasure = false;
    };
    // texts[i] is the text after step i and steps[i] tells what that step was, so the two vectors
    // keep the same length. Entry 0 stands for the empty start and is no step, so `now` also
    // counts the steps that can be undone.
    std::vector<std::u16string> texts{u""};
    std::vector<Step> steps{Step{}};
    std::size_t now = 0;
    bool group_open = false;

    const std::u16string& text() const { return texts[now]; }
    void replace(Pos from, Pos to, std::u16string_view in) {
        const std::u16string put = normalized(in);
        // Putting nothing in at a caret changes nothing: no step is added, no redo is lost, and an
        // open group stays open.
        if (from == to && put.empty())
            return;
        std::u16string next = text();
        next.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), put);
        const bool insertion = from == to, erasure = put.empty();
        const Step& last = steps[now];
        // Joining needs an open group, a step to join, and no undone steps ahead; otherwise a
        // snapshot that a redo still leads to would no longer follow from the one before it.
        const bool open = group_open && now > 0 && now + 1 == texts.size();
        // Typing joins when it starts where the last step's text ended: 3 units put in at 5 are
        // joined by an insertion at 8. The last step may itself have replaced a selection; it need
        // only have put something in.
        if (open && insertion && last.inserted > 0 && from == last.at + last.inserted) {
            texts[now] = next;
            steps[now].inserted += static_cast<Pos>(put.size());
        } else if (open && erasure && last.erasure && (to == last.at || from == last.at)) {
            texts[now] = next;
            steps[now].at = from;
        } else {
            // A new step after an undo drops the steps that could have been redone, from both
            // vectors alike.
            texts.resize(now + 1);
            steps.resize(now + 1);
            texts.push_back(next);
            steps.push_back({from, static_cast<Pos>(put.size()), insertion, erasure});
            ++now;
        }
        group_open = !put.empty() || erasure;
    }
    // Appended text is no step: it goes onto the end of each snapshot up to `now`, so undoing
    // afterwards still shows it. Steps to redo are dropped and the group closes, even when `in` is
    // empty.
    void append(std::u16string_view in) {
        texts.resize(now + 1);
        steps.resize(now + 1);
        for (std::u16string& t : texts)
            t += normalized(in);
        group_open = false;
    }
    // An undo or a redo with nothing to do leaves typing's step open.
    void undo() {
        if (now > 0) {
            --now;
            group_open = false;
        }
    }
    void redo() {
        if (now + 1 < texts.size()) {
            ++now;
            group_open = false;
        }
    }
};

// `most` limits the pieces drawn, not the units: a piece has up to three, and none may be drawn at
// all. LF is listed twice to come up twice as often as any other piece. A lone CR drawn before an
// LF makes a CRLF across two pieces.
std::u16string random_text(std::mt19937& random, int most) {
    static const std::u16string_view bits[] = {u"a",      u"b",      u"\n",        u"\n",
                                               u"xyz",    u"\r",     u"\r\n",      u"\n\r",
                                               u"\u2029", u"\u2028", u"\U0001F600"};
    std::u16string text;
    const int n = std::uniform_int_distribution<int>(0, most)(random);
    for (int i = 0; i < n; ++i)
        text += bits[std::uniform_int_distribution<std::size_t>(0, std::size(bits) - 1)(random)];
    return text;
}

// Applies each random operation to the store and to the model, then compares text, line index,
// undo state and a random stretch. Positions are drawn by code unit, so edits may land inside a
// surrogate pair.
TEST(TextStore, MatchesANaiveModelThroughRandomEditsUndoAndRedo) {
    const struct Case {
        std::uint32_t seed;
        std::size_t chunk_size;
    } cases[] = {{1, 2}, {2, 3}, {3, 7}, {4, 64}, {5, TextStore::kChunkSize}, {6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + ", chunks of " +
                     std::to_string(c.chunk_size));
        std::mt19937 random(c.seed);
        // The model never forgets a step, so the store gets a budget that keeps it from dropping
        // any; otherwise the two histories would part.
        TextStore store(c.chunk_size, SIZE_MAX);
        Model model;
        Pos typing_at = 0;
        for (int step = 0; step < 600; ++step) {
            const auto size = static_cast<Pos>(model.text().size());
            const auto pick = [&](Pos from, Pos to) {
                return std::uniform_int_distribution<Pos>(from, to)(random);
            };
            const int what = std::uniform_int_distribution<int>(0, 9)(random);
            if (what <= 2) { // typing, mostly where the last typing ended
                // Two draws in three go on where typing last ended, which lets steps join. Other
                // edits may have shortened the text since, so the remembered position is used only
                // while it is within the size.
                const Pos at = what > 0 && typing_at <= size ? typing_at : pick(0, size);
                const std::u16string text = random_text(random, 2);
                store.Replace(at, at, text);
                model.replace(at, at, text);
                // Advances by the stored length, not the given one: "\r\n" is two units going in
                // and one in the text.
                typing_at = at + static_cast<Pos>(normalized(text).size());
            } else if (what <= 5) { // a delete or a replace
                // `from` is drawn first because it bounds `to`. At most 40 units go at once; with
                // from == to and an empty text this is an edit that must do nothing.
                const Pos from = pick(0, size), to = pick(from, std::min(size, from + 40));
                const std::u16string text = what == 3 ? u"" : random_text(random, 6);
                store.Replace(from, to, text);
                model.replace(from, to, text);
            } else if (what == 6) {
                // The model is asked before it moves, as the store's answer depends on whether a
                // step was there beforehand.
                EXPECT_EQ(store.Undo().has_value(), model.now > 0);
                model.undo();
            } else if (what == 7) {
                EXPECT_EQ(store.Redo().has_value(), model.now + 1 < model.texts.size());
                model.redo();
            } else if (what == 8) {
                store.BreakGroup();
                model.group_open = false;
            } else {
                const std::u16string text = random_text(random, 4);
                store.Append(text);
                model.append(text);
            }
            // A failed ASSERT in expect_text returns only from that function; the wrapper makes
            // the failure end this test as well, instead of letting the remaining steps run on
            // texts that already differ.
            ASSERT_NO_FATAL_FAILURE(expect_text(store, model.text())) << "step " << step;
            ASSERT_EQ(store.CanUndo(), model.now > 0) << "step " << step;
            ASSERT_EQ(store.CanRedo(), model.now + 1 < model.texts.size()) << "step " << step;
            const Pos from = pick(0, store.Size()), to = pick(from, store.Size());
            ASSERT_EQ(store.Text(from, to),
                      model.text().substr(static_cast<std::size_t>(from),
                                          static_cast<std::size_t>(to - from)));
        }
        // Undone to the start, and redone to the end, step by step.
        while (store.Undo()) {
            // The store has already moved when the loop's body runs, so the model follows by one
            // step before they are compared.
            model.undo();
            ASSERT_NO_FATAL_FAILURE(expect_text(store, model.text()));
        }
        // Catches a store that runs out of steps early, which the comparisons inside the loop
        // would not show.
        EXPECT_EQ(model.now, 0u);
        while (store.Redo()) {
            model.redo();
            ASSERT_NO_FATAL_FAILURE(expect_text(store, model.text()));
        }
        EXPECT_EQ(model.now + 1, model.texts.size());
    }
}

TEST(TextStore, TypingThenDeletingAllUndoesInTwoSteps) {
    TextStore store;
    // SetText leaves no step behind, which is why CanUndo is false once the two edits below are
    // undone.
    store.SetText(u"one\ntwo");
    // Each Q goes in at the end of the one before, so the three join into one step. The delete
    // after them is a step of its own, as erasing does not join typing.
    for (int i = 0; i < 3; ++i)
        store.Replace(store.Size(), store.Size(), u"Q");
    store.Replace(0, store.Size(), u"");
    expect_text(store, u"");
    ASSERT_TRUE(store.Undo());
    expect_text(store, u"one\ntwoQQQ");
    ASSERT_TRUE(store.Undo());
    expect_text(store, u"one\ntwo");
    EXPECT_FALSE(store.CanUndo());
    ASSERT_TRUE(store.Redo());
    ASSERT_TRUE(store.Redo());
    expect_text(store, u"");
}

TEST(TextStore, LineBreaksBecomeLineFeeds) {
    const struct Case {
        std::u16string_view in, stored;
    } cases[] = {
        {u"a\r\nb", u"a\nb"},         {u"a\rb", u"a\nb"},         {u"a\r\r\nb", u"a\n\nb"},
        {u"\r\n\r\n", u"\n\n"},       {u"\n\r", u"\n\n"},         {u"\r", u"\n"},
        {u"a\u2029b", u"a\nb"},       {u"a\u2028b", u"a\u2028b"}, {u"\r\n\u2029\r", u"\n\n\n"},
        {u"no breaks", u"no breaks"},
    };
    // With chunks of 2 or 3 units, an input such as "no breaks" needs several chunks; at the
    // default size it fits in few.
    for (const std::size_t chunk_size : {std::size_t{2}, std::size_t{3}, TextStore::kChunkSize})
        for (const Case& c : cases) {
            SCOPED_TRACE(narrow(c.in) + ", chunks of " + std::to_string(chunk_size));
            TextStore store(chunk_size);
            store.SetText(u"<>");
            // Inserted between "<" and ">" so that a wrong length would also show in the
            // neighbouring text. The change reports stored units: "a\r\nb" has four units going in
            // and counts as three.
            const TextStore::Change change = store.Replace(1, 1, c.in);
            EXPECT_EQ(change.inserted, static_cast<Pos>(c.stored.size()));
            EXPECT_EQ(TextStore::NormalizedLength(c.in), static_cast<Pos>(c.stored.size()));
            expect_text(store, u"<" + std::u16string(c.stored) + u">");
            TextStore appended(chunk_size);
            appended.Append(c.in);
            expect_text(appended, std::u16string(c.stored));
        }
}

TEST(TextStore, SurrogatePairsStayWholeInChunksAndSpans) {
    const std::u16string_view pair = u"\U0001F600";
    for (const std::size_t chunk_size : {2, 3, 4, 5}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk_size));
        std::u16string text;
        // One letter and two pairs make five units, so the pairs fall at shifting offsets against
        // the chunk sizes tried. The 40 rounds give 14 letters and 26 pairs, 66 units.
        for (int i = 0; i < 40; ++i)
            text += i % 3 == 0 ? std::u16string(u"a") : std::u16string(pair);
        TextStore store(chunk_size);
        store.Append(text);
        // The same text goes in a second time by Replace, so both ways of adding text are tested.
        store.Replace(store.Size(), store.Size(), text);
        expect_text(store, text + text);
        TextStore::Reader reader = store.Read(0, store.Size());
        // An empty span marks the end of the read. A span that began with a low surrogate (DC00 to
        // DFFF) or ended with a high one (D800 to DBFF) would have cut a pair in two.
        for (std::u16string_view span = reader.Next(); !span.empty(); span = reader.Next()) {
            EXPECT_FALSE(span.front() >= 0xDC00 && span.front() <= 0xDFFF);
            EXPECT_FALSE(span.back() >= 0xD800 && span.back() <= 0xDBFF);
        }
    }
}

TEST(TextStore, CountsLinesForAViewAndForAList) {
    const struct Case {
        std::u16string_view text;
        Pos view_lines, list_lines;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", 1, 0, {u""}},
        {u"a", 1, 1, {u"a"}},
        {u"a\n", 2, 1, {u"a", u""}},
        {u"a\nbc", 2, 2, {u"a", u"bc"}},
        {u"\n\n", 3, 2, {u"", u"", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        TextStore store;
        store.SetText(c.text);
        EXPECT_EQ(store.LineCount(), c.view_lines);
        EXPECT_EQ(store.ListLineCount(), c.list_lines);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(store.Line(static_cast<Pos>(i)), c.lines[i]);
        expect_text(store, std::u16string(c.text));
    }
}

TEST(TextStore, EmptyTextHasNothingToReadOrUndo) {
    TextStore store;
    expect_text(store, u"");
    EXPECT_TRUE(store.Read(0, 0).Next().empty());
    EXPECT_EQ(store.PieceCount(), 0u);
    EXPECT_FALSE(store.Undo());
    EXPECT_FALSE(store.Redo());
    // An edit that removes and inserts nothing must not become a step. A range past the end, here
    // 1 in a text of size 0, throws instead of being cut to fit.
    store.Replace(0, 0, u"");
    EXPECT_FALSE(store.CanUndo());
    EXPECT_THROW(store.Replace(0, 1, u"x"), std::out_of_range);
}

TEST(TextStore, EditsAtTheEdgesAndAcrossChunksUndoAndRedo) {
    // 32 units, with breaks at 10 and 21. The case {2, 13} thus removes "23456789\nab" across the
    // first break, and {10, 11} removes just that break and joins two lines.
    const std::u16string start = u"0123456789\nabcdefghij\nklmnopqrst";
    const auto end = static_cast<Pos>(start.size());
    const struct Case {
        Pos from, to;
        std::u16string_view text;
        std::u16string_view result;
    } cases[] = {
        {0, 0, u"X", u"X0123456789\nabcdefghij\nklmnopqrst"},
        {end, end, u"X", u"0123456789\nabcdefghij\nklmnopqrstX"},
        {0, 1, u"", u"123456789\nabcdefghij\nklmnopqrst"},
        {end - 1, end, u"", u"0123456789\nabcdefghij\nklmnopqrs"},
        {3, 5, u"", u"01256789\nabcdefghij\nklmnopqrst"},
        {2, 13, u"yy\nzz", u"01yy\nzzcdefghij\nklmnopqrst"},
        {10, 11, u"", u"0123456789abcdefghij\nklmnopqrst"},
        {0, end, u"all\n", u"all\n"},
        {0, end, u"", u""},
    };
    for (const std::size_t chunk_size : {2, 4, 5}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(narrow(c.result) + ", chunks of " + std::to_string(chunk_size));
            TextStore store(chunk_size);
            // Put in by pieces, so that the edits meet pieces of several chunks.
            for (std::size_t at = 0; at < start.size(); at += 3)
                store.Replace(static_cast<Pos>(at), static_cast<Pos>(at), start.substr(at, 3));
            // The pieces above each start where the last ended and so join into one step. Without
            // the break, the case that inserts X at the end would join them too, and its Undo
            // would empty the text instead of bringing `start` back.
            store.BreakGroup();
            store.Replace(c.from, c.to, c.text);
            expect_text(store, std::u16string(c.result));
            ASSERT_TRUE(store.Undo());
            expect_text(store, start);
            ASSERT_TRUE(store.Redo());
            expect_text(store, std::u16string(c.result));
        }
    }
}

TEST(TextStore, UndoAndRedoTellWhatChangedAndWhereTheCursorGoes) {
    TextStore store;
    store.SetText(u"abcdef");
    using Change = TextStore::Change;
    // The values are position, units removed, units inserted and the cursor afterwards. The cursor
    // passed in is the one to restore on undo; with no later cursor given, it ends up after the
    // new text, at 2 + 3 = 5.
    EXPECT_EQ(store.Replace(2, 4, u"XYZ", {2, 4}), (Change{2, 2, 3, {5, 5}}));
    // Gives the cursor for afterwards explicitly, so it is {0, 1} rather than the end of the
    // insertion. The CRLF counts as one unit inserted.
    EXPECT_EQ(store.Replace(0, 1, u"\r\n", {1, 0}, TextStore::Cursor{0, 1}),
              (Change{0, 1, 1, {0, 1}}));
    // An undo swaps the removed and inserted counts and returns the cursor from before the edit. A
    // redo reports the same change as the edit first did.
    EXPECT_EQ(store.Undo(), (Change{0, 1, 1, {1, 0}}));
    EXPECT_EQ(store.Undo(), (Change{2, 3, 2, {2, 4}}));
    EXPECT_EQ(store.Redo(), (Change{2, 2, 3, {5, 5}}));
    EXPECT_EQ(store.Redo(), (Change{0, 1, 1, {0, 1}}));
    EXPECT_EQ(store.Text(), u"\nbXYZef");
}

TEST(TextStore, TypingAndErasingJoinOneStepUntilTheGroupBreaks) {
    // Type, TypeAtStart, DeleteFirst, EraseLast and Select go through Replace, so the store must
    // tell typing from erasing by the ranges and texts alone.
    enum Op { Type, TypeAtStart, Break, DeleteFirst, EraseLast, Undo, Redo, Append, Select };
    const struct Case {
        const char* name;
        std::vector<Op> ops;
        std::size_t steps;
        // Shows which operations shared the last step. In "after a fill" the text goes "<>a",
        // "<>a+", "<>a+b"; one undo gives "<>a+", so the b did not join the a and the fill was not
        // undone.
        std::u16string_view after_one_undo;
    } cases[] = {
        {"typing", {Type, Type, Type}, 1, u"<>"},
        {"broken", {Type, Type, Break, Type}, 2, u"<>ab"},
        {"not adjacent", {Type, TypeAtStart}, 2, u"<>a"},
        {"after a delete", {Type, DeleteFirst, Type}, 3, u">a"},
        {"after an undo", {Type, Undo, Type}, 1, u"<>"},
        {"after an undo and a redo", {Type, Undo, Redo, Type}, 2, u"<>a"},
        {"after a fill", {Type, Append, Type}, 2, u"<>a+"},
        {"after typing over a selection", {Select, Type, Type}, 1, u"<>"},
        {"Backspace on", {EraseLast, EraseLast}, 1, u"<>"},
        {"Delete on", {DeleteFirst, DeleteFirst}, 1, u"<>"},
        {"Backspace after typing", {Type, EraseLast}, 2, u"<>a"},
        {"typing after Backspace", {EraseLast, Type}, 2, u"<"},
        {"Backspace, broken", {EraseLast, Break, EraseLast}, 2, u"<"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStore store;
        store.SetText(u"<>");
        // Each typed letter is a different one, so the text left after the undo tells which of
        // them went.
        std::u16string_view letters = u"abcdef";
        for (Op op : c.ops) {
            const Pos end = store.Size();
            switch (op) {
            case Type:
                store.Replace(end, end, letters.substr(0, 1));
                letters.remove_prefix(1);
                break;
            case TypeAtStart:
                store.Replace(0, 0, u"s");
                break;
            case Break:
                store.BreakGroup();
                break;
            case DeleteFirst:
                store.Replace(0, 1, u"");
                break;
            case EraseLast:
                store.Replace(end - 1, end, u"");
                break;
            case Undo:
                store.Undo();
                break;
            case Redo:
                store.Redo();
                break;
            case Append:
                store.Append(u"+");
                break;
            case Select:
                store.Replace(0, end, letters.substr(0, 1));
                letters.remove_prefix(1);
                break;
            }
        }
        EXPECT_EQ(store.UndoSteps(), c.steps);
        store.Undo();
        EXPECT_EQ(store.Text(), c.after_one_undo);
    }
}

// A text of `lines` lines of `width` characters and a line break.
std::u16string lines_of(int lines, int width, char16_t letter) {
    // Each line takes width + 1 units, so the text has lines * (width + 1) of them. It ends in a
    // break, which gives a view one empty line more.
    std::u16string line(static_cast<std::size_t>(width), letter);
    line += u'\n';
    std::u16string text;
    for (int i = 0; i < lines; ++i)
        text += line;
    return text;
}

TEST(TextStore, HistoryCostsTheTextItAloneKeeps) {
    TextStore store;
    store.SetText(lines_of(1000, 15, u'a'));
    store.Replace(0, store.Size(), lines_of(500, 7, u'b'));
    // The text the step removed, bytes and line index, and little beside.
    const std::size_t removed = 1000 * 16 * 2 + 1000 * 4;
    EXPECT_GE(store.HistoryCost(), removed);
    EXPECT_LT(store.HistoryCost(), removed + 1024);
    // Now the a's are shown again and the b's are what the history alone keeps, so the cost falls
    // to about 500 * 8 * 2 + 500 * 4 = 10,000 bytes.
    store.Undo();
    const std::size_t inserted = 500 * 8 * 2 + 500 * 4;
    EXPECT_GE(store.HistoryCost(), inserted);
    EXPECT_LT(store.HistoryCost(), inserted + 1024);
    store.ClearHistory();
    EXPECT_EQ(store.HistoryCost(), 0u);
}

TEST(TextStore, PastTheBudgetTheOldestStepsGoFirst) {
    // Five steps, each removing a line of its own: a's, b's, ...
    std::u16string text;
    for (char16_t letter = u'a'; letter < u'a' + 5; ++letter)
        text += lines_of(1, 999, letter);
    const auto run = [&](std::size_t budget) {
        // A chunk a line: every step removes one piece and costs the same.
        auto store = std::make_unique<TextStore>(1000, budget);
        store->SetText(text);
        // Separate edits, not Delete held down.
        for (int i = 0; i < 5; ++i) {
            // Each delete starts at 0, where the last one did, so without the break all five would
            // join into one step.
            store->BreakGroup();
            store->Replace(0, 1000, u"");
        }
        return store;
    };
    // An unlimited run gives the cost of five equal steps, from which the budgets below are made,
    // so the test needs no fixed byte count.
    const std::size_t five = run(SIZE_MAX)->HistoryCost(), one = five / 5;
    const struct Case {
        std::size_t budget, steps_left;
    } cases[] = {{five, 5}, {3 * one, 3}, {3 * one - 1, 2}, {one, 1}, {0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("budget " + std::to_string(c.budget));
        const auto store = run(c.budget);
        EXPECT_EQ(store->UndoSteps(), c.steps_left);
        EXPECT_LE(store->HistoryCost(), std::max(c.budget, one));
        // What is left undoes the newest steps: the last lines come back.
        while (store->Undo()) {
        }
        // With three steps left, the lines of a and b stay deleted and undoing brings back the
        // text from unit 2000 on.
        EXPECT_EQ(store->Text(), text.substr(1000 * (5 - c.steps_left)));
    }
    // A lower budget lets steps go, down to none.
    auto store = run(SIZE_MAX);
    store->SetHistoryBudget(2 * one);
    EXPECT_EQ(store->UndoSteps(), 2u);
    // Unlike an edit made under a budget of 0, setting the budget lets the newest step go as well.
    store->SetHistoryBudget(0);
    EXPECT_FALSE(store->CanUndo());
    EXPECT_EQ(store->HistoryCost(), 0u);
    // Steps to redo go together: none can be redone without the one before it.
    store = run(SIZE_MAX);
    while (store->Undo()) {
    }
    // One byte too few is enough to lose all five undone steps, not just one of them. The text
    // shown stays whole.
    store->SetHistoryBudget(store->HistoryCost() - 1);
    EXPECT_FALSE(store->CanRedo());
    EXPECT_EQ(store->HistoryCost(), 0u);
    EXPECT_EQ(store->Text(), text);
}

TEST(TextStore, StepsThatGoLetTheirChunksGo) {
    // The count is shared by all stores, so the test measures against what was alive before it.
    const std::size_t before = TextStore::LiveChunks();
    {
        TextStore store(16);
        store.SetText(lines_of(20, 15, u'a')); // 20 chunks
        // 20 lines of 16 units fill 20 chunks of 16. They are out of the text now, but the step
        // keeps them for undo.
        store.Replace(0, store.Size(), u"new");
        EXPECT_GE(TextStore::LiveChunks(), before + 20);
        store.Replace(0, 0, u"newer");
        store.SetHistoryBudget(0);
        // The chunk of the text shown, and at most one before it.
        EXPECT_LE(TextStore::LiveChunks(), before + 2);
        // Undone steps ahead keep what they put in until an edit lets them go.
        store.SetHistoryBudget(SIZE_MAX);
        store.Replace(0, store.Size(), lines_of(20, 15, u'b'));
        store.Undo();
        EXPECT_GE(TextStore::LiveChunks(), before + 20);
        // This edit drops the undone step, and with it the last hold on the chunks of b's.
        store.Replace(0, 0, u"x");
        EXPECT_LE(TextStore::LiveChunks(), before + 3);
    }
    EXPECT_EQ(TextStore::LiveChunks(), before);
}

std::u16string text_of(const TextSnapshot& kept) {
    std::u16string text;
    for (std::u16string_view span : kept.Spans())
        text += span;
    return text;
}

// A kept stretch reads the text as it was, whatever comes after: edits over it, its chunks
// left by the history, the store itself gone. Its chunks go with it.
TEST(TextStore, AKeptStretchReadsTheTextAsItWas) {
    const std::size_t before = TextStore::LiveChunks();
    // Declared outside the store's block so that the snapshots outlive the store.
    std::optional<TextSnapshot> kept, empty;
    std::u16string expected;
    {
        TextStore store(16);
        store.SetText(lines_of(20, 15, u'a'));
        store.Replace(5, 7, u"\U0001D50A");
        const Pos from = 3, to = store.Size() - 4;
        expected = store.Text(from, to);
        kept = store.Keep(from, to);
        empty = store.Keep(to, to);
        store.Replace(0, store.Size(), u"new");
        store.SetHistoryBudget(0);
        EXPECT_EQ(kept->Size(), static_cast<Pos>(expected.size()));
        EXPECT_TRUE(text_of(*kept) == expected);
    }
    EXPECT_TRUE(text_of(*kept) == expected);
    EXPECT_EQ(empty->Size(), 0);
    EXPECT_TRUE(empty->Spans().empty());
    // The store is gone, so the kept stretch is what holds these chunks. `empty` is still alive
    // when the count is back at its start, so an empty stretch holds none.
    EXPECT_GT(TextStore::LiveChunks(), before);
    kept.reset();
    EXPECT_EQ(TextStore::LiveChunks(), before);
}

TEST(TextStore, UndoneEditsLeaveTheirPiecesJoinedAgain) {
    TextStore store;
    store.SetText(lines_of(300, 9, u'a'));
    // Every other character goes, a step each: the text falls into pieces, several blocks of
    // them. Each undo joins again the pieces its step split, at the edges of blocks too.
    std::vector<std::size_t> pieces{store.PieceCount()};
    // The text shortens by one as `at` rises by one, so each round skips a character: original
    // units 0, 2, 4 and so on go, 1500 of the 3000. Each delete starts one past the last, so it
    // touches neither side and stays a step of its own.
    for (Pos at = 0; at < store.Size(); ++at) {
        store.Replace(at, at + 1, u"");
        pieces.push_back(store.PieceCount());
    }
    EXPECT_GT(pieces.back(), 1000u);
    for (std::size_t step = pieces.size() - 1; step > 0; --step) {
        store.Undo();
        // pieces[step - 1] is the count from before that step was made, so a split left unjoined
        // shows at the very undo that left it.
        ASSERT_EQ(store.PieceCount(), pieces[step - 1]) << "undoing step " << step;
    }
    while (store.Redo()) {
    }
    EXPECT_EQ(store.PieceCount(), pieces.back());
}

TEST(TextStore, AFailedAllocationLeavesTextAndHistoryAsTheyWere) {
    using Edit = std::function<void(TextStore&)>;
    const struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        {"a replace", [](TextStore& s) { s.Replace(5, 40, u"new\r\nlines\n"); }},
        // Pieces enough for more blocks than before.
        {"a paste over the whole",
         [](TextStore& s) { s.Replace(0, s.Size(), lines_of(300, 9, u'p')); }},
        {"typing", [](TextStore& s) { s.Replace(s.Size(), s.Size(), u"z"); }},
        {"a new step after an undo",
         [](TextStore& s) {
             s.Undo();
             s.Replace(0, 0, u"q");
         }},
        {"an undo", [](TextStore& s) { s.Undo(); }},
        {"a redo",
         [](TextStore& s) {
             s.Undo();
             s.Redo();
         }},
        {"a fill", [](TextStore& s) { s.Append(lines_of(30, 9, u'f')); }},
    };
    // A text of many pieces with a history: a step that deleted, and typing at the end.
    const auto make = [] {
        auto store = std::make_unique<TextStore>(8);
        store->SetText(lines_of(40, 9, u'a'));
        // Eleven dashes, at 0, 29 and so on to 290. They are too far apart to join, so each is a
        // step and splits the text further. The y typed last leaves a step that the z of the
        // "typing" case joins.
        for (Pos at = 0; at < 300; at += 29)
            store->Replace(at, at, u"-");
        store->BreakGroup();
        store->Replace(3, 30, u"");
        store->Replace(store->Size(), store->Size(), u"y");
        return store;
    };
    // Every step undone and redone, from the end: the text at each.
    const auto walk = [](TextStore& store) {
        // Leaves the store fully redone rather than where it was, so anything else to be checked
        // must be read before the walk.
        std::vector<std::u16string> texts{store.Text()};
        while (store.Undo())
            texts.push_back(store.Text());
        while (store.Redo())
            texts.push_back(store.Text());
        return texts;
    };
    // What the store is before the edit, and after the first of an edit of two steps.
    struct Expected {
        std::u16string text;
        std::size_t cost;
        std::vector<std::u16string> walk;
    };
    const auto expected = [&](bool undone) {
        const auto store = make();
        if (undone)
            store->Undo();
        // Braced initializers are evaluated from left to right, so the text and the cost are read
        // before walk moves the store.
        return Expected{store->Text(), store->HistoryCost(), walk(*store)};
    };
    const Expected as_made = expected(false), undone = expected(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a fresh store and lets the failure come one allocation later,
        // until the edit gets through. That way every allocation of the edit gets its turn to
        // fail.
        for (long fail_at = 0;; ++fail_at) {
            const auto store = make();
            allocations_left = fail_at;
            bool failed = false;
            try {
                c.edit(*store);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            // Failing is turned off before anything else runs, as the checks and their messages
            // allocate too.
            allocations_left = -1;
            if (!failed) {
                // An edit that got through at 0 would have allocated nothing, and its case would
                // have tested no failure.
                EXPECT_GT(fail_at, 0);
                break;
            }
            SCOPED_TRACE("failing allocation " + std::to_string(fail_at));
            // An edit that starts with an undo may fail in its second half, with the undo already
            // done. A fresh store has nothing to redo, so a step to redo shows that the failure
            // came after the undo, and the state to compare with is the one after it.
            const Expected& e = store->RedoSteps() == 0 ? as_made : undone;
            // The text, and its lines where they were.
            ASSERT_EQ(store->Text(), e.text);
            Pos line = 0;
            for (std::size_t at = 0; at < e.text.size(); ++at)
                if (e.text[at] == u'\n') {
                    ASSERT_EQ(store->LineStart(++line), static_cast<Pos>(at) + 1);
                }
            ASSERT_EQ(store->LineCount(), line + 1);
            EXPECT_EQ(store->HistoryCost(), e.cost);
            EXPECT_EQ(walk(*store), e.walk);
        }
    }
}

TEST(TextStore, AFillAndAPasteOverTheWholeStayFewPieces) {
    TextStore store(1024);
    std::u16string all;
    for (int i = 0; i < 100000; ++i) {
        const std::u16string line = u"Dim verse " + std::u16string(1, u'0' + i % 10) + u"\n";
        store.Append(line);
        all += line;
    }
    // 100,000 lines of 12 units are 1,200,000 units, giving a limit of 1171 + 2 = 1173 pieces.
    // Short appends must therefore share pieces instead of adding one each.
    const std::size_t chunks = static_cast<std::size_t>(store.Size()) / 1024 + 2;
    EXPECT_LE(store.PieceCount(), chunks);
    EXPECT_EQ(store.LineCount(), 100001);
    EXPECT_EQ(store.Line(54321), u"Dim verse 1");
    EXPECT_EQ(store.LineOfPosition(store.LineStart(77777) + 3), 77777);

    // Also 12 units a line, so the text has the same size and the same limit holds for it.
    const std::u16string paste = lines_of(100000, 11, u'p');
    store.Replace(0, store.Size(), paste);
    EXPECT_LE(store.PieceCount(), chunks);
    // The step holds pieces, not lines: its bookkeeping is small beside the text it keeps.
    EXPECT_LT(store.HistoryCost(), all.size() * 2 + 100000 * 4 + chunks * 64 + 1024);
    // Repeated, so that pieces left over from each undo or redo would add up and pass the limit.
    for (int i = 0; i < 3; ++i) {
        store.Undo();
        EXPECT_EQ(store.Size(), static_cast<Pos>(all.size()));
        EXPECT_LE(store.PieceCount(), chunks);
        store.Redo();
        EXPECT_EQ(store.Size(), static_cast<Pos>(paste.size()));
    }
    store.Undo();
    EXPECT_EQ(store.Text(), all);
}

} // namespace

// A long text that another keeps is taken as it is, not copied, and kept as long as a step
// needs it; one whose line breaks need changing is copied.
TEST(TextStore, ALongSharedTextIsTakenAsItIs) {
    auto text = std::make_shared<const std::u16string>(lines_of(10'000, 15, u'a'));
    // Watches the string without keeping it alive, so that it tells when the store lets go.
    const std::weak_ptr<const std::u16string> held = text;
    TextStore store;
    store.SetText(u"old");
    store.Replace(0, 3, TextStore::Shared{text, *text});
    EXPECT_EQ(store.Text(), *text);
    EXPECT_EQ(store.LineCount(), 10'001);
    // The first span points into the caller's own string, which a copy could not do.
    EXPECT_EQ(store.Read(0, store.Size()).Next().data(), text->data()) << "copied";
    // From here on the store is the string's sole owner; after the undo it is held for the redo
    // alone, until the history is cleared.
    text.reset();
    store.Undo();
    EXPECT_EQ(store.Text(), u"old");
    EXPECT_FALSE(held.expired()) << "gone while a step to redo needs it";
    store.ClearHistory();
    EXPECT_TRUE(held.expired());

    std::u16string crlf = lines_of(10'000, 15, u'b');
    const std::u16string expected = crlf;
    // The insertion moves the LF to at + 1, so the search goes on from at + 2; starting any
    // earlier would find the same LF again without end.
    for (std::size_t at = crlf.find(u'\n'); at != std::u16string::npos;
         at = crlf.find(u'\n', at + 2))
        crlf.insert(at, 1, u'\r');
    auto shared = std::make_shared<const std::u16string>(crlf);
    store.Replace(0, store.Size(), TextStore::Shared{shared, *shared});
    EXPECT_EQ(store.Text(), expected);
}
