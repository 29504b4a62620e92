#pragma once
// Skins of the battle playfield: image folders the player drops under
// GAME_DATA/KEST/ui/battle to change how notes, traces, the aim arrows, the centre nub and the
// guard buttons look. This lists the installed skins of each kind for the visual-profile
// editor and loads the chosen one as textures, always falling back to the skin "default" and,
// for the note images and the trace line, to the images the program draws itself.
//
// The folders are the player's: every image is decoded by the bounded PNG loader, and a file
// that cannot be used is reported and replaced by its fallback, never fatal.

#include "convert/battle_image.hpp"
#include "core/settings.hpp"
#include "render/draw_target.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest {
class TextureManager;
}

namespace kest::stage {

// Skin images larger than this a side are refused before they are decoded.
inline constexpr std::int32_t battle_skin_max_side = 4096;

// The skin that the importer writes with the generated images; its fallbacks are the
// generated images themselves.
inline constexpr std::string_view generated_note_skin = "Kest";
inline constexpr std::string_view default_skin = "default";

// A usable skin name is one folder name: not empty, no "/" or "\" separator, no drive prefix
// ("C:"), no NUL, and neither "." nor "..". Any other name would lead outside the skin folder.
bool is_valid_skin_name(std::string_view name);

// Listings take the program's asset folder (GAME_DATA/KEST). Only real folders count
// (symbolic links do not), names sort by byte value, and nothing is logged.
//
// "default" first, then every folder of ui/battle/notes holding one of note.png, ribbon.png,
// cap.png or trace.png.
std::vector<std::string> list_note_skins(const std::filesystem::path& asset_dir);
// Folders of ui/battle/aim holding wing.png or aim.png, "default" among them when it does.
std::vector<std::string> list_arrow_skins(const std::filesystem::path& asset_dir);
// Folders of ui/battle/centre holding normal.png or pressed.png, never "default".
std::vector<std::string> list_centre_skins(const std::filesystem::path& asset_dir);
// Folders of ui/battle/guard holding all four button images; empty for an empty asset folder.
// A folder that cannot be opened lists nothing; an error part-way through is thrown as a
// std::filesystem::filesystem_error, since a half listing would silently drop chosen sets.
std::vector<std::string> list_guard_icon_sets(const std::filesystem::path& asset_dir);

// The image at `path`, or `fallback` when the path is empty or not a regular file (silently),
// or when the file cannot be decoded or is larger than battle_skin_max_side a side (reported
// as "[Kest UI] Could not load note image: "<path>"").
BattleImage load_battle_png(const std::filesystem::path& path, const BattleImage& fallback);

// <game data>/KEST/ui/battle/notes/<skin>, or .../default for a name that is not valid.
std::filesystem::path note_skin_directory(const std::filesystem::path& game_data_dir, std::string_view skin);

// The note atlas of a skin before upload: ribbon, cap and note from the skin folder, each
// missing one from the "default" skin (for "Kest", from the generated images when "default"
// lacks it), sized against the "default" skin's images. Nothing when an image is found
// nowhere, or when packing fails (reported as "[Kest UI] Note images failed: <reason>").
std::optional<NoteAtlas> build_note_skin_atlas(const std::filesystem::path& game_data_dir, std::string_view skin);

// The trace line image of a skin: its trace.png, else the generated strip for "Kest" or the
// "default" skin's trace.png for any other skin; empty when there is none.
BattleImage load_trace_skin_image(const std::filesystem::path& game_data_dir, std::string_view skin);

// The note atlas uploaded under `texture_name`; `layout_out` receives its layout. 0 (and the
// layout untouched) when build_note_skin_atlas gives nothing. Upload errors of the texture
// manager pass to the caller.
std::uint32_t load_note_skin(TextureManager& textures, const std::filesystem::path& game_data_dir,
                             NoteAtlasLayout& layout_out, const std::string& texture_name, std::string_view skin);
// The trace line uploaded under `texture_name`; 0 when the skin has no image.
std::uint32_t load_trace_image(TextureManager& textures, const std::filesystem::path& game_data_dir,
                               const std::string& texture_name, std::string_view skin);

// The aim arrow sprites: `kind_file` "WingArrow.png" selects wing.png, anything else aim.png,
// from ui/battle/aim/<skin>, else ui/battle/aim/default. 0 when neither exists or loading
// fails (reported as "[Kest UI] Could not load aim sprite: <reason>").
std::uint32_t load_arrow_images(TextureManager& textures, const std::filesystem::path& asset_dir,
                                const std::string& texture_name, std::string_view kind_file, std::string_view skin);
// The centre nub of the settings' centre_icon_set (pressed.png or normal.png), from
// KEST/ui/battle/centre/<set>, else .../default. 0 when neither exists or loading fails
// (reported as "[Kest UI] Could not load centre icon: <reason>").
std::uint32_t load_centre_icons(TextureManager& textures, const std::filesystem::path& game_data_dir,
                                const std::string& texture_name, const GameplayVisualSettings& visual,
                                bool pressed);

// Texture handles of a guard icon set in button order square, cross, circle, triangle; 0 = none.
using GuardIconHandles = std::array<std::uint32_t, 4>;
// The same as texture records; a record with GL name 0 where there is no texture.
using GuardIconTextures = std::array<GlTexture, 4>;

// Releases `handles`, then loads the set's four images under key_prefix + "0" .. "3". False
// (all four handles 0) for an empty name, a name that is not an installed set, or any image
// that fails to load; nothing is logged.
bool load_guard_icon_set(TextureManager& textures, const std::filesystem::path& asset_dir, const std::string& set,
                         const std::string& key_prefix, GuardIconHandles& handles);
// Releases each handle and sets it to 0; releasing twice is harmless.
void release_guard_icons(TextureManager& textures, GuardIconHandles& handles);
GuardIconTextures guard_icon_textures(const TextureManager& textures, const GuardIconHandles& handles);

}  // namespace kest::stage
