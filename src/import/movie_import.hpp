#pragma once
// The PS2 disc's movies (PSS files, some once per language) converted to MP4 under the
// language output folder's MOVIES folder, and the album's movie arguments pointed at them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "gamedata/album.hpp"
#include "import/build_options.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Converts every PSS movie of the list that belongs to `language`, reporting progress from
// 0.76 to 0.96. A movie that fails is one warning ("<path>: <reason>"). Returns the number
// converted.
std::uint64_t convert_movies(const IGameSource& source, GameSourceFileSpan files,
                             const std::filesystem::path& language_folder, const std::filesystem::path& ffmpeg,
                             std::string_view language, const BuildRuntimeOptions& options,
                             BuildRuntimeResult& result);

// Where a movie goes below MOVIES: the path after its movie folder (PROJECTS/MOOVS/, MOOVS/
// or MOVIE/), without its language folder, with ".mp4" in place of the extension. Throws
// (see `checked_output_name`) when a part of it cannot name an output file or folder.
std::filesystem::path movie_output_path(std::string_view path, std::string_view language);

// False only for a movie in another language's folder of PROJECTS/MOOVS.
bool movie_matches_language(std::string_view path, std::string_view language);

// Album arguments that name a PSS movie on the disc ("PROJECTS\MOOVS\US\OP.PSS;1") become
// the converted file ("MOVIES/OP.mp4"), keeping the folders below the movie folder
// ("MOVIES/EXTRA/A.mp4") so the name matches the converted file exactly.
void rewrite_album_movie_arguments(gamedata::AlbumPageMap& album);

}  // namespace kest::convert
