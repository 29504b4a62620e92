#pragma once
// The game modifiers screen, reached from the options: four on/off modes, the damage taken by
// player and enemy, the note speed, and on a second page the aim snap angle of each difficulty
// of both editions. Every change is written to the settings file at once. It shares the menu
// presentation with the options screen; Back or cancel returns there.
//
// Laid out on a 1280 x 720 canvas. Its texts are textures registered under text-cache keys and
// reused while the presentation keeps them; value texts are made lazily, the damage texts one
// per frame after entering. Main thread only.

#include "host/kest_module.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kest {
struct FontSet;
}

namespace kest::modules {

class OptionsPresentation;

class GameModifiersModule : public KestModule {
public:
    static constexpr int row_count = 16;
    using TexturePair = std::array<std::uint32_t, 2>;  // normal, selected

    explicit GameModifiersModule(std::shared_ptr<OptionsPresentation> presentation);
    ~GameModifiersModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    bool snap_page() const { return page_; }
    const std::shared_ptr<OptionsPresentation>& presentation() const { return presentation_; }
    int cursor() const { return cursor_; }
    // The row ids of the current page, top to bottom.
    const std::vector<int>& page_rows() const;
    static std::string modifier_label(int row);
    // Fixed-notation texts: "31.5°", "1.25x".
    static std::string angle_text(float angle);
    static std::string multiplier_text(float value);

private:
    void build_texts(App& app);
    std::uint32_t make_modifier_text(App& app, const std::string& name, const std::string& text, float height,
                                     bool selected, bool section);
    TexturePair make_pair(App& app, const std::string& name, const std::string& text, float height);
    void switch_page(App& app, bool snap_page);
    void move_cursor(App& app, int step);
    void handle_input(App& app, int step);
    void snap_angle_text(App& app, float angle);
    void snap_angle_texts_around(App& app, float angle);
    void note_speed_text(App& app);
    void damage_text(App& app, int index);
    void leave(App& app);
    void play(App& app, const char* cue);
    void release_texts(App& app);
    template <class F>
    void for_each_texture(F&& f);

    std::shared_ptr<OptionsPresentation> presentation_;
    std::unique_ptr<FontSet> fonts_;
    std::uint32_t heading_texture_ = 0;
    std::uint32_t section_texture_ = 0;
    std::array<TexturePair, row_count> label_textures_{};
    TexturePair on_textures_{};
    TexturePair off_textures_{};
    std::array<TexturePair, 17> damage_textures_{};
    std::array<TexturePair, 151> snap_textures_{};
    std::unordered_map<int, TexturePair> note_speed_textures_;
    bool page_ = false;
    int cursor_ = 0;
    int prepared_damage_texts_ = 0;
    int layout_width_ = 1280;
    int layout_height_ = 720;
};

}  // namespace kest::modules
