// SPDX-License-Identifier: MIT
#pragma once

// A write into a pipe whose reader has gone, or past the file-size limit, then fails with
// EPIPE or EFBIG like any other write, instead of ending the process with the unsaved poem.
// Call once at start-up, before any file is written.
void IgnoreWriteSignals();

// A program that writes to standard output, as a filter does: a pipe whose reader has gone
// ends it at once and quietly, by SIGPIPE, as it ends cat, whatever the parent left set; past
// the file-size limit a write fails with EFBIG, for the program to report.
void FilterWriteSignals();
