/*
 * Loads, configures and draws the menus' shader backdrop, plus free-standing menu drawing used
 * around it. load reads the JSON look through parse_config, compiles the two shader files and
 * builds a four-vertex quad. render then runs the shader into a half-size offscreen picture, or
 * straight into the window when that picture can't be made, lets the caller draw into the same
 * picture, and covers the window with it. release, also run by the destructor, frees every GL
 * object; the last three functions need no loaded background.
 */
#include "modules/title_background.hpp"

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/app.hpp"
#include "render/gl_functions.hpp"
#include "render/shader_program.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace kest {

// A leading backslash and inner backslashes, as in \shaders\a.frag, give shaders/a.frag. A text
// that is empty or made only of slashes gives an empty string.
std::string normalize_asset_path(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '\\', '/');
    const std::size_t first = out.find_first_not_of('/');
    return first == std::string::npos ? std::string() : out.substr(first);
}

}  // namespace kest

namespace kest::modules {

namespace {

// This path is relative to the runtime asset folder. load uses it when given no config, and then a
// missing file is not an error.
constexpr const char* default_config = "ui/title/title_background.json";

// The shader's picture is this many times smaller than the drawable in each direction.
constexpr int picture_divisor = 2;

// Four vertices (x, y, u, v) of a triangle strip covering clip space.
constexpr float quad[16] = {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f,
                            -1.0f, 1.0f,  0.0f, 1.0f, 1.0f, 1.0f,  1.0f, 1.0f};

// The read_* helpers leave `out` untouched when the key is absent or has another JSON type, so the
// field keeps its earlier value.
void read_bool(const json::Value& root, const char* key, bool& out) {
    const json::Value* value = root.find(key);
    if (value != nullptr && value->is_boolean()) out = value->boolean;
}

void read_string(const json::Value& root, const char* key, std::string& out) {
    const json::Value* value = root.find(key);
    if (value != nullptr && value->is_string()) out = value->string;
}

void read_float(const json::Value& root, const char* key, float& out) {
    const json::Value* value = root.find(key);
    if (value != nullptr && value->is_number()) out = static_cast<float>(value->number);
}

// Each of the first three elements that is a number replaces its channel; fewer than three
// elements change nothing. Unclamped: a colour above 1 brightens on purpose.
void read_rgb(const json::Value& root, const char* key, Rgb& out) {
    const json::Value* value = root.find(key);
    if (value == nullptr || !value->is_array() || value->array.size() < 3) return;
    for (std::size_t c = 0; c < 3; ++c) {
        if (value->array[c].is_number()) out[c] = static_cast<float>(value->array[c].number);
    }
}

// Exactly four entries of exactly three; entries already read stay stored when a later one has
// the wrong shape, but the set is only valid when all four had it.
void read_bands(const json::Value& root, TitleBackground& background) {
    // A channel that is not a number counts as 0, and every channel is clamped to 0..1, unlike
    // read_rgb. The valid flag is set only after all four entries pass.
    const json::Value* value = root.find("band_colors");
    if (value == nullptr || !value->is_array() || value->array.size() != 4) return;
    for (std::size_t i = 0; i < 4; ++i) {
        const json::Value& entry = value->array[i];
        if (!entry.is_array() || entry.array.size() != 3) return;
        for (std::size_t c = 0; c < 3; ++c) {
            const float channel = entry.array[c].is_number() ? static_cast<float>(entry.array[c].number) : 0.0f;
            background.band_colors[i][c] = std::clamp(channel, 0.0f, 1.0f);
        }
    }
    background.band_colors_valid = true;
}

// A uniform the linked program does not use gives location -1 and is skipped, so a shader may read
// any subset of the settings.
void set_uniform(std::uint32_t program, const char* name, float value) {
    const GlFunctions& gl = gl_functions();
    const GLint location = gl.GetUniformLocation(program, name);
    if (location >= 0) gl.Uniform1f(location, value);
}

void set_uniform(std::uint32_t program, const char* name, const Rgb& value) {
    const GlFunctions& gl = gl_functions();
    const GLint location = gl.GetUniformLocation(program, name);
    if (location >= 0) gl.Uniform3f(location, value[0], value[1], value[2]);
}

}  // namespace

TitleBackground::~TitleBackground() { release(); }

// Handles are zeroed after deletion, so a second call deletes nothing.
void TitleBackground::release_geometry() {
    const GlFunctions& gl = gl_functions();
    if (vertex_buffer != 0) gl.DeleteBuffers(1, &vertex_buffer);
    if (vertex_array != 0) gl.DeleteVertexArrays(1, &vertex_array);
    vertex_buffer = 0;
    vertex_array = 0;
}

// The configuration fields keep their values. ready goes false, so render draws nothing until load
// succeeds again.
void TitleBackground::release() {
    release_geometry();
    picture_framebuffer.reset();
    picture_texture.reset();
    picture_width = 0;
    picture_height = 0;
    if (program != 0) gl_functions().DeleteProgram(program);
    program = 0;
    ready = false;
}

bool TitleBackground::parse_config(const std::filesystem::path& path) {
    // The flag is cleared before the file is opened, so a failed read or a file without bands
    // leaves the band uniforms unsent.
    band_colors_valid = false;
    if (!is_existing_file(path)) return false;
    json::Value root;
    try {
        root = json::read_file(path);
    } catch (const std::exception&) {
        return false;
    }
    if (!root.is_object()) return false;

    // Keys are read into the current fields, so a key the file omits keeps its default or the
    // value from an earlier load.
    read_bool(root, "enabled", enabled);
    read_string(root, "vertex_shader", vertex_shader);
    read_string(root, "fragment_shader", fragment_shader);
    read_rgb(root, "base_color", base_color);
    read_rgb(root, "fill_color", fill_color);
    read_rgb(root, "line_color", line_color);
    read_bands(root, *this);
    read_float(root, "speed", speed);
    read_float(root, "contour_scale", contour_scale);
    read_float(root, "contour_count", contour_count);
    read_float(root, "line_width", line_width);
    read_float(root, "line_softness", line_softness);
    read_float(root, "line_alpha", line_alpha);
    read_float(root, "glow", glow);
    read_float(root, "vignette", vignette);
    read_float(root, "grain", grain);

    // Every numeric setting is clamped after reading, defaults included: a speed of 5 becomes 2,
    // and a contour_count of 0 becomes 1.
    speed = std::clamp(speed, -2.0f, 2.0f);
    contour_scale = std::clamp(contour_scale, 0.25f, 20.0f);
    contour_count = std::clamp(contour_count, 1.0f, 80.0f);
    line_width = std::clamp(line_width, 0.001f, 0.45f);
    line_softness = std::clamp(line_softness, 0.0001f, 0.35f);
    line_alpha = std::clamp(line_alpha, 0.0f, 1.0f);
    glow = std::clamp(glow, 0.0f, 2.0f);
    vignette = std::clamp(vignette, 0.0f, 1.0f);
    grain = std::clamp(grain, 0.0f, 0.25f);
    return true;
}

bool TitleBackground::load(App& app, const char* config) {
    // A previous program and quad are freed even if this load then fails.
    release();
    last_error.clear();

    const std::filesystem::path config_path =
        app.game_data.resolve_runtime_asset(config != nullptr ? config : default_config);
    // A failed parse stops the load only when the caller named the file. With the default, load
    // goes on with the values the fields already hold.
    if (!parse_config(config_path) && config != nullptr) {
        last_error = "Missing or invalid background config: " + path_to_generic_utf8(config_path);
        return false;
    }
    if (!enabled) {
        last_error = "Title topology background disabled by config.";
        return false;
    }

    // The shader paths come from the config, so they are normalized before being resolved under
    // the asset folder.
    const std::filesystem::path vertex_path = app.game_data.resolve_runtime_asset(normalize_asset_path(vertex_shader));
    const std::filesystem::path fragment_path =
        app.game_data.resolve_runtime_asset(normalize_asset_path(fragment_shader));
    if (!is_existing_file(vertex_path) || !is_existing_file(fragment_path)) {
        last_error = "Missing title background shader files. Expected: " + path_to_generic_utf8(vertex_path) +
                     " and " + path_to_generic_utf8(fragment_path);
        log_err(last_error);
        return false;
    }
    if (!create_program_from_files(program, vertex_path, fragment_path, &last_error)) {
        log_err("Title background shader failed: " + last_error);
        program = 0;
        return false;
    }

    const GlFunctions& gl = gl_functions();
    gl.GenVertexArrays(1, &vertex_array);
    gl.GenBuffers(1, &vertex_buffer);
    // A zero name means generation failed. release frees whatever was made, the program included.
    if (vertex_array == 0 || vertex_buffer == 0) {
        release();
        last_error = "Could not create title background fullscreen geometry.";
        return false;
    }
    // Each vertex is four floats, 16 bytes: attribute 0 takes the position at offset 0 and
    // attribute 1 the texture coordinate at offset 8. The vertex array records both pointers and
    // is unbound first, so no later binding made elsewhere is recorded into it.
    gl.BindVertexArray(vertex_array);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    gl.EnableVertexAttribArray(0);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    ready = true;
    return true;
}

bool TitleBackground::ensure_picture(int width, int height) {
    // The picture is reused while the size matches, so it is rebuilt only when the drawable size
    // changes.
    if (picture_framebuffer && picture_texture && picture_width == width && picture_height == height) return true;
    const GlFunctions& gl = gl_functions();
    picture_framebuffer.reset();
    picture_texture = make_target_texture(GL_RGBA8, width, height);
    picture_framebuffer = GlFramebuffer::create();
    // The recorded size stays zero until the framebuffer proves complete, so any failure makes the
    // next call try again instead of reusing a broken target.
    picture_width = 0;
    picture_height = 0;
    if (!picture_texture || !picture_framebuffer) return false;
    gl.BindFramebuffer(GL_FRAMEBUFFER, picture_framebuffer.get());
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture_texture.get(), 0);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        picture_framebuffer.reset();
        picture_texture.reset();
        return false;
    }
    picture_width = width;
    picture_height = height;
    return true;
}

