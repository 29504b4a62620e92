/*
 * Draws one stage frame in a fixed order, each layer over the last: display settings are applied
 * to the renderer, the 3D stage is drawn inside a bloom scene pass with a dark gradient when it
 * draws nothing, then the playfield, the HUD, the outcome or tutorial overlays, and the CRT filter
 * last. The playfield pass gets texture values copied from handles and one input block holding the
 * module's aim, hold and tutorial state.
 */
#include "modules/stage_module.hpp"

#include "gamedata/playable_stage_entry.hpp"
#include "host/app.hpp"
#include "render/gl_functions.hpp"

#include <algorithm>
#include <cmath>

namespace kest::modules {

namespace {

// Presets 1 to 3 turn bloom on with rising values; any other value, 0 or out of range, turns it
// off.
BloomParams bloom_for_preset(int preset) {
    switch (preset) {
    case 1:
        return {true, 0.9f, 0.35f, 3, 1.5f};
    case 2:
        return {true, 0.85f, 0.5f, 4, 2.0f};
    case 3:
        return {true, 0.8f, 0.65f, 5, 2.5f};
    default:
        return {false, 1.0f, 0.0f, 3, 1.5f};
    }
}

void apply_display_settings(const Settings& settings, Renderer& renderer) {
    // The percent becomes a scale clamped to 0.25..2: 50 gives 0.5, 10 gives 0.25, 300 gives 2.
    renderer.render_scale =
        std::clamp(static_cast<float>(settings.render_resolution_percent) / 100.0f, 0.25f, 2.0f);
    renderer.msaa_samples = std::clamp(settings.msaa_samples, 0, 16);
    const int filter = settings.texture_filtering_mode;
    // Filter modes 0, 1 and 3 are kept; any other value becomes 2.
    renderer.texture_filter_mode = filter == 0 || filter == 1 || filter == 3 ? filter : 2;
    // The upper bound is kept at 1 or more, so the clamp range stays valid when the renderer
    // reports a maximum below 1.
    renderer.anisotropy = std::clamp(settings.texture_anisotropy, 1.0f, std::max(renderer.max_anisotropy, 1.0f));
    // MSAA is used only at 100 percent resolution or below, even when the setting is on.
    renderer.msaa_enabled = settings.msaa_enabled && settings.render_resolution_percent <= 100;
    // The GL state is set only once the renderer is initialized.
    if (renderer.is_initialized()) {
        const auto& gl = gl_functions();
        if (renderer.msaa_enabled)
            gl.Enable(GL_MULTISAMPLE);
        else
            gl.Disable(GL_MULTISAMPLE);
    }
}

GlTexture texture_of(const TextureManager& textures, std::uint32_t handle) {
    const GlTexture* texture = textures.get(handle);
    return texture != nullptr ? *texture : GlTexture{};
}

}  // namespace

void StageModule::render(App& app, Renderer& renderer) {
    const Settings& settings = app.settings;
    const float width = static_cast<float>(renderer.width());
    const float height = static_cast<float>(renderer.height());

    apply_display_settings(settings, renderer);
    stage3d.lighting_backend = settings.per_pixel_lighting ? 0 : 1;
    stage3d.update_debug_text();

    const BloomParams bloom = bloom_for_preset(settings.bloom_preset);
    // The scene is finished only when it was begun.
    const bool scene = renderer.begin_stage_scene(bloom);

    stage3d::StageServices services = stage3d::stage_services(renderer, app.textures, app.game_data);
    // When the 3D stage draws nothing, a dark fill and 16 bands (i from 0 to 15, v from 0 to 1)
    // grow bluer toward the bottom; each band is height/15 + 2 tall so neighbours overlap, and the
    // last starts at the bottom edge.
    if (!stage3d.draw(services, 0, 0)) {
        renderer.fill_rect({0.0f, 0.0f, width, height}, {0.008f, 0.012f, 0.03f, 1.0f});
        for (int i = 0; i <= 15; ++i) {
            const float v = static_cast<float>(i) / 15.0f;
            renderer.fill_rect({0.0f, v * height, width, height / 15.0f + 2.0f},
                               {0.01f, 0.016f + 0.014f * v, 0.04f + 0.06f * v, 1.0f});
        }
    }
    if (scene) renderer.finish_stage_scene(bloom);

    // The playfield, aim pointer and tempo glow are drawn only while the stage has not ended.
    if (!ended) {
        draw_playfield(renderer, playfield_textures(app), {0.0f, 0.0f, width, height}, settings);
        draw_mouse_aim_cursor(app, renderer, width, height);
        draw_bpm_edge_glow(app, renderer, width, height);
    }
    // The HUD stays after the end (its phase-title pop does not).
    render_hud(app, renderer, width, height);

    // A tutorial entry draws its lesson overlay while its menu is closed on a tutorial chart, and
    // the practice menu while it is open, instead of the outcome overlays.
    if (!is_tutorial_entry()) {
        draw_stage_overlays(app, renderer, width, height);
    } else {
        if (is_tutorial_chart() && !tutorial_menu_open) tutorial.draw_overlay(app, renderer);
        if (tutorial_menu_open)
            tutorial.draw_practice_menu(app, renderer, tutorial_menu_selection, static_cast<float>(elapsed_seconds));
    }

    // The CRT filter comes last so it covers everything; elapsed time is passed as its time.
    renderer.draw_crt_overlay({settings.crt_filter_enabled, settings.crt_scanline_strength,
                               settings.crt_vignette_strength, settings.crt_noise_strength,
                               static_cast<float>(elapsed_seconds)});
}

// Copies each playfield texture by handle; unknown handles become empty textures.
stage::PlayfieldTextures StageModule::playfield_textures(const App& app) const {
    const TextureManager& textures = app.textures;
    stage::PlayfieldTextures out;
    out.interface_sheet = texture_of(textures, interface_texture);
    out.note_tube = texture_of(textures, note_tube_texture);
    out.trace_line = texture_of(textures, trace_line_texture);
    out.aim_arrow = texture_of(textures, aim_arrow_texture);
    out.wing_arrow = texture_of(textures, wing_arrow_texture);
    out.centre = texture_of(textures, centre_texture);
    out.centre_pressed = texture_of(textures, centre_pressed_texture);
    out.guard_icons = stage::guard_icon_textures(textures, guard_icon_handles);
    return out;
}

// Fills the playfield inputs from the module's aim, hold and scale state. The snap angle is
// computed from the same settings, difficulty and platform as the judge's aim tolerance in
// build_input_frame. The tutorial offset is set only on a tutorial chart whose tutorial is active
// and whose step index lies inside its offset windows; otherwise it keeps its defaults.
void StageModule::draw_playfield(DrawTarget& target, const stage::PlayfieldTextures& textures, Rect viewport,
                                 const Settings& settings) {
    stage::PlayfieldInputs inputs;
    inputs.runtime = &runtime;
    inputs.runtime_ready = sections_ready;
    inputs.aim_x = aim_x;
    inputs.aim_y = aim_y;
    inputs.aim_magnitude = aim_magnitude;
    inputs.centre_pressed = strum_held;
    inputs.frame_seconds = static_cast<float>(frame_seconds);
    inputs.snap_angle = stage::playfield_snap_angle(
        settings, gamedata::difficulty_name_of_chart(load_data.entry.chart), load_data.entry.platform);
    inputs.portable_visuals = load_data.entry.portable_visuals;
    inputs.playfield_scale = playfield_scale;
    inputs.stretch_x = aim_scale_x;
    inputs.stretch_y = aim_scale_y;
    inputs.note_layout = note_tube_layout;

    stage::PlayfieldTutorial& lesson = inputs.tutorial;
    lesson.tutorial_chart = is_tutorial_chart();
    lesson.active = tutorial.active;
    lesson.step_valid = tutorial.offset_index < tutorial.offset_windows.size();
    if (lesson.tutorial_chart && lesson.active && lesson.step_valid) {
        const TutorialPoint offset = tutorial.playfield_offset();
        lesson.offset_x = offset.x;
        lesson.offset_y = offset.y;
    }
    lesson.aim_in_range = tutorial.in_aim_window();
    lesson.step_on_screen = tutorial.is_step_on_screen();

    stage::draw_playfield_pass(target, inputs, textures, viewport, settings, playfield_fades);
}

}  // namespace kest::modules
