// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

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
};
