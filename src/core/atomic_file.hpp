#pragma once
// Writing a whole file so that a crash, a power cut or a full disk never leaves a half-written
// file under its final name: the bytes go to "<name>.tmp", are flushed to the disk, then
// renamed over the old file, and the folder is synced so the rename itself is on the disk.
// A failed write removes the temporary file and leaves the old file as it was.
//
// Writers that swap files in more steps (keeping a backup during the swap) build on
// write_file_synced, sync_folder and path_with_suffix.

#include "core/byte_span.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kest {

enum class AtomicWriteResult {
    written,
    // The file could not be created (missing folder, no permission).
    create_failed,
    // Writing, flushing, closing or renaming failed after the file was created.
    write_failed,
};

// Callers turn a failure into the error text of their own file format.
AtomicWriteResult write_file_atomically(const std::filesystem::path& path, ByteSpan bytes);

// `path` with `suffix` appended to its name: ("Save/profiles.json", ".bak") gives
// "Save/profiles.json.bak".
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Renames `path` to "<name><suffix>", or "<name><suffix>.1", ".2"... when that is taken, so
// an earlier kept file is never overwritten; returns the new name. Used to keep a file the
// program could not read instead of writing over it. Throws std::filesystem::filesystem_error.
std::filesystem::path keep_aside(const std::filesystem::path& path, std::string_view suffix);

// "<name>.tmp" beside `path`.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

// Creates or truncates `path`, writes `bytes` and fsyncs the file before closing it; no rename.
AtomicWriteResult write_file_synced(const std::filesystem::path& path, ByteSpan bytes);

// fsync a file written by other means (a copy), or a folder so that renames and removals
// inside it are durable. Best effort: some file systems refuse to sync folders, and the
// operation has happened either way. An empty folder path is the current folder.
void sync_file(const std::filesystem::path& path);
void sync_folder(const std::filesystem::path& folder);

// std::filesystem::create_directories, errors included, that also makes the new folders
// durable: a folder's entry lives in its parent, so without a sync of the parent a crash can
// lose a new folder together with the synced files inside it. Returns whether a folder was
// created.
bool create_folders(const std::filesystem::path& folder);
bool create_folders(const std::filesystem::path& folder, std::error_code& error);

}  // namespace kest
