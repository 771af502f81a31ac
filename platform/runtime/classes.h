// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where lines go as they are made, one after another: all that a writer of lines needs. Texts
// are byte strings (UTF-8 here).
class TLines {
public:
    virtual ~TLines() = default;

    // Starts afresh, before the first line.
    virtual void Clear() = 0;
    // Appends `s` as the new last line.
    virtual void Add(std::string_view s) = 0;
};

// An ordered list of text lines, counted from 0.
class TStrings : public TLines {
public:
    virtual int Count() const = 0;
    // Line `index`, without its line break; 0 <= index < Count(). The view holds until the
    // lines change.
    virtual std::string_view Strings(int index) const = 0;

protected:
    // Raises "List index out of bounds (index)" unless 0 <= index < count. Inline: saving
    // checks every line.
    static void CheckIndex(int index, int count) {
        if (index < 0 || index >= count)
            IndexError(index);
    }

private:
    [[noreturn]] static void IndexError(int index);
};

// A plain list of lines in memory, for running without a window. The lines stand one after
// another in one buffer: a million of them cost two allocations that grow, not a million.
class TStringList final : public TStrings {
public:
    void Clear() override {
        text_.clear();
        ends_.clear();
    }
    void Add(std::string_view s) override {
        text_.append(s);
        ends_.push_back(text_.size());
    }
    int Count() const override { return static_cast<int>(ends_.size()); }
    std::string_view Strings(int index) const override {
        CheckIndex(index, Count());
        const auto i = static_cast<std::size_t>(index);
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

    // A copy of every line.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        lines.reserve(ends_.size());
        for (int i = 0; i < Count(); ++i)
            lines.emplace_back(Strings(i));
        return lines;
    }

private:
    std::string text_;              // the lines, with nothing between them
    std::vector<std::size_t> ends_; // where each line ends in text_
};
