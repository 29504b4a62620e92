#pragma once
// The user's settings record and its file, Save/settings.json beside the program.
//
// Every key of the file is optional: an absent or mistyped key keeps the record's current
// value, numbers are clamped to their ranges, and a failed load changes nothing.

#include "core/color.hpp"

#include <array>
#include <filesystem>
#include <string>
#include <unordered_map>

namespace kest {

struct InterfaceStyle {
    std::array<std::string, 1> fonts{};  // the interface font's file name; empty for the language's own
};

// The playfield's look; carried in the settings and in visual-profile files.
struct GameplayVisualSettings {
    float trace_scale = 1.0f;
    float note_scale = 1.2f;
    float note_speed = 1.0f;
    float guard_note_scale = 1.0f;
    float guard_hit_pop_scale = 1.0f;
    float guard_hit_fade_scale = 1.0f;
    float guard_rail_scale = 0.5f;
    std::string aim_style = "default";
    std::string guard_icon_set;   // empty for none
    std::string centre_icon_set;  // empty for none
    std::string note_style = "default";
    float center_nub_scale = 1.0f;   // in steps of 0.05
    float pressed_nub_scale = 1.0f;  // in steps of 0.05
    float cone_inner_diameter = 0.0f;
    float cone_length = 100.0f;
    float cone_angle = 75.0f;
    float cone_line_width = 1.0f;
    float cone_arrow_scale = 1.0f;
    float cone_arrow_width_scale = 1.0f;
    float cone_wing_spread_scale = 1.6f;
    float cone_wing_scale = 1.0f;
    float cone_wing_width_scale = 1.0f;
    float arrow_offset_x = 0.0f;
    float wing_offset_x = 0.0f;
    Color trace_idle_color{16.0f / 255.0f, 213.0f / 255.0f, 1.0f, 0.92f};
    Color trace_locked_color{40.0f / 255.0f, 225.0f / 255.0f, 50.0f / 255.0f, 0.96f};
    Color trace_lost_color{0.0f, 0.0f, 1.0f, 0.92f};
    Color note_color{1.0f, 150.0f / 255.0f, 50.0f / 255.0f, 1.0f};
    Color held_note_color{210.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f};
    Color note_body_color{210.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f};
    Color guard_rail_color{0.005f, 0.035f, 0.16f, 0.3f};
};

// Aim snap angles in degrees, one per difficulty.
struct AimSnapAngles {
    float easy = 31.5f;
    float normal = 31.5f;
    float master = 31.5f;
};

struct Settings {
    bool msaa_enabled = true;
    int msaa_samples = 4;
    int window_width = 1280;
    int window_height = 720;
    int render_resolution_percent = 100;
    bool per_pixel_lighting = false;
    int texture_filtering_mode = 2;  // 0 nearest, 1 linear, 2 mipmapped, 3 anisotropic
    float texture_anisotropy = 4.0f;
    int bloom_preset = 0;  // 0 off, 1 low, 2 medium, 3 high
    bool crt_filter_enabled = false;
    float crt_scanline_strength = 0.16f;
    float crt_vignette_strength = 0.18f;
    float crt_noise_strength = 0.025f;
    int chart_style = 0;  // 0 PS2 charts and playfield, 1 PSP
    int language = 0;     // 0 default, 1 Japanese, 2 English, 3 French, 4 German
    std::string ui_language = "en";
    // Keyed by the upper-cased interface language id.
    std::unordered_map<std::string, InterfaceStyle> interface_styles;
    int audio_import_compression = 0;  // kest::convert::AudioCompression: 0 FLAC, 1 Opus
    bool play_movies = true;
    bool stereo_audio = true;
    bool background_fx_enabled = true;
    int instrument_routing = 0;   // 0 as in the game, 1 reversed, 2 centred
    int instrument_playback = 0;  // 0 as in the game, 1 trace end
    int controller_orientation = 0;  // layout type A, B or C
    std::string input_device_name;
    bool mouse_controls_enabled = true;
    bool guard_notes_accept_dpad = false;
    bool always_retrigger_player_strum = false;
    int duet_chart_mode = 0;
    bool phrase_tube_wobble = false;
    bool phrase_tube_gradient_pulse = false;
    bool stage_bpm_edge_glow = false;
    bool no_death_mode = false;
    bool only_aim_mode = false;
    bool all_sections_mode = false;
    bool mirror_mode = false;
    float player_damage_multiplier = 1.0f;
    float enemy_damage_multiplier = 1.0f;
    int phrase_note_color_index = 0;
    int phrase_note_held_color_index = 0;
    GameplayVisualSettings gameplay_visual;
    AimSnapAngles aim_snap_angles{31.5f, 31.5f, 31.5f};
    AimSnapAngles psp_aim_snap_angles{60.0f, 60.0f, 60.0f};
    Color view_cone_on_target_line_color{1.0f, 176.0f / 255.0f, 0.0f, 1.0f};
    Color view_cone_off_target_line_color{128.0f / 255.0f, 233.0f / 255.0f, 1.0f, 1.0f};
    Color view_cone_on_target_fill_color{1.0f, 176.0f / 255.0f, 0.0f, 0.52f};
    Color view_cone_off_target_fill_color{105.0f / 255.0f, 229.0f / 255.0f, 1.0f, 189.0f / 255.0f};
};

// <root>/Save/settings.json, where root is the program's folder.
std::filesystem::path settings_file_path(const std::filesystem::path& root);

// Reads the file over `settings`, so the caller's values stay for every absent or mistyped
// key. True when the file was read, and when there is no file yet (nothing changes); false
// with the message in `error` (when not null) otherwise, and then nothing has changed.
bool load_settings(Settings& settings, const std::filesystem::path& file, std::string* error = nullptr);

// Writes the whole record through a temporary file that replaces the old one only once it is
// complete, so an interrupted save leaves the previous settings intact. A file that already
// holds exactly that text is left untouched.
bool save_settings(const Settings& settings, const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace kest
