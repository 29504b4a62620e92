#pragma once
// The base of every screen. The App runs one screen at a time and calls its hooks from the
// frame loop; a screen never replaces itself, it builds the next screen and assigns it to
// the App's `pending_module`, and the App switches at fixed points of the frame. A screen
// owns its textures, audio channels and threads and releases them in on_exit or its
// destructor.
//
// The hooks take the App, which lives beside this base (host/app.hpp): a screen includes the
// App from below and uses its services.

#include <SDL3/SDL_events.h>

namespace kest {
class App;
class Renderer;
}  // namespace kest

namespace kest::modules {

class KestModule {
public:
    KestModule() = default;
    virtual ~KestModule() = default;
    KestModule(const KestModule&) = delete;
    KestModule& operator=(const KestModule&) = delete;

    // Once, when the screen becomes current.
    virtual void on_enter(App&) {}
    // Once, before the screen is destroyed, while it is still current.
    virtual void on_exit(App&) {}
    // Every SDL event of the frame, after the input component has seen it.
    virtual void handle_event(App&, const SDL_Event&) {}
    // Once per frame with the clamped frame time, 0 to 0.25 s.
    virtual void update(App&, double) {}
    // Once per frame, after the window has been cleared and before the buffers are swapped.
    virtual void render(App&, Renderer&) {}
};

}  // namespace kest::modules
