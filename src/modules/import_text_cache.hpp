#pragma once
// The import screen's texts as TrueType textures, rasterised once and reused while a text stays
// the same. Each key owns exactly one texture under a fixed name: a text that changes (the
// progress line, the preview counter) replaces its pixels in place, so a long import neither
// piles up textures nor grows the texture table. Also the two textures the screen makes itself:
// the title lettering and the soft dot of the background field.
//
// Main thread only.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kest {
class App;
class Renderer;
struct FontSet;
}  // namespace kest

namespace kest::modules {

// The texture names the screen makes outside the per-key entries.
std::string import_title_texture_name();
inline constexpr const char* import_polka_dot_texture_name = "import/polka_dot";

class ImportTextCache {
public:
    struct TextEntry {
        std::string texture_name;  // empty until the first rasterisation
        std::string text;          // what the texture shows; empty when stale
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    ImportTextCache();
    ~ImportTextCache();
    ImportTextCache(const ImportTextCache&) = delete;
    ImportTextCache& operator=(const ImportTextCache&) = delete;

    // Fills both font sets; true when the regular set holds a font.
    bool load_fonts(App& app);
    bool loaded() const { return loaded_; }

    // The texture of `text` under `key`, rasterised only when the key's text changed; null
    // when the fonts are not loaded, the text is empty or it cannot be rasterised. A bold text
    // without bold fonts uses the regular set and its entries.
    const GlTexture* get_text(App& app, const std::string& key, const std::string& text, bool bold);

    // The text centred in a window rectangle, as tall as `nominal_height` at scale `s` allows.
    void draw_text_fitted(App& app, Renderer& renderer, float s, const std::string& key, const std::string& text,
                          Color color, Rect rect, float nominal_height, bool bold);

    // Releases every entry's texture and the fonts.
    void release(App& app);

    const std::unordered_map<std::string, TextEntry>& regular_entries() const { return regular_entries_; }
    const std::unordered_map<std::string, TextEntry>& bold_entries() const { return bold_entries_; }

private:
    std::unique_ptr<FontSet> regular_fonts_;
    std::unique_ptr<FontSet> bold_fonts_;
    std::unordered_map<std::string, TextEntry> regular_entries_;
    std::unordered_map<std::string, TextEntry> bold_entries_;
    std::uint64_t next_name_ = 0;
    bool loaded_ = false;
};

// The title lettering in the display font (or the player's own font); false when it could not
// be made, and the screen then draws the title with the bitmap font.
bool build_import_title_text(App& app);

// The 64 x 64 soft white dot of the background field: a disc of radius about 24.8 pixels with
// a 3.5-pixel edge.
std::vector<std::uint8_t> make_polka_dot_pixels();
// Uploads the dot when it does not exist yet; false when it is not available this frame.
bool build_polka_dot_texture(App& app);

// T: texts shrink slower than shapes on small windows, so they stay legible.
float import_text_scale(float s);

}  // namespace kest::modules
