/*
 * Runs the tutorial lesson's overlay and the practice menu that follows it. load fetches the step
 * images and builds the script; follow_clock turns the stage's sample clock into fixed 800-sample
 * ticks and replays advance once per tick, which steps each step's fade, slide, frame and keyframe
 * animation, the playfield offset window and the meter. The state is only ever built forward tick
 * by tick, so a backwards clock resets it and replays from zero, and a capped number of ticks per
 * call spreads a large jump over several frames. draw_overlay paints from that state; the practice
 * menu draws its retry and back buttons from a texture sheet or, lacking it, as ellipses with
 * text.
 */
#include "modules/stage_tutorial.hpp"

#include "core/log.hpp"
#include "host/app.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kest::modules {

namespace {

// With the 48 kHz rate implied by leave_lead, 800 samples is one sixtieth of a second, so per-tick
// rates below are per 1/60 s.
constexpr std::int64_t tick = 800;
// A balloon or slide starts leaving this long (0.1 s) before its window closes.
constexpr std::int64_t leave_lead = 4800;

float lerp(float a, float b, float t) {
    // Exact endpoints return a or b unchanged, avoiding rounding from a + t * (b - a).
    if (t == 0.0f) return a;
    if (t == 1.0f) return b;
    return a + t * (b - a);
}

TutorialPoint lerp(TutorialPoint a, TutorialPoint b, float t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }

// Only source, position and colour come from the step; phase, slide and visibility start at the
// state's defaults.
TutorialStepState start_state(const TutorialStep& step) {
    TutorialStepState state;
    state.source = step.source;
    state.position = step.position;
    state.color = step.color;
    return state;
}

void log_tutorial_failure(const std::string& what, const std::exception& error) {
    log_err("[Kest Tutorial] " + what + ": " + error.what());
}

// Draws `source` of `texture` into the canvas rectangle `dest`.
void draw_region(DrawTarget& target, const VirtualCanvas& canvas, const GlTexture& texture, Rect source, Rect dest,
                 Color tint) {
    // Each edge is pulled half a texel inward so filtering does not bleed in neighbouring sheet
    // pixels.
    const Rect s = inset_half_texel(source);
    target.draw_texture(texture, s.x, s.y, s.w, s.h, canvas.offset_x + dest.x * canvas.scale,
                        canvas.offset_y + dest.y * canvas.scale, dest.w * canvas.scale, dest.h * canvas.scale, tint);
}

// A whole text texture fitted and centred into a canvas box.
void draw_fitted_text(DrawTarget& target, const VirtualCanvas& canvas, const GlTexture& text, Rect box) {
    const float bw = box.w * canvas.scale;
    const float bh = box.h * canvas.scale;
    // An empty box or texture draws nothing, which also keeps the divisions below away from zero.
    if (bw <= 0.0f || bh <= 0.0f || text.width < 1 || text.height < 1) return;
    // The smaller scale keeps the aspect ratio: a 382x32 box at scale 1 with 200x40 text gives m =
    // min(1.91, 0.8) = 0.8, so 160x32, centred with 111 on each side.
    const float m = std::min(bw / static_cast<float>(text.width), bh / static_cast<float>(text.height));
    const float w = static_cast<float>(text.width) * m;
    const float h = static_cast<float>(text.height) * m;
    target.draw_texture(text, 0.0f, 0.0f, static_cast<float>(text.width), static_cast<float>(text.height),
                        canvas.offset_x + box.x * canvas.scale + (bw - w) / 2.0f,
                        canvas.offset_y + box.y * canvas.scale + (bh - h) / 2.0f, w, h, {1, 1, 1, 1});
}

}  // namespace

Rect inset_half_texel(Rect source) {
    // The inset follows the sign of each side: {282, 0, -6, 17} becomes {281.5, 0.5, -5, 16}, so a
    // mirrored region still shrinks inward.
    const float sx = source.w < 0.0f ? -1.0f : 1.0f;
    const float sy = source.h < 0.0f ? -1.0f : 1.0f;
    return {source.x + 0.5f * sx, source.y + 0.5f * sy, source.w - sx, source.h - sy};
}

