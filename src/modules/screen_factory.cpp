/*
 * Builds every screen: make_screen turns a start-up request into its first screen, and the other
 * functions each construct one module class, moving owned arguments such as paths, load data and
 * records into it. The options and save-profile screens made from a request get a null
 * presentation rather than one shared from an earlier screen. The main menu serves both its own
 * request kind and any kind the switch does not return for.
 */
#include "modules/screen_factory.hpp"

#include "modules/collection_module.hpp"
#include "modules/game_modifiers_module.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "modules/import_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/movie_module.hpp"
#include "modules/options_module.hpp"
#include "modules/options_presentation.hpp"
#include "modules/result_module.hpp"
#include "modules/save_load_module.hpp"
#include "modules/stage_load_data.hpp"
#include "modules/stage_module.hpp"
#include "modules/stage_select_module.hpp"

#include <utility>

namespace kest::modules {

std::unique_ptr<KestModule> make_screen(const ScreenRequest& request) {
    // The main_menu case breaks instead of returning, so it shares the fallback after the switch
    // with any value outside the listed kinds.
    switch (request.kind) {
    case ScreenRequest::Kind::main_menu:
        break;
    case ScreenRequest::Kind::stage_select:
        return make_stage_select_screen(request.difficulty_tab, request.practice_mode);
    case ScreenRequest::Kind::import_screen:
        return std::make_unique<ImportModule>(request.import_origin, request.quit_on_cancel);
    case ScreenRequest::Kind::movie:
        return make_movie_screen(request.movie_page, request.movie_path);
    case ScreenRequest::Kind::options:
        // Opens at request.options_entry; the header gives entry 1 as the game-data page.
        return make_options_screen(nullptr, request.options_entry);
    case ScreenRequest::Kind::collection:
        return make_collection_screen();
    case ScreenRequest::Kind::save_profiles:
        return make_save_profiles_screen(nullptr);
    }
    // Reached for main_menu and any unlisted kind; per the header, a null presentation makes the
    // main menu create its own.
    return make_main_menu_screen(nullptr);
}

std::unique_ptr<KestModule> make_main_menu_screen(std::shared_ptr<OptionsPresentation> presentation) {
    return std::make_unique<MainMenuModule>(std::move(presentation));
}

std::unique_ptr<KestModule> make_stage_screen(StageLoadData data) {
    return std::make_unique<StageModule>(std::move(data));
}

std::unique_ptr<KestModule> make_stage_select_screen(int difficulty_tab, int practice_mode) {
    return std::make_unique<StageSelectModule>(difficulty_tab, practice_mode);
}

std::unique_ptr<KestModule> make_movie_screen(std::int32_t page, std::filesystem::path movie) {
    return std::make_unique<MovieModule>(page, std::move(movie));
}

std::unique_ptr<KestModule> make_result_screen(StageResultRecord record) {
    return std::make_unique<ResultModule>(std::move(record));
}

std::unique_ptr<KestModule> make_collection_screen() { return std::make_unique<CollectionModule>(); }

std::unique_ptr<KestModule> make_save_profiles_screen(std::shared_ptr<OptionsPresentation> presentation) {
    return std::make_unique<SaveLoadModule>(std::move(presentation));
}

std::unique_ptr<KestModule> make_options_screen(std::shared_ptr<OptionsPresentation> presentation, int entry) {
    return std::make_unique<OptionsModule>(std::move(presentation), entry);
}

std::unique_ptr<KestModule> make_game_modifiers_screen(std::shared_ptr<OptionsPresentation> presentation) {
    return std::make_unique<GameModifiersModule>(std::move(presentation));
}

std::unique_ptr<KestModule> make_visual_profile_editor_screen(std::shared_ptr<OptionsPresentation> presentation) {
    return std::make_unique<GameplayVisualModule>(std::move(presentation));
}

}  // namespace kest::modules
