/*
 * Runs a LoadingTask's work on a worker thread while the main thread animates a background picture
 * and lettering, then turns the outcome into the next screen. on_enter resets state, loads the
 * lettering and the first background that exists, and starts the worker. run_worker reports
 * through progress_, failed_ and error_, and writes done_ last. update polls done_, joins the
 * worker and picks the success or cancel factory. on_exit and the destructor stop and join the
 * worker. The background's path sets its layout, and render chooses its drawing from that layout
 * and the picture's size.
 */
#include "modules/loading_module.hpp"

#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/app.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace kest::modules {

namespace {

constexpr const char* lettering_image = "LOADING/TEXTURES/STANDALONE/LOADING.png";
// A successful load stays on screen this long, so the picture and lettering are seen.
constexpr double minimum_success_seconds = 2.1;

struct StageLayout {
    float x;   // horizontal position of the picture on the canvas
    float lx;  // where the lettering starts
    float ly;
};

// The standalone stage pictures each leave the lettering a different free corner.
StageLayout stage_layout(std::int32_t stage) {
    // Placements on the 640 x 448 canvas for stages 0 to 10; any other stage number gets the
    // default below.
    static constexpr StageLayout layouts[11] = {{130, 39, 35}, {78, 369, 71},  {130, 37, 182}, {130, 48, 34},
                                                {41, 391, 374}, {22, 388, 92}, {0, 398, 50},   {130, 48, 50},
                                                {65, 394, 398}, {0, 389, 276}, {130, 33, 409}};
    if (stage >= 0 && stage <= 10) return layouts[stage];
    return {64, 48, 35};
}

std::int32_t layout_of(const std::string& path) {
    // Tested in this order on the unresolved path, so the first marker found decides; a path with
    // none is drawn as a plain picture.
    if (path.find("/LOAD_") != std::string::npos) return LoadingModule::handheld;
    if (path.find("/LOADST") != std::string::npos) return LoadingModule::standalone_stage;
    if (path.find("/V_LOAD") != std::string::npos) return LoadingModule::versus;
    if (path.find("/LOADING.png") != std::string::npos) return LoadingModule::lettering;
    return LoadingModule::other;
}

}  // namespace

LoadingModule::LoadingModule(LoadingTask task) : task_(std::move(task)) {}

LoadingModule::~LoadingModule() { stop_worker(); }

std::string LoadingModule::error() const {
    const std::lock_guard lock(result_mutex_);
    return error_;
}

void LoadingModule::stop_worker() {
    // The flag asks the job to stop, and join then waits for it to return. Leaving therefore
    // blocks until the work notices the flag or ends.
    progress_.cancel_requested = true;
    if (worker_.joinable()) worker_.join();
}

void LoadingModule::on_enter(App& app) {
    // Every entry starts from zero, so a screen entered again shows a fresh animation and a fresh
    // outcome.
    elapsed_ = 0.0;
    switched_ = false;
    done_ = false;
    failed_ = false;
    worker_started_ = false;
    progress_.progress_permille = 0;
    progress_.set_status(task_.subtitle);

    const std::filesystem::path lettering = app.game_data.find_data_file(lettering_image);
    // A missing or unreadable lettering image only logs; the handheld layout then draws no
    // lettering.
    if (is_existing_file(lettering)) {
        try {
            lettering_texture_ = app.textures.load_png("loading/lettering", lettering);
        } catch (const std::exception& error) {
            log_err(std::string("[Kest Runtime] Loading PNG failed: ") + error.what());
            lettering_texture_ = 0;
        }
    }

    // The previous background is released before the search, so a search that finds nothing leaves
    // handle 0 and the other layout.
    app.textures.release(background_texture_);
    background_texture_ = 0;
    background_layout_ = other;
    // The first picture that loads wins: the task's own image, then the candidates in order
    // (any_of stops at the first success), then the fallback.
    if (!try_background(app, task_.background_image)) {
        const bool found = std::any_of(task_.background_candidates.begin(), task_.background_candidates.end(),
                                       [&](const std::string& path) { return try_background(app, path); });
        if (!found) try_background(app, task_.fallback_background);
    }

    // A task without work finishes at once at full progress; update still waits the minimum time
    // before switching.
    if (!task_.work) {
        done_ = true;
        progress_.progress_permille = 1000;
        return;
    }
    worker_started_ = true;
    // Started last, after everything the worker reads is set. The lambda holds this, so the object
    // must not go before the join in on_exit or the destructor.
    worker_ = std::thread([this] { run_worker(); });
}