int tutorial_layout(const std::filesystem::path& manifest_dir) {
    // A manifest folder named "JP" selects layout 1; any other name gives 0.
    return manifest_dir.filename() == std::filesystem::path("JP") ? 1 : 0;
}

void StageTutorial::load(App& app, bool lesson) {
    // Unloading first releases the previous textures and clears the script, so a reload starts
    // from nothing.
    unload(app);
    const gamedata::GameDataCatalog& catalog = app.game_data;
    // Only the lesson gets a script and step images; otherwise active stays false from unload and
    // only the practice-menu textures load.
    if (lesson) {
        rebuild_script(tutorial_layout(catalog.manifest_dir()));
        for (const TutorialStep& step : steps) {
            // Images are keyed by file name, so a file shared by several steps is loaded once.
            if (images.contains(step.image)) continue;
            const std::filesystem::path file = catalog.find_data_file("STAGE00/TEXTURES/STAGE00/" + step.image);
            // A missing file is skipped; draw_overlay then skips every step using it.
            if (file.empty()) continue;
            try {
                images[step.image] = app.textures.load_png("stage/tutorial/" + step.image, file);
            } catch (const std::exception& error) {
                log_tutorial_failure(step.image, error);
            }
        }
        const std::filesystem::path meter = catalog.find_data_file("STAGE00/TEXTURES/STAGE00/ITFC.png");
        if (!meter.empty()) {
            try {
                images["ITFC.png"] = app.textures.load_png("stage/tutorial/ITFC.png", meter);
            } catch (const std::exception& error) {
                log_tutorial_failure("Meter image", error);
            }
        }
    }
    const std::filesystem::path practice = catalog.find_data_file("LOADING/TEXTURES/STLOAD00/SAIGO.png");
    if (!practice.empty()) {
        try {
            practice_image = app.textures.load_png("stage/tutorial/practice-again", practice);
        } catch (const std::exception& error) {
            log_tutorial_failure("Retry image", error);
        }
    }
    // The text textures are always created, as fallbacks when the practice image is absent.
    title_text = app.textures.create_text_texture("@ui.tutorial_upper", "menu");
    retry_text = app.textures.create_text_texture("@ui.result.retry", "menu");
    back_text = app.textures.create_text_texture("@ui.back_upper", "menu");
}

void StageTutorial::unload(App& app) {
    background.release();
    for (const auto& entry : images) app.textures.release(entry.second);
    images.clear();
    // Each handle is reset to 0 after its release.
    for (std::uint32_t* handle : {&practice_image, &title_text, &retry_text, &back_text}) {
        app.textures.release(*handle);
        *handle = 0;
    }
    steps.clear();
    step_states.clear();
    offset_windows.clear();
    aim_windows.clear();
    auto_windows.clear();
    meter_windows.clear();
    meter_changes.clear();
    offset_index = 0;
    change_index = 0;
    last_sample = 0;
    // -1 means no tick has been applied yet, so the next follow_clock starts from tick 0.
    last_tick = -1;
    active = false;
    meter = 0.0f;
}

void StageTutorial::rebuild_script(int layout) {
    TutorialScript script = build_tutorial_script(layout);
    steps = std::move(script.steps);
    offset_windows = std::move(script.offset_windows);
    aim_windows = std::move(script.aim_windows);
    auto_windows = std::move(script.auto_windows);
    meter_windows = std::move(script.meter_windows);
    meter_changes = std::move(script.meter_changes);
    active = true;
    // The timeline is reset after the script is replaced so step_states has one entry per new
    // step.
    reset_timeline();
}

void StageTutorial::reset_timeline() {
    last_tick = -1;
    last_sample = 0;
    offset_index = 0;
    change_index = 0;
    meter = 0.0f;
    step_states.clear();
    // One state per step in the same order, so advance and draw_overlay index both vectors in
    // parallel.
    step_states.reserve(steps.size());
    for (const TutorialStep& step : steps) step_states.push_back(start_state(step));
}

