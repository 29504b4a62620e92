#pragma once
// The screen shown while a loading job runs: it starts the job's work on a worker thread,
// shows the job's background picture with the animated lettering, lets the player cancel,
// shows a failure until the player acknowledges it, and then hands the App the screen the
// job's success or cancel factory builds. A successful job stays on screen at least 2.1 s.
//
// Threads: the work runs on `worker_`; every hook runs on the main thread. The job's progress
// and cancel flag and this screen's `done_` and `failed_` are atomics; the status text and the
// error text are only touched under their own mutexes, never both at once. Leaving or
// destroying the screen asks the job to stop and waits for the worker.

#include "host/kest_module.hpp"
#include "modules/stage_load_data.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kest {
struct GlTexture;
}

namespace kest::modules {

class LoadingModule : public KestModule {
public:
    explicit LoadingModule(LoadingTask task);
    ~LoadingModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    // Which kind of picture the background is; it picks the layout it is drawn in.
    enum BackgroundLayout : std::int32_t { other = 0, handheld = 1, standalone_stage = 2, versus = 3, lettering = 4 };

    const LoadingProgress& progress() const { return progress_; }
    bool done() const { return done_; }
    bool failed() const { return failed_; }
    std::string error() const;
    std::int32_t background_layout() const { return background_layout_; }
    bool has_lettering() const { return lettering_texture_ != 0; }

private:
    void run_worker();
    void stop_worker();
    bool try_background(App& app, const std::string& path);
    static void draw_lettering(Renderer& renderer, const GlTexture* image, float x0, float y0, float s, float lx,
                               float ly, float frame);

    LoadingTask task_;
    LoadingProgress progress_;
    std::thread worker_;
    bool worker_started_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> failed_{false};
    bool switched_ = false;
    mutable std::mutex result_mutex_;
    std::string error_;  // guarded by result_mutex_
    std::uint32_t background_texture_ = 0;
    std::uint32_t lettering_texture_ = 0;
    std::int32_t background_layout_ = other;
    double elapsed_ = 0.0;
};

// The loading screen for a job; nothing starts before its on_enter.
std::unique_ptr<KestModule> make_loading_module(LoadingTask task);

}  // namespace kest::modules
