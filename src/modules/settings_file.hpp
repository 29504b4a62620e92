#pragma once
// Writing the App's settings while the program runs. The settings screens save after their
// changes; a failure (a read-only Save folder, a full disk) is logged once, not on every key
// press, until a save succeeds again.

namespace kest {
class App;
}

namespace kest::modules {

// Writes Save/settings.json from the App's settings; false when it could not be written.
bool save_app_settings(App& app);

}  // namespace kest::modules
