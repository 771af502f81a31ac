// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

// An ordered list of text lines, counted from 0. Texts are byte strings (UTF-8 here).
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual void Clear() = 0;
    // Appends `s` as the new last line.
    virtual void Add(std::string_view s) = 0;
    virtual int Count() const = 0;
    // Line `index`, without its line break; 0 <= index < Count(). The view holds until the
    // lines change.
    virtual std::string_view Strings(int index) const = 0;

protected:
    // Raises "List index out of bounds (index)" unless 0 <= index < count.
    static void CheckIndex(int index, int count);
};

// A plain list of lines in memory, for running without a window.
class TStringList final : public TStrings {
public:
    void Clear() override { lines_.clear(); }
    void Add(std::string_view s) override { lines_.emplace_back(s); }
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string_view Strings(int index) const override {
        CheckIndex(index, Count());
        return lines_[static_cast<std::size_t>(index)];
    }

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};
