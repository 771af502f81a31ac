// SPDX-License-Identifier: MIT
#pragma once

// A write into a pipe whose reader has gone, or past the file-size limit, then fails with
// EPIPE or EFBIG like any other write, instead of ending the process with the unsaved poem.
// Call once at start-up, before any file is written.
void IgnoreWriteSignals();
