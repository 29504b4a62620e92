/*
 * Saves the App's settings and keeps app.settings_save_failing, so a run of failed saves logs only
 * its first error and a success rearms the log.
 */
#include "modules/settings_file.hpp"

#include "core/log.hpp"
#include "core/settings.hpp"
#include "host/app.hpp"

#include <string>

namespace kest::modules {

bool save_app_settings(App& app) {
    std::string error;
    if (save_settings(app.settings, settings_file_path(app.root), &error)) {
        app.settings_save_failing = false;
        return true;
    }
    if (!app.settings_save_failing) log_err("[Kest UI] Could not save settings: " + error);
    app.settings_save_failing = true;
    return false;
}

}  // namespace kest::modules
