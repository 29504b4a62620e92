#pragma once
// What start-up asks for when it needs a screen: the screen's kind and what it is built with.
// The App describes the first screen this way and the factory it was given builds it, so the
// App never names a screen class.

#include <cstdint>
#include <filesystem>

namespace kest {

struct ScreenRequest {
    enum class Kind : std::uint8_t {
        import_screen,
        movie,
        main_menu,
        stage_select,
        collection,
        save_profiles,
        options,
    };
    Kind kind = Kind::main_menu;
    int import_origin = 0;               // import: 1 when game data is present, else 0
    bool quit_on_cancel = false;         // import: set exactly when there is no game data
    std::int32_t movie_page = 0;         // movie: the album page
    std::filesystem::path movie_path;    // movie: the file
    int difficulty_tab = 0;              // stage select: the tab shown first
    int practice_mode = 0;               // stage select: 1 for practice
    int options_entry = 0;               // options: the page entered
};

}  // namespace kest
