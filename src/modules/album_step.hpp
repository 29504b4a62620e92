#pragma once
// Where the story goes after an album page that has just finished (a movie, a stage's result):
// the next page's movie, the main menu, or its stage through the loading screen. Stage select
// (Normal tab) when the album has nothing more or cannot be read.

#include "host/kest_module.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

namespace kest {
class App;
}

namespace kest::modules {

// `return_code` is the finished page's outcome as the album's next-page lookup takes it. A failure to read the album is logged
// as `failure_prefix` followed by the reason.
std::unique_ptr<KestModule> make_album_step_screen(App& app, std::int32_t page, std::int32_t return_code,
                                                   std::string_view failure_prefix);

}  // namespace kest::modules
