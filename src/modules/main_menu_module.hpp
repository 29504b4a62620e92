#pragma once
// The title screen: five items (single player, collection, profiles, options, exit) over the
// shared menu presentation, the character of the highlighted item, the program's logo and a
// footer. Choosing an item plays "OK", fades to black for 0.22 s and then hands the App the
// next screen; exit and the cancel input end the program.
//
// Layout is on a 640 x 448 canvas fitted into the window. Rasterised texts are cached in the
// texture manager under generation-stamped names, so a screen entered again (or after a
// language or font change) finds or rebuilds them. Main thread only.

#include "host/kest_module.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace kest::modules {

class OptionsPresentation;

class MainMenuModule : public KestModule {
public:
    static constexpr int item_count = 5;

    explicit MainMenuModule(std::shared_ptr<OptionsPresentation> presentation);

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    int selected() const { return selected_; }
    bool action_pending() const { return pending_action_ != 0; }
    const std::shared_ptr<OptionsPresentation>& presentation() const { return presentation_; }
    // The item under a window point, or -1; uses the last drawn size.
    int item_at(float x, float y) const;
    // True when every item and footer text has its texture.
    bool texts_ready() const;

private:
    void move_selection(App& app, int delta);
    void select_silently(int item);
    void activate(App& app);
    void run_action(App& app, int action);
    void load_logo(App& app);
    bool build_texts(App& app);
    void release_textures(App& app);

    std::uint32_t menu_sheet_texture_ = 0;  // the presentation's, not owned
    std::uint32_t logo_texture_ = 0;
    std::array<std::uint32_t, item_count> character_textures_{};
    std::array<std::array<std::uint32_t, 2>, item_count> item_textures_{};  // plain, selected
    std::array<std::uint32_t, 3> footer_textures_{};
    std::shared_ptr<OptionsPresentation> presentation_;
    int selected_ = 0;
    int previous_ = 0;
    int layout_width_ = 1280;
    int layout_height_ = 720;
    float highlight_y_ = 160.0f;
    double highlight_anim_ = 1.0;
    int pending_action_ = 0;  // the chosen item + 1
    double action_delay_ = 0.0;
};

}  // namespace kest::modules
