#pragma once
// The options screen: the user settings on six pages (main, graphics, audio, controller,
// languages, game data) over the shared menu presentation, and the way to the game modifiers,
// the visual-profile editor and the import screen. Most changes take effect at once in the
// running program; the settings file is written when the screen is left and at once after a
// change of interface language. A change of game language is applied when the screen is left.
//
// Laid out on a 1280 x 720 canvas. Its texts are rasterised into textures named with the text
// cache key, so after a language or font change the old ones are never found again.
// Main thread only.

#include "host/kest_module.hpp"
#include "render/text_style.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kest {
struct FontSet;
struct Rect;
}  // namespace kest

namespace kest::modules {

class OptionsPresentation;
struct SettingsCanvas;

class OptionsModule : public KestModule {
public:
    static constexpr int item_count = 26;
    static constexpr int page_count = 6;
    using TexturePair = std::pair<std::uint32_t, std::uint32_t>;  // plain, selected

    OptionsModule(std::shared_ptr<OptionsPresentation> presentation, int entry);
    ~OptionsModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    // 1: opened on the game-data page (from the import screen), else 0.
    int entry() const { return entry_; }
    int page() const { return page_; }
    int cursor() const { return cursor_; }
    int selected_game_language() const { return selected_game_language_; }
    const std::shared_ptr<OptionsPresentation>& presentation() const { return presentation_; }
    // The message shown after the game language could not be changed; empty otherwise.
    const std::string& notice() const { return notice_; }

    // The item ids of the current page, top to bottom.
    const std::vector<int>& items_for_page() const;
    // The item id under the cursor.
    int current_item() const;
    bool is_row_disabled(const App& app, int row) const;
    // The row under a window point (the orientation row on a controller card), else -1.
    int row_at(const App& app, float x, float y) const;
    // The row rectangle in canvas units.
    static Rect row_rect(int page, int row);
    // Items whose row shows a value stepped with the arrows; the others open something.
    static bool is_value_item(int item) { return item == 1 || item == 2 || item == 3 || item == 11 || item >= 13; }
    // The value a row shows (localized); empty for items that open something.
    std::string value_text(const App& app, int item) const;
    static std::string option_label(int item);

    // --- text textures (drawing half) ---
    bool load_assets(App& app);
    TexturePair label_textures(int item) const { return label_textures_[static_cast<std::size_t>(item)]; }
    std::uint32_t heading_texture() const { return heading_texture_; }
    std::size_t value_cache_size() const { return value_textures_.size(); }
    // The cached pair of a value text, rasterised on first use; none for an empty text.
    const TexturePair* value_texture(App& app, const std::string& text);

private:
    void set_page(App& app, int page);
    void move_cursor(App& app, int delta);
    void select_row(App& app, int row);
    void adjust_value(App& app, int delta);
    void activate_item(App& app);
    void go_back(App& app);
    // Hands `next` to the App once the game language chosen here is in place; on failure the
    // screen stays and says so.
    void leave_to(App& app, std::unique_ptr<KestModule> next);
    bool apply_game_language(App& app);
    void change_interface_language(App& app, int delta);
    void step_msaa(App& app, int delta);
    void step_controller(App& app, int delta);
    void play(App& app, const char* cue);
    int remembered_cursor(const App& app, int page) const;

    bool load_title_font(App& app);
    std::uint32_t text_texture(App& app, const std::string& name, const std::string& text, float pixel_height,
                               const ui::TextStyle& style);
    TexturePair make_label_textures(App& app, const std::string& name, const std::string& text, float size);
    bool build_texts(App& app);
    bool build_value_texts(App& app);
    void release_textures(App& app);
    void release_textures_deferred();
    void draw_section_header(App& app, Renderer& renderer, const SettingsCanvas& canvas, std::uint32_t texture,
                             float y);
    void draw_controller_page(App& app, Renderer& renderer, const SettingsCanvas& canvas, int orientation);

    std::shared_ptr<OptionsPresentation> presentation_;
    std::uint32_t heading_texture_ = 0;
    std::uint32_t controller_atlas_texture_ = 0;
    std::array<std::uint32_t, 3> controller_type_textures_{};
    std::uint32_t system_header_texture_ = 0;
    std::uint32_t gameplay_header_texture_ = 0;
    std::array<std::uint32_t, 5> submenu_header_textures_{};
    std::array<TexturePair, item_count> label_textures_{};
    std::unordered_map<std::string, TexturePair> value_textures_;
    std::unique_ptr<FontSet> fonts_;
    int selected_game_language_ = 0;
    int cursor_ = 0;
    int page_ = 0;
    int entry_ = 0;
    int layout_width_ = 1280;
    int layout_height_ = 720;
    // The game data was reopened for the language chosen here: the presentation must reload.
    bool game_language_reloaded_ = false;
    std::string notice_;
};

// The heading of sub-page 1 to 5 (graphics, audio, controller, languages, game data), given
// as 0 to 4, in the loaded language.
std::string options_submenu_header(int page);

}  // namespace kest::modules
