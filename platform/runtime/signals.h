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

// SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) end the program at once,
// as they do by default, unless a save is under way: then the first of them is noted, and a
// byte goes to `wake`, for the event loop to close the window as the user would, which lets
// the save end whole; a second one ends the program at once. Call once, with the writing end
// of a pipe or socket that the event loop watches.
void HoldEndSignalsForSaves(int wake);

// A save under way, while it lives: an end signal waits for it.
class SaveUnderWay {
public:
    SaveUnderWay();
    ~SaveUnderWay();
    SaveUnderWay(const SaveUnderWay&) = delete;
    SaveUnderWay& operator=(const SaveUnderWay&) = delete;
};

// The end signal that waited for a save, or 0.
int EndSignalTaken();

// Ends the program by the end signal that waited for a save, as that signal would have ended
// it at once: for when the save is over. Returns where none came.
void EndBySignalTaken();
