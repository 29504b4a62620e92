#pragma once
// Keeps two imports apart. Two copies of the program importing into one GAME_DATA would
// recover, stage and swap each other's folders half-way; the second one is refused instead.
// The lock is the kernel's lock (flock) on GAME_DATA/.import-lock, so a program that dies
// releases it; the file itself is never removed, so every import locks the same one.
//
// The lock needs only a descriptor of the file, not the right to write it: a lock file that
// an import under another account left (one run with sudo, say) is opened for reading, and
// the player's own imports go on. The file is made only where nothing is, readable by every
// account whatever the umask. A link found at its name is never followed (opening through it
// would make or lock a file wherever it points): it is removed, and a lock file made in its
// place.

#include <filesystem>

namespace kest::convert {

class ImportLock {
public:
    // Creates `game_data` when missing. Throws "An import into <game_data> is already running"
    // when another import holds the lock (or is replacing a link at its name); "Could not open
    // the import lock file <file>: <why>. ..." (which says it can be deleted) for a lock file the
    // player may not even read; else the file system's error naming the path it failed on when
    // the lock cannot be taken: a missing lock file or a link in a GAME_DATA the player may not
    // write to.
    explicit ImportLock(const std::filesystem::path& game_data);
    ~ImportLock();
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace kest::convert
