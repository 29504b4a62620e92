/*
 * Lists and loads battle skins from folders under asset_dir/ui/battle: notes, aim arrows, centre
 * icons and guard icons, one sub-folder per skin. A skin name that fails is_valid_skin_name is
 * replaced by default_skin before any path is built from it. The list functions keep real
 * sub-folders holding the kind's files; loaders fall back from the chosen skin to "default" file
 * by file and return TextureManager handles, 0 meaning nothing was loaded. Note images are
 * decoded, packed into one atlas measured against the "default" images, and uploaded as one
 * texture; guard icons load as a set of four.
 */
#include "stage/battle_skins.hpp"

#include "core/log.hpp"
#include "core/text.hpp"
#include "render/png_image.hpp"
#include "render/texture_manager.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iomanip>
#include <sstream>
#include <system_error>

namespace kest::stage {
namespace {

namespace fs = std::filesystem;

// The order pairs index i of the NoteImageSet images and references handed to pack_note_atlas.
constexpr std::array<const char*, 3> note_image_files = {"ribbon.png", "cap.png", "note.png"};
// Handle i of a guard set loads file i of this list under the key prefix followed by i.
constexpr std::array<const char*, 4> guard_icon_files = {"btn_square.png", "btn_cross.png", "btn_circle.png",
                                                         "btn_triangle.png"};

fs::path battle_dir(const fs::path& asset_dir) { return asset_dir / "ui" / "battle"; }

fs::path asset_dir_of(const fs::path& game_data_dir) { return game_data_dir / "KEST"; }

// Empty names, ".", "..", names with separators or a NUL, and drive prefixes all become
// default_skin.
std::string valid_or_default(std::string_view skin) {
    return std::string(is_valid_skin_name(skin) ? skin : default_skin);
}

// A path whose status cannot be read counts as missing, like a missing one.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A folder qualifies with at least one of the files; has_every_file below needs all four.
bool has_any_file(const fs::path& folder, std::initializer_list<const char*> files) {
    return std::any_of(files.begin(), files.end(), [&](const char* file) { return is_file(folder / file); });
}

bool has_every_file(const fs::path& folder, const std::array<const char*, 4>& files) {
    return std::all_of(files.begin(), files.end(), [&](const char* file) { return is_file(folder / file); });
}

// stop keeps what was found before a failed step; raise throws it. A folder that cannot be opened
// gives an empty list in both modes.
enum class OnStepError { stop, raise };

// The names of the real folders (not links to folders) in `folder` that `qualifies`, sorted by
// byte value. A folder that cannot be opened gives nothing.
template <typename Qualifies>
std::vector<std::string> list_skin_folders(const fs::path& folder, OnStepError on_error, Qualifies qualifies) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code status_error;
        // symlink_status does not follow links, so a link to a folder is skipped; an entry whose
        // status cannot be read is skipped too.
        if (!fs::is_directory(it->symlink_status(status_error)) || status_error) continue;
        if (qualifies(it->path())) names.push_back(path_to_generic_utf8(it->path().filename()));
    }
    if (error && on_error == OnStepError::raise) {
        throw fs::filesystem_error("directory_iterator::operator++", folder, error);
    }
    // Byte order puts upper case first: "Zeta" sorts before "alpha".
    std::sort(names.begin(), names.end());
    return names;
}

// The first of <kind folder>/<skin>/<file> and <kind folder>/default/<file> that is a file;
// empty when neither is. File-system errors are thrown.
fs::path skin_file_or_default(const fs::path& kind_folder, std::string_view skin, const char* file) {
    // When the skin is default_skin, or invalid and so replaced by it, the same path is tried
    // twice; the throwing status query lets errors other than "not found" escape.
    for (const fs::path& candidate : {kind_folder / path_from_utf8(valid_or_default(skin)) / file,
                                      kind_folder / std::string(default_skin) / file}) {
        if (fs::is_regular_file(candidate)) return candidate;
    }
    return {};
}

std::uint32_t load_sprite(TextureManager& textures, const std::string& texture_name, const fs::path& kind_folder,
                          std::string_view skin, const char* file, const char* failure) {
    try {
        const fs::path path = skin_file_or_default(kind_folder, skin, file);
        // A file missing in both folders gives 0 without a log line; thrown filesystem or loading
        // errors are logged under the failure prefix and also give 0.
        return path.empty() ? 0 : textures.load_png(texture_name, path);
    } catch (const std::exception& e) {
        log_err(std::string(failure) + e.what());
        return 0;
    }
}

}  // namespace

