#pragma once
// The character collection: 28 collectable entries on two album pages (side A and side B)
// that slide into view one at a time. An entry the active profile has unlocked shows its
// sticker; confirming it opens a detail view with a large figure, a text plate and its name,
// plays its voice line and switches to the detail music. Cancel returns to the main menu.
//
// Drawn from the PS2 edition's collection art, falling back to a simple grid of the handheld
// edition's figures whenever that art is missing, on a 640 x 448 canvas over its own animated
// title background. It has its own music, effects and voice channels. Main thread only.

#include "audio/audio_channel.hpp"
#include "host/kest_module.hpp"
#include "modules/title_background.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace kest::modules {

struct CollectionSprite;

class CollectionModule : public KestModule {
public:
    static constexpr int entry_count = 28;
    static constexpr int side_b_turn = 28;  // the turn button shown on side B
    static constexpr int side_a_turn = 29;  // the turn button shown on side A

    CollectionModule();
    ~CollectionModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double seconds) override;
    void render(App& app, Renderer& renderer) override;

    int cursor() const { return cursor_; }
    int selected_entry() const { return selected_entry_; }
    bool side_b() const { return side_b_; }
    bool sliding() const { return sliding_; }
    bool detail_open() const { return detail_open_; }
    bool leaving() const { return leaving_; }
    float slide_position() const { return slide_position_; }
    // The entry's album side: true for side B.
    static bool entry_on_side_b(int entry);
    // The four views; which one `render` picks from the loaded textures.
    enum class View { page, fallback_page, detail, fallback_detail };
    View view(const App& app) const;
    bool texture_loaded(const App& app, std::uint32_t handle) const;
    std::uint32_t ps2_texture(int index) const { return ps2_textures_[static_cast<std::size_t>(index)]; }
    std::uint32_t figure_texture(int entry) const { return figure_textures_[static_cast<std::size_t>(entry)]; }
    // The width of an entry's name box in the detail view (canvas units).
    static float detail_name_width(int entry);
    // The voice cue the entry plays with the current bank, or empty.
    std::string voice_cue(const App& app, int entry) const;

private:
    void open_audio(App& app);
    void play_music(App& app);
    void play_voice(App& app);
    void play_effect(App& app, const char* cue);
    void move_cursor(App& app, int direction);
    void open_detail(App& app);
    void close_detail(App& app);
    void load_backgrounds(App& app);
    void load_figures(App& app);
    void load_detail(App& app);
    void load_texture(App& app, std::uint32_t& handle, const std::string& name, const std::string& relative);
    void release_detail(App& app);
    void release_textures(App& app);
    bool unlocked(const App& app, int entry) const;

    void draw_sprite(App& app, Renderer& renderer, const CollectionSprite& sprite, float x_offset, float alpha = 1.0f);
    void draw_background(App& app, Renderer& renderer);
    void render_page(App& app, Renderer& renderer);
    void render_fallback_page(App& app, Renderer& renderer);
    void draw_cell(App& app, Renderer& renderer, int cell, int entry);
    void render_detail(App& app, Renderer& renderer);
    void render_fallback_detail(App& app, Renderer& renderer);

    std::array<std::uint32_t, 5> ps2_textures_{};
    std::array<std::uint32_t, 4> background_textures_{};
    std::uint32_t words_texture_ = 0;
    std::array<std::uint32_t, entry_count> figure_textures_{};
    std::uint32_t detail_character_texture_ = 0;
    std::uint32_t detail_text_texture_ = 0;
    std::uint32_t name_texture_ = 0;
    AudioChannelHandle music_channel_ = 0;
    AudioChannelHandle effects_channel_ = 0;
    AudioChannelHandle voice_channel_ = 0;
    TitleBackground background_;
    bool detail_open_ = false;
    int cursor_ = side_a_turn;
    int selected_entry_ = 15;
    bool side_b_ = false;
    float slide_position_ = 0.0f;
    float slide_target_ = 0.0f;
    double page_clock_ = 0.0;
    double detail_clock_ = 0.0;
    bool sliding_ = false;
    bool leaving_ = false;
};

}  // namespace kest::modules