void StageTutorial::advance(std::int64_t a) {
    // At most one window is passed per call; since calls come once per tick, each window boundary
    // is crossed as the ticks go by.
    if (offset_index < offset_windows.size() && offset_windows[offset_index].end < a) ++offset_index;
    // Each change is applied once, in sample order, clamped after each: 0.9 + 0.3 gives 1.0, then
    // -0.5 gives 0.5.
    while (change_index < meter_changes.size() && meter_changes[change_index].sample <= a) {
        meter = std::clamp(meter + meter_changes[change_index].delta, 0.0f, 1.0f);
        ++change_index;
    }
    for (std::size_t i = 0; i < steps.size() && i < step_states.size(); ++i) {
        const TutorialStep& step = steps[i];
        TutorialStepState& state = step_states[i];
        // Leaving the window only hides the step; its phase, alpha and slide are kept.
        if (a < step.start_sample || a > step.end_sample) {
            state.visible = false;
            continue;
        }
        state.visible = true;
        // A balloon fades in by 0.1 per tick (ten ticks to full), holds until leave_lead before
        // its end, then fades out by 0.1 per tick.
        if (step.kind == TutorialStepKind::Balloon) {
            float& alpha = state.color.a;
            if (state.phase == 0) {
                alpha += 0.1f;
                if (alpha > 1.0f) {
                    alpha = 1.0f;
                    state.phase = 1;
                }
            } else if (state.phase == 1) {
                if (a >= step.end_sample - leave_lead) state.phase = 2;
            } else {
                alpha = std::max(alpha - 0.1f, 0.0f);
            }
        } else if (step.kind == TutorialStepKind::Slide) {
            // A slide moves in with its speed growing by 0.01 per tick, holds, then moves back out
            // with the speed shrinking by 0.01 per tick and stays in phase 3 at progress 1.
            if (state.phase == 0) {
                state.slide_progress -= state.slide_speed;
                state.slide_speed += 0.01f;
                if (state.slide_progress < 0.0f) {
                    state.slide_progress = 0.0f;
                    state.phase = 1;
                }
            } else if (state.phase == 1) {
                if (a >= step.end_sample - leave_lead) state.phase = 2;
            } else if (state.phase == 2) {
                state.slide_progress += state.slide_speed;
                state.slide_speed -= 0.01f;
                if (state.slide_progress > 1.0f) {
                    state.slide_progress = 1.0f;
                    state.phase = 3;
                }
            }
            // Progress 0 places the step at slide_to and 1 at slide_from.
            state.position = lerp(step.slide_to, step.slide_from, state.slide_progress);
        }
        if (!step.frames.empty()) {
            // Frames loop with the last frame's end as the period; the floor of 1 avoids a modulo
            // by zero. With period 2400, a tick 3200 samples into the step gives r = 800.
            const std::int64_t period = std::max<std::int64_t>(step.frames.back().end, 1);
            const std::int64_t r = (a - step.start_sample) % period;
            for (const TutorialFrame& frame : step.frames) {
                if (frame.start <= r && r <= frame.end) {
                    state.source = frame.source;
                    break;
                }
            }
        }
        if (!step.keyframes.empty()) {
            // Keyframes do not loop, and a matching keyframe overrides the slide position for this
            // tick; e.g. key 0..1600 with r = 800 gives e = 0.5.
            const std::int64_t r = a - step.start_sample;
            for (const TutorialKeyframe& key : step.keyframes) {
                if (key.start <= r && r <= key.end) {
                    const float e = static_cast<float>(r - key.start) /
                                    static_cast<float>(std::max<std::int64_t>(key.end - key.start, 1));
                    state.position = lerp(key.from, key.to, e);
                    break;
                }
            }
        }
    }
    // Followers are updated after every step has moved: visibility is always copied, plus alpha
    // from a balloon leader or position from a slide leader.
    for (std::size_t j = 0; j < steps.size() && j < step_states.size(); ++j) {
        const std::int32_t f = steps[j].follower;
        if (f < 0 || static_cast<std::size_t>(f) >= step_states.size()) continue;
        TutorialStepState& follower = step_states[static_cast<std::size_t>(f)];
        follower.visible = step_states[j].visible;
        if (steps[j].kind == TutorialStepKind::Balloon) follower.color.a = step_states[j].color.a;
        if (steps[j].kind == TutorialStepKind::Slide) follower.position = step_states[j].position;
    }
}

