#pragma once
// Keeps two imports apart. Two copies of the program importing into one GAME_DATA would
// recover, stage and swap each other's folders half-way; the second one is refused instead.
// The lock is the kernel's lock on a file in GAME_DATA, so a program that dies releases it.

#include <filesystem>

namespace kest::convert {

class ImportLock {
public:
    // Creates `game_data` when missing. Throws "An import into <game_data> is already running"
    // when another import holds it, or the file system's error when it cannot be taken.
    explicit ImportLock(const std::filesystem::path& game_data);
    ~ImportLock();
    ImportLock(const ImportLock&) = delete;
    ImportLock& operator=(const ImportLock&) = delete;

private:
    int descriptor_ = -1;
};

}  // namespace kest::convert
