// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string>
#include <string_view>

// Where the file system has no unnamed files, a save writes its new file under a hidden name
// that only a save makes; a save that is killed leaves it behind.

// A hidden name that no other save picks: ".glumquill-" and twelve random letters or digits.
// Raises EInOutError where no randomness can be had.
std::string HiddenName();

// Exactly the names HiddenName makes, and no other.
bool IsHiddenName(std::string_view name);

// How long a hidden file must have been left alone before it counts as a killed save's: a
// live save keeps writing to its own, whatever view of the folder it saves through and
// however that view's locks behave.
inline constexpr std::chrono::hours stray_age{1};

// Removes from `folder` what killed saves of this user left there, and nothing else: a hidden
// name of ours on a regular file with no other link, owned by this user, unchanged for
// `stray_age` before `now`, which no save holds locked. Anything that fails leaves the file
// where it is. Lists the whole folder, so it belongs after a save, never inside one.
void SweepStrays(const std::string& folder,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