bool is_valid_skin_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 puts the NUL byte among the searched characters; a view built from the
    // literal alone would stop before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    // A leading letter and colon, as in "C:" or "c:x", is rejected; "1:" passes.
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    return !drive;
}

std::vector<std::string> list_note_skins(const fs::path& asset_dir) {
    // default_skin is always first, even when its folder is missing or fails the test, and is not
    // listed a second time.
    std::vector<std::string> names{std::string(default_skin)};
    for (std::string& name : list_skin_folders(battle_dir(asset_dir) / "notes", OnStepError::stop, [](const fs::path& p) {
             // A note skin qualifies with any one of its four images, trace.png included.
             return has_any_file(p, {"note.png", "ribbon.png", "cap.png", "trace.png"});
         })) {
        if (name != default_skin) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> list_arrow_skins(const fs::path& asset_dir) {
    return list_skin_folders(battle_dir(asset_dir) / "aim", OnStepError::stop,
                             [](const fs::path& p) { return has_any_file(p, {"wing.png", "aim.png"}); });
}

std::vector<std::string> list_centre_skins(const fs::path& asset_dir) {
    std::vector<std::string> names =
        list_skin_folders(battle_dir(asset_dir) / "centre", OnStepError::stop,
                          [](const fs::path& p) { return has_any_file(p, {"normal.png", "pressed.png"}); });
    // The centre list never offers "default", even when that folder qualifies.
    std::erase(names, std::string(default_skin));
    return names;
}

std::vector<std::string> list_guard_icon_sets(const fs::path& asset_dir) {
    // An empty asset_dir gives no sets without looking at the relative path "ui/battle/guard"; a
    // failed step while listing throws.
    if (asset_dir.empty()) return {};
    return list_skin_folders(battle_dir(asset_dir) / "guard", OnStepError::raise,
                             [](const fs::path& p) { return has_every_file(p, guard_icon_files); });
}

// A missing path, or one that is not a regular file, returns the fallback silently; a decoding
// failure or a zero-sized image is logged and also returns the fallback.
BattleImage load_battle_png(const fs::path& path, const BattleImage& fallback) {
    if (path.empty() || !is_file(path)) return fallback;
    try {
        RgbaImage decoded = load_png_rgba(path, battle_skin_max_side);
        if (decoded.width >= 1 && decoded.height >= 1) {
            return BattleImage(decoded.width, decoded.height, std::move(decoded.pixels));
        }
    } catch (const std::exception&) {
        // Reported below without the decoder's reason: the player can act on the file name.
    }
    std::ostringstream line;
    // The name as it is on disk: a backslash is an ordinary character of a file name here.
    line << "[Kest UI] Could not load note image: " << std::quoted(path.generic_string());
    log_err(line.str());
    return fallback;
}

fs::path note_skin_directory(const fs::path& game_data_dir, std::string_view skin) {
    return asset_dir_of(game_data_dir) / "ui" / "battle" / "notes" / path_from_utf8(valid_or_default(skin));
}

std::optional<NoteAtlas> build_note_skin_atlas(const fs::path& game_data_dir, std::string_view skin) {
    const fs::path skin_dir = note_skin_directory(game_data_dir, skin);
    const fs::path default_dir = note_skin_directory(game_data_dir, default_skin);
    // The generated skin falls back to the generated images and measures against them where
    // "default" has none; every other skin falls back to "default" (even where that is empty).
    const bool generated_skin = skin == generated_note_skin;
    const NoteImageSet generated = generated_skin ? make_default_note_set() : NoteImageSet{};
    NoteImageSet images;
    NoteImageSet references;
    for (std::size_t i = 0; i < note_image_files.size(); ++i) {
        // The "default" images are the references the atlas measures against; a missing one is
        // empty.
        references[i] = load_battle_png(default_dir / note_image_files[i], BattleImage{});
        // For the generated skin, a missing "default" reference and a missing skin image are both
        // filled from the generated set; any other skin falls back to the "default" image. For
        // example, "neon" lacking cap.png uses default/cap.png.
        if (generated_skin && references[i].empty()) references[i] = generated[i];
        images[i] = load_battle_png(skin_dir / note_image_files[i], generated_skin ? generated[i] : references[i]);
        // An image still empty after its fallback, such as a file missing from both the skin and
        // "default", ends the build with no atlas and no texture.
        if (images[i].empty()) return std::nullopt;
    }
    try {
        // Packing errors are logged and give no atlas.
        return pack_note_atlas(images, references);
    } catch (const std::exception& e) {
        log_err(std::string("[Kest UI] Note images failed: ") + e.what());
        return std::nullopt;
    }
}

BattleImage load_trace_skin_image(const fs::path& game_data_dir, std::string_view skin) {
    const BattleImage fallback =
        skin == generated_note_skin
            ? BattleImage(default_trace_strip_width, default_trace_strip_height, make_default_trace_strip())
            : load_battle_png(note_skin_directory(game_data_dir, default_skin) / "trace.png", BattleImage{});
    // With no trace.png in the skin or its fallback, the result is empty and load_trace_image
    // returns 0.
    return load_battle_png(note_skin_directory(game_data_dir, skin) / "trace.png", fallback);
}

std::uint32_t load_note_skin(TextureManager& textures, const fs::path& game_data_dir, NoteAtlasLayout& layout_out,
                             const std::string& texture_name, std::string_view skin) {
    const std::optional<NoteAtlas> atlas = build_note_skin_atlas(game_data_dir, skin);
    // layout_out is left untouched when no atlas could be built.
    if (!atlas) return 0;
    const std::uint32_t handle =
        textures.create_rgba(texture_name, atlas->image.pixels.data(), atlas->image.width, atlas->image.height);
    layout_out = atlas->layout;
    return handle;
}

std::uint32_t load_trace_image(TextureManager& textures, const fs::path& game_data_dir,
                               const std::string& texture_name, std::string_view skin) {
    const BattleImage image = load_trace_skin_image(game_data_dir, skin);
    if (image.empty()) return 0;
    return textures.create_rgba(texture_name, image.pixels.data(), image.width, image.height);
}

std::uint32_t load_arrow_images(TextureManager& textures, const fs::path& asset_dir, const std::string& texture_name,
                                std::string_view kind_file, std::string_view skin) {
    // Any kind_file other than "WingArrow.png" loads aim.png.
    const char* file = kind_file == "WingArrow.png" ? "wing.png" : "aim.png";
    return load_sprite(textures, texture_name, battle_dir(asset_dir) / "aim", skin, file,
                       "[Kest UI] Could not load aim sprite: ");
}

std::uint32_t load_centre_icons(TextureManager& textures, const fs::path& game_data_dir,
                                const std::string& texture_name, const GameplayVisualSettings& visual, bool pressed) {
    // The centre skin comes from the visual settings; pressed picks pressed.png over normal.png.
    return load_sprite(textures, texture_name, battle_dir(asset_dir_of(game_data_dir)) / "centre",
                       visual.centre_icon_set, pressed ? "pressed.png" : "normal.png",
                       "[Kest UI] Could not load centre icon: ");
}

bool load_guard_icon_set(TextureManager& textures, const fs::path& asset_dir, const std::string& set,
                         const std::string& key_prefix, GuardIconHandles& handles) {
    // The previous handles are released first, so every failure below leaves all four at 0.
    release_guard_icons(textures, handles);
    if (set.empty()) return false;
    // Only sets the listing accepts, real folders holding all four files, are loaded; an error
    // thrown by the listing leaves this function before the try below.
    const std::vector<std::string> installed = list_guard_icon_sets(asset_dir);
    if (std::find(installed.begin(), installed.end(), set) == installed.end()) return false;
    const fs::path folder = battle_dir(asset_dir) / "guard" / path_from_utf8(set);
    try {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            handles[i] = textures.load_png(key_prefix + std::to_string(i), folder / guard_icon_files[i]);
        }
    } catch (const std::exception&) {
        // A failure on any icon also releases the ones already loaded, so no partial set is kept.
        release_guard_icons(textures, handles);
        return false;
    }
    return true;
}

void release_guard_icons(TextureManager& textures, GuardIconHandles& handles) {
    for (std::uint32_t& handle : handles) {
        textures.release(handle);
        handle = 0;
    }
}

GuardIconTextures guard_icon_textures(const TextureManager& textures, const GuardIconHandles& handles) {
    GuardIconTextures records;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        // A handle with no texture leaves its record default-constructed.
        if (const GlTexture* texture = textures.get(handles[i])) records[i] = *texture;
    }
    return records;
}

}  // namespace kest::stage
