/*
 * Draws the end-of-stage overlay and steps the lose menu and the tutorial menu.
 * draw_outcome_overlay turns the frame count since the stage ended into fade, darkening and banner
 * positions in letterboxed canvas units. The lose screen's buttons come from the retry sheet when
 * it is drawable and are filled ellipses otherwise. LoseMenu::step and step_tutorial_menu never
 * draw: each reads one frame of input flags and reports the cues and the choice, and the caller
 * acts on them.
 */
#include "modules/end_of_stage_menu.hpp"

#include <algorithm>

namespace kest::modules {

namespace {

// Source rectangles in texel space: the two button faces on the retry sheet and the two banners on
// the outcome sheet.
constexpr Rect highlighted_face{113, 48, 128, 129};
constexpr Rect plain_face{242, 48, 128, 129};
constexpr Rect win_banner{42, 0, 435, 63};
constexpr Rect lose_banner{7, 83, 504, 64};

// A region of the retry sheet inset by half a texel, so the neighbouring face never bleeds in.
void draw_button_sprite(DrawTarget& target, const GlTexture& sheet, const HudCanvas& canvas, Rect source,
                        Rect destination, float fade) {
    const Rect d = canvas.map(destination);
    // The half-texel inset samples the highlighted face from 113.5 to 240.5, so linear filtering
    // stays inside the face.
    target.draw_texture(sheet, source.x + 0.5f, source.y + 0.5f, source.w - 1.0f, source.h - 1.0f, d.x, d.y, d.w, d.h,
                        {1, 1, 1, fade});
}

void draw_fitted_label(DrawTarget& target, const GlTexture& label, const HudCanvas& canvas, Rect box, float fade) {
    if (!is_drawable(label)) return;
    const float s = canvas.scale;
    const float lw = static_cast<float>(label.width);
    const float lh = static_cast<float>(label.height);
    // The label keeps its aspect ratio and fits the box: a 216 x 48 label in a 108 x 32 box at
    // scale 1 gets k = min(0.667, 0.5) = 0.5, so it is drawn 108 x 24 with 4 units above and
    // below.
    const float k = std::min(box.h * s / lh, box.w * s / lw);
    target.draw_texture(label, 0, 0, lw, lh, canvas.x(box.x) + (box.w * s - lw * k) / 2.0f,
                        canvas.y(box.y) + (box.h * s - lh * k) / 2.0f, lw * k, lh * k, {1, 1, 1, fade});
}

void draw_lose_button(HudSurface& surface, const OutcomeOverlayView& view, const HudCanvas& canvas, Rect place,
                      bool highlighted, float fade) {
    // With no sheet and no fill_ellipse, the button is not drawn at all.
    if (is_drawable(view.again)) {
        draw_button_sprite(surface.target, view.again, canvas, highlighted ? highlighted_face : plain_face, place,
                           fade);
    } else if (surface.fill_ellipse) {
        surface.fill_ellipse(canvas.map(place), highlighted ? Color{0.28f, 0.60f, 0.95f, fade}
                                                            : Color{0.08f, 0.18f, 0.32f, fade});
    }
}

}  // namespace

void draw_outcome_overlay(HudSurface& surface, const OutcomeOverlayView& view, float width, float height) {
    if (!view.ended) return;
    // A win shows at once. A loss shows nothing until lose_menu_delay frames have passed.
    if (!view.won && view.lose_menu_delay > view.end_frames) return;
    const HudCanvas canvas = letterbox_canvas(width, height);
    // t counts frames since the visible screen began: a loss at end_frames 160 with delay 150
    // gives t = 10, which is full opacity.
    const float t = std::max(view.end_frames - (view.won ? 0.0f : view.lose_menu_delay), 0.0f);
    const float fade = std::clamp(t / 10.0f, 0.0f, 1.0f);
    float banner_y = 0.0f;
    if (view.won) {
        // The screen darkens to fully opaque black over 120 frames.
        surface.target.fill_rect({0, 0, width, height}, {0, 0, 0, std::clamp(t / 120.0f, 0.0f, 1.0f)});
        // The win banner rises 4.4 units per frame from the bottom edge, reaching y 184 at t = 60.
        // The lose banner below rises at half that speed.
        banner_y = 448.0f - 4.4f * t;
    } else {
        banner_y = 448.0f - 2.2f * t;
        // The backdrop takes seconds, so frames are divided by the 30-per-second rate.
        if (view.draw_backdrop) view.draw_backdrop(t / 30.0f);
        if (is_drawable(view.again)) {
            const Rect d = canvas.map({127, 92, 398, 47});
            surface.target.draw_texture(view.again, 0.5f, 1.5f, 397, 46, d.x, d.y, d.w, d.h, {1, 1, 1, fade});
        }
        // The left button is highlighted when retry is selected, and the right one in every other
        // case.
        draw_lose_button(surface, view, canvas, {139, 293, 128, 129}, view.retry_selected, fade);
        draw_fitted_label(surface.target, view.retry_label, canvas, {149, 335, 108, 32}, fade);
        draw_lose_button(surface, view, canvas, {382, 293, 128, 129}, !view.retry_selected, fade);
        draw_fitted_label(surface.target, view.end_label, canvas, {392, 335, 108, 32}, fade);
        // The retry sheet carries its own question; the lose banner is only for stages without it.
        if (is_drawable(view.again)) return;
    }
    // Without the outcome sheet no banner is drawn, for a win or for a loss.
    if (!is_drawable(view.outcome)) return;
    const Rect source = view.won ? win_banner : lose_banner;
    // Banners are centred horizontally: the 504-wide lose banner starts at x 68.
    const Rect d = canvas.map({(640.0f - source.w) / 2.0f, banner_y, source.w, source.h});
    surface.target.draw_texture(view.outcome, source.x, source.y, source.w, source.h, d.x, d.y, d.w, d.h,
                                {1, 1, 1, fade});
}

LoseMenu::Step LoseMenu::step(const MenuInput& input, double seconds) {
    Step result;
    if (confirmed) {
        // The countdown runs at 30 frames per second and ignores negative time, so the 8 frames
        // take about 0.27 s.
        countdown_frames -= static_cast<float>(std::max(seconds, 0.0) * 30.0);
        // After expiry every later call reports the outcome again, because confirmed stays set and
        // the countdown stays at or below zero; the caller must act on it.
        if (countdown_frames <= 0.0f) result.outcome = retry_chosen ? Outcome::retry : Outcome::quit;
        return result;
    }
    // Input is ignored once confirmed, because the branch above returns first. A toggle and a
    // confirm in the same frame confirm the toggled entry.
    if (input.toggle) {
        retry = !retry;
        result.play_select = true;
    }
    // Cancel always quits: it selects quit and confirms it.
    if (input.cancel) retry = false;
    if (input.confirm || input.cancel) {
        retry_chosen = retry;
        confirmed = true;
        countdown_frames = 8.0f;
        result.play_ok = true;
        result.confirmed_now = true;
    }
    return result;
}

int tutorial_menu_button_at(const HudCanvas& canvas, float x, float y) {
    int hit = -1;
    for (int i = 0; i < 2; ++i) {
        // The point is normalised to the button's ellipse: its centre gives 0 and the middle of an
        // edge gives 1.
        const Rect r = canvas.map(tutorial_menu_buttons[i]);
        if (r.w <= 0.0f || r.h <= 0.0f) continue;
        const float nx = (x - r.x - r.w / 2.0f) / (r.w / 2.0f);
        const float ny = (y - r.y - r.h / 2.0f) / (r.h / 2.0f);
        // No break: if the ellipses overlap, the later button wins.
        if (nx * nx + ny * ny <= 1.0f) hit = i;
    }
    return hit;
}

TutorialMenuStep step_tutorial_menu(bool& cursor, const TutorialMenuInput& input) {
    TutorialMenuStep step;
    const bool previous = cursor;
    if (input.keys.toggle) cursor = !cursor;
    bool clicked = false;
    // The pointer overrides a key toggle from the same frame when it is over a button.
    if (input.mouse_moved || input.mouse_clicked) {
        if (const int hit = tutorial_menu_button_at(input.canvas, input.mouse_x, input.mouse_y); hit >= 0) {
            cursor = hit == 0;
            clicked = input.mouse_clicked;
        }
    }
    // Only a net change plays a sound, so a toggle that the pointer undoes in the same frame is
    // silent.
    step.play_select = cursor != previous;
    // Cancel takes precedence over confirm and click.
    if (input.keys.cancel) {
        step.action = tutorial_action_leave;
        step.cue = "CANCEL";
    } else if (input.keys.confirm || clicked) {
        // The left button (cursor true) practises again, and the right one goes on to Stage 1.
        step.action = cursor ? tutorial_action_retry : tutorial_action_stage_one;
        step.cue = "OK";
    }
    return step;
}

}  // namespace kest::modules
