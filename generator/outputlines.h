// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace glumquill {

// All the generator needs of the text it writes into: empty it, and append one line.
class OutputLines {
public:
    virtual void clear() = 0;
    virtual void add(std::string_view line) = 0;

protected:
    ~OutputLines() = default;
};

// A plain list of lines, for running the generator without a window.
class LineList final : public OutputLines {
public:
    void clear() override { lines_.clear(); }
    void add(std::string_view line) override { lines_.emplace_back(line); }

    std::size_t count() const { return lines_.size(); }
    const std::string& operator[](std::size_t i) const { return lines_[i]; }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

} // namespace glumquill
