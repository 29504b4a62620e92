#pragma once
// The 2D drawing service over the window's OpenGL 3.3 core context, with the offscreen
// stage scene and its post-processing (bloom, CRT overlay). Screens draw in pixels of the
// current target: origin top-left, x right, y down. Every operation draws at once, one GL
// draw call each (an opaque ellipse two: its inside unblended, then its soft edge); there is
// no batching. Main thread only, with the context current.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"
#include "render/ellipse_mesh.hpp"
#include "render/gl_object.hpp"

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {

struct FontSet;

struct VirtualCanvas {
    float scale = 1.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float virtual_w = 1.0f;
    float virtual_h = 1.0f;
};

struct BloomParams {
    bool enabled = false;
    float threshold = 1.0f;
    float intensity = 0.0f;
    std::int32_t passes = 3;
    float radius = 1.5f;
};

struct CrtParams {
    bool enabled = false;
    float scanline_strength = 0.0f;
    float vignette_strength = 0.0f;
    float noise_strength = 0.0f;
    float time = 0.0f;
};

// A texture to draw into through a framebuffer: `internal_format` storage (GL_RGBA8,
// GL_RGBA16F), contents undefined, filtered linearly and clamped at its edges.
GlTextureObject make_target_texture(std::uint32_t internal_format, int width, int height);

class Renderer : public DrawTarget {
public:
    Renderer();
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lifecycle.
    bool initialize(SDL_Window* window, const std::filesystem::path& shader_dir);
    void shutdown();
    void begin_frame();
    bool is_initialized() const { return initialized_; }

    // Size of the current target: the offscreen scene while it is active, else the window's
    // drawable size in pixels; 0 without a window.
    std::int32_t width() const;
    std::int32_t height() const;

    // Clip stack; rectangles in top-left pixel coordinates, innermost last.
    void push_clip(Rect rect);
    void pop_clip();
    void apply_clip();

    // 2D drawing.
    void fill_rect(Rect rect, Color color) override;
    void fill_ellipse(Rect rect, Color color);
    // The ellipse in `rect` less the opaque inside of the ellipse in `hole`, which the caller
    // fills in an opaque colour next: the same picture as fill_ellipse of both, with the pixels
    // the hole's ellipse hides left unwritten (the whole ellipse when the hole does not lie
    // well inside it, see ellipse_mesh.hpp, or blending is not the usual source over).
    void fill_ellipse_around(Rect rect, Rect hole, Color color);
    void draw_line(float x1, float y1, float x2, float y2, float width, Color color) override;
    void draw_triangles(const ColorVertex* vertices, std::size_t count) override;

    // Textures. The texture made by create_texture_rgba belongs to the caller.
    bool create_texture_rgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                             GlTexture& out);
    void draw_texture(const GlTexture& texture, float src_x, float src_y, float src_w, float src_h,
                      float dst_x, float dst_y, float dst_w, float dst_h, Color tint) override;
    void draw_texture_blended(const GlTexture& texture, float x, float y, float w, float h);
    void draw_texture_rotated(const GlTexture& texture, float src_x, float src_y, float src_w,
                              float src_h, float x, float y, float w, float h, float pivot_x,
                              float pivot_y, float degrees, Color tint) override;
    // The stencil of the triangles' bounding box (within the clip) is cleared and then refuses
    // a second write to any pixel; only that box is cleared, so many ribbons a frame stay cheap.
    // The target needs a stencil buffer (the window and the offscreen scene carry 8 bits).
    void draw_textured_triangles_once(const GlTexture& texture, const TexturedVertex* vertices,
                                      std::size_t count) override;
    // Textured triangles in one call, drawn in order and alpha blended like as many
    // draw_texture calls. Many small sprites a frame cost a software renderer far more as
    // separate draws than as one.
    void draw_textured_triangles(const GlTexture& texture, const TexturedVertex* vertices, std::size_t count);
    // The six vertices of a draw_texture quad, in the order draw_texture splits it.
    static void append_texture_quad(std::vector<TexturedVertex>& out, const GlTexture& texture, float src_x,
                                    float src_y, float src_w, float src_h, float dst_x, float dst_y, float dst_w,
                                    float dst_h, Color tint);
    void apply_texture_filter();
    void update_screen_size_uniforms();

    // Text (built-in 5 x 7 font for ASCII, TrueType for anything else).
    void draw_text(float x, float y, const char* text, Color color, float scale) override;
    bool draw_truetype_text(float x, float y, const std::string& text, Color color, float scale);
    void flush_text_cache();

    // Offscreen stage scene and post-processing.
    bool ensure_post_process_targets(std::int32_t width, std::int32_t height, std::int32_t samples);
    void destroy_post_process_targets();
    // Starts the offscreen scene of a stage frame when bloom or a render scale asks for it;
    // false (and nothing changed) when the stage should draw straight into the window.
    bool begin_stage_scene(const BloomParams& bloom);
    void finish_stage_scene(const BloomParams& bloom);
    void draw_crt_overlay(const CrtParams& crt);
    void draw_fullscreen(std::uint32_t texture, std::uint32_t program);
    // Covers the bound framebuffer's viewport with a texture, opaque and filtered linearly
    // whatever the texture filter setting: a picture made at another size than the target.
    // Leaves blending off.
    void cover_with_texture(std::uint32_t texture);

    std::filesystem::path resolve_shader_path(const std::string& name) const;
    const std::filesystem::path& shader_dir() const { return shader_dir_; }
    SDL_Window* window() const { return window_; }

    // GL objects of the offscreen scene, for the stage screen's own passes and for tests.
    std::uint32_t scene_framebuffer() const { return scene_fbo_.get(); }
    std::uint32_t multisample_framebuffer() const { return msaa_fbo_.get(); }
    std::uint32_t scene_color_texture() const { return scene_color_.get(); }
    std::uint32_t bloom_texture(int index) const { return bloom_textures_[index & 1].get(); }
    std::int32_t target_width() const { return target_width_; }
    std::int32_t target_height() const { return target_height_; }

    // Draw calls issued since construction (statistics for benchmarks and tests).
    std::uint64_t draw_call_count() const { return draw_calls_; }

    std::unique_ptr<FontSet> font_set;
    std::unordered_map<std::string, GlTexture> text_cache;
    std::uint32_t font_generation = 0;

    bool scene_active = false;
    float render_scale = 1.0f;
    std::int32_t msaa_samples = 4;
    std::int32_t active_samples = 0;
    bool msaa_enabled = true;
    std::int32_t texture_filter_mode = 2;
    float anisotropy = 4.0f;
    float max_anisotropy = 1.0f;
    std::vector<Rect> clip_stack;

private:
    SDL_Point target_size() const;
    bool build_program(const char* label, GlProgram& program, const char* vertex_file, const char* fragment_file);
    bool create_buffers();
    void release_gl_objects();
    void draw_indexed_quad(std::uint32_t program, std::uint32_t vao, std::uint32_t vbo, const void* vertices,
                           std::size_t size);
    void draw_quad(const ColorVertex (&vertices)[4]);
    void draw_textured_quad(const GlTexture& texture, const TexturedVertex (&vertices)[4]);
    void draw_builtin_text(float x, float y, const char* text, Color color, float scale);
    void draw_ellipse_mesh(Color color);
    bool blends_source_over() const;

    SDL_Window* window_ = nullptr;
    bool initialized_ = false;
    std::filesystem::path shader_dir_;

    // The GL objects the renderer owns. The scene targets are declared last so they go first.
    GlProgram color_program_;
    GlProgram texture_program_;
    GlProgram bloom_extract_program_;
    GlProgram bloom_blur_program_;
    GlProgram composite_program_;
    GlProgram crt_program_;

    GlVertexArray textured_vao_;
    GlBuffer textured_ibo_;
    GlBuffer textured_vbo_;
    GlVertexArray color_vao_;
    GlBuffer color_vbo_;
    GlBuffer color_ibo_;
    GlVertexArray fullscreen_vao_;
    GlBuffer fullscreen_vbo_;

    GlFramebuffer scene_fbo_;
    GlFramebuffer bloom_fbos_[2];
    GlTextureObject bloom_textures_[2];
    GlTextureObject scene_color_;
    GlRenderbuffer scene_depth_stencil_;
    GlFramebuffer msaa_fbo_;
    GlRenderbuffer msaa_depth_stencil_;
    GlRenderbuffer msaa_color_;
    std::int32_t target_width_ = 0;
    std::int32_t target_height_ = 0;

    std::uint64_t draw_calls_ = 0;
    // The triangles of the ellipse being drawn, kept so each ellipse takes no fresh memory.
    EllipseMesh ellipse_mesh_;
    // The two smaller levels a texture upload works between, kept so uploads take no fresh
    // memory each time.
    std::array<std::vector<std::uint8_t>, 2> mip_scratch_;
};

// Letterbox fit of a fixed design resolution into the current target.
VirtualCanvas fit_virtual_canvas(const Renderer& renderer, float virtual_w, float virtual_h);

}  // namespace kest
