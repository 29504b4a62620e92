#pragma once
// The one place a screen is built from a request. Start-up gets its first screen here (the
// program hands this function to the App), and a screen whose next screen is not part of the
// program yet asks here too: until a screen exists, its request gives the stand-in screen that
// names it. Building a real screen means returning it from this function.

#include "host/kest_module.hpp"
#include "host/screen_request.hpp"

#include <memory>

namespace kest::modules {

std::unique_ptr<KestModule> make_screen(const ScreenRequest& request);

}  // namespace kest::modules