bool LoadingModule::try_background(App& app, const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path resolved = app.game_data.find_data_file(path);
    if (!is_existing_file(resolved)) return false;
    try {
        background_texture_ = app.textures.load_png("loading/background", resolved);
    } catch (const std::exception&) {
        return false;
    }
    // The layout comes from the unresolved path's markers, as layout_of tests them.
    background_layout_ = layout_of(path);
    return true;
}

void LoadingModule::run_worker() {
    try {
        task_.work(progress_);
        // A cancelled job does not report full progress.
        if (!progress_.cancel_requested) progress_.progress_permille = 1000;
    } catch (const std::exception& error) {
        failed_ = true;
        const std::lock_guard lock(result_mutex_);
        // error_ is written under result_mutex_ because error() reads it from the main thread.
        error_ = error.what();
    } catch (...) {
        failed_ = true;
        const std::lock_guard lock(result_mutex_);
        error_ = "Unknown loading error";
    }
    // Last, so a screen that sees `done_` finds the outcome complete.
    done_ = true;
}

void LoadingModule::update(App& app, double dt) {
    elapsed_ += dt;
    // After a switch has been requested only the clock advances, so the factory runs once.
    if (switched_) return;
    const bool confirm = app.input.is_pressed(InputId::Confirm);
    const bool cancel = app.input.is_pressed(InputId::Cancel);
    // Cancel counts only while the job runs; it sets the flag the job polls and shows a cancelling
    // status.
    if (cancel && !done_) {
        progress_.cancel_requested = true;
        progress_.set_status(ui::localize("@ui.cancelling"));
    }
    // Before done_ is seen the worker may still be running. Once it is seen, join returns
    // promptly, since done_ is the worker's last write.
    if (!done_) return;
    if (worker_.joinable()) worker_.join();

    ScreenBuilder* next = nullptr;
    // A failure waits for Confirm or Cancel, then uses the cancel factory. A cancelled job uses it
    // at once. Success waits for the minimum time measured from on_enter.
    if (failed_) {
        progress_.set_status(ui::localize("@ui.loading.failed_hint"));
        if (!confirm && !cancel) return;
        next = &task_.on_cancel;
    } else if (progress_.cancel_requested) {
        next = &task_.on_cancel;
    } else if (elapsed_ < minimum_success_seconds) {
        return;
    } else {
        next = &task_.on_success;
    }
    // An empty factory leaves the screen waiting here.
    if (!*next) return;
    switched_ = true;
    // The App takes the new screen from pending_module; switched_ stops a second request.
    app.pending_module = (*next)();
}

void LoadingModule::on_exit(App& app) {
    stop_worker();
    app.textures.release(background_texture_);
    app.textures.release(lettering_texture_);
    background_texture_ = 0;
    lettering_texture_ = 0;
    background_layout_ = other;
}

