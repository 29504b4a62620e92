#pragma once
// Writing a whole file so that a crash or a full disk never leaves a half-written file under
// its final name: the bytes go to "<name>.tmp", are flushed to the disk, then renamed over the
// old file. A failed write removes the temporary file and leaves the old file as it was.

#include "core/byte_span.hpp"

#include <filesystem>

namespace kest {

enum class AtomicWriteResult {
    written,
    // The temporary file could not be created (missing folder, no permission).
    create_failed,
    // Writing, flushing or renaming failed after the temporary file was created.
    write_failed,
};

// Callers turn a failure into the error text of their own file format.
AtomicWriteResult write_file_atomically(const std::filesystem::path& path, ByteSpan bytes);

// "<name>.tmp" beside `path`.
std::filesystem::path temporary_path_for(const std::filesystem::path& path);

}  // namespace kest
