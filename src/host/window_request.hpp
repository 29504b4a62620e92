#pragma once
// What the window is opened with, and what is tried when the driver refuses it. A sample count
// or a size the machine cannot honour (a hand-edited settings file, a count the options offered
// on another graphics card) must never keep the player from starting: each refused request is
// logged and the next one tried, and the settings then keep the values that worked, so the
// next start opens at once and the options show what is in effect.

#include "core/settings.hpp"

#include <functional>
#include <string>
#include <vector>

namespace kest {

struct WindowRequest {
    int width = 0;
    int height = 0;
    int msaa_samples = 0;  // samples of the window's own framebuffer; 0 for none

    friend bool operator==(const WindowRequest&, const WindowRequest&) = default;
};

// Opens the window with its current GL context for one request: an empty text on success, else
// the failure line, such as "SDL_CreateWindow failed: " and the driver's reason.
using WindowOpener = std::function<std::string(const WindowRequest&)>;

// The saved request, then the saved size with each of 8, 4 and 2 samples below the saved count,
// then with multisampling off; then the same descent at the default size, from the saved count
// down to multisampling off. A request equal to an earlier one is left out. Each step gives up
// as little of what the player chose as it can.
std::vector<WindowRequest> window_requests(const Settings& settings);

// Tries the requests in order until one opens. A refused request that has a fallback is logged
// as one "[Kest Runtime] " line naming the next try and the reason; when the last one is
// refused too, its failure line is logged as it is and the result is false. When a fallback
// opened, a line says so and its values replace the settings' window values; nothing else in
// the settings changes.
bool open_window_with_fallbacks(Settings& settings, const WindowOpener& open);

}  // namespace kest
