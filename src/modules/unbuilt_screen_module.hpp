#pragma once
// The screen shown in place of a screen the program does not have yet. It names the screen
// start-up chose, so nothing pretends to work; Escape (or the controller's Back button)
// or closing the window ends the program.

#include "host/kest_module.hpp"
#include "host/screen_request.hpp"

#include <utility>

namespace kest::modules {

class UnbuiltScreenModule : public KestModule {
public:
    explicit UnbuiltScreenModule(ScreenRequest request) : request_(std::move(request)) {}

    const ScreenRequest& request() const { return request_; }

    void handle_event(App& app, const SDL_Event& event) override;
    void render(App& app, Renderer& renderer) override;

private:
    ScreenRequest request_;
};

}  // namespace kest::modules
