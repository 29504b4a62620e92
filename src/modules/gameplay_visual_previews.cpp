/*
 * Draws the live preview panels of the gameplay visual editor, animated from a time value in
 * seconds. preview_panels splits the preview column into a top and a bottom panel, or keeps the
 * whole column for the guards section. draw_preview builds a PlayfieldView for each panel, clips
 * drawing to it and, per section, draws synthetic traces, aim cones, the centre nub, note heads, a
 * long note or cycling guards through the stage drawing routines. The module methods draw the
 * panel frames, gather the current texture records from the module's handles, run draw_preview and
 * place the captions above the panels.
 */
#include "modules/visual_editor_previews.hpp"

#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/gameplay_visual_module.hpp"
#include "modules/options_presentation.hpp"
#include "render/renderer.hpp"
#include "stage/note_heads.hpp"
#include "stage/phrase_chains.hpp"
#include "stage/playfield_pass.hpp"
#include "stage/playfield_pieces.hpp"
#include "stage/playfield_view.hpp"
#include "stage/trace_drawing.hpp"
#include "stage/trace_path.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

namespace kest::modules {

namespace {

// Samples in one wave period and the length of a default trace; build_preview_trace divides every
// sample position by it, so phase 1.0 is one full sine cycle and one full `length` along x.
constexpr std::int64_t preview_span = 134400;
// Stretch factors copied into every preview view's stretch_x and stretch_y.
constexpr float aim_aspect_x = 1.42f;
constexpr float aim_aspect_y = 1.22f;

// Localisation keys for the captions of the top and bottom panels; nullptr means that panel gets
// no caption.
struct Captions {
    const char* top;
    const char* bottom;
};

// Guards have only a top caption, which is drawn over the whole column; sections not listed get no
// captions.
Captions captions_of(EditorSection section) {
    switch (section) {
    case EditorSection::vision_cone: return {"@ui.vision_cone_upper", "@ui.on_aim_upper"};
    case EditorSection::centre_nub: return {"@ui.normal_nub_upper", "@ui.pressed_nub_upper"};
    case EditorSection::aim_arrow: return {"@ui.interface.aim_arrow_upper", "@ui.on_aim_upper"};
    case EditorSection::trace_line: return {"@ui.unpressed_upper", "@ui.visual.lock_range"};
    case EditorSection::notes: return {"@ui.single_notes_upper", "@ui.visual.long_notes"};
    case EditorSection::guards: return {"@ui.visual.guards_rails", nullptr};
    default: return {nullptr, nullptr};
    }
}

// The preview column of the 1280 x 720 canvas in window pixels.
Rect preview_column(float s, float ox, float oy) { return {ox + 780.0f * s, oy + 174.0f * s, 374.0f * s, 446.0f * s}; }

// A white rounded rectangle with a dark translucent one inset 2 px inside it, leaving a 2 px light
// border.
void draw_panel_frame(DrawTarget& renderer, const Rect& panel) {
    fill_rounded_rect(renderer, panel, 14.0f, {1.0f, 1.0f, 1.0f, 0.9f});
    fill_rounded_rect(renderer, {panel.x + 2.0f, panel.y + 2.0f, panel.w - 4.0f, panel.h - 4.0f}, 12.0f,
                      {0.013f, 0.028f, 0.085f, 0.81f});
}

// Smoothstep on a clamped input: 3x² − 2x³, so 0 maps to 0, 1 maps to 1 and 0.25 maps to (3 − 0.5)
// × 0.0625 = 0.15625.
float smooth01(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return (3.0f - 2.0f * x) * x * x;
}

Color lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// The sampled path, the point on it at the preview position, and the screen window built from both
// for drawing.
struct PreviewTrace {
    stage::TracePath path;
    stage::TracePosition current;
    std::vector<stage::TraceScreenPoint> window;
};

// A synthetic trace for a preview panel: straight (amplitude 0) or one sine wave per 2.8 s.
PreviewTrace build_preview_trace(const stage::PlayfieldView& view, float length, float amplitude,
                                 std::int64_t position, std::int64_t duration) {
    PreviewTrace trace;
    // 72 points for the default span, 192 when an explicit duration is given.
    const int n = duration <= 0 ? 72 : 192;
    const std::int64_t span = duration <= 0 ? preview_span : duration;
    // Units are divided by the view's scales so that, after the view maps path units to screen,
    // one preview_span spans `length` pixels and the wave peaks at `amplitude` pixels; the 0.0001
    // floor avoids dividing by zero.
    const float x_unit = length / std::max(0.0001f, view.path_scale_x * view.scale);
    const float y_unit = amplitude / std::max(0.0001f, view.path_scale_y * view.scale * view.stretch_y);
    trace.path.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Samples are evenly spaced from 0 to span inclusive; with n = 72 and the default span, i
        // = 71 gives m = 134400.
        const std::int64_t m = span * i / (n - 1);
        const double phase = static_cast<double>(m) / static_cast<double>(preview_span);
        auto& point = trace.path[static_cast<std::size_t>(i)];
        point.sample = m;
        point.x = x_unit * static_cast<float>(phase);
        point.y = static_cast<float>(std::sin(2.0 * std::numbers::pi * phase)) * y_unit;
    }
    // Each angle comes from a central difference; at the two ends the clamped indices turn it into
    // a one-sided difference.
    for (int i = 0; i < n; ++i) {
        const auto& before = trace.path[static_cast<std::size_t>(std::max(i - 1, 0))];
        const auto& after = trace.path[static_cast<std::size_t>(std::min(i + 1, n - 1))];
        trace.path[static_cast<std::size_t>(i)].angle = std::atan2(after.y - before.y, after.x - before.x);
    }
    const auto& first = trace.path.front();
    // first.sample is 0, so only a negative position lands here; it extrapolates straight back
    // along the first segment. For example, position −1000 places the point 1000 sample-steps
    // before the start, keeping that segment's heading.
    if (position < first.sample) {
        const auto& second = trace.path[1];
        const float steps = static_cast<float>(second.sample - first.sample);
        const float sx = (second.x - first.x) / steps;
        const float sy = (second.y - first.y) / steps;
        const auto back = static_cast<float>(first.sample - position);
        trace.current = {first.x - back * sx, first.y - back * sy, std::atan2(sy, sx)};
    } else {
        trace.current = stage::sample_trace_path(trace.path, position);
    }
    // The window fades from the stage's far alpha to its near alpha, as on the stage.
    trace.window = stage::build_trace_window(trace.path, trace.current, position, view, stage::trace_far_alpha,
                                             stage::trace_near_alpha);
    return trace;
}

void draw_trace_preview(DrawTarget& renderer, const GlTexture* texture, float trace_scale,
                        const stage::PlayfieldView& view, const PreviewTrace& trace, Color colour) {
    // Base width floors the view scale at 0.25 so tiny panels still show a trace; the widest pass
    // is 5 × trace_scale × w0.
    const float w0 = std::max(view.scale, 0.25f) * 0.875f;
    const float width = trace_scale * 5.0f * w0;
    // With a texture, a 22%-alpha glow goes under the ribbon; only when the ribbon reports success
    // does the function stop, otherwise the untextured passes below run.
    if (texture != nullptr) {
        if (trace_scale > 0.001f) {
            Color glow = colour;
            glow.a *= 0.22f;
            stage::draw_trace_segments(renderer, trace.window, width, glow, 1.0f, &view);
        }
        if (stage::draw_trace_ribbon(renderer, *texture, trace.window, width, colour, 1.0f,
                                     {view.anchor_x, view.anchor_y}, view.stretch_x, view.stretch_y)) {
            return;
        }
    }
    // Untextured fallback: a wide light halo, a narrower darker band, then the colour itself at
    // 2.25 × w0 on top.
    stage::draw_trace_segments(renderer, trace.window, width, {0.32f, 0.72f, 1.0f, 0.22f}, 1.0f, &view);
    stage::draw_trace_segments(renderer, trace.window, trace_scale * 4.25f * w0, {0.1f, 0.32f, 0.7f, 0.58f}, 1.0f,
                               &view);
    stage::draw_trace_segments(renderer, trace.window, trace_scale * 2.25f * w0, colour, 1.0f, &view);
}

// The aim cone at `degrees` (screen y grows downward), blended from the on-target colours
// (0) to the off-target ones (1), its reach capped so long cones fit the panel.
void draw_cone_preview(DrawTarget& renderer, const Settings& settings, math::Vec2 centre, float degrees, float k,
                       float cap, float blend, const PreviewTextures& textures) {
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    // Heading `a` and half the cone angle, both converted from degrees to radians.
    const float a = degrees * std::numbers::pi_v<float> / 180.0f;
    const float half = visual.cone_angle / 2.0f * std::numbers::pi_v<float> / 180.0f;
    const float reach = std::min(cap, k * visual.cone_length);
    // Radius is half the inner diameter, never negative; e1 and e2 are its two ends, perpendicular
    // to the heading on either side of the centre.
    const float r = std::max(k * visual.cone_inner_diameter, 0.0f) / 2.0f;
    const math::Vec2 e1{centre.x + r * std::sin(a), centre.y - r * std::cos(a)};
    const math::Vec2 e2{centre.x - r * std::sin(a), centre.y + r * std::cos(a)};
    // f1 and f2 sit `reach` away along the two cone edges at a − half and a + half; the edge lines
    // run from e1 to f1 and e2 to f2.
    const math::Vec2 f1{centre.x + reach * std::cos(a - half), centre.y + reach * std::sin(a - half)};
    const math::Vec2 f2{centre.x + reach * std::cos(a + half), centre.y + reach * std::sin(a + half)};
    const Color line = lerp(settings.view_cone_on_target_line_color, settings.view_cone_off_target_line_color, blend);
    const Color fill = lerp(settings.view_cone_on_target_fill_color, settings.view_cone_off_target_fill_color, blend);
    stage::draw_aim_fan(renderer, centre, e1, e2, a, half, reach, fill);
    stage::draw_aim_arrow(renderer, e1, f1, k * visual.cone_line_width, line);
    stage::draw_aim_arrow(renderer, e2, f2, k * visual.cone_line_width, line);
    // Passes the forward and perpendicular unit vectors and reach × sin(half), the half-width of
    // the cone at its far end.
    stage::draw_wing_and_aim_sprites(renderer, centre, {std::cos(a), std::sin(a)}, {-std::sin(a), std::cos(a)}, 1.0f,
                                     1.0f, reach * std::sin(half), k, visual, textures.aim, textures.wing);
}

void draw_nub(DrawTarget& renderer, const GameplayVisualSettings& visual, math::Vec2 centre, bool pressed, float k,
              const PreviewTextures& textures) {
    stage::draw_centre_icon(renderer, centre, pressed, k, visual.center_nub_scale, visual.pressed_nub_scale,
                            textures.centre, textures.centre_pressed, textures.interface_sheet);
}

// The long note of the notes section: one phrase from sample 32000 to 174000 on the wavy
// path, drawn as the stage draws a chart section, held while the nub is pressed.
constexpr std::int64_t long_note_start = 32000;
constexpr std::int64_t long_note_end = 174000;

// Builds a one-phrase chart each call: start 32000, length 142000 samples. The hold span, running
// from the note start to the current position, is passed only while `held`; tempo is estimated
// from the same chart.
void draw_long_note(DrawTarget& target, const PreviewTrace& wave, std::int64_t position,
                    const stage::PlayfieldView& view, const Rect& panel, float time, bool held,
                    const Settings& settings, const PreviewTextures& textures, const NoteAtlasLayout& layout) {
    SectionChart chart;
    chart.phrases.push_back(
        {static_cast<std::int32_t>(long_note_start), static_cast<std::uint32_t>(long_note_end - long_note_start), 1, 1});
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    const std::vector<stage::LaneHoldSpan> hold{{long_note_start, position, false, true}};
    stage::draw_notes_and_traces(target, chart, wave.path, wave.current, position, view, panel, time,
                                 textures.note_atlas, textures.interface_sheet, held ? &hold : nullptr,
                                 settings.phrase_tube_wobble, settings.phrase_tube_gradient_pulse,
                                 stage::estimate_tempo_from_onsets(chart), nullptr, visual.note_scale,
                                 visual.note_color, visual.held_note_color, visual.note_body_color, layout);
}

}  // namespace

