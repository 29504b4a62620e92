#pragma once
// The screen shown in place of a screen the program does not have yet. It names the screen
// start-up chose, so nothing pretends to work; Escape (or the controller's Back button)
// or closing the window ends the program.

#include "modules/kest_module.hpp"

#include <cstdint>
#include <filesystem>
#include <utility>

namespace kest::modules {

// What start-up asked for, as the real screen would be built with it.
struct UnbuiltScreen {
    enum class Kind : std::uint8_t { import_screen, movie, main_menu };
    Kind kind = Kind::main_menu;
    int import_origin = 0;               // import: 1 when game data is present, else 0
    bool quit_on_cancel = false;         // import: set exactly when there is no game data
    std::int32_t movie_page = 0;         // movie: the album page
    std::filesystem::path movie_path;    // movie: the file
};

class UnbuiltScreenModule : public KestModule {
public:
    explicit UnbuiltScreenModule(UnbuiltScreen screen) : screen_(std::move(screen)) {}

    const UnbuiltScreen& screen() const { return screen_; }

    void handle_event(App& app, const SDL_Event& event) override;
    void render(App& app, Renderer& renderer) override;

private:
    UnbuiltScreen screen_;
};

}  // namespace kest::modules