bool StageTutorial::follow_clock(std::int64_t stage_sample) {
    const std::int64_t s = std::clamp<std::int64_t>(stage_sample, 0, max_clock_sample);
    // A clock that went backwards replays the timeline from sample 0.
    if (s < last_sample) reset_timeline();
    const std::int64_t target = s / tick;
    // The replay stops at the target or max_ticks_per_frame past the last tick, whichever is
    // sooner.
    const std::int64_t last = std::min(target, last_tick + max_ticks_per_frame);
    for (std::int64_t i = last_tick + 1; i <= last; ++i) advance(i * tick);
    last_tick = std::max(last_tick, last);
    last_sample = s;
    // False while the timeline is still catching up to the clock.
    return last_tick >= target;
}

TutorialPoint StageTutorial::playfield_offset() const {
    // No offset when inactive or after the last window.
    if (!active || offset_index >= offset_windows.size()) return {};
    return {offset_windows[offset_index].x, offset_windows[offset_index].y};
}

bool StageTutorial::is_step_on_screen() const {
    const TutorialPoint offset = playfield_offset();
    // 320, 224 is the centre of the 640x448 canvas; the step counts as on screen while that
    // centre, moved by the offset, stays inside it.
    const float x = 320.0f + offset.x;
    const float y = 224.0f + offset.y;
    return x >= 0.0f && x < 640.0f && y >= 0.0f && y < 448.0f;
}

bool StageTutorial::in_window(const std::vector<SampleWindow>& windows) const {
    // Windows are tested against last_sample, the clamped clock of the latest follow_clock, not
    // the sample of the last tick.
    return std::any_of(windows.begin(), windows.end(),
                       [this](const SampleWindow& w) { return w.start <= last_sample && last_sample <= w.end; });
}

void StageTutorial::draw_overlay(DrawTarget& target, const VirtualCanvas& canvas,
                                 const TextureLookup& textures) const {
    if (!active) return;
    const auto image = [&](const std::string& name) -> const GlTexture* {
        const auto found = images.find(name);
        return found == images.end() ? nullptr : textures(found->second);
    };
    if (in_window(meter_windows)) {
        if (const GlTexture* sheet = image("ITFC.png")) {
            // The meter maps 0–1 onto a fill of 0–205 canvas units; 0.5 gives 102.5, spanning x
            // 333.5 to 436.
            const float t = meter * 205.0f;
            draw_region(target, canvas, *sheet, {0, 0, 33, 40}, {200, 130, 33, 40}, white);
            // A one-pixel column is stretched 200 units wide to form the bar's middle between its
            // two caps.
            draw_region(target, canvas, *sheet, {34, 0, 1, 40}, {233, 130, 200, 40}, white);
            draw_region(target, canvas, *sheet, {38, 0, 39, 40}, {433, 130, 33, 40}, white);
            // The fill grows leftwards from x 436, its source read right to left.
            if (t > 0.0f) draw_region(target, canvas, *sheet, {282, 0, -6, 17}, {436.0f - t, 138, t, 17}, white);
            // The marker rides the left end of the fill, moving with t.
            draw_region(target, canvas, *sheet, {243, 0, 32, 56}, {419.0f - t, 97, 32, 56}, white);
        }
    }
    for (std::size_t i = 0; i < steps.size() && i < step_states.size(); ++i) {
        const TutorialStep& step = steps[i];
        const TutorialStepState& state = step_states[i];
        // Hidden and fully transparent steps are skipped.
        if (!state.visible || state.color.a <= 0.0f) continue;
        const GlTexture* texture = image(step.image);
        if (texture == nullptr) continue;
        // The destination is the step's fixed offset plus its animated position, with its size
        // times its scale.
        draw_region(target, canvas, *texture, state.source,
                    {step.offset.x + state.position.x, step.offset.y + state.position.y, step.scale * step.size.w,
                     step.scale * step.size.h},
                    state.color);
    }
}

