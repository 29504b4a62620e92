/*
 * Draws the battle playfield for one frame: it fits a 640×448 layout into the viewport, builds the
 * view and collects the runtime's hold spans and marks into a frame shared by every lane pass. It
 * also gathers a preview of the next section's lanes near the current section's end, and advances
 * the crosshair and aim fades kept in the caller's PlayfieldFades between frames. Lanes are drawn
 * twice: once before the aim cone, filling the frame's aim target that the cone reads, and once
 * after it, so those later layers sit above the cone. The hit burst and the centre icon complete
 * the frame.
 */
#include "stage/playfield_pass.hpp"

#include "stage/playfield_pieces.hpp"
#include "stage/stage_runtime.hpp"

#include <algorithm>
#include <cmath>

namespace kest::stage {

namespace {

// The next section is previewed once this little (30 s) of the current one is left.
constexpr std::int64_t preview_lead_samples = 1440000;
// A guard counts as near from this long after it has passed.
constexpr std::int64_t guard_near_past = 6000;
// The burst sprite keeps its size and angle for one tick of the stage clock.
constexpr std::uint64_t burst_seed = 1230259779u;

// True when this lane's trace has not yet ended, begins within the look-ahead, and begins no later
// than the nearest guard. Offsets are relative to the lane's position.
bool trace_under_way_before(const ActivePhrase& lane, std::int64_t nearest) {
    if (lane.trace_path == nullptr || lane.trace_path->size() < 2) return false;
    const TracePath& path = *lane.trace_path;
    const std::int64_t begins = path.front().sample - lane.local_position;
    const std::int64_t ends = path.back().sample - lane.local_position;
    return ends > 0 && begins <= trace_look_ahead_samples && begins <= nearest;
}

// The same test for phrases: a phrase counts while its end is still ahead and its start is within
// the look-ahead and no later than the nearest guard.
bool phrase_under_way_before(const ActivePhrase& lane, std::int64_t nearest) {
    if (lane.chart == nullptr) return false;
    for (const ChartPhrase& phrase : lane.chart->phrases) {
        const std::int64_t d = phrase.start_sample - lane.local_position;
        if (d + static_cast<std::int64_t>(phrase.duration_samples) > 0 && d <= trace_look_ahead_samples &&
            d <= nearest)
            return true;
    }
    return false;
}

}  // namespace

// Example: a 1280×720 viewport gives min(2.0, 1.607) = 1.607. The 0.001 floor keeps the scale
// positive for an empty viewport.
float playfield_fit(Rect viewport) {
    return std::max(std::min(viewport.w / 640.0f, viewport.h / 448.0f), 0.001f);
}

// Platform 1 reads the PSP angle set. Any difficulty other than "Easy" or "Master" uses the normal
// angle.
float playfield_snap_angle(const Settings& settings, const std::string& difficulty, std::int32_t platform) {
    const AimSnapAngles& angles = platform == 1 ? settings.psp_aim_snap_angles : settings.aim_snap_angles;
    if (difficulty == "Easy") return angles.easy;
    if (difficulty == "Master") return angles.master;
    return angles.normal;
}

float step_fade(float value, float target, float dt, float duration) {
    const float step = std::clamp(dt / duration, 0.0f, 1.0f);
    if (value < target) return std::min(value + step, target);
    return std::max(value - step, target);
}

// Returns 1 when some lane has a guard between 6000 samples past and the look-ahead, and no trace
// or phrase on any lane is under way at or before the nearest such guard; otherwise 0.
float crosshair_target(const std::vector<ActivePhrase>& lanes) {
    bool near = false;
    std::int64_t nearest = 0;
    for (const ActivePhrase& lane : lanes) {
        if (lane.chart == nullptr) continue;
        for (const ChartGuard& guard : lane.chart->guards) {
            const std::int64_t d = guard.start_sample - lane.local_position;
            if (d < -guard_near_past || d > trace_look_ahead_samples) continue;
            // nearest is the signed offset of the earliest near guard over all lanes.
            if (!near || d < nearest) nearest = d;
            near = true;
        }
    }
    if (!near) return 0.0f;
    for (const ActivePhrase& lane : lanes)
        if (trace_under_way_before(lane, nearest) || phrase_under_way_before(lane, nearest)) return 0.0f;
    return 1.0f;
}

BurstSprite burst_sprite(std::int64_t global_sample, bool portable_visuals) {
    // Negative samples clamp to 0. Every sample within one tick gives the same n, and so the same
    // size and angle.
    const std::uint64_t n = static_cast<std::uint64_t>(std::max<std::int64_t>(global_sample, 0)) / tick_samples;
    BurstSprite out;
    if (portable_visuals) {
        std::uint64_t x = n ^ burst_seed;
        const auto next = [&x] {
            // A 64-bit linear congruential step. Bits 32 to 62 are scaled into [0, 1).
            x = x * 6364136223846793005ull + 1ull;
            return static_cast<float>((x >> 32) & 0x7FFFFFFFull) / 2147483648.0f;
        };
        const float f1 = next();
        const float f2 = next();
        // Size runs from 64 to 256 texels and the angle from 0 to 360 degrees.
        out.size = (3.0f * f1 + 1.0f) * 64.0f;
        out.degrees = f2 * 360.0f;
        out.source = {1.0f, 129.0f, 62.0f, 62.0f};
    } else {
        // A 32-bit linear congruential step seeded from both halves of the tick index.
        std::uint32_t x = static_cast<std::uint32_t>(n ^ (n >> 32) ^ burst_seed);
        const auto next = [&x] {
            x = x * 1103515245u + 12345u;
            return x & 0x7FFFFFFFu;
        };
        const std::uint32_t g1 = next();
        const std::uint32_t g2 = next();
        // Size runs from 20 to 299. The angle is (g2 % 300000) × 0.00001 radians, at most about 3,
        // converted to degrees, so under about 172 degrees.
        out.size = static_cast<float>(g1 % 280u + 20u);
        out.degrees = static_cast<float>(g2 % 300000u) * 0.00001f * math::degrees_per_radian;
        out.source = {78.0f, 182.0f, 64.0f, 64.0f};
    }
    return out;
}

float screen_heading(float path_angle, const PlayfieldView& view) {
    // Maps a path angle to a screen angle in radians. The y component is negated to turn path up
    // into screen up, the path scales are taken absolute and floored at 0.0001, and the view
    // stretch is applied last. For example, path angle π/2 with no stretch gives −π/2.
    const float a2 = std::atan2(-std::sin(path_angle) * std::max(0.0001f, std::fabs(view.path_scale_y)),
                                std::cos(path_angle) * std::max(0.0001f, std::fabs(view.path_scale_x)));
    return std::atan2(std::sin(a2) * view.stretch_y, std::cos(a2) * view.stretch_x);
}

void draw_playfield_pass(DrawTarget& target, const PlayfieldInputs& inputs, const PlayfieldTextures& textures,
                         Rect viewport, const Settings& settings, PlayfieldFades& fades) {
    const StageRuntime* runtime = inputs.runtime;
    // Without a ready runtime, a chart and at least one section, only the message is drawn.
    if (!inputs.runtime_ready || runtime == nullptr || runtime->chart == nullptr || runtime->sections.empty()) {
        target.draw_text(viewport.x + 18.0f, viewport.y + 62.0f, "No runtime song loaded.",
                         {1.0f, 0.48f, 0.42f, 0.95f}, 1.0f);
        return;
    }
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    const PlayfieldTutorial& lesson = inputs.tutorial;

    const float v = playfield_fit(viewport);
    float ox = 0.0f;
    float oy = 0.0f;
    // The tutorial offset is in layout units and is scaled by the fit, so it keeps its place at
    // any viewport size.
    if (lesson.tutorial_chart && lesson.active && lesson.step_valid) {
        ox = lesson.offset_x;
        oy = lesson.offset_y;
    }
    PlayfieldFrame frame{target, *runtime, settings, inputs, textures, {}, {}, viewport, {}, {}, {}, false, 0.0f};
    PlayfieldView& view = frame.view;
    view.origin_x = viewport.x + viewport.w * 0.5f + v * ox;
    view.origin_y = viewport.y + viewport.h * 0.5f + v * oy;
    view.scale = v * inputs.playfield_scale;
    view.note_speed = visual.note_speed;
    view.path_scale_x = 1.0f;
    view.path_scale_y = 1.0f;
    view.anchor_x = view.origin_x;
    view.anchor_y = view.origin_y;
    view.stretch_x = inputs.stretch_x;
    view.stretch_y = inputs.stretch_y;

    // Copied once per frame so every lane pass reads the same spans and marks.
    frame.hold_spans = runtime->hold_spans();
    frame.press_marks = runtime->press_marks;
    frame.guard_marks = runtime->guard_marks;

    std::vector<ActivePhrase> preview;
    // A decided branch outcome wins over the tentative one; no preview is shown after the end, for
    // a terminal outcome, or for out-of-range indices.
    const BranchOutcome& outcome = runtime->branch_decided ? runtime->decided_outcome : runtime->branch_outcome;
    if (!runtime->finished && !outcome.terminal && outcome.next < runtime->sections.size() &&
        runtime->current_section < runtime->sections.size()) {
        const std::uint64_t current = runtime->current_section;
        std::int64_t length = current < runtime->section_lengths.size() ? runtime->section_lengths[current] : 0;
        // Without a recorded section length, the chart section's duration is used. With neither,
        // there is no preview.
        if (length < 1) {
            const ChartSection* section = runtime->sections[current].chart_section;
            length = section != nullptr ? section->duration_samples : 0;
        }
        if (length > 0 && runtime->samples_left_in_section() <= preview_lead_samples)
            runtime->collect_active_phrases(runtime->sections[outcome.next], runtime->position - length, preview);
    }
    // A decided branch previews more opaquely than an undecided one.
    const float preview_alpha = runtime->branch_decided ? 0.78f : 0.55f;

    const float dt = inputs.frame_seconds;
    fades.guard_crosshair = step_fade(fades.guard_crosshair, crosshair_target(runtime->active_phrases), dt, 0.075f);
    frame.crosshair_fade = fades.guard_crosshair;

    // Aiming is on outside a guard run, or in an active tutorial whose aim is in range. A tutorial
    // step that is off screen forces it off and resets both fades at once.
    bool aim_enabled = runtime->current_phase_state().outside_guard_run ||
                       (lesson.tutorial_chart && lesson.active && lesson.aim_in_range);
    if (lesson.tutorial_chart && !lesson.step_on_screen) {
        aim_enabled = false;
        fades.aim_fan = 0.0f;
        fades.aim_wing = 0.0f;
    }
    const float m = inputs.aim_magnitude;
    // The fan and the wing fade toward 1 only while aiming is on and the stick is past the 0.15
    // dead zone. The fan takes 0.045 s and the wing 0.13 s.
    const float p = aim_enabled && m > 0.15f ? 1.0f : 0.0f;
    fades.aim_fan = step_fade(fades.aim_fan, p, dt, 0.045f);
    fades.aim_wing = step_fade(fades.aim_wing, p, dt, 0.13f);

    // The aim-enabled passes fill frame.aim_target, which the cone below reads.
    draw_playfield_lanes(frame, runtime->active_phrases, {1.0f, aim_enabled, false, true, false, false});
    if (!preview.empty()) draw_playfield_lanes(frame, preview, {preview_alpha, aim_enabled, true, true, false, false});

    const math::Vec2 origin{view.origin_x, view.origin_y};
    if (textures.interface_sheet.id != 0) {
        const std::int64_t position = runtime->position;
        // The burst shows while any hold is held and not dropped, or a guard was hit within the
        // last tick.
        const bool fresh_hold = std::any_of(frame.hold_spans.begin(), frame.hold_spans.end(),
                                            [](const HoldSpan& span) { return span.held && !span.dropped; });
        const bool fresh_guard = std::any_of(frame.guard_marks.begin(), frame.guard_marks.end(), [&](const GuardMark& g) {
            const std::int64_t age = position - g.hit_sample;
            return age >= 0 && age < tick_samples;
        });
        if (fresh_hold || fresh_guard) {
            // Seeded from the global clock, not the lane position, so the burst changes once per
            // stage tick.
            const BurstSprite burst = burst_sprite(runtime->clock, inputs.portable_visuals);
            target.draw_texture_rotated(textures.interface_sheet, burst.source.x, burst.source.y, burst.source.w,
                                        burst.source.h, origin.x, origin.y, burst.size * v, burst.size * v, 0.5f, 0.5f,
                                        burst.degrees, {1.0f, 1.0f, 1.0f, 1.0f});
        }
    }

    if (aim_enabled) {
        bool draw_fan = true;
        bool on_target = false;
        // With the stick idle, the cone keeps its last angle while the fan fades out. After the
        // fan fades out it is not drawn at all.
        float c = fades.aim_display_angle;
        float b = 0.0f;
        float limit = 0.0f;
        const AimTarget& aim = frame.aim_target;
        if (m > 0.15f) {
            const float k = 1.0f / std::max(m, 0.0001f);
            const math::Vec2 s{inputs.aim_x * k, inputs.aim_y * k};
            b = std::atan2(s.y, s.x) * math::degrees_per_radian;
            c = b;
            if (aim.set) {
                const float a3 = screen_heading(aim.target_point.angle, view);
                const float dot = std::clamp(std::cos(a3) * s.x + std::sin(a3) * s.y, -1.0f, 1.0f);
                limit = std::clamp(inputs.snap_angle + (aim.locked ? 10.0f : 0.0f), 0.0f, 89.0f);
                on_target = dot >= std::cos(limit / math::degrees_per_radian);
                // On target, the cone snaps to the trace's screen heading instead of following the
                // stick.
                if (on_target) c = a3 * math::degrees_per_radian;
            }
        } else if (fades.aim_fan <= 0.001f) {
            draw_fan = false;
        }
        if (draw_fan) {
            fades.aim_display_angle = c;
            const float h = visual.cone_angle * 0.5f;
            const float length = v * visual.cone_length;
            const float r = std::max(v * visual.cone_inner_diameter, 0.0f) * 0.5f;
            const float cr = c / math::degrees_per_radian;
            const float hr = h / math::degrees_per_radian;
            // a and bb sit on the inner circle at right angles to the cone's direction. fa and fb
            // are the far ends of its two edges at ± half the cone angle.
            const math::Vec2 a{origin.x + r * std::sin(cr), origin.y - r * std::cos(cr)};
            const math::Vec2 bb{origin.x - r * std::sin(cr), origin.y + r * std::cos(cr)};
            const math::Vec2 fa{origin.x + length * std::cos(cr - hr), origin.y + length * std::sin(cr - hr)};
            const math::Vec2 fb{origin.x + length * std::cos(cr + hr), origin.y + length * std::sin(cr + hr)};
            float g = 1.0f;
            if (m > 0.15f && aim.set && aim.trace_visible && on_target) {
                // diff is the stick's angle from the snapped heading, wrapped to 0–180. g eases
                // from on-target colours (0) to off-target colours (1) between 5 degrees and the
                // limit. For example, limit 30 and diff 17.5 give t 0.5 and g 0.5.
                const float diff = std::fabs(std::fmod(b - c + 540.0f, 360.0f) - 180.0f);
                const float t = std::clamp((diff - 5.0f) / std::max(0.0001f, limit - 5.0f), 0.0f, 1.0f);
                g = t * t * (3.0f - 2.0f * t);
            }
            const auto blend = [&](Color on, Color off) {
                return Color{std::lerp(on.r, off.r, g), std::lerp(on.g, off.g, g), std::lerp(on.b, off.b, g),
                             std::lerp(on.a, off.a, g) * fades.aim_fan};
            };
            const Color fill = blend(settings.view_cone_on_target_fill_color, settings.view_cone_off_target_fill_color);
            const Color line = blend(settings.view_cone_on_target_line_color, settings.view_cone_off_target_line_color);
            draw_aim_fan(target, origin, a, bb, cr, hr, length, fill);
            draw_aim_arrow(target, a, fa, v * visual.cone_line_width, line);
            draw_aim_arrow(target, bb, fb, v * visual.cone_line_width, line);
            draw_wing_and_aim_sprites(target, origin, {std::cos(cr), std::sin(cr)}, {-std::sin(cr), std::cos(cr)},
                                      fades.aim_fan, fades.aim_wing, length * std::sin(hr), v, visual,
                                      textures.aim_arrow, textures.wing_arrow);
        }
    }

    // The passes without aim run after the cone and draw their layers over it.
    draw_playfield_lanes(frame, runtime->active_phrases, {1.0f, false, false, false, true, true});
    if (!preview.empty()) draw_playfield_lanes(frame, preview, {preview_alpha, false, true, false, true, true});

    draw_centre_icon(target, origin, inputs.centre_pressed, v, visual.center_nub_scale, visual.pressed_nub_scale,
                     textures.centre, textures.centre_pressed, textures.interface_sheet);
}

}  // namespace kest::stage