void LoadingModule::draw_lettering(Renderer& renderer, const GlTexture* image, float x0, float y0, float s, float lx,
                                   float ly, float frame) {
    if (image == nullptr) return;
    // Thirteen glyphs, each a 20 x 16 cell at x = 2 + 22 i in the image, placed at these canvas
    // offsets from the lettering start.
    static constexpr float offsets[13] = {0, 21, 39, 66, 81, 99, 118, 137, 145, 163, 182, 190, 197};
    for (int i = 0; i < 13; ++i) {
        // Glyph i starts 16 + 5 i frames in; for example, glyph 2 appears at frame 26, about 0.43
        // s.
        const float d = frame - static_cast<float>(16 + 5 * i);
        if (d < 0.0f) continue;
        const float source_x = 2.0f + 22.0f * static_cast<float>(i);
        auto glyph = [&](float z, float v, float a) {
            if (z <= 0.0f || a <= 0.0f) return;
            // z scales the glyph about its cell centre (10, 8), so a zoomed glyph stays centred; v
            // shifts it vertically in canvas units.
            renderer.draw_texture(*image, source_x, 2.0f, 20.0f, 16.0f, x0 + (lx + offsets[i] + 10.0f - 10.0f * z) * s,
                                  y0 + (ly + v + 8.0f - 8.0f * z) * s, 20.0f * z * s, 16.0f * z * s,
                                  {1.0f, 1.0f, 1.0f, a});
        };
        // The resting glyph fades out linearly over the 200 frames after it appears.
        glyph(1.0f, 0.0f, std::max(0.0f, 1.0f - 0.005f * d));
        const float m = std::max(0.0f, 1.0f - 0.05f * d);
        // A flash that starts at normal size and full alpha and grows as it fades. At d = 10, m =
        // 0.5 gives a zoom of e^0.5, about 1.65; at d = 20 it is gone.
        glyph(std::exp(1.0f - m), 0.0f, m);
        // Echoes sliding in from above and below, each fainter than the last.
        for (int j = 0; j < 20; ++j) {
            // Echo j lags 0.3 j frames and slides 4 units per frame from 150 units away, coming to
            // rest after 37.5 frames. Its alpha rises by 0.01 per frame up to the cap 1/(j+1).
            const float u = d - 0.3f * static_cast<float>(j);
            if (u < 0.0f) continue;
            const float a = std::min(0.01f * u, 1.0f / static_cast<float>(j + 1));
            const float v = std::max(0.0f, 150.0f - 4.0f * u);
            glyph(1.0f, v, a);
            glyph(1.0f, -v, a);
        }
    }
}

