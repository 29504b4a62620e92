#pragma once
// The animated backdrop of the menus: one GLSL program over a full-screen quad, its look
// (colours, speed, contour density, line shape, glow, vignette, grain) read from a small JSON
// file of ours. Several screens own one and drive it themselves; the shaders are read at run
// time from GAME_DATA/KEST, so a look can be changed without rebuilding the program.
//
// Also here: the drawing the menus use around it (the clean-circle texture, the plain
// background when the shader one is unavailable, and the drifting tiled overlay).
//
// Main thread only: it owns GL objects.

#include "render/gl_object.hpp"
#include "render/renderer.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kest {
class App;

// Backslashes become slashes and leading slashes are dropped: configuration files may name
// shaders the Windows way, and the result must stay relative to the asset folder.
std::string normalize_asset_path(const std::string& text);
}  // namespace kest

namespace kest::modules {

using Rgb = std::array<float, 3>;

struct TitleBackground {
    TitleBackground() = default;
    ~TitleBackground();
    TitleBackground(const TitleBackground&) = delete;
    TitleBackground& operator=(const TitleBackground&) = delete;

    // Parses the configuration (`config`, else "ui/title/title_background.json" under
    // GAME_DATA/KEST), compiles the shaders and builds the quad; true when ready to draw. A
    // missing default configuration keeps the current values; a missing given one fails.
    bool load(App& app, const char* config);
    // Reads a configuration file into the record; false when the file is missing, unreadable,
    // not JSON or its root is not an object. Wrong-typed values are ignored.
    bool parse_config(const std::filesystem::path& path);
    // Draws over the whole drawable; false (nothing drawn, no GL state changed) when not
    // ready or the drawable is empty. With `overlay`, draw_tiled_menu_overlay's tiles of it
    // are part of the background: drawn into the reduced picture, where they cost a quarter.
    bool render(Renderer& renderer, float time_seconds, const GlTexture* overlay = nullptr);
    // The same with a screen's own soft drawing as that part of the background: it draws in
    // window coordinates and lands in the reduced picture. Only for drawing without hard
    // edges, which the scaling up would soften.
    bool render(Renderer& renderer, float time_seconds, const std::function<void()>& draw_in_picture);
    void release_geometry();
    // Deletes the program too; `load` makes everything again.
    void release();

    bool enabled = true;
    std::string vertex_shader = "shaders/title_topology.vert";
    std::string fragment_shader = "shaders/title_topology.frag";
    Rgb base_color{0.54f, 0.8f, 1.0f};
    Rgb fill_color{0.72f, 0.92f, 1.0f};
    Rgb line_color{0.88f, 0.98f, 1.0f};
    std::array<Rgb, 4> band_colors{};
    bool band_colors_valid = false;  // the band colours are sent only when all four were given
    float speed = 0.055f;
    float contour_scale = 2.35f;
    float contour_count = 13.0f;
    float line_width = 0.05f;
    float line_softness = 0.02f;
    float line_alpha = 0.56f;
    float glow = 0.3f;
    float vignette = 0.18f;
    float grain = 0.02f;
    std::uint32_t program = 0;
    std::uint32_t vertex_array = 0;
    std::uint32_t vertex_buffer = 0;
    bool ready = false;
    std::string last_error;  // why the background is not ready

    // The shader draws into this picture, a fraction of the drawable's size, which is then
    // scaled up over the drawable: on a software renderer (llvmpipe) the shader's per-pixel
    // cost was most of a menu frame, and the soft contours lose nothing at half resolution.
    GlFramebuffer picture_framebuffer;
    GlTextureObject picture_texture;
    int picture_width = 0;
    int picture_height = 0;

private:
    bool ensure_picture(int width, int height);
    void draw_shader(int width, int height, float time_seconds);
};

// A 512 x 512 white disc with a soft edge about three pixels wide, uploaded under `name`;
// 0 when the upload fails.
std::uint32_t make_clean_circle_texture(App& app, const char* name);
// The plain menu background: dark bars and a few drifting specks, in window pixels.
void draw_fallback_menu_background(Renderer& renderer, int width, int height, float time_seconds);
// `texture` repeated on a 140-unit grid of the 640 x 448 menu canvas, drifting up and left and
// pulsing; each tile keeps its pulse while it scrolls.
void draw_tiled_menu_overlay(Renderer& renderer, const GlTexture& texture, int width, int height,
                             float time_seconds);

}  // namespace kest::modules
