/*
 * Chooses the source kind by what the path is on disk. A directory becomes a FolderSource, and
 * anything else, a missing path included, becomes an Iso9660Source.
 */
#include "import/game_source.hpp"

#include <system_error>

#include "import/folder_source.hpp"
#include "import/iso9660_source.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

std::unique_ptr<IGameSource> open_game_source(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", path, error);
    if (fs::is_directory(status)) return std::make_unique<FolderSource>(path);
    return std::make_unique<Iso9660Source>(path);
}

}  // namespace kest::convert
