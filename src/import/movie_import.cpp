/*
 * Selects the disc's PSS movies for one language, converts each one to an MP4 under the language
 * folder's MOVIES folder, and rewrites album page arguments to point at the converted files.
 * Output paths and album arguments come from the same steps: take the part below the first movie
 * folder, drop a language folder, and replace the extension with .mp4. Movies under
 * PROJECTS/MOOVS/<language>/ are kept only for the matching language; every other PSS movie is
 * converted for any language.
 */
#include "import/movie_import.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "convert/pss_movie.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view per_language_movies = "PROJECTS/MOOVS/";
constexpr std::array<std::string_view, 3> movie_folders{per_language_movies, "MOOVS/", "MOVIE/"};
constexpr std::array<std::string_view, 5> language_folders{"US", "EN", "FR", "GR", "JP"};

// What follows the first movie folder found in a normalised path; the whole path when it has
// none.
std::string below_movie_folder(const std::string& path) {
    // The first folder in the list that occurs anywhere in the path wins. For example,
    // "MOVIE/A/B.PSS" gives "A/B.PSS", and "PROJECTS/MOOVS/US/OPEN.PSS" gives "US/OPEN.PSS".
    for (const std::string_view folder : movie_folders) {
        if (const std::size_t at = path.find(folder); at != std::string::npos) return path.substr(at + folder.size());
    }
    return path;
}

// Strips "folder/" only when the path starts with the folder and a slash follows it. With "US",
// "US/OP.PSS" becomes "OP.PSS" but "USA/OP.PSS" stays; an empty folder leaves the path unchanged.
std::string drop_leading_folder(const std::string& path, std::string_view folder) {
    if (!folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
        path[folder.size()] == '/') {
        return path.substr(folder.size() + 1);
    }
    return path;
}

// Only a dot inside the last name counts as the extension, so "A.B/C" becomes "A.B/C.mp4" and
// "A/C.PSS" becomes "A/C.mp4".
std::string with_mp4_extension(const std::string& path) {
    const std::size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const std::size_t dot = path.rfind('.');
    const std::size_t cut = dot != std::string::npos && dot >= name ? dot : path.size();
    return path.substr(0, cut) + ".mp4";
}

bool is_language_folder(std::string_view folder) {
    return std::find(language_folders.begin(), language_folders.end(), folder) != language_folders.end();
}

bool is_movie_file(const GameSourceFile& file, std::string_view language) {
    return !file.is_directory && upper_extension(file.path) == ".PSS" && movie_matches_language(file.path, language);
}

}  // namespace

// Only the folder directly after PROJECTS/MOOVS/ decides. A path without that folder, a file lying
// directly in it, or a folder outside language_folders matches every language. The codes JA and DE
// stand for the disc's JP and GR folders, so "de" matches ".../GR/X.PSS" but not ".../US/X.PSS".
bool movie_matches_language(std::string_view path, std::string_view language) {
    const std::string upper = normalize_game_path(path);
    const std::size_t at = upper.find(per_language_movies);
    if (at == std::string::npos) return true;
    const std::string rest = upper.substr(at + per_language_movies.size());
    const std::size_t slash = rest.find('/');
    if (rest.empty() || slash == std::string::npos) return true;
    const std::string folder = rest.substr(0, slash);
    if (!is_language_folder(folder)) return true;
    std::string code = ascii_upper(std::string(language));
    if (code == "JA") code = "JP";
    if (code == "DE") code = "GR";
    return folder == code;
}

// Each part must pass checked_output_name before it joins the path. For example,
// "PROJECTS/MOOVS/EN/OPEN.PSS" with language "en" becomes "OPEN.mp4".
fs::path movie_output_path(std::string_view path, std::string_view language) {
    const std::string kept = drop_leading_folder(below_movie_folder(normalize_game_path(path)),
                                                 ascii_upper(std::string(language)));
    fs::path output;
    for (const std::string& part : split_game_path(with_mp4_extension(kept))) {
        output /= path_from_utf8(checked_output_name(part));
    }
    return output;
}

std::uint64_t convert_movies(const IGameSource& source, GameSourceFileSpan files, const fs::path& language_folder,
                             const fs::path& ffmpeg, std::string_view language, const BuildRuntimeOptions& options,
                             BuildRuntimeResult& result) {
    // The matching movies are counted first so that progress can run from 0.76 across a span of
    // 0.2. With four movies, the reports are 0.76, 0.81, 0.86 and 0.91; with none, the loop never
    // divides.
    std::uint64_t count = 0;
    for (const GameSourceFile& file : files) count += is_movie_file(file, language) ? 1 : 0;
    std::uint64_t index = 0;
    std::uint64_t converted = 0;
    for (const GameSourceFile& file : files) {
        if (!is_movie_file(file, language)) continue;
        report_progress(options, static_cast<float>(index) * 0.2f / static_cast<float>(count) + 0.76f,
                        "Converting movie", file.path);
        ++index;
        fs::path target;
        // A failing movie becomes a warning that names its source path and target, and the others
        // still convert. If movie_output_path itself throws, the target is still empty.
        try {
            target = language_folder / "MOVIES" / movie_output_path(file.path, language);
            log_out("converting movie " + file.path);
            convert_pss_movie(source.read_file(file.path), target, ffmpeg);
            ++converted;
        } catch (const std::exception& error) {
            add_warning(result, file.path + ": " + error.what(), target);
        }
    }
    return converted;
}

// Only arguments with a .PSS extension change. For example, "MOOVS/JP/END.PSS" becomes
// "MOVIES/END.mp4", matching where convert_movies wrote that file.
void rewrite_album_movie_arguments(gamedata::AlbumPageMap& album) {
    for (auto& [id, page] : album) {
        for (std::string& argument : page.arguments) {
            const std::string path = normalize_game_path(argument);
            if (upper_extension(path) != ".PSS") continue;
            std::string kept = below_movie_folder(path);
            // The album is the language's own, so a language folder in the argument is the
            // one the movie was converted from, and the converted file lies without it.
            const std::size_t slash = kept.find('/');
            if (slash != std::string::npos && is_language_folder(kept.substr(0, slash))) kept.erase(0, slash + 1);
            argument = "MOVIES/" + with_mp4_extension(kept);
        }
    }
}

}  // namespace kest::convert