// A cached "options/guard-preview" texture is reused; otherwise stages 0 to 12 are tried in order
// until one loads. Any exception leaves the handle at 0, meaning no background.
void GameplayVisualModule::load_guard_preview_background(App& app) {
    guard_preview_texture_ = app.textures.find_handle("options/guard-preview");
    if (guard_preview_texture_ != 0) return;
    try {
        for (unsigned stage_number = 0; stage_number <= 12 && guard_preview_texture_ == 0; ++stage_number) {
            char folder[16];
            // For example, stage 3 gives "STAGE03", which fits the 16-byte buffer.
            std::snprintf(folder, sizeof folder, "STAGE%02u", stage_number);
            std::filesystem::path file = app.game_data.stage_texture_dir(stage_number, folder, "ITFC.png");
            // Stages 11 and 12 fall back to HUD/STxx.png when they have no ITFC.png.
            if (file.empty() && stage_number >= 11) {
                char name[16];
                std::snprintf(name, sizeof name, "ST%02u.png", stage_number);
                file = app.game_data.stage_texture_dir(stage_number, "HUD", name);
            }
            if (!file.empty()) guard_preview_texture_ = app.textures.load_png("options/guard-preview", file);
        }
    } catch (const std::exception&) {
        guard_preview_texture_ = 0;
    }
}

