#include "modules/unbuilt_screen_module.hpp"

#include "core/localize.hpp"
#include "render/renderer.hpp"

#include <SDL3/SDL_events.h>

namespace kest::modules {

namespace {

const char* message_key(ScreenRequest::Kind kind) {
    switch (kind) {
    case ScreenRequest::Kind::import_screen:
        return "@ui.unbuilt.import";
    case ScreenRequest::Kind::movie:
        return "@ui.unbuilt.movie";
    case ScreenRequest::Kind::main_menu:
        break;
    }
    return "@ui.unbuilt.main_menu";
}

void request_quit() {
    // The same way out as closing the window: the App ends the loop after this frame.
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    SDL_PushEvent(&quit);
}

}  // namespace

void UnbuiltScreenModule::handle_event(App&, const SDL_Event& event) {
    const bool escape = event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat && event.key.key == SDLK_ESCAPE;
    const bool back = event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && event.gbutton.button == SDL_GAMEPAD_BUTTON_BACK;
    if (escape || back) request_quit();
}

void UnbuiltScreenModule::render(App&, Renderer& renderer) {
    const float scale = renderer.height() >= 600 ? 3.0f : 2.0f;
    const float x = 16.0f * scale;
    const float y = static_cast<float>(renderer.height()) * 0.4f;
    renderer.draw_text(x, y, ui::localize(message_key(request_.kind)), Color{0.92f, 0.94f, 1.0f, 1.0f}, scale);
    renderer.draw_text(x, y + 16.0f * scale, ui::localize("@ui.unbuilt.quit_hint"), Color{0.6f, 0.66f, 0.78f, 1.0f},
                       scale);
}

}  // namespace kest::modules
