/*
 * Picks font files for the interface roles and reads named text styles from the process-wide
 * language state. resolve_font_path tries a fixed order: the language's "fonts" entry under each
 * language folder and then the asset folder, then the bare names in "windows_fallbacks" looked up
 * in the system font folders, then the requested path itself, then the bundled defaults.
 * load_ui_fonts calls it for the display and bold body roles, adds the bundled body files and at
 * most one installed CJK face, and skips any path already in the set. System font lookups are
 * cached per name for the whole process under a mutex.
 */
#include "render/ui_fonts.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/text.hpp"
#include "render/truetype_text.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>

namespace kest::ui {
namespace fs = std::filesystem;
namespace {

// Where Linux keeps fonts that the language files name by bare file name ("windows_fallbacks"
// lists Windows file names; the same names are looked for here).
std::vector<fs::path> system_font_dirs() {
    std::vector<fs::path> dirs{"/usr/share/fonts", "/usr/local/share/fonts"};
    // An unset or empty HOME adds no per-user folder rather than searching a path rooted at
    // "/.local".
    if (const char* home = SDL_getenv("HOME"); home != nullptr && home[0] != '\0') {
        dirs.push_back(fs::path(home) / ".local" / "share" / "fonts");
    }
    return dirs;
}

// The first regular file named `name` under the system font folders, or an empty path.
// Unreadable entries are skipped: a font folder the user cannot read is simply not there.
fs::path search_system_fonts(const fs::path& name) {
    for (const fs::path& dir : system_font_dirs()) {
        std::error_code ec;
        // The error_code form means a missing font folder sets ec and is skipped instead of
        // throwing.
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        // Stepping with increment(ec) means a failing step ends only this folder's walk; the
        // remaining folders are still searched.
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code type_ec;
            // The name is compared first, so the file-type query runs only for matching entries; a
            // status error reads as "not a file".
            if (it->path().filename() == name && it->is_regular_file(type_ec)) return it->path();
        }
    }
    return {};
}

// search_system_fonts, once per name and process: every menu entry asks again, and the
// walk through the system's font folders took a millisecond each time.
fs::path find_system_font(const fs::path& name) {
    static std::mutex mutex;
    static std::map<fs::path, fs::path> found;
    const std::lock_guard lock(mutex);
    const auto known = found.find(name);
    if (known != found.end()) return known->second;
    // A miss is cached too, as an empty path, so a font installed after the first lookup is not
    // found for the rest of the process.
    return found.emplace(name, search_system_fonts(name)).first->second;
}

// CJK faces Debian installs (fonts-noto-cjk); face 0 of the collections is the Japanese one.
constexpr const char* cjk_font_names[] = {"NotoSansCJK-Regular.ttc", "NotoSansCJKjp-Regular.otf",
                                          "NotoSerifCJK-Regular.ttc"};

// The throwing status query: "does not exist" and "type unknown" are no match, any other
// failure reaches the caller.
bool is_regular_file_strict(const fs::path& path) {
    return fs::is_regular_file(fs::status(path));
}

// The non-throwing query: any failure reads as "not a regular file".
bool is_regular_file_quiet(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Compares whole path elements, so "a..b.ttf" passes and only a ".." element counts.
bool has_dot_dot(const fs::path& path) {
    return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

bool is_rooted(const fs::path& path) {
    return path.has_root_name() || path.has_root_directory();
}

// True for "fonts/x.ttf", false for the bare "x.ttf".
bool has_folder_part(const fs::path& path) {
    return !path.parent_path().empty();
}

// A missing key gives the fallback, as does a value that is not a number or is too large to
// truncate; the result is clamped to [0, limit], the fallback included. With limit 12: 4.9 gives
// 4, -2 gives 0, 30 gives 12, the string "3" gives the fallback.
std::int32_t read_width(const json::Value& style, const char* name, std::int32_t fallback, std::int32_t limit) {
    const json::Value* value = style.find(name);
    if (value == nullptr) return fallback;
    double number = fallback;
    // Beyond +-2^63 the truncation to an integer would be undefined; such values are noise.
    if (value->is_number() && std::fabs(value->number) < 9223372036854775808.0) {
        number = std::trunc(value->number);
    }
    return static_cast<std::int32_t>(std::clamp(number, 0.0, static_cast<double>(limit)));
}

}  // namespace

void set_custom_font(const std::string& path) {
    LanguageState& state = language_state();
    // Setting the same path again does not advance the generation, so already rendered texts stay
    // valid.
    if (state.custom_font == path) return;
    state.custom_font = path;
    ++state.text_generation;
}

fs::path resolve_custom_font() {
    const LanguageState& state = language_state();
    if (state.custom_font.empty()) return {};
    fs::path relative = path_from_utf8(state.custom_font);
    // An absolute path or one with any ".." element gives no font.
    if (is_rooted(relative) || has_dot_dot(relative)) return {};
    // A path starting with "fonts" names the shared asset folder: "fonts/a.ttf" becomes
    // GAME_DATA/KEST/fonts/a.ttf.
    if (!relative.empty() && *relative.begin() == "fonts") relative = fs::path("KEST") / relative;
    const fs::path full = state.game_data_dir / relative;
    return is_regular_file_quiet(full) ? full : fs::path{};
}

fs::path resolve_font_path(const fs::path& requested) {
    const LanguageState& state = language_state();
    // The role comes from the file name: a name containing "noto-sans" is a body font, body_bold
    // when it also contains "bold"; anything else, an empty request included, is the display role.
    const std::string file_name = path_to_generic_utf8(requested.filename());
    const char* role = "display";
    if (file_name.find("noto-sans") != std::string::npos) {
        role = file_name.find("bold") != std::string::npos ? "body_bold" : "body";
    }
    const bool body_role = std::string_view(role) != "display";

    if (state.fonts.is_object()) {
        const json::Value* entry = state.fonts.find(role);
        // A body_bold request with no "body_bold" entry falls back to the "body" entry; the
        // display role has no such fallback.
        if (entry == nullptr && body_role) entry = state.fonts.find("body");
        if (entry != nullptr && entry->is_string()) {
            fs::path relative = path_from_utf8(entry->string);
            if (!is_rooted(relative) && !has_dot_dot(relative) && !relative.empty()) {
                // A bare file name means the language's fonts folder: "x.ttf" is looked for as
                // "fonts/x.ttf".
                if (!has_folder_part(relative)) relative = fs::path("fonts") / relative;
                // Language folders are tried in their stored order and the first existing file
                // wins, then the shared asset folder.
                for (const fs::path& dir : state.language_dirs) {
                    if (is_regular_file_strict(dir / relative)) return dir / relative;
                }
                if (is_regular_file_strict(state.asset_dir / relative)) return state.asset_dir / relative;
            }
        }

        // The fallbacks are consulted for every role whenever the language's own entry gave no
        // file; only bare file names are searched, since a folder part or root would not match a
        // file name found in the system folders.
        const json::Value* fallbacks = state.fonts.find("windows_fallbacks");
        if (fallbacks != nullptr && fallbacks->is_array()) {
            for (const json::Value& element : fallbacks->array) {
                if (!element.is_string() || element.string.empty()) continue;
                const fs::path name = path_from_utf8(element.string);
                if (has_folder_part(name) || is_rooted(name)) continue;
                if (fs::path found = find_system_font(name); !found.empty()) return found;
            }
        }
    }

    // The requested path comes after the language's choices, so a language can replace the bundled
    // fonts.
    if (!requested.empty() && is_regular_file_strict(requested)) return requested;

    // The role's own bundled file is tried first, then the bold and regular body files, so a
    // missing display.ttf falls back to the body fonts.
    const char* role_default = std::string_view(role) == "display"   ? "display.ttf"
                               : std::string_view(role) == "body_bold" ? "noto-sans.bold.ttf"
                                                                       : "noto-sans.regular.ttf";
    for (const char* name : {role_default, "noto-sans.bold.ttf", "noto-sans.regular.ttf"}) {
        const fs::path candidate = state.asset_dir / "fonts" / name;
        if (is_regular_file_strict(candidate)) return candidate;
    }
    return {};
}

void load_ui_fonts(std::unique_ptr<FontSet>& set) {
    const LanguageState& state = language_state();
    // The order sets the set's order, position 0 being the primary: display role, body_bold role,
    // then the bundled bold and regular body files; a candidate that resolves to a file already
    // added is skipped below. A filesystem error from resolve_font_path leaves this function
    // before the set is touched.
    const std::vector<fs::path> candidates{
        resolve_font_path({}),
        resolve_font_path(state.asset_dir / "fonts/noto-sans.bold.ttf"),
        state.asset_dir / "fonts/noto-sans.bold.ttf",
        state.asset_dir / "fonts/noto-sans.regular.ttf",
    };
    // An existing set keeps its fonts and the new ones are appended after them.
    if (!set) reset_font_set(set);
    const auto present = [&](const fs::path& path) {
        // Paths are compared lexically normalised on both sides, so "fonts/./a.ttf" and
        // "fonts/a.ttf" count as the same file.
        const fs::path normal = path.lexically_normal();
        return std::any_of(set->fonts.begin(), set->fonts.end(), [&](const auto& font) { return font->path == normal; }) ||
               std::any_of(set->on_demand.begin(), set->on_demand.end(),
                           [&](const fs::path& other) { return other.lexically_normal() == normal; });
    };
    for (const fs::path& candidate : candidates) {
        // add_font failures are ignored: an unreadable candidate just leaves the set shorter.
        if (!candidate.empty() && !present(candidate)) add_font(set, candidate, nullptr);
    }
    // Japanese and other CJK text: the bundled fonts have no such glyphs. The faces are large,
    // so they are read only when a text needs them, unless nothing else could be loaded.
    for (const char* name : cjk_font_names) {
        const fs::path found = find_system_font(name);
        if (found.empty()) continue;
        // Only the first installed CJK face is considered; if it is already in the set, no other
        // face is tried.
        if (present(found)) break;
        // With no font loaded the CJK face is read now so the set has a primary font; otherwise it
        // waits in on_demand. A failed immediate read still ends the loop.
        if (set->fonts.empty()) {
            add_font(set, found, nullptr);
        } else {
            set->on_demand.push_back(found);
        }
        break;
    }
}

// The shared folder is labelled with the localized group name and each language folder with its
// folder name; keys are paths relative to game_data_dir.
std::vector<FontFileEntry> list_font_files() {
    const LanguageState& state = language_state();
    struct Folder {
        fs::path path;
        std::string group;
    };
    std::vector<Folder> folders;
    // localize can return null here; the group name is then empty, giving labels such as "a.ttf
    // ()".
    const char* shared = localize("@ui.interface.shared");
    folders.push_back({state.asset_dir / "fonts", shared ? shared : ""});
    for (const fs::path& dir : state.language_dirs) {
        folders.push_back({dir / "fonts", path_to_generic_utf8(dir.filename())});
    }

    std::vector<FontFileEntry> entries;
    for (const Folder& folder : folders) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder.path, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            // The extension is lower-cased first, so "A.TTF" is listed.
            const std::string extension = ascii_lower(path_to_generic_utf8(it->path().extension()));
            if (extension != ".ttf" && extension != ".otf" && extension != ".ttc") continue;
            FontFileEntry entry;
            entry.key = path_to_generic_utf8(it->path().lexically_relative(state.game_data_dir));
            entry.label = path_to_generic_utf8(it->path().filename()) + " (" + folder.group + ")";
            entries.push_back(std::move(entry));
        }
    }
    // std::sort is not stable: entries with equal labels, such as the same file name in two
    // folders of one group name, come out in no fixed order.
    std::sort(entries.begin(), entries.end(),
              [](const FontFileEntry& a, const FontFileEntry& b) { return a.label < b.label; });
    return entries;
}

