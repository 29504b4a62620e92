#pragma once
// The handheld disc's GIM images placed in the converted tree: interface images under the
// language folder's UI, the textures of stages 11 and 12 under STAGE11 and STAGE12 (stages the
// PS2 disc does not have), model textures under COMMON/TEXTURES/GMO. Other images, the other
// stages' textures included, are left out: the PS2 import already supplied those.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "import/build_options.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Where the GIM at `path` goes, relative to the language folder, or nothing. The decision
// rests on the file's folder under the disc's TEX folder (`prefix` + "/TEX") and its name.
std::optional<std::string> psp_texture_output(std::string_view path, std::string_view prefix,
                                              std::string_view language);

// Converts every placed GIM of `files` into `language_folder` and returns how many converted.
// A GIM that fails, or whose disc names cannot name its output (see `checked_output_name`),
// adds a warning; progress runs from 0.06 to 0.32. `sprite_folder` receives the battle sprites
// cut from some images.
std::uint64_t convert_psp_interface_textures(IGameSource& source, GameSourceFileSpan files, std::string_view prefix,
                                             std::string_view language,
                                             const std::filesystem::path& language_folder,
                                             const std::filesystem::path& sprite_folder,
                                             const BuildRuntimeOptions& options, BuildRuntimeResult& result);

// One GIM to one PNG; false, with the warning "<path>: <why>", when it fails.
bool convert_psp_gim_texture(IGameSource& source, std::string_view path, const std::filesystem::path& png_path,
                             const std::filesystem::path& sprite_folder, BuildRuntimeResult& result);

}  // namespace kest::convert
