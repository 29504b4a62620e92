#pragma once
// What carries a chosen stage to the stage screen: the load record a stage run is built from,
// the loading screen's job description, and the progress record through which a job running
// on the loading screen's worker thread and the screen talk.

#include "filetypes/chc/chart_data.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "host/kest_module.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kest::modules {

// Everything one stage run is built from. Stage select (through the loading task), the
// practice panel, the result screen and chained runs fill one from these defaults.
struct StageLoadData {
    gamedata::PlayableStageEntry entry;
    ChartData chart;
    bool has_chart = false;  // `chart` was read for `entry`
    // 0 single run (ends in the result screen), 1 chained run, 2 practice of one section.
    std::int32_t mode = 0;
    float carried_energy = 1.0f;  // energy carried into a chained stage, 0..1
    std::uint64_t practice_section = 0;
};

// The record a loading job and the loading screen share. The job runs on the screen's worker
// thread while the screen reads and cancels on the main thread, so the two flags are atomics
// and the status text is only touched under the mutex.
struct LoadingProgress {
    void set_status(std::string text);
    std::string status_text() const;

    mutable std::mutex mutex;
    std::string status;  // guarded by `mutex`
    std::atomic<std::int32_t> progress_permille{0};  // 0..1000
    std::atomic<bool> cancel_requested{false};       // set by the screen, polled by the job
};

using ScreenBuilder = std::function<std::unique_ptr<KestModule>()>;

// One job of the loading screen: what it shows, the work done on the worker thread, and the
// screens that follow. Move-only because of what the functions hold.
struct LoadingTask {
    std::string title = "@ui.now_loading";  // not drawn
    std::string subtitle = "@ui.preparing";  // the first status text
    // Background images as paths under the game-data tree, tried in order.
    std::string background_image;
    std::vector<std::string> background_candidates;
    std::string fallback_background;
    std::int32_t stage_number = -1;  // 0..99: the layout of a standalone loading image
    // Runs on the worker thread; returns on success or cancel, throws on failure. Empty: no
    // work.
    std::function<void(LoadingProgress&)> work;
    ScreenBuilder on_success;  // the screen after a successful job
    ScreenBuilder on_cancel;   // the screen after a cancelled or failed job
};

// Builds the stage screen from a loaded record: the program's stage screen, or a test's own.
using StageScreenFactory = std::function<std::unique_ptr<KestModule>(StageLoadData)>;

// The job that reads one stage's chart and then builds the stage screen. `on_cancel` is the
// caller's way back. `make_stage` defaults to the program's screen factory.
LoadingTask make_stage_loading_task(const gamedata::PlayableStageEntry& entry, ScreenBuilder on_cancel);
LoadingTask make_stage_loading_task(const gamedata::PlayableStageEntry& entry, ScreenBuilder on_cancel,
                                    StageScreenFactory make_stage);

}  // namespace kest::modules
