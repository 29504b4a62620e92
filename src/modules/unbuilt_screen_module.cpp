#include "modules/unbuilt_screen_module.hpp"

#include "core/localize.hpp"
#include "host/app.hpp"
#include "modules/screen_factory.hpp"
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
    case ScreenRequest::Kind::stage:
        return "@ui.unbuilt.stage";
    case ScreenRequest::Kind::stage_select:
        return "@ui.unbuilt.stage_select";
    case ScreenRequest::Kind::collection:
        return "@ui.unbuilt.collection";
    case ScreenRequest::Kind::save_profiles:
        return "@ui.unbuilt.profiles";
    case ScreenRequest::Kind::options:
        return "@ui.unbuilt.options";
    case ScreenRequest::Kind::result:
        return "@ui.unbuilt.result";
    case ScreenRequest::Kind::main_menu:
        break;
    }
    return "@ui.unbuilt.main_menu";
}

// Screens start-up may open have nowhere to go back to; the others were reached from the menus.
bool is_first_screen(ScreenRequest::Kind kind) {
    return kind == ScreenRequest::Kind::import_screen || kind == ScreenRequest::Kind::movie ||
           kind == ScreenRequest::Kind::main_menu;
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
    if (!escape && !back) return;
    if (is_first_screen(request_.kind)) {
        request_quit();
    } else {
        back_requested_ = true;
    }
}

void UnbuiltScreenModule::update(App& app, double) {
    // Switching here rather than in handle_event: the menu is entered after this frame's input,
    // so the same Escape does not also reach the menu and end the program.
    if (!back_requested_ || app.pending_module) return;
    back_requested_ = false;
    app.pending_module = make_main_menu_screen(nullptr);
}

void UnbuiltScreenModule::render(App&, Renderer& renderer) {
    const float scale = renderer.height() >= 600 ? 3.0f : 2.0f;
    const float x = 16.0f * scale;
    const float y = static_cast<float>(renderer.height()) * 0.4f;
    renderer.draw_text(x, y, ui::localize(message_key(request_.kind)), Color{0.92f, 0.94f, 1.0f, 1.0f}, scale);
    const char* hint = is_first_screen(request_.kind) ? "@ui.unbuilt.quit_hint" : "@ui.unbuilt.back_hint";
    renderer.draw_text(x, y + 16.0f * scale, ui::localize(hint), Color{0.6f, 0.66f, 0.78f, 1.0f}, scale);
}

}  // namespace kest::modules