// u is the column's scale against its 374-unit design width, and the panels are separated by an
// 18u gap. At s = 1 the column is 374 × 446, so each panel is (446 − 18) / 2 = 214 tall and the
// bottom one starts 232 below the top.
PreviewPanels preview_panels(Rect column) {
    const float u = column.w / 374.0f;
    const float panel = (column.h - 18.0f * u) / 2.0f;
    return {column, {column.x, column.y, column.w, panel}, {column.x, column.y + panel + 18.0f * u, column.w, panel}};
}

void draw_preview(DrawTarget& target, Renderer* clips, Rect column, EditorSection section, const Settings& settings,
                  const PreviewTextures& textures, double time, const NoteAtlasLayout& layout) {
    const PreviewPanels panels = preview_panels(column);
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    const float u = column.w / 374.0f;  // the canvas scale
    // Drawing scale for cones, nubs and notes; at u = 1, k = 45/28 ≈ 1.607.
    const float k = u * 45.0f / 28.0f;
    const auto t = static_cast<float>(time);

    // The aim's blend between on target (0) and off target (1), two seconds a cycle.
    const float q = std::fmod(t, 2.0f);
    // In each 2 s cycle, blend eases from 1 to 0 over the first 0.18 s, holds 0 until 1.0 s, eases
    // back to 1 by 1.18 s, then holds 1. For example, q = 0.09 gives 1 − smooth01(0.5) = 0.5.
    float blend = 1.0f;
    if (q < 0.18f) {
        blend = 1.0f - smooth01(q / 0.18f);
    } else if (q < 1.0f) {
        blend = 0.0f;
    } else if (q < 1.18f) {
        blend = smooth01((q - 1.0f) / 0.18f);
    }
    const Color swing_colour = lerp(visual.trace_locked_color, visual.trace_lost_color, blend);

    // Each panel's origin sits 94u from its left edge and is vertically centred; the anchor
    // matches the origin so stretching pivots there.
    const auto view_of = [&](const Rect& panel) {
        stage::PlayfieldView view;
        view.origin_x = panel.x + 94.0f * u;
        view.origin_y = panel.y + panel.h / 2.0f;
        view.scale = 0.9f * k;
        view.note_speed = visual.note_speed;
        view.anchor_x = view.origin_x;
        view.anchor_y = view.origin_y;
        view.stretch_x = aim_aspect_x;
        view.stretch_y = aim_aspect_y;
        return view;
    };
    // Clips 3 px inside the panel frame, with sizes floored at 0; with a null clip stack both
    // lambdas do nothing.
    const auto clip = [&](const Rect& panel) {
        if (clips == nullptr) return;
        clips->push_clip({panel.x + 3.0f, panel.y + 3.0f, std::max(0.0f, panel.w - 6.0f),
                          std::max(0.0f, panel.h - 6.0f)});
    };
    const auto unclip = [&] {
        if (clips != nullptr) clips->pop_clip();
    };
    // A texture id of 0 means no trace image, which forces the untextured trace passes.
    const GlTexture* trace_image = textures.trace.id != 0 ? &textures.trace : nullptr;
    // Cone reach cap, so long cones stay inside a panel.
    const float cap = 190.0f * k;
    // chart_style 1 takes the PSP snap angles; any other value takes the normal ones.
    const float snap = settings.chart_style == 1 ? settings.psp_aim_snap_angles.normal : settings.aim_snap_angles.normal;
    // Swings the cone up, since screen y grows downward, to 10° past the snap angle at full blend;
    // with snap 20 and blend 1 that is −30°.
    const float swing = -(snap + 10.0f) * blend;

    // Guards use the whole column, with the origin centred horizontally and 55% of the way down.
    if (section == EditorSection::guards) {
        const Rect& panel = panels.column;
        stage::PlayfieldView view = view_of(panel);
        view.origin_x = panel.x + panel.w / 2.0f;
        view.origin_y = panel.y + 0.55f * panel.h;
        view.anchor_x = view.origin_x;
        view.anchor_y = view.origin_y;
        clip(panel);
        stage::draw_crosshair(target, view, panel, 2.0f, visual.guard_rail_scale, visual.guard_rail_color);
        // Left, right, up and down, one second apart in a four-second cycle; a guard past its
        // arrival shows its hit pop until it fades, then comes round again.
        constexpr std::uint32_t buttons[4] = {0, 2, 3, 1};
        SectionChart chart;
        std::vector<stage::GuardPop> pops;
        // Time in samples at 48000 per second, wrapped to a four-second cycle; fade turns the
        // hit-fade scale into samples.
        const auto cycle = static_cast<std::int64_t>(std::fmod(time * 48000.0, 192000.0));
        const auto fade = static_cast<std::int64_t>(visual.guard_hit_fade_scale * 6000.0f);
        for (int i = 0; i < 4; ++i) {
            // Guard i arrives 18000 + 48000·i samples into the cycle. At time 0.5 s (cycle 24000),
            // guard 0 has arrival −6000 and guard 1 has 42000. A guard more than `fade` past
            // arrival moves a whole cycle ahead.
            std::int64_t arrival = i * 48000 + 18000 - cycle;
            while (arrival < -fade) arrival += 192000;
            chart.guards.push_back({static_cast<std::int32_t>(arrival), buttons[i], 0, 0});
            // Only guards at or past their arrival get a pop, timed from that arrival.
            if (arrival <= 0) pops.push_back({arrival, static_cast<std::int32_t>(buttons[i]), arrival});
        }
        // Custom icons are used only when a set is named and its textures are present.
        const bool custom = !visual.guard_icon_set.empty() && textures.guard_icons != nullptr;
        stage::draw_guard_notes(target, chart, 0, view, 240.0f, textures.interface_sheet, &pops,
                                visual.guard_note_scale, visual.guard_hit_pop_scale, visual.guard_hit_fade_scale,
                                custom ? textures.guard_icons : nullptr, settings.controller_orientation);
        unclip();
        return;
    }

    // The top panel shows the idle or unpressed state; the bottom panel shows the nub pressed
    // unless a section overrides it.
    for (const Rect* panel : {&panels.top, &panels.bottom}) {
        const bool top = panel == &panels.top;
        const stage::PlayfieldView view = view_of(*panel);
        const math::Vec2 centre{view.origin_x, view.origin_y};
        // Trace length runs from the origin to 12u short of the panel's right edge, at least 1
        // pixel.
        const float length = std::max(panel->x + panel->w - 12.0f * u - view.origin_x, 1.0f);
        clip(*panel);
        bool pressed = !top;
        if (section == EditorSection::trace_line) {
            // Top: a fully off-target cone and the idle trace colour. Bottom: both follow the
            // animated blend.
            draw_cone_preview(target, settings, centre, swing, k, cap, top ? 1.0f : blend, textures);
            const PreviewTrace straight = build_preview_trace(view, length, 0.0f, 0, 0);
            draw_trace_preview(target, trace_image, visual.trace_scale, view, straight,
                               top ? visual.trace_idle_color : swing_colour);
        } else if (section == EditorSection::notes && top) {
            draw_cone_preview(target, settings, centre, 0.0f, k, cap, 1.0f, textures);
            const PreviewTrace straight = build_preview_trace(view, length, 0.0f, 0, 0);
            draw_trace_preview(target, trace_image, visual.trace_scale, view, straight, swing_colour);
            const stage::TracePosition start = stage::sample_trace_path(straight.path, 0);
            // Three notes 33000 apart scroll at 22000 samples per second around a 110000-sample
            // loop; positions beyond the trace are skipped. At time 0 they sit at 13000, 46000 and
            // 79000.
            for (const double offset : {0.0, 33000.0, 66000.0}) {
                // fmod keeps the sign of its first argument, so a negative result is wrapped into
                // 0..110000.
                double position = std::fmod(offset + 13000.0 - std::fmod(time * 22000.0, 110000.0), 110000.0);
                if (position < 0.0) position += 110000.0;
                if (position > static_cast<double>(preview_span)) continue;
                const stage::TracePosition at =
                    stage::sample_trace_path(straight.path, static_cast<std::int64_t>(position));
                const float reach = 0.9f * k * view.note_speed;
                stage::NoteHeadStyle style;
                style.size = std::max(0.25f, 0.9f * k) * visual.note_scale;
                style.color = visual.note_color;
                style.source = layout.note_rect;
                style.base_size = layout.note_size;
                // Places the head by its offset from the trace start scaled by reach; y is negated
                // because screen y grows downward.
                stage::draw_note_head(target, textures.note_atlas,
                                      {centre.x + (at.x - start.x) * reach, centre.y - (at.y - start.y) * reach}, t,
                                      style);
            }
        } else if (section == EditorSection::notes) {
            // Position loops every 200000 samples at 32000 per second (6.25 s) and stays inside
            // the 334400-sample wave.
            const auto position = static_cast<std::int64_t>(std::fmod(time * 32000.0, 200000.0));
            const PreviewTrace wave = build_preview_trace(view, length, 28.0f * u, position, 334400);
            // Trace heading on screen in degrees; the cone follows it only while it is within the
            // snap angle.
            const float theta = stage::screen_heading(wave.current.angle, view) * 180.0f / std::numbers::pi_v<float>;
            const bool inside = std::fabs(theta) <= snap;
            // Eases from on target at 5° to fully off target at snap + 10°; the 0.001 floor avoids
            // dividing by zero.
            const float off = smooth01((std::fabs(theta) - 5.0f) / std::max(0.001f, snap + 5.0f));
            draw_cone_preview(target, settings, centre, inside ? theta : 0.0f, k, cap, off, textures);
            draw_trace_preview(target, trace_image, visual.trace_scale, view, wave,
                               inside ? visual.trace_locked_color : visual.trace_lost_color);
            // The nub is pressed exactly while the position lies inside the long note's range.
            pressed = position >= long_note_start && position < long_note_end;
            draw_long_note(target, wave, position, view, *panel, t, pressed, settings, textures, layout);
        } else {
            // Other sections: top cone off target, bottom cone on target.
            draw_cone_preview(target, settings, centre, 0.0f, k, cap, top ? 1.0f : 0.0f, textures);
        }
        // The nub is drawn after everything else in the panel, so it sits on top.
        draw_nub(target, visual, centre, pressed, k, textures);
        unclip();
    }
}

