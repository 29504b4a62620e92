#pragma once
// Interface fonts and named text styles, as the loaded language files declare them: which
// font file plays the "display", "body" and "body_bold" roles, the player's own font
// choice, the font files the player may choose from, and style records. Reads (and for the
// font choice writes) the process-wide kest::ui::LanguageState.

#include "render/text_style.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kest {
struct FontSet;
}

namespace kest::ui {

struct FontFileEntry {
    std::string key;    // path relative to GAME_DATA, forward slashes, UTF-8
    std::string label;  // "<file name> (<group>)"
};

// Stores the player's font choice (a path relative to GAME_DATA, or empty); a change makes
// every rendered text stale by advancing the text generation.
void set_custom_font(const std::string& path);

// The custom font's file, or an empty path when none is set or it is not a safe, existing
// file under GAME_DATA.
std::filesystem::path resolve_custom_font();

// The font file to use for a requested font (its file name picks the role), or an empty
// path. A failure to query a path other than "not found" propagates as a filesystem error.
std::filesystem::path resolve_font_path(const std::filesystem::path& requested);

// Adds the interface fonts (display, bold and regular body fonts, and an installed CJK font
// for scripts the bundled fonts lack) to a set, skipping files already in it.
void load_ui_fonts(std::unique_ptr<FontSet>& set);

// Font files under GAME_DATA/KEST/fonts and every language folder's "fonts", sorted by label.
std::vector<FontFileEntry> list_font_files();

// The named style of the loaded language, each field falling back to the defaults.
TextStyle get_text_style(const std::string& name);

}  // namespace kest::ui
