#pragma once
// The fields of the settings file and of the visual-profile files, listed once: their readers
// and writers walk these lists, so a setting cannot be saved but not loaded.
//
// visit(record, f) calls f(key, field) or f(key, field, rule) per field, in the order the
// files store them. The rule says how the reader treats a value out of range or of the wrong
// kind; the writers ignore it. Flags, colours, nested records and the interface styles carry
// no rule: a value of the wrong kind keeps the field, colour components are clamped to 0..1.

#include "core/record_fields.hpp"
#include "core/settings.hpp"

#include <optional>
#include <string_view>

namespace kest {

// A number within plus or minus 2^63 is truncated toward zero and its low 32 bits taken as a
// signed integer (json::truncate_to_low_32_bits), then clamped to low..high; an absent key,
// another kind or a number beyond that keeps the current value, clamped too.
struct IntRange {
    int low;
    int high;
};

struct FloatRange {
    float low;
    float high;
    // When set, an absent or mistyped key gives this value instead of keeping the current one.
    std::optional<float> otherwise = std::nullopt;
};

// Nub scales: clamped to 0.25..2.0 and snapped down to a step of 0.05.
struct NubScale {};

// A text field: an absent key keeps the value unless `absent_gives_fallback`; a value of
// another kind keeps it when `mistyped_keeps`, else gives the fallback.
struct TextRule {
    bool absent_gives_fallback = false;
    bool mistyped_keeps = false;
    std::string_view fallback;
};

inline constexpr TextRule text_or_keep{false, true, ""};
inline constexpr TextRule text_or_empty{false, false, ""};
inline constexpr TextRule style_name{false, false, "default"};
inline constexpr TextRule icon_set_name{true, false, ""};

inline constexpr IntRange chart_style_range{0, 1};
inline constexpr FloatRange snap_angle_range{5.0f, 80.0f};

template <RecordOf<AimSnapAngles> R, typename F>
void visit(R& angles, F&& f) {
    f("easy", angles.easy, snap_angle_range);
    f("normal", angles.normal, snap_angle_range);
    f("master", angles.master, snap_angle_range);
}

template <RecordOf<GameplayVisualSettings> R, typename F>
void visit(R& v, F&& f) {
    f("trace_scale", v.trace_scale, FloatRange{0.4f, 2.0f});
    f("note_scale", v.note_scale, FloatRange{0.5f, 1.8f});
    // A profile without a note speed plays at the normal speed, not at the last one used.
    f("note_speed", v.note_speed, FloatRange{0.5f, 2.0f, 1.0f});
    f("guard_note_scale", v.guard_note_scale, FloatRange{0.5f, 1.5f});
    f("guard_hit_pop_scale", v.guard_hit_pop_scale, FloatRange{0.5f, 2.0f});
    f("guard_hit_fade_scale", v.guard_hit_fade_scale, FloatRange{0.5f, 2.0f});
    f("guard_rail_scale", v.guard_rail_scale, FloatRange{0.35f, 2.0f});
    f("aim_style", v.aim_style, style_name);
    f("guard_icon_set", v.guard_icon_set, icon_set_name);
    f("centre_icon_set", v.centre_icon_set, icon_set_name);
    f("note_style", v.note_style, style_name);
    f("center_nub_scale", v.center_nub_scale, NubScale{});
    f("pressed_nub_scale", v.pressed_nub_scale, NubScale{});
    f("cone_inner_diameter", v.cone_inner_diameter, FloatRange{0.0f, 40.0f});
    f("cone_length", v.cone_length, FloatRange{60.0f, 240.0f});
    f("cone_angle", v.cone_angle, FloatRange{10.0f, 160.0f});
    f("cone_line_width", v.cone_line_width, FloatRange{1.0f, 8.0f});
    f("cone_arrow_scale", v.cone_arrow_scale, FloatRange{0.5f, 1.8f});
    f("cone_arrow_width_scale", v.cone_arrow_width_scale, FloatRange{0.35f, 1.5f});
    f("cone_wing_spread_scale", v.cone_wing_spread_scale, FloatRange{0.45f, 1.6f});
    f("cone_wing_scale", v.cone_wing_scale, FloatRange{0.5f, 1.8f});
    f("cone_wing_width_scale", v.cone_wing_width_scale, FloatRange{0.35f, 1.5f});
    f("arrow_offset_x", v.arrow_offset_x, FloatRange{-60.0f, 60.0f});
    f("wing_offset_x", v.wing_offset_x, FloatRange{-60.0f, 60.0f});
    f("trace_idle_color", v.trace_idle_color);
    f("trace_locked_color", v.trace_locked_color);
    f("trace_lost_color", v.trace_lost_color);
    f("note_color", v.note_color);
    f("held_note_color", v.held_note_color);
    // The file has always carried the rail colour before the body colour.
    f("guard_rail_color", v.guard_rail_color);
    f("note_body_color", v.note_body_color);
}

// The members both files share.
template <RecordOf<Settings> R, typename F>
void visit_aim_snap_angles(R& s, F&& f) {
    f("aim_snap_angles", s.aim_snap_angles);
    f("psp_aim_snap_angles", s.psp_aim_snap_angles);
}

template <RecordOf<Settings> R, typename F>
void visit_view_cone_colors(R& s, F&& f) {
    f("view_cone_on_target_line_color", s.view_cone_on_target_line_color);
    f("view_cone_off_target_line_color", s.view_cone_off_target_line_color);
    f("view_cone_on_target_fill_color", s.view_cone_on_target_fill_color);
    f("view_cone_off_target_fill_color", s.view_cone_off_target_fill_color);
}

// Save/settings.json, after its "version".
template <RecordOf<Settings> R, typename F>
void visit(R& s, F&& f) {
    f("msaa_enabled", s.msaa_enabled);
    f("msaa_samples", s.msaa_samples, IntRange{0, 16});
    f("window_width", s.window_width, IntRange{640, 7680});
    f("window_height", s.window_height, IntRange{360, 4320});
    f("render_resolution_percent", s.render_resolution_percent, IntRange{25, 200});
    f("per_pixel_lighting", s.per_pixel_lighting);
    f("texture_filtering_mode", s.texture_filtering_mode, IntRange{0, 3});
    f("texture_anisotropy", s.texture_anisotropy, FloatRange{1.0f, 16.0f});
    f("bloom_preset", s.bloom_preset, IntRange{0, 3});
    f("crt_filter_enabled", s.crt_filter_enabled);
    f("crt_scanline_strength", s.crt_scanline_strength, FloatRange{0.0f, 1.0f});
    f("crt_vignette_strength", s.crt_vignette_strength, FloatRange{0.0f, 1.0f});
    f("crt_noise_strength", s.crt_noise_strength, FloatRange{0.0f, 1.0f});
    f("chart_style", s.chart_style, chart_style_range);
    f("language", s.language, IntRange{0, 4});
    f("ui_language", s.ui_language, text_or_keep);
    f("interface_styles", s.interface_styles);
    f("audio_import_compression", s.audio_import_compression, IntRange{0, 1});
    f("play_movies", s.play_movies);
    f("stereo_audio", s.stereo_audio);
    f("background_fx_enabled", s.background_fx_enabled);
    f("instrument_routing", s.instrument_routing, IntRange{0, 2});
    f("instrument_playback", s.instrument_playback, IntRange{0, 1});
    f("controller_orientation", s.controller_orientation, IntRange{0, 2});
    // A device name of another kind means no preferred device rather than the last one.
    f("input_device_name", s.input_device_name, text_or_empty);
    f("mouse_controls_enabled", s.mouse_controls_enabled);
    f("guard_notes_accept_dpad", s.guard_notes_accept_dpad);
    f("always_retrigger_player_strum", s.always_retrigger_player_strum);
    f("duet_chart_mode", s.duet_chart_mode, IntRange{0, 3});
    f("phrase_tube_wobble", s.phrase_tube_wobble);
    f("phrase_tube_gradient_pulse", s.phrase_tube_gradient_pulse);
    f("stage_bpm_edge_glow", s.stage_bpm_edge_glow);
    f("no_death_mode", s.no_death_mode);
    f("only_aim_mode", s.only_aim_mode);
    f("all_sections_mode", s.all_sections_mode);
    f("mirror_mode", s.mirror_mode);
    f("player_damage_multiplier", s.player_damage_multiplier, FloatRange{0.0f, 4.0f});
    f("enemy_damage_multiplier", s.enemy_damage_multiplier, FloatRange{0.0f, 4.0f});
    f("phrase_note_color_index", s.phrase_note_color_index, IntRange{0, 7});
    f("phrase_note_held_color_index", s.phrase_note_held_color_index, IntRange{0, 7});
    f("gameplay_visual", s.gameplay_visual);
    visit_aim_snap_angles(s, f);
    visit_view_cone_colors(s, f);
}

// A visual-profile file, after its "version": the playfield's look out of the settings.
template <RecordOf<Settings> R, typename F>
void visit_visual_profile(R& s, F&& f) {
    f("interface_styles", s.interface_styles);
    f("gameplay_visual", s.gameplay_visual);
    visit_aim_snap_angles(s, f);
    f("guard_notes_accept_dpad", s.guard_notes_accept_dpad);
    f("chart_style", s.chart_style, chart_style_range);
    visit_view_cone_colors(s, f);
}

}  // namespace kest