// Guards get one frame around the whole column; every other section gets the two panel frames.
void GameplayVisualModule::draw_preview_frames(Renderer& renderer, const Canvas& c) {
    const PreviewPanels panels = preview_panels(preview_column(c.s, c.ox, c.oy));
    if (section_ == EditorSection::guards) {
        draw_panel_frame(renderer, panels.column);
        return;
    }
    draw_panel_frame(renderer, panels.top);
    draw_panel_frame(renderer, panels.bottom);
}

void GameplayVisualModule::draw_previews(App& app, Renderer& renderer, const Canvas& c) {
    const PreviewPanels panels = preview_panels(preview_column(c.s, c.ox, c.oy));
    // A missing handle yields an empty texture record instead of a null pointer.
    const auto record = [&](std::uint32_t handle) {
        const GlTexture* texture = app.textures.get(handle);
        return texture != nullptr ? *texture : GlTexture{};
    };
    // `icons` is a local, and `textures` keeps a pointer to it, so that record is valid only
    // during this call.
    const stage::GuardIconTextures icons = stage::guard_icon_textures(app.textures, guard_icon_textures_);
    PreviewTextures textures{record(trace_texture_),  record(note_atlas_texture_),     record(aim_texture_),
                             record(wing_texture_),   record(centre_texture_),         record(centre_pressed_texture_),
                             record(guard_preview_texture_), &icons};
    // The renderer serves both as draw target and as clip stack.
    draw_preview(renderer, &renderer, panels.column, section_, app.settings, textures, time_, note_atlas_layout_);

    const Captions captions = captions_of(section_);
    // For guards the top caption goes over the whole column; captions sit 8·s in from the right
    // edge and 16·s below the top.
    const Rect& first = section_ == EditorSection::guards ? panels.column : panels.top;
    if (captions.top != nullptr) {
        draw_text_slot(app, renderer, captions.top, first.x + first.w - 8.0f * c.s, first.y + 16.0f * c.s, 16.0f * c.s, true,
                       fixed_slots_[2], true, EditorTextStyle::heading, 0.0f, false);
    }
    if (captions.bottom != nullptr) {
        draw_text_slot(app, renderer, captions.bottom, panels.bottom.x + panels.bottom.w - 8.0f * c.s,
                       panels.bottom.y + 16.0f * c.s, 16.0f * c.s, true, fixed_slots_[3], true, EditorTextStyle::heading,
                       0.0f, false);
    }
}

}  // namespace kest::modules