// The shader over the bound framebuffer's viewport; `width` x `height` is the drawable's size,
// which the shader reads for its aspect ratio whatever size it is drawn at.
void TitleBackground::draw_shader(int width, int height, float time_seconds) {
    const GlFunctions& gl = gl_functions();
    // Depth, culling, stencil, scissor and blending are off so the quad's output replaces every
    // pixel of the target. render turns blending and the depth mask back on afterwards.
    gl.Disable(GL_DEPTH_TEST);
    gl.DepthMask(GL_FALSE);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_STENCIL_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_BLEND);

    gl.UseProgram(program);
    const GLint resolution = gl.GetUniformLocation(program, "u_resolution");
    if (resolution >= 0) gl.Uniform2f(resolution, static_cast<float>(width), static_cast<float>(height));
    set_uniform(program, "u_time", time_seconds);
    set_uniform(program, "u_base_color", base_color);
    set_uniform(program, "u_fill_color", fill_color);
    set_uniform(program, "u_line_color", line_color);
    if (band_colors_valid) {
        const char* names[4] = {"u_band_color_0", "u_band_color_1", "u_band_color_2", "u_band_color_3"};
        for (std::size_t i = 0; i < 4; ++i) set_uniform(program, names[i], band_colors[i]);
    }
    set_uniform(program, "u_speed", speed);
    set_uniform(program, "u_contour_scale", contour_scale);
    set_uniform(program, "u_contour_count", contour_count);
    set_uniform(program, "u_line_width", line_width);
    set_uniform(program, "u_line_softness", line_softness);
    set_uniform(program, "u_line_alpha", line_alpha);
    set_uniform(program, "u_glow", glow);
    set_uniform(program, "u_vignette", vignette);
    set_uniform(program, "u_grain", grain);

    gl.BindVertexArray(vertex_array);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
}