void StageTutorial::draw_overlay(App& app, Renderer& renderer) const {
    const TextureManager& manager = app.textures;
    draw_overlay(renderer, fit_virtual_canvas(renderer, 640.0f, 448.0f),
                 [&manager](std::uint32_t handle) { return manager.get(handle); });
}

void StageTutorial::draw_practice_menu(App& app, Renderer& renderer, bool selection, float time) {
    // The fallback background is drawn when the menu background does not render.
    if (!background.render(renderer, time))
        draw_fallback_menu_background(renderer, renderer.width(), renderer.height(), time);
    const VirtualCanvas canvas = fit_virtual_canvas(renderer, 640.0f, 448.0f);
    const TextureManager& manager = app.textures;
    const TextureLookup textures = [&manager](std::uint32_t handle) { return manager.get(handle); };
    // The practice picture is preferred; without it only the fitted title text is drawn.
    if (const GlTexture* picture = textures(practice_image)) {
        draw_region(renderer, canvas, *picture, {107, 127, 382, 180}, {135, 111, 382, 180}, white);
        draw_region(renderer, canvas, *picture, {120, 25, 103, 100}, {275, 68, 103, 100}, white);
    } else if (const GlTexture* title = textures(title_text)) {
        draw_fitted_text(renderer, canvas, *title, {135, 180, 382, 32});
    }
    draw_practice_buttons(renderer, canvas, textures, selection);
}

void StageTutorial::draw_practice_buttons(Renderer& renderer, const VirtualCanvas& canvas,
                                          const TextureLookup& textures, bool selection) const {
    struct Button {
        Rect rect;
        Rect label_source;
        Rect label_dest;
        std::uint32_t text;
    };
    const Button buttons[2] = {
        {{151, 301, 105, 112}, {0, 308, 87, 23}, {156, 338, 87, 23}, retry_text},
        {{393, 300, 105, 112}, {0, 25, 71, 23}, {407, 338, 71, 23}, back_text},
    };
    const GlTexture* picture = textures(practice_image);
    for (int i = 0; i < 2; ++i) {
        const Button& b = buttons[i];
        // selection true highlights button 0 (retry), false highlights button 1 (back).
        const bool highlighted = (i == 0) == selection;
        if (picture != nullptr) {
            draw_region(renderer, canvas, *picture, {0, 194, 105, 112}, b.rect,
                        highlighted ? white : Color{0.58f, 0.70f, 0.85f, 0.85f});
            Rect label = b.label_source;
            // The highlighted label lies 25 rows lower on the sheet.
            if (highlighted) label.y += 25.0f;
            draw_region(renderer, canvas, *picture, label, b.label_dest, white);
            continue;
        }
        // Without the sheet, each button is a filled ellipse with its text fitted inside.
        renderer.fill_ellipse({canvas.offset_x + b.rect.x * canvas.scale, canvas.offset_y + b.rect.y * canvas.scale,
                               b.rect.w * canvas.scale, b.rect.h * canvas.scale},
                              highlighted ? Color{0.42f, 0.78f, 1.0f, 0.9f} : Color{0.0f, 0.02f, 0.06f, 0.3f});
        if (const GlTexture* text = textures(b.text))
            draw_fitted_text(renderer, canvas, *text, {b.rect.x + 8, b.rect.y + 38, b.rect.w - 16, 28});
    }
}

}  // namespace kest::modules
