/*
 * Builds the loading screen's job for a chosen stage, plus the locked accessors of its progress
 * record. The task picks its background images from the entry's mode, stage number and handheld
 * flag, then shares one StageLoadData between two closures. The work closure fills the record's
 * chart on the worker thread, and on_success moves the filled record into the stage screen
 * factory. Because on_success moves the record out, it has to run only after the work has
 * returned.
 */
#include "modules/stage_load_data.hpp"

#include "core/localize.hpp"
#include "gamedata/chart_json_reader.hpp"
#include "gamedata/playable_stage_entry_label.hpp"
#include "modules/screen_factory.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace kest::modules {

void LoadingProgress::set_status(std::string text) {
    const std::lock_guard lock(mutex);
    status = std::move(text);
}

// Returns a copy taken under the lock, so the caller never holds a reference to text the worker
// may replace.
std::string LoadingProgress::status_text() const {
    const std::lock_guard lock(mutex);
    return status;
}

namespace {

// Callers pass a number already clamped to 0..99, so the result is always two characters: 7 gives
// "07" and 42 gives "42".
std::string stage_digits(std::int32_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(n));
    return text;
}

}  // namespace

LoadingTask make_stage_loading_task(const gamedata::PlayableStageEntry& entry, ScreenBuilder on_cancel) {
    return make_stage_loading_task(entry, std::move(on_cancel), make_stage_screen);
}

LoadingTask make_stage_loading_task(const gamedata::PlayableStageEntry& entry, ScreenBuilder on_cancel,
                                    StageScreenFactory make_stage) {
    LoadingTask task;
    task.title = std::string(ui::localize("@ui.loading")) + ui::stage_mode_label(entry);
    task.subtitle = ui::localize("@ui.preparing_stage");
    // The clamp keeps image names to two digits: stage 120 loads LOADST99.png and -3 loads
    // LOADST00.png.
    const std::int32_t n = std::clamp(entry.stage_number, 0, 99);
    task.stage_number = n;

    // Entry mode 2 is treated as the two-player game, which has one shared standalone picture.
    const bool two_players = entry.mode == 2;
    const std::string standalone = two_players ? "LOADING/TEXTURES/STANDALONE/V_LOAD.png"
                                               : "LOADING/TEXTURES/STANDALONE/LOADST" + stage_digits(n) + ".png";
    task.background_image = standalone;
    if (entry.portable_visuals) {
        // The handheld edition keeps its loading pictures with each stage; stages past 10 and
        // the versus mode share one picture.
        const std::string name =
            two_players || n > 10 ? std::string("LOAD_VS.png") : "LOAD_ST" + std::to_string(n) + ".png";
        // For handheld stage 3 this tries STAGE03/TEXTURES/LOADING/LOAD_ST3.png first; the folder
        // number is padded but the file number is not. The standalone picture stays as the last
        // candidate.
        task.background_image = "STAGE" + stage_digits(n) + "/TEXTURES/LOADING/" + name;
        task.background_candidates = {"UI/LOADING/" + name, "UI/LOAD/" + name, standalone};
    }
    task.fallback_background = "LOADING/TEXTURES/STANDALONE/LOADING.png";

    auto data = std::make_shared<StageLoadData>();
    data->entry = entry;
    task.work = [data](LoadingProgress& progress) {
        // An early cancel returns without touching the record.
        if (progress.cancel_requested) return;
        progress.progress_permille = 120;
        // A missing chart throws instead of returning, so the screen treats it as a failure rather
        // than a cancel.
        if (data->entry.chart.empty() || !data->entry.chart_exists) {
            throw std::runtime_error("Selected stage has no converted chart JSON");
        }
        progress.progress_permille = 280;
        data->chart = gamedata::load_chart_json(data->entry.chart);
        // has_chart is set only once the read has returned, so a throwing read leaves it false.
        data->has_chart = true;
        if (progress.cancel_requested) return;
        progress.progress_permille = 820;
        progress.progress_permille = 1000;
    };
    // The factory takes the record by value; moving it out avoids copying the chart.
    task.on_success = [data, make_stage = std::move(make_stage)]() { return make_stage(std::move(*data)); };
    task.on_cancel = std::move(on_cancel);
    return task;
}

}  // namespace kest::modules