bool TitleBackground::render(Renderer& renderer, float time_seconds, const GlTexture* overlay) {
    // An empty function makes the other overload draw the shader alone. Otherwise the tiled
    // overlay is drawn inside the picture at full window size, and the viewport shrinks it.
    if (overlay == nullptr) return render(renderer, time_seconds, std::function<void()>());
    return render(renderer, time_seconds, [&] {
        draw_tiled_menu_overlay(renderer, *overlay, renderer.width(), renderer.height(), time_seconds);
    });
}

bool TitleBackground::render(Renderer& renderer, float time_seconds, const std::function<void()>& draw_in_picture) {
    const int width = renderer.width();
    const int height = renderer.height();
    if (!ready || !enabled || program == 0 || vertex_array == 0 || width <= 0 || height <= 0) return false;

    const GlFunctions& gl = gl_functions();
    const auto blend_for_2d = [&] {
        gl.DepthMask(GL_TRUE);
        gl.Enable(GL_BLEND);
        gl.BlendEquation(GL_FUNC_ADD);
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    };
    // The sizes round up so the picture covers the whole drawable: 1921 x 1081 gives 961 x 541.
    const int reduced_width = (width + picture_divisor - 1) / picture_divisor;
    const int reduced_height = (height + picture_divisor - 1) / picture_divisor;
    const bool reduced = ensure_picture(reduced_width, reduced_height);
    if (reduced) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, picture_framebuffer.get());
        gl.Viewport(0, 0, reduced_width, reduced_height);
    } else {
        // Without an offscreen target the shader draws at full size, as slow as that is.
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, width, height);
    }
    draw_shader(width, height, time_seconds);
    // The 2D drawing keeps its window coordinates: the viewport maps them onto the picture.
    blend_for_2d();
    if (draw_in_picture) draw_in_picture();
    if (reduced) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, width, height);
        renderer.cover_with_texture(picture_texture.get());
        // The blend state is set once more after covering the window, so whatever the screen draws
        // next starts from the same state.
        blend_for_2d();
    }
    return true;
}

