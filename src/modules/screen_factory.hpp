#pragma once
// The one place a screen is built. Start-up gets its first screen from `make_screen` (the
// program hands it to the App), and screens build the screens they lead to through the
// functions below, so no screen names another screen's class.

#include "host/kest_module.hpp"
#include "host/screen_request.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kest::modules {

class OptionsPresentation;
struct StageLoadData;
struct StageResultRecord;

std::unique_ptr<KestModule> make_screen(const ScreenRequest& request);

// The main menu over the given menu presentation (empty: it makes a new one).
std::unique_ptr<KestModule> make_main_menu_screen(std::shared_ptr<OptionsPresentation> presentation);
// The stage screen, built from a loaded stage.
std::unique_ptr<KestModule> make_stage_screen(StageLoadData data);
std::unique_ptr<KestModule> make_stage_select_screen(int difficulty_tab, int practice_mode);
std::unique_ptr<KestModule> make_collection_screen();
std::unique_ptr<KestModule> make_save_profiles_screen(std::shared_ptr<OptionsPresentation> presentation);
// Entry 1 opens the options on their game-data page.
std::unique_ptr<KestModule> make_options_screen(std::shared_ptr<OptionsPresentation> presentation, int entry);
// The movie of an album page.
std::unique_ptr<KestModule> make_movie_screen(std::int32_t page, std::filesystem::path movie);
// The result screen of a finished stage.
std::unique_ptr<KestModule> make_result_screen(StageResultRecord record);
std::unique_ptr<KestModule> make_game_modifiers_screen(std::shared_ptr<OptionsPresentation> presentation);
// The visual-profile editor, an options sub-screen over the options' presentation.
std::unique_ptr<KestModule> make_visual_profile_editor_screen(std::shared_ptr<OptionsPresentation> presentation);

}  // namespace kest::modules
