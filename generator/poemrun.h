// SPDX-License-Identifier: MIT
#pragma once

#include "defaults.h"
#include "verseengine.h"

#include <cstdint>
#include <string_view>

namespace glumquill {

// The largest verse count a run accepts; each verse is a line the window holds.
inline constexpr std::int32_t max_verses = 1'000'000;

// What "GO !!!" does: clears `out`, then adds to it, line by line as they are made, a new poem
// signed by `author` (random_author picks a pen name) with `verses` loop steps. Raises
// EConvertError for a count that is no integer or above max_verses (the output stays cleared), and
// EIntOverflow for -2147483648 (the lines written so far stay).
void poem_run(GeneratorState& g, std::string_view author, std::string_view verses, TLines& out);

} // namespace glumquill