std::uint32_t make_clean_circle_texture(App& app, const char* name) {
    constexpr int size = 512;
    // Every menu screen uploads the same circle on entry; its pixels are worked out once.
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> circle(static_cast<std::size_t>(size) * size * 4, 255);
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Distances run from pixel centres to the disc centre at (256, 256). Alpha ramps
                // across the rim: at distance 254.5 the edge value is 1, at 256 it is 0.5 (alpha
                // 128), and at 257.5 it is 0. The colour channels stay 255.
                const double dx = x + 0.5 - 256.0;
                const double dy = y + 0.5 - 256.0;
                const double edge = std::clamp((256.0 - std::sqrt(dx * dx + dy * dy)) / 3.0 + 0.5, 0.0, 1.0);
                circle[(static_cast<std::size_t>(y) * size + x) * 4 + 3] = static_cast<std::uint8_t>(edge * 255.0 + 0.5);
            }
        }
        return circle;
    }();
    try {
        // create_rgba reports failure by throwing, and that is turned into the 0 handle.
        return app.textures.create_rgba(name, pixels.data(), size, size);
    } catch (const std::exception&) {
        return 0;
    }
}

void draw_fallback_menu_background(Renderer& renderer, int width, int height, float time_seconds) {
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    // A dark fill comes first, then twelve overlapping bars each 1/11 of the height plus 2 pixels,
    // bluer further down.
    renderer.fill_rect({0.0f, 0.0f, w, h}, {0.03f, 0.035f, 0.10f, 1.0f});
    for (int i = 0; i < 12; ++i) {
        const float k = static_cast<float>(i) / 11.0f;
        renderer.fill_rect({0.0f, h * k, w, h / 11.0f + 2.0f}, {0.02f, 0.035f, 0.12f + 0.16f * k, 1.0f});
    }
    if (!renderer.is_initialized()) return;
    // The specks are 36 squares of 3 to 5 pixels at fixed spots, spread by the multipliers 173 and
    // 97 modulo the window size. Each sways up to 10 pixels sideways, and max(..., 1) keeps the
    // modulo away from zero.
    for (int i = 0; i < 36; ++i) {
        const auto side = static_cast<float>(i % 3 + 3);
        const float x = 10.0f * std::sin(0.53f * static_cast<float>(i) + 0.8f * time_seconds) +
                        static_cast<float>((173 * i) % std::max(width, 1));
        const auto y = static_cast<float>((97 * i) % std::max(height, 1));
        renderer.fill_rect({x, y, side, side}, {1.0f, 1.0f, 1.0f, 0.1f});
    }
}

