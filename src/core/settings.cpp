#include "core/settings.hpp"

#include "core/atomic_file.hpp"
#include "core/json_number.hpp"
#include "core/log.hpp"
#include "core/settings_json.hpp"
#include "core/text.hpp"

#include <stdexcept>
#include <system_error>

namespace kest {

namespace {

void read_top_level(const json::Value& root, Settings& s) {
    read_bool(root, "msaa_enabled", s.msaa_enabled);
    read_int(root, "msaa_samples", s.msaa_samples, 0, 16);
    read_int(root, "window_width", s.window_width, 640, 7680);
    read_int(root, "window_height", s.window_height, 360, 4320);
    read_int(root, "render_resolution_percent", s.render_resolution_percent, 25, 200);
    read_bool(root, "per_pixel_lighting", s.per_pixel_lighting);
    read_int(root, "texture_filtering_mode", s.texture_filtering_mode, 0, 3);
    read_float(root, "texture_anisotropy", s.texture_anisotropy, 1.0f, 16.0f);
    read_int(root, "bloom_preset", s.bloom_preset, 0, 3);
    read_bool(root, "crt_filter_enabled", s.crt_filter_enabled);
    read_float(root, "crt_scanline_strength", s.crt_scanline_strength, 0.0f, 1.0f);
    read_float(root, "crt_vignette_strength", s.crt_vignette_strength, 0.0f, 1.0f);
    read_float(root, "crt_noise_strength", s.crt_noise_strength, 0.0f, 1.0f);
    read_int(root, "chart_style", s.chart_style, 0, 1);
    read_int(root, "language", s.language, 0, 4);
    if (const json::Value* name = root.find("ui_language"); name && name->is_string()) s.ui_language = name->string;
    read_interface_styles(root, s);
    read_int(root, "audio_import_compression", s.audio_import_compression, 0, 1);
    read_bool(root, "play_movies", s.play_movies);
    read_bool(root, "stereo_audio", s.stereo_audio);
    read_bool(root, "background_fx_enabled", s.background_fx_enabled);
    read_int(root, "instrument_routing", s.instrument_routing, 0, 2);
    read_int(root, "instrument_playback", s.instrument_playback, 0, 1);
    read_int(root, "controller_orientation", s.controller_orientation, 0, 2);
    // A device name of another kind means no preferred device rather than the last one.
    if (const json::Value* name = root.find("input_device_name"))
        s.input_device_name = name->is_string() ? name->string : std::string();
    read_bool(root, "mouse_controls_enabled", s.mouse_controls_enabled);
    read_bool(root, "guard_notes_accept_dpad", s.guard_notes_accept_dpad);
    read_bool(root, "always_retrigger_player_strum", s.always_retrigger_player_strum);
    read_int(root, "duet_chart_mode", s.duet_chart_mode, 0, 3);
    read_bool(root, "phrase_tube_wobble", s.phrase_tube_wobble);
    read_bool(root, "phrase_tube_gradient_pulse", s.phrase_tube_gradient_pulse);
    read_bool(root, "stage_bpm_edge_glow", s.stage_bpm_edge_glow);
    read_bool(root, "no_death_mode", s.no_death_mode);
    read_bool(root, "only_aim_mode", s.only_aim_mode);
    read_bool(root, "all_sections_mode", s.all_sections_mode);
    read_bool(root, "mirror_mode", s.mirror_mode);
    read_float(root, "player_damage_multiplier", s.player_damage_multiplier, 0.0f, 4.0f);
    read_float(root, "enemy_damage_multiplier", s.enemy_damage_multiplier, 0.0f, 4.0f);
    read_int(root, "phrase_note_color_index", s.phrase_note_color_index, 0, 7);
    read_int(root, "phrase_note_held_color_index", s.phrase_note_held_color_index, 0, 7);
    read_gameplay_visual(root, s.gameplay_visual);
    read_aim_snap_angles(root, s);
    read_view_cone_colors(root, s);
}

// The top-level members, one per line, two blanks of indent, a comma after each but the last.
class TopLevelWriter {
public:
    explicit TopLevelWriter(std::string& out) : out_(out) { out_ += "{\n"; }

