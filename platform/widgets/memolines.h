// SPDX-License-Identifier: MIT
#pragma once

#include "platform/runtime/classes.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

class TextSnapshot;
class TextView;

// The lines of a text area's text as its store keeps it, as its Lines() gives them: each ends at
// a line break or at a line separator (U+2028, which Shift+Enter types). Safe on another thread
// while the text area goes on. The one reader of the text area's lines.
TStringList LinesOfText(const TextSnapshot& text);

// The lines of a TMemo: a view of its text, not a copy. A line break at the very end of the
// text starts no further line, so the empty text has no lines. Every change shows at once.
class TMemoStrings final : public TStrings {
public:
    // The text of `view`'s store; `forget` forgets its history, as Clear() wants.
    TMemoStrings(TextView& view, std::function<void()> forget)
        : view_(view), forget_(std::move(forget)) {}

    void Clear() override;
    void Add(std::string_view s) override;
    int Count() const override;
    std::string_view Strings(int index) const override;

    // All of a poem's lines, a part at a time, so that events can run between the parts. The
    // text area is cleared and the memory asked for first, so that a want of memory shows
    // before any line goes in. It holds whole lines only, and is no step of the history. The
    // text area's cursor ends at the start.
    class Fill {
    public:
        Fill(TMemoStrings& lines, const TStrings& source);
        ~Fill();
        Fill(const Fill&) = delete;
        Fill& operator=(const Fill&) = delete;

        // Adds the next lines at the end of the text until `enough` says so (asked after each
        // batch, whose size goes with the `slice` that it ends) or all are in; returns how many
        // are in. Raises std::bad_alloc, before adding any, when the memory for a batch is not
        // there.
        int Next(const std::function<bool()>& enough, std::chrono::milliseconds slice);
        int Total() const { return total_; }

    private:
        TMemoStrings& lines_;
        const TStrings& source_;
        int total_;
        int done_ = 0;
    };

private:
    const TStringList& Read() const;

    TextView& view_;
    std::function<void()> forget_;
    // A cache of the store's lines, nothing more, and the store's revision it holds.
    mutable std::optional<TStringList> read_;
    mutable std::uint64_t read_revision_ = 0;
};