void draw_tiled_menu_overlay(Renderer& renderer, const GlTexture& texture, int width, int height,
                             float time_seconds) {
    // Negative time counts as 0. s fits the 640 x 448 canvas into the window, and ox and oy centre
    // it: 1280 x 720 gives s = min(1.607, 2) = 1.607, ox = 125.7 and oy = 0.
    const float t = std::max(time_seconds, 0.0f);
    const float s = std::min(static_cast<float>(height) / 448.0f, static_cast<float>(width) / 640.0f);
    const float ox = (static_cast<float>(width) - 640.0f * s) / 2.0f;
    const float oy = (static_cast<float>(height) - 448.0f * s) / 2.0f;
    const float xs = 22.0f * t;
    const float ys = 15.84f * t;
    // The drift splits into whole tiles scrolled (cx, cy) and the remainder within one 140-unit
    // cell: at t = 10, xs = 220 gives cx = 1 and xr = 80.
    const float cx = std::floor(xs / 140.0f);
    const float cy = std::floor(ys / 140.0f);
    const float xr = xs - 140.0f * cx;
    const float yr = ys - 140.0f * cy;
    const auto tw = static_cast<float>(texture.width);
    const auto th = static_cast<float>(texture.height);
    // One draw for all the tiles: as separate draws they cost a software renderer more than
    // the pixels they cover.
    std::vector<TexturedVertex>& vertices = renderer.textured_scratch();
    // The index ranges reach past every edge of the canvas, so tiles entering by the drift are
    // already drawn.
    for (int i = -2; i <= 7; ++i) {
        for (int j = -2; j <= 11; ++j) {
            // Adding cx + cy to i + j keeps a tile's phase when the grid wraps: as xr falls back
            // toward 0, cx grows by 1 while that tile's j drops by 1.
            const float m = 0.5f + 0.5f * std::sin(0.43f * (static_cast<float>(i + j) + cx + cy) + 0.55f * t);
            // Tiles pulse between 60 and 80 canvas units across, with alpha from 0.22 to 0.30.
            const float size = (60.0f + 20.0f * m) * s;
            const float x = (140.0f * static_cast<float>(j) - xr) * s + ox;
            const float y = (140.0f * static_cast<float>(i) - yr) * s + oy;
            Renderer::append_texture_quad(vertices, texture, 0.0f, 0.0f, tw, th, x - size / 2.0f, y - size / 2.0f,
                                          size, size, {1.0f, 1.0f, 1.0f, 0.22f + 0.08f * m});
        }
    }
    // All 140 quads were appended to the renderer's scratch vertices and go out in this one call.
    renderer.draw_textured_triangles(texture, vertices.data(), vertices.size());
}

}  // namespace kest::modules
