#pragma once
// Where things lie on a disc and in the converted tree: language codes, the PS2 stage data of
// a language, paths relative to a data folder and the GAME_DATA folder of a build.
//
// Language codes are the folder names of the converted tree: US, EN, FR, GR, JP. A Japanese
// PS2 disc keeps its stage data directly in PROJECTS/STDATA; the other languages in
// PROJECTS/STDATA/<code>.

#include <filesystem>
#include <string>
#include <string_view>

#include "import/build_options.hpp"
#include "import/game_identity.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Upper case, then JA -> JP, DE -> GR, EU and PAL -> EN; "" and AUTO give "" (no choice).
// Nothing is trimmed.
std::string normalize_language(std::string code);

// JP for "jp", EN for "eu" and "pal", US for anything else (any case).
std::string default_language_for_region(std::string region);

// The job's region, else the requested language, else the disc region's default.
std::string choose_ps2_language(const GameIdentity& identity, const BuildRuntimeOptions& options);

// PROJECTS/STDATA for JP (and for ""), else PROJECTS/STDATA/<code> as a slash path.
std::string ps2_stage_data_folder(std::string_view code);

// An existing directory with a STAGEnn child or an interface folder child.
bool is_stage_data_folder(const IGameSource& source, std::string_view path);

// The stage data folder of the chosen language, else of the disc region's language, else the
// first of US, EN, FR, GR, JP that holds stage data, else "" when the source root itself is
// one. Throws "Could not find PS2 stage data under PROJECTS/STDATA or at the source root".
std::string find_ps2_stage_data_root(const IGameSource& source, const GameIdentity& identity,
                                     const BuildRuntimeOptions& options);

// `path` without `prefix` and its "/" when it lies under it (both normalised first); "" when
// they are equal; the normalised path when the prefix is "" or does not contain it.
std::string relative_to(std::string_view path, std::string_view prefix);

// The output folder when it is itself named GAME_DATA (any case), else its GAME_DATA child.
std::filesystem::path game_data_root(const BuildRuntimeOptions& options);

}  // namespace kest::convert