void LoadingModule::render(App& app, Renderer& renderer) {
    const auto W = static_cast<float>(renderer.width());
    const auto H = static_cast<float>(renderer.height());
    const auto t = static_cast<float>(elapsed_);
    // Animations count 60-per-second frames of time since on_enter.
    const float frame = 60.0f * t;
    renderer.fill_rect({0.0f, 0.0f, W, H}, {0.0f, 0.0f, 0.0f, 1.0f});

    bool standalone = false;
    if (const GlTexture* image = app.textures.get(background_texture_)) {
        const int w = image->width;
        const int h = image->height;
        // The special layouts are used only when the image is at least as large as the regions cut
        // from it; a smaller one falls through to the plain picture.
        standalone = (background_layout_ == standalone_stage && w >= 512 && h >= 512) ||
                     (background_layout_ == versus && w >= 322 && h >= 243) ||
                     (background_layout_ == lettering && w >= 342 && h >= 241);
        const bool handheld_layout = background_layout_ == handheld && w >= 481 && h >= 289;
        if (handheld_layout) {
            // Fits 480 x 272 into the window. For example, 1280 x 720 gives s = min(2.667, 2.647)
            // = 2.647, centred with side bars.
            const float s = std::min(W / 480.0f, H / 272.0f);
            const float x0 = (W - 480.0f * s) / 2.0f;
            const float y0 = (H - 272.0f * s) / 2.0f;
            renderer.draw_texture(*image, 1, 17, 480, 272, x0, y0, 480 * s, 272 * s, white);
            draw_lettering(renderer, app.textures.get(lettering_texture_), x0, y0, s, 132.0f, 126.0f, frame);
        } else if (standalone) {
            // The standalone pictures share a 640 x 448 canvas.
            const float s = std::min(W / 640.0f, H / 448.0f);
            const float x0 = (W - 640.0f * s) / 2.0f;
            const float y0 = (H - 448.0f * s) / 2.0f;
            if (background_layout_ == standalone_stage) {
                const StageLayout layout = stage_layout(task_.stage_number);
                renderer.draw_texture(*image, 1, 63, 511, 448, x0 + layout.x * s, y0, 511 * s, 448 * s, white);
                // These layouts cut the lettering from the background image itself, not from the
                // separate lettering texture.
                draw_lettering(renderer, image, x0, y0, s, layout.lx, layout.ly, frame);
            } else if (background_layout_ == versus) {
                // The 320 x 224 region is drawn at double size to fill the canvas.
                renderer.draw_texture(*image, 2, 19, 320, 224, x0, y0, 640 * s, 448 * s, white);
                draw_lettering(renderer, image, x0, y0, s, 240.0f, 224.0f, frame);
            } else {
                renderer.draw_texture(*image, 268, 39, 74, 202, x0, y0 + 241 * s, 74 * s, 202 * s, white);
                renderer.draw_texture(*image, 174, 39, 128, 139, x0 + 256 * s, y0 + 278 * s, 128 * s, 139 * s, white);
                draw_lettering(renderer, image, x0, y0, s, 240.0f, 224.0f, frame);
            }
        } else {
            // Any other picture shows at most a 512 x 448 region from its top-left, fitted to the
            // window. It breathes by 2.5 %, bobs by 3 scaled pixels and flickers between 90 % and
            // 100 % alpha.
            const auto sw = static_cast<float>(std::min(w, 512));
            const auto sh = static_cast<float>(std::min(h, 448));
            const float s = std::min(W / sw, H / sh);
            const float p = 1.0f + 0.025f * std::sin(2.2f * t);
            const float alpha = 0.9f + 0.1f * (0.5f + 0.5f * std::sin(4.0f * t));
            renderer.draw_texture(*image, 0, 0, sw, sh, (W - sw * s * p) / 2.0f,
                                  (H - sh * s * p) / 2.0f + 3.0f * s * std::sin(1.5f * t), sw * s * p, sh * s * p,
                                  {1.0f, 1.0f, 1.0f, alpha});
        }
    }

    // A failure replaces the progress dots with the error text, or with a localized message when
    // the error is empty.
    if (failed_) {
        const std::string text = error();
        renderer.draw_text(W / 2.0f - 160.0f, 0.78f * H, text.empty() ? ui::localize("@ui.load_failed") : text.c_str(),
                           {1.0f, 0.55f, 0.48f, 1.0f}, 1.0f);
        return;
    }
    // Standalone layouts show no progress dots.
    if (standalone) return;
    // k follows a 1280 x 720 reference but never drops below 0.65, so the dots stay visible in
    // small windows.
    const float k = std::max(std::min(W / 1280.0f, H / 720.0f), 0.65f);
    for (int i = 0; i < 4; ++i) {
        // Each dot's alpha is a cubed sine delayed 0.72 rad per dot. This makes a pulse that runs
        // left to right between 0.16 and 0.88.
        const float a = 0.16f + 0.72f * std::pow(0.5f + 0.5f * std::sin(6.0f * t - 0.72f * static_cast<float>(i)), 3.0f);
        const float side = (5.0f + 2.0f * a) * k;
        const float cx = W / 2.0f + (static_cast<float>(i) - 1.5f) * 20.0f * k;
        const float cy = 0.89f * H;
        renderer.fill_rect({cx - side / 2.0f, cy - side / 2.0f, side, side}, {1.0f, 0.94f, 0.76f, a});
    }
}

std::unique_ptr<KestModule> make_loading_module(LoadingTask task) {
    return std::make_unique<LoadingModule>(std::move(task));
}

}  // namespace kest::modules
