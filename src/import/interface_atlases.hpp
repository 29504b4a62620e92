#pragma once
// Small atlas files written beside the converted interface images: the result screens and
// the stage-select screen cut their pieces from sheets of the game's own images, whose layout
// is known in advance, and read the rectangles from these files. Also the default note skin:
// the program's built-in note images, written into its own asset folder so a player can see
// and edit them.
//
// Texture paths in the atlases are slash paths relative to the language output folder.

#include <filesystem>
#include <string>

namespace kest::convert {

// A "kest-result-atlas" file of the PS2 result screen's layout with these texture paths.
// Throws "Could not write result atlas: <path>" (and the file-system error of creating its
// folder).
void write_result_atlas(const std::filesystem::path& path, const std::string& platform, const std::string& common,
                        const std::string& stage, const std::string& no_miss);

// UI/RESULT/PS2/atlas.json and UI/RESULT/PSP_DUET/atlas.json under the language folder. The
// duet atlas throws "Could not write PSP duet result atlas".
void write_result_atlases(const std::filesystem::path& language_folder);

// UI/STAGE_SELECT/atlas.json under the language folder. Throws "Could not write stage-select
// atlas: <path>".
void write_stage_select_atlas(const std::filesystem::path& language_folder);

// GAME_DATA/KEST/ui/battle/notes/Kest/{ribbon,cap,note,trace}.png, each only when missing:
// a file the player edited is never replaced.
void write_default_note_sprites(const std::filesystem::path& game_data);

}  // namespace kest::convert
