// SPDX-License-Identifier: MIT
#pragma once

// Makes every TextView answer screen readers as the toolkit's plain text area does: an editable
// text of several lines, its text read a line or a boundary at a time, its cursor and selection
// set, and edits made through the view's own edit, in its history. TextView installs it with its
// first instance; installing it again does nothing.
void InstallTextViewAccessibility();