// Missing styles, a missing name or a non-object entry give the default style. The fill is read
// before the palette so that invalid palette entries fall back to this style's fill.
TextStyle get_text_style(const std::string& name) {
    TextStyle style;
    const LanguageState& state = language_state();
    if (!state.styles.is_object()) return style;
    const json::Value* found = state.styles.find(name);
    if (found == nullptr || !found->is_object()) return style;
    const json::Value& object = *found;

    style.fill = read_color(object, "fill", style.fill);
    if (const json::Value* palette = object.find("palette"); palette != nullptr && palette->is_array()) {
        // read_color reads a named member, so each palette element is placed under "c" in a
        // temporary object and read from there.
        json::Value holder;
        holder.kind = json::Value::Kind::object;
        for (const json::Value& element : palette->array) {
            // The cap of 32 counts accepted colours: elements that are not four-element arrays are
            // skipped and do not use up a slot.
            if (style.palette.size() >= 32) break;
            if (!element.is_array() || element.array.size() != 4) continue;
            holder.members["c"] = element;
            style.palette.push_back(read_color(holder, "c", style.fill));
        }
    }
    style.stroke = read_color(object, "stroke", style.stroke);
    style.outline = read_color(object, "outline", style.outline);
    if (const json::Value* height = object.find("height"); height != nullptr) {
        // A non-number height gives 24, and any value is clamped to [8, 100]: 150 becomes 100, 4
        // becomes 8; without a "height" key the default height stays.
        const double value = height->is_number() ? height->number : 24.0;
        style.height = static_cast<float>(std::clamp(value, 8.0, 100.0));
    }
    // Stroke width defaults to 3 within [0, 12], outline width to 7 within [0, 18].
    style.stroke_width = read_width(object, "stroke_width", 3, 12);
    style.outline_width = read_width(object, "outline_width", 7, 18);
    style.spacing = 0.0f;
    return style;
}

}  // namespace kest::ui
