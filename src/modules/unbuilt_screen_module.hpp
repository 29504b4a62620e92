#pragma once
// The screen shown in place of a screen the program does not have yet. It names the screen
// asked for, so nothing pretends to work. Escape (or the controller's Back button) goes back
// to the main menu from a screen the menus lead to, and ends the program on a first screen
// (import, movie, main menu); closing the window always ends it.

#include "host/kest_module.hpp"
#include "host/screen_request.hpp"

#include <utility>

namespace kest::modules {

class UnbuiltScreenModule : public KestModule {
public:
    explicit UnbuiltScreenModule(ScreenRequest request) : request_(std::move(request)) {}

    const ScreenRequest& request() const { return request_; }

    void handle_event(App& app, const SDL_Event& event) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

private:
    ScreenRequest request_;
    bool back_requested_ = false;
};

}  // namespace kest::modules
