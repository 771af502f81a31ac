// SPDX-License-Identifier: MIT
#pragma once

#include <string>

class SaveTarget;

// Before a file is written over in place, its old text goes into a file of its own, synced
// with its folder, where a kill or a power cut during the writing cannot take it: beside the
// file, as ".<name>.glumquill-old-" and twelve letters or digits, where the folder takes a new
// file from us, else in the state folder ($XDG_STATE_HOME/glumquill, by default
// ~/.local/state/glumquill) as "<name>.glumquill-old-...". Readable by its maker alone: the old
// text may be a secret.
class KeptCopy {
public:
    // Copies what the file of `target` now holds; `held` is that file, open for writing, which
    // it must still be. Empty (no copy) where the file cannot be read or no copy can be made
    // anywhere: the save then goes on as it would without one.
    static KeptCopy Of(const SaveTarget& target, int held);

    KeptCopy() = default;
    // Removes the copy: the file it was kept for is whole, old or new.
    ~KeptCopy();
    KeptCopy(KeptCopy&& other) noexcept;
    KeptCopy& operator=(KeptCopy&& other) noexcept;

    // Where the copy is; empty for none.
    const std::string& Path() const { return path_; }
    // Leaves the copy where it is, for the user: the file it was kept for holds neither text.
    void Leave() { path_.clear(); }

private:
    std::string path_;
};

// The user's state folder for the program, made where missing; empty where none can be made.
std::string StateFolder();
