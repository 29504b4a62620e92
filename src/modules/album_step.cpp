/*
 * Chooses the module that follows a finished album page. The album data gives the next entry for
 * the page and its return code, and that entry is resolved against the chart style and movie
 * setting into a movie, the main menu or a stage. A missing entry, an unknown kind or any thrown
 * std::exception ends on the stage select screen; exceptions are logged first.
 */
#include "modules/album_step.hpp"

#include "core/log.hpp"
#include "gamedata/album_flow.hpp"
#include "host/app.hpp"
#include "modules/loading_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_load_data.hpp"

#include <exception>
#include <string>

namespace kest::modules {

std::unique_ptr<KestModule> make_album_step_screen(App& app, std::int32_t page, std::int32_t return_code,
                                                   std::string_view failure_prefix) {
    try {
        const auto next = gamedata::next_album_module(app.game_data, page, return_code);
        // No next entry means the album has ended.
        if (!next) return make_stage_select_screen(1, 0);
        const gamedata::ModuleAction action =
            gamedata::resolve_album_module(app.game_data, *next, app.settings.chart_style, app.settings.play_movies);
        switch (action.kind) {
            case gamedata::ModuleAction::movie_kind:
                return make_movie_screen(action.module_id, action.movie);
            case gamedata::ModuleAction::menu_kind:
                return make_main_menu_screen(nullptr);
            case gamedata::ModuleAction::stage_kind:
                // The chart is read on the loading screen's worker, not here on the main thread.
                return make_loading_module(
                    make_stage_loading_task(action.stage, [] { return make_stage_select_screen(1, 0); }));
            default:
                return make_stage_select_screen(1, 0);
        }
    } catch (const std::exception& error) {
        // The error is logged and swallowed so the story never leaves the player without a screen.
        log_err(std::string(failure_prefix) + error.what());
        return make_stage_select_screen(1, 0);
    }
}

}  // namespace kest::modules
