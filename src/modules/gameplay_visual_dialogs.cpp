// Saving and loading visual profiles through the platform's file dialogs. The dialog answers
// on a thread of its own; the editor polls the answer once per frame and does the file work
// on the main thread.

#include "core/localize.hpp"
#include "core/text.hpp"
#include "core/visual_profile.hpp"
#include "host/app.hpp"
#include "host/file_dialog.hpp"
#include "modules/gameplay_visual_module.hpp"

#include <system_error>

namespace kest::modules {

void GameplayVisualModule::open_profile_dialog(App& app, int mode) {
    if (dialog_state_ || !app.file_dialogs) return;
    const std::filesystem::path folder = settings_file_path(app.root).parent_path() / "visual_profiles";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    FileDialogOptions options;
    options.filters.push_back({ui::localize("@ui.interface.profile_files"), "json"});
    options.default_location = path_to_generic_utf8(mode == 1 ? folder / "style.json" : folder);
    SDL_Window* window = app.window.get();
    dialog_mode_ = mode;
    dialog_state_ = mode == 1 ? app.file_dialogs->show_save(window, options)
                              : app.file_dialogs->show_open(window, options);
}

void GameplayVisualModule::poll_profile_dialog(App& app) {
    if (!dialog_state_) return;
    std::optional<FileDialogAnswer> answer = dialog_state_->poll();
    if (!answer) return;
    dialog_state_.reset();

    if (answer->paths.empty() || answer->paths.front().empty()) {
        // A cancelled dialog clears an earlier message; a failed one shows the platform's.
        status_text_ = answer->failed ? answer->error : std::string();
        return;
    }
    std::filesystem::path path = path_from_utf8(answer->paths.front());
    std::string error;
    bool ok = false;
    if (dialog_mode_ == 1) {
        if (!path.has_extension()) path += ".json";
        ok = save_visual_profile(app.settings, path, &error);
    } else {
        ok = load_visual_profile(app.settings, path, &error);
        if (ok) {
            reload_guard_icons(app);
            reload_arrow_skin(app);
            reload_centre_skin(app);
            reload_note_skin(app);
            apply_ui_font(app);
        }
    }
    if (ok) {
        status_text_ = ui::localize(dialog_mode_ == 1 ? "@ui.profile_saved" : "@ui.profile_loaded");
        play_se(app, "OK");
    } else {
        status_text_ = error;
        play_se(app, "SELECT");
    }
}

}  // namespace kest::modules