    // Starts a member whose value the caller writes.
    std::string& key(std::string_view key) {
        begin();
        out_ += "  \"";
        out_ += key;
        out_ += "\": ";
        return out_;
    }
    // Starts a member that writes its own key.
    std::string& whole_member() {
        begin();
        return out_;
    }
    void member(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
    void member(std::string_view name, int value) { key(name) += std::to_string(value); }
    void member(std::string_view name, float value) { write_float(key(name), value); }
    void member(std::string_view name, const std::string& value) { write_json_string(key(name), value); }
    void finish() { out_ += "\n}\n"; }

private:
    void begin() {
        if (!first_) out_ += ",\n";
        first_ = false;
    }

    std::string& out_;
    bool first_ = true;
};

std::string settings_text(const Settings& s) {
    std::string out;
    TopLevelWriter w(out);
    w.member("version", 1);
    w.member("msaa_enabled", s.msaa_enabled);
    w.member("msaa_samples", s.msaa_samples);
    w.member("window_width", s.window_width);
    w.member("window_height", s.window_height);
    w.member("render_resolution_percent", s.render_resolution_percent);
    w.member("per_pixel_lighting", s.per_pixel_lighting);
    w.member("texture_filtering_mode", s.texture_filtering_mode);
    w.member("texture_anisotropy", s.texture_anisotropy);
    w.member("bloom_preset", s.bloom_preset);
    w.member("crt_filter_enabled", s.crt_filter_enabled);
    w.member("crt_scanline_strength", s.crt_scanline_strength);
    w.member("crt_vignette_strength", s.crt_vignette_strength);
    w.member("crt_noise_strength", s.crt_noise_strength);
    w.member("chart_style", s.chart_style);
    w.member("language", s.language);
    w.member("ui_language", s.ui_language);
    write_interface_styles(w.whole_member(), s.interface_styles);
    w.member("audio_import_compression", s.audio_import_compression);
    w.member("play_movies", s.play_movies);
    w.member("stereo_audio", s.stereo_audio);
    w.member("background_fx_enabled", s.background_fx_enabled);
    w.member("instrument_routing", s.instrument_routing);
    w.member("instrument_playback", s.instrument_playback);
    w.member("controller_orientation", s.controller_orientation);
    w.member("input_device_name", s.input_device_name);
    w.member("mouse_controls_enabled", s.mouse_controls_enabled);
    w.member("guard_notes_accept_dpad", s.guard_notes_accept_dpad);
    w.member("always_retrigger_player_strum", s.always_retrigger_player_strum);
    w.member("duet_chart_mode", s.duet_chart_mode);
    w.member("phrase_tube_wobble", s.phrase_tube_wobble);
    w.member("phrase_tube_gradient_pulse", s.phrase_tube_gradient_pulse);
    w.member("stage_bpm_edge_glow", s.stage_bpm_edge_glow);
    w.member("no_death_mode", s.no_death_mode);
    w.member("only_aim_mode", s.only_aim_mode);
    w.member("all_sections_mode", s.all_sections_mode);
    w.member("mirror_mode", s.mirror_mode);
    w.member("player_damage_multiplier", s.player_damage_multiplier);
    w.member("enemy_damage_multiplier", s.enemy_damage_multiplier);
    w.member("phrase_note_color_index", s.phrase_note_color_index);
    w.member("phrase_note_held_color_index", s.phrase_note_held_color_index);
    write_gameplay_visual(w.whole_member(), s.gameplay_visual);
    write_aim_snap_angles(w.whole_member(), s);
    write_view_cone_colors(w.whole_member(), s);
    w.finish();
    return out;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

std::filesystem::path settings_file_path(const std::filesystem::path& root) { return root / "Save" / "settings.json"; }

bool load_settings(Settings& settings, const std::filesystem::path& file, std::string* error) {
    try {
        std::error_code ignored;
        if (!std::filesystem::is_regular_file(file, ignored)) return true;
        const json::Value root = json::read_file(file);
        if (!root.is_object()) throw std::runtime_error("Settings root is not an object");
        const json::Value& version = json::require(root, "version");
        if (!version.is_number() || !json::truncates_to(version.number, 1))
            throw std::runtime_error("Unsupported settings format");
        read_top_level(root, settings);
        return true;
    } catch (const std::exception& failure) {
        // The defaults are written at shutdown; keep the player's file instead of writing
        // over what may only be a hand edit gone wrong.
        try {
            const std::filesystem::path kept = keep_aside(file, ".unreadable");
            log_err("[Kest Runtime] Kept the settings file that could not be read as " + path_to_generic_utf8(kept));
        } catch (const std::exception&) {
        }
        return fail(error, failure.what());
    }
}

bool save_settings(const Settings& settings, const std::filesystem::path& file, std::string* error) {
    try {
        if (const std::filesystem::path folder = file.parent_path(); !folder.empty()) {
            std::error_code folder_error;
            std::filesystem::create_directories(folder, folder_error);
            if (folder_error) return fail(error, folder_error.message());
        }
        const std::string text = settings_text(settings);
        switch (write_file_atomically(file, std::string_view(text))) {
        case AtomicWriteResult::written: return true;
        case AtomicWriteResult::create_failed: return fail(error, "Could not open settings file for writing");
        case AtomicWriteResult::write_failed: break;
        }
        return fail(error, "Could not finish writing settings file");
    } catch (const std::exception& failure) {
        return fail(error, failure.what());
    }
}

}  // namespace kest
