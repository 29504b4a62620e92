/*
 * Wraps the OpenGL state behind the program's 2D drawing. `initialize` loads the GL functions,
 * sets source-over blending, builds six shader programs and three vertex arrays; most draw methods
 * return early until it has succeeded, and `shutdown` (also run by the destructor) releases them.
 * Colour and textured quads share small dynamic vertex buffers and one index buffer, while
 * triangle lists re-specify those buffers at their own size. A clip stack of nested rectangles
 * becomes the scissor box, `begin_frame` resets clip, framebuffer and viewport, and textures are
 * uploaded with a mip chain computed on the CPU so the mipmapped filter modes have levels to
 * sample.
 */
#include "render/renderer.hpp"

#include "core/log.hpp"
#include "render/gl_functions.hpp"
#include "render/mipmap.hpp"
#include "render/shader_program.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kest {
namespace {

// Two triangles, 0-1-2 and 2-3-0, over corners listed clockwise from the top left; the same table
// fills each index buffer and expands quads into triangle lists in `append_texture_quad`.
constexpr GLuint quad_indices[6] = {0, 1, 2, 2, 3, 0};

// The corners of a texture's source rectangle placed on a destination rectangle, clockwise from
// the top left; the texture's size is not zero.
void texture_quad_corners(const GlTexture& t, float src_x, float src_y, float src_w, float src_h, float dst_x,
                          float dst_y, float dst_w, float dst_h, Color c, TexturedVertex (&out)[4]) {
    // Source pixels become normalised coordinates; for src_x 16, src_w 32 on a 64-wide texture, u0
    // = 0.25 and u1 = 0.75, and v grows with src_y in the same way.
    const float tw = static_cast<float>(t.width);
    const float th = static_cast<float>(t.height);
    const float u0 = src_x / tw;
    const float u1 = (src_x + src_w) / tw;
    const float v0 = src_y / th;
    const float v1 = (src_y + src_h) / th;
    out[0] = {dst_x, dst_y, u0, v0, c.r, c.g, c.b, c.a};
    out[1] = {dst_x + dst_w, dst_y, u1, v0, c.r, c.g, c.b, c.a};
    out[2] = {dst_x + dst_w, dst_y + dst_h, u1, v1, c.r, c.g, c.b, c.a};
    out[3] = {dst_x, dst_y + dst_h, u0, v1, c.r, c.g, c.b, c.a};
}

// The anisotropic filtering extension's enums; glcorearb.h only carries core names.
constexpr GLenum texture_max_anisotropy = 0x84FE;
// Read once in `initialize` for the device limit and set per texture in filter mode 3.
constexpr GLenum max_texture_max_anisotropy = 0x84FF;

std::filesystem::path default_shader_dir() {
    // Relative to the process's working directory, not to the executable; `lexically_normal` drops
    // any "." and ".." parts.
    return (std::filesystem::current_path() / "GAME_DATA" / "KEST" / "shaders").lexically_normal();
}

const char* gl_string_or_unknown(GLenum name) {
    // GetString can return null, so the log lines get a fixed word instead.
    const GLubyte* text = gl_functions().GetString(name);
    return text ? reinterpret_cast<const char*>(text) : "Unknown";
}

// The core profile lists extensions by index, so this walks all of them and wants an exact name
// match.
bool has_extension(const char* wanted) {
    const auto& gl = gl_functions();
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* name = gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (name && std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0) return true;
    }
    return false;
}

// Float attributes only; `offset` is a byte offset into the buffer bound to GL_ARRAY_BUFFER at the
// call, which the bound vertex array records, so both must be bound first.
void set_attribute(GLuint location, GLint size, GLsizei stride, std::size_t offset) {
    const auto& gl = gl_functions();
    gl.EnableVertexAttribArray(location);
    gl.VertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offset));
}

// A vertex array with a dynamic buffer of four vertices and the static quad indices; it is
// left bound so the caller can describe its attributes.
void make_quad_geometry(GlVertexArray& vao, GlBuffer& vbo, GlBuffer& ibo, std::size_t vertex_size) {
    // The element buffer is bound while the vertex array is bound, so the array keeps it; the
    // vertex buffer starts at exactly four vertices, the size `draw_indexed_quad` writes.
    const auto& gl = gl_functions();
    vao = GlVertexArray::create();
    vbo = GlBuffer::create();
    ibo = GlBuffer::create();
    gl.BindVertexArray(vao.get());
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo.get());
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(4 * vertex_size), nullptr, GL_DYNAMIC_DRAW);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo.get());
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(quad_indices), quad_indices, GL_STATIC_DRAW);
}

}  // namespace

// The font set exists from construction, so `release_gl_objects` can always reset it.
Renderer::Renderer() : font_set(std::make_unique<FontSet>()) {}

// `shutdown` does nothing when `window_` is null, so destroying a renderer that never initialised
// makes no GL calls.
Renderer::~Renderer() { shutdown(); }

// A second call after success returns true and changes nothing. Every failure path puts `window_`
// back to null, so `shutdown` stays a no-op and a later call can try again.
bool Renderer::initialize(SDL_Window* window, const std::filesystem::path& shader_dir) {
    if (initialized_) return true;
    if (window == nullptr) {
        log_err("Renderer::initialize failed: window is null.");
        return false;
    }
    window_ = window;
    shader_dir_ = shader_dir.empty() ? default_shader_dir() : shader_dir.lexically_normal();

    if (!load_gl_functions()) {
        log_err("Renderer::initialize failed: could not load the OpenGL functions.");
        window_ = nullptr;
        return false;
    }
    const auto& gl = gl_functions();

    // This is the blending mode `blends_source_over` recognises and `draw_texture_blended` puts
    // back.
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (msaa_enabled) {
        gl.Enable(GL_MULTISAMPLE);
    } else {
        gl.Disable(GL_MULTISAMPLE);
    }
    // The device limit is kept at no less than 1, so `max_anisotropy > 1` in
    // `apply_texture_filter` means the extension can actually raise it.
    if (has_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat device_max = 1.0f;
        gl.GetFloatv(max_texture_max_anisotropy, &device_max);
        max_anisotropy = std::max(device_max, 1.0f);
    }
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);

    // `&&` stops at the first program that fails, leaving the rest unbuilt; the 2D pair comes
    // first so the sampler uniform can be set before the full-screen programs are tried.
    bool ok = build_program("2D color", color_program_, "renderer_color.vert", "renderer_color.frag") &&
              build_program("2D texture", texture_program_, "renderer_texture.vert",
                            "renderer_texture.frag");
    if (ok) {
        // A sampler uniform lives in the program object, so pointing `u_texture` at unit 0 once
        // holds for every later draw, which all bind their texture on unit 0.
        gl.UseProgram(texture_program_.get());
        const GLint location = gl.GetUniformLocation(texture_program_.get(), "u_texture");
        if (location >= 0) gl.Uniform1i(location, 0);
        gl.UseProgram(0);
        ok = build_program("Bloom extract", bloom_extract_program_, "fullscreen.vert",
                           "bloom_extract.frag") &&
             build_program("Bloom blur", bloom_blur_program_, "fullscreen.vert", "bloom_blur.frag") &&
             build_program("Stage composite", composite_program_, "fullscreen.vert",
                           "stage_composite.frag") &&
             build_program("CRT overlay", crt_program_, "fullscreen.vert", "crt_overlay.frag");
    }
    // On any failure everything made so far is released; resetting a handle that was never created
    // is harmless to the loop below.
    if (ok) ok = create_buffers();
    if (!ok) {
        release_gl_objects();
        window_ = nullptr;
        initialized_ = false;
        return false;
    }

    GLint depth_bits = 0;
    GLint stencil_bits = 0;
    // GL_DEPTH_BITS and GL_STENCIL_BITS are gone from the core profile; the default
    // framebuffer answers the same question per attachment.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH,
                                           GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth_bits);
    gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL,
                                           GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil_bits);
    log_out(std::string("OpenGL Vendor:   ") + gl_string_or_unknown(GL_VENDOR));
    log_out(std::string("OpenGL Renderer: ") + gl_string_or_unknown(GL_RENDERER));
    log_out(std::string("OpenGL Version:  ") + gl_string_or_unknown(GL_VERSION));
    log_out("OpenGL Depth:    " + std::to_string(depth_bits) + " bits, stencil: " + std::to_string(stencil_bits) +
            " bits");
    initialized_ = true;
    return true;
}

// An empty name gives an empty path, an absolute one is used as it is, and a relative one is
// joined to the shader directory, falling back to the default when none was set.
std::filesystem::path Renderer::resolve_shader_path(const std::string& name) const {
    if (name.empty()) return {};
    std::filesystem::path path(name);
    if (path.is_absolute()) return path;
    return (shader_dir_.empty() ? default_shader_dir() : shader_dir_) / path;
}

bool Renderer::build_program(const char* label, GlProgram& program, const char* vertex_file,
                             const char* fragment_file) {
    const auto vertex_path = resolve_shader_path(vertex_file);
    const auto fragment_path = resolve_shader_path(fragment_file);
    std::string error;
    // The builder replaces (and on failure deletes) the program it is given.
    std::uint32_t name = program.release();
    const bool built = create_program_from_files(name, vertex_path, fragment_path, &error);
    program.reset(name);
    if (built) return true;
    log_err(std::string(label) + " shader failed: " + error);
    log_err("  vertex: " + vertex_path.string());
    log_err("  fragment: " + fragment_path.string());
    return false;
}

bool Renderer::create_buffers() {
    const auto& gl = gl_functions();

    // Locations 0 and 1 carry position and colour; on the textured array 0, 1 and 2 carry
    // position, texture coordinates and colour. These must match the locations the vertex shaders
    // read.
    make_quad_geometry(color_vao_, color_vbo_, color_ibo_, sizeof(ColorVertex));
    set_attribute(0, 2, sizeof(ColorVertex), offsetof(ColorVertex, x));
    set_attribute(1, 4, sizeof(ColorVertex), offsetof(ColorVertex, r));

    make_quad_geometry(textured_vao_, textured_vbo_, textured_ibo_, sizeof(TexturedVertex));
    set_attribute(0, 2, sizeof(TexturedVertex), offsetof(TexturedVertex, x));
    set_attribute(1, 2, sizeof(TexturedVertex), offsetof(TexturedVertex, u));
    set_attribute(2, 4, sizeof(TexturedVertex), offsetof(TexturedVertex, r));

    // Clip-space corners, each with a texture coordinate running 0 to 1 across the screen, so (-1,
    // -1) samples (0, 0). There is no index buffer for this array.
    static constexpr float fullscreen_vertices[16] = {
        -1.0f, -1.0f, 0.0f, 0.0f,  //
        1.0f,  -1.0f, 1.0f, 0.0f,  //
        -1.0f, 1.0f,  0.0f, 1.0f,  //
        1.0f,  1.0f,  1.0f, 1.0f,
    };
    fullscreen_vao_ = GlVertexArray::create();
    fullscreen_vbo_ = GlBuffer::create();
    gl.BindVertexArray(fullscreen_vao_.get());
    gl.BindBuffer(GL_ARRAY_BUFFER, fullscreen_vbo_.get());
    gl.BufferData(GL_ARRAY_BUFFER, sizeof(fullscreen_vertices), fullscreen_vertices, GL_STATIC_DRAW);
    set_attribute(0, 2, 4 * sizeof(float), 0);
    set_attribute(1, 2, 4 * sizeof(float), 2 * sizeof(float));

    // The vertex array is unbound first, so later buffer binds cannot change the element buffers
    // these arrays recorded.
    gl.BindVertexArray(0);
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);

    // Each handle must be nonzero; one failed creation fails the whole initialisation.
    return color_vao_ && color_vbo_ && color_ibo_ && textured_vao_ && textured_vbo_ && textured_ibo_ && fullscreen_vao_ &&
           fullscreen_vbo_;
}

// CPU-side caches and the clip stack are cleared even when no GL functions were loaded, which
// happens when `initialize` failed before loading them.
void Renderer::release_gl_objects() {
    flush_text_cache();
    reset_font_set(font_set);
    clip_stack.clear();
    if (!gl_functions_loaded()) return;
    gl_functions().Disable(GL_SCISSOR_TEST);
    destroy_post_process_targets();
    fullscreen_vbo_.reset();
    fullscreen_vao_.reset();
    color_ibo_.reset();
    color_vbo_.reset();
    color_vao_.reset();
    textured_vbo_.reset();
    textured_ibo_.reset();
    textured_vao_.reset();
    for (GlProgram* program : {&color_program_, &texture_program_, &bloom_extract_program_, &bloom_blur_program_,
                               &composite_program_, &crt_program_})
        program->reset();
}

// Keyed on `window_`, so a second call, or one after a failed `initialize`, does nothing.
void Renderer::shutdown() {
    if (window_ == nullptr) return;
    release_gl_objects();
    initialized_ = false;
    window_ = nullptr;
}

// With `scene_active` false, `width` and `height` report the window again, so the viewport below
// covers the window's pixels.
void Renderer::begin_frame() {
    if (!initialized_ || window_ == nullptr) return;
    const auto& gl = gl_functions();
    scene_active = false;
    clip_stack.clear();
    gl.Disable(GL_SCISSOR_TEST);
    if (msaa_enabled) {
        gl.Enable(GL_MULTISAMPLE);
    } else {
        gl.Disable(GL_MULTISAMPLE);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, width(), height());
}

// Gives the offscreen scene target's size while a scene is active, otherwise the window's size in
// pixels, and 0 x 0 when there is no window.
SDL_Point Renderer::target_size() const {
    if (scene_active) return {target_width_, target_height_};
    SDL_Point size{0, 0};
    if (window_ != nullptr) SDL_GetWindowSizeInPixels(window_, &size.x, &size.y);
    return size;
}

std::int32_t Renderer::width() const { return target_size().x; }

std::int32_t Renderer::height() const { return target_size().y; }

// Each new clip is intersected with the one on top, and an empty intersection is kept with zero
// size rather than dropped. For a top of {0, 0, 100, 100} and r = {80, 50, 40, 100}, the pushed
// rectangle is {80, 50, 20, 50}.
void Renderer::push_clip(Rect r) {
    if (clip_stack.empty()) {
        clip_stack.push_back(r);
    } else {
        const Rect t = clip_stack.back();
        const float x0 = std::max(t.x, r.x);
        const float y0 = std::max(t.y, r.y);
        const float x1 = std::min(t.x + t.w, r.x + r.w);
        const float y1 = std::min(t.y + t.h, r.y + r.h);
        clip_stack.push_back({x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)});
    }
    apply_clip();
}

// Popping an empty stack is ignored, so unmatched pops cannot underflow.
void Renderer::pop_clip() {
    if (clip_stack.empty()) return;
    clip_stack.pop_back();
    apply_clip();
}

// GL's scissor origin is the bottom left, so y is flipped. With H = 600 and r = {10.5, 20.2, 100,
// 50}, the box is left 10, top 20, right 111, bottom 71, giving Scissor(10, 529, 101, 51); the
// clamps keep the width and height from going negative.
void Renderer::apply_clip() {
    if (!gl_functions_loaded()) return;
    const auto& gl = gl_functions();
    if (clip_stack.empty()) {
        gl.Disable(GL_SCISSOR_TEST);
        return;
    }
    const int W = width();
    const int H = height();
    const Rect& r = clip_stack.back();
    const int left = std::clamp(static_cast<int>(std::floor(r.x)), 0, W);
    const int top = std::clamp(static_cast<int>(std::floor(r.y)), 0, H);
    const int right = std::clamp(static_cast<int>(std::ceil(r.x + r.w)), left, W);
    const int bottom = std::clamp(static_cast<int>(std::ceil(r.y + r.h)), top, H);
    gl.Enable(GL_SCISSOR_TEST);
    gl.Scissor(left, H - bottom, right - left, bottom - top);
}

// Runs before every draw because the target size changes between the scene target and the window.
// Sizes are at least 1, and the last program handled is left in use.
void Renderer::update_screen_size_uniforms() {
    if (!initialized_) return;
    const auto& gl = gl_functions();
    const float w = static_cast<float>(std::max(width(), 1));
    const float h = static_cast<float>(std::max(height(), 1));
    for (const GLuint program : {color_program_.get(), texture_program_.get()}) {
        if (program == 0) continue;
        gl.UseProgram(program);
        const GLint location = gl.GetUniformLocation(program, "u_screen_size");
        if (location >= 0) gl.Uniform2f(location, w, h);
    }
}

// Overwrites the first `size` bytes of `vbo`, which must hold at least four vertices;
// `draw_triangles` and `draw_textured_triangles` keep that minimum. GL_ARRAY_BUFFER is bound
// explicitly because a vertex array does not record that binding.
void Renderer::draw_indexed_quad(std::uint32_t program, std::uint32_t vao, std::uint32_t vbo, const void* vertices,
                                 std::size_t size) {
    const auto& gl = gl_functions();
    update_screen_size_uniforms();
    gl.UseProgram(program);
    gl.BindVertexArray(vao);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), vertices);
    gl.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
    ++draw_calls_;
    gl.BindVertexArray(0);
}

void Renderer::draw_quad(const ColorVertex (&vertices)[4]) {
    if (!initialized_) return;
    draw_indexed_quad(color_program_.get(), color_vao_.get(), color_vbo_.get(), vertices, sizeof(vertices));
}

void Renderer::fill_rect(Rect r, Color c) {
    ColorVertex vertices[4];
    rect_quad(r, c, vertices);
    draw_quad(vertices);
}

void Renderer::draw_line(float x1, float y1, float x2, float y2, float width, Color c) {
    ColorVertex vertices[4];
    if (line_quad(x1, y1, x2, y2, width, c, vertices)) draw_quad(vertices);
}

// The buffer is re-specified at this draw's size every time, after which the quad draws go on
// using its first four vertices.
void Renderer::draw_triangles(const ColorVertex* vertices, std::size_t count) {
    if (vertices == nullptr || count == 0 || !initialized_) return;
    const auto& gl = gl_functions();
    update_screen_size_uniforms();
    gl.UseProgram(color_program_.get());
    gl.BindVertexArray(color_vao_.get());
    gl.BindBuffer(GL_ARRAY_BUFFER, color_vbo_.get());
    // Never smaller than one quad: fill_rect and draw_line keep writing four vertices into it.
    const std::size_t capacity = std::max<std::size_t>(count, 4);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(ColorVertex)), nullptr,
                  GL_DYNAMIC_DRAW);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(ColorVertex)), vertices);
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
    ++draw_calls_;
    gl.BindVertexArray(0);
}

// Draws each pixel at most once even where the triangles overlap: the stencil test passes only on
// 0 and increments on pass, so a second triangle over a pixel fails. The target needs a stencil
// buffer. The temporary clip limits the stencil clear, since glClear honours the scissor.
void Renderer::draw_textured_triangles_once(const GlTexture& texture, const TexturedVertex* vertices,
                                            std::size_t count) {
    if (vertices == nullptr || count == 0 || texture.id == 0 || !initialized_) return;
    const auto& gl = gl_functions();

    // The stencil is cleared only under the triangles (grown by a pixel for edge coverage) and
    // inside the clip, where the draw can reach; the rest of the target keeps its stencil.
    float min_x = vertices[0].x;
    float min_y = vertices[0].y;
    float max_x = min_x;
    float max_y = min_y;
    for (std::size_t i = 1; i < count; ++i) {
        min_x = std::min(min_x, vertices[i].x);
        min_y = std::min(min_y, vertices[i].y);
        max_x = std::max(max_x, vertices[i].x);
        max_y = std::max(max_y, vertices[i].y);
    }
    Rect box{min_x - 1.0f, min_y - 1.0f, max_x - min_x + 2.0f, max_y - min_y + 2.0f};
    push_clip(box);
    // The pushed box has already been cut by the caller's clip; zero area means no pixel of the
    // draw could land.
    box = clip_stack.back();
    const bool visible = box.w > 0.0f && box.h > 0.0f;
    if (visible) {
        gl.ClearStencil(0);
        gl.Clear(GL_STENCIL_BUFFER_BIT);
    }
    // Popped before drawing, so the triangles are clipped by the caller's clip alone and not by
    // the padded box.
    pop_clip();
    if (!visible) return;

    gl.Enable(GL_STENCIL_TEST);
    gl.StencilMask(0xFF);
    gl.StencilFunc(GL_EQUAL, 0, 0xFF);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    draw_textured_triangles(texture, vertices, count);
    // Leaves the stencil test off with a full write mask and no stencil writes.
    gl.Disable(GL_STENCIL_TEST);
    gl.StencilMask(0xFF);
    gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// The filter is set on every draw because `texture_filter_mode` can change after a texture was
// created. The buffer is re-specified at this draw's size, never below one quad.
void Renderer::draw_textured_triangles(const GlTexture& texture, const TexturedVertex* vertices, std::size_t count) {
    if (vertices == nullptr || count == 0 || texture.id == 0 || !initialized_) return;
    const auto& gl = gl_functions();
    update_screen_size_uniforms();
    gl.UseProgram(texture_program_.get());
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture.id);
    apply_texture_filter();
    gl.BindVertexArray(textured_vao_.get());
    gl.BindBuffer(GL_ARRAY_BUFFER, textured_vbo_.get());
    // Never smaller than one quad: the textured quads keep writing four vertices into it.
    const std::size_t capacity = std::max<std::size_t>(count, 4);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capacity * sizeof(TexturedVertex)), nullptr,
                  GL_STREAM_DRAW);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(TexturedVertex)), vertices);
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count));
    ++draw_calls_;
    gl.BindVertexArray(0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
}

// Appends six vertices, one triangle pair, so many quads can go to `draw_textured_triangles` in
// one call. Zero-sized textures are skipped because `texture_quad_corners` divides by the
// texture's size.
void Renderer::append_texture_quad(std::vector<TexturedVertex>& out, const GlTexture& t, float src_x, float src_y,
                                   float src_w, float src_h, float dst_x, float dst_y, float dst_w, float dst_h,
                                   Color c) {
    if (t.width < 1 || t.height < 1 || dst_w <= 0.0f || dst_h <= 0.0f) return;
    TexturedVertex corners[4];
    texture_quad_corners(t, src_x, src_y, src_w, src_h, dst_x, dst_y, dst_w, dst_h, c, corners);
    for (const GLuint index : quad_indices) out.push_back(corners[index]);
}

// `ellipse_mesh_` is a member reused as scratch, so each ellipse rebuilds it.
void Renderer::fill_ellipse(Rect r, Color c) {
    make_ellipse(ellipse_mesh_, r, c);
    draw_ellipse_mesh(c);
}

// The full ellipse is drawn instead whenever the renderer is not initialised, blending is not
// source-over, or `make_ellipse_around` reports that it made no mesh.
void Renderer::fill_ellipse_around(Rect r, Rect hole, Color c) {
    // Under another blending mode the hole's fill does not hide what lies under it.
    if (!initialized_ || !blends_source_over() || !make_ellipse_around(ellipse_mesh_, r, hole, c)) {
        make_ellipse(ellipse_mesh_, r, c);
    }
    draw_ellipse_mesh(c);
}

// An opaque colour blended source over is itself; written without blending it is the same
// picture, and a software rasterizer need not read what lies under it.
void Renderer::draw_ellipse_mesh(Color c) {
    const std::vector<ColorVertex>& vertices = ellipse_mesh_.vertices;
    if (vertices.empty() || !initialized_) return;
    const std::size_t inside = ellipse_mesh_.inside;
    // The first `inside` vertices go down unblended and the rest, the rim, go down blended; this
    // relies on the mesh listing its inside triangles first.
    if (c.a >= 1.0f && inside > 0 && blends_source_over()) {
        const auto& gl = gl_functions();
        gl.Disable(GL_BLEND);
        draw_triangles(vertices.data(), inside);
        gl.Enable(GL_BLEND);
        draw_triangles(vertices.data() + inside, vertices.size() - inside);
        return;
    }
    draw_triangles(vertices.data(), vertices.size());
}

// The screens switch blending modes of their own (additive glows, masks); only the usual one
// lets an opaque colour skip blending.
bool Renderer::blends_source_over() const {
    // All six values must match exactly what `initialize` sets; any other factor or equation
    // counts as another mode.
    const auto& gl = gl_functions();
    if (gl.IsEnabled(GL_BLEND) != GL_TRUE) return false;
    GLint value[6] = {};
    gl.GetIntegerv(GL_BLEND_SRC_RGB, &value[0]);
    gl.GetIntegerv(GL_BLEND_DST_RGB, &value[1]);
    gl.GetIntegerv(GL_BLEND_SRC_ALPHA, &value[2]);
    gl.GetIntegerv(GL_BLEND_DST_ALPHA, &value[3]);
    gl.GetIntegerv(GL_BLEND_EQUATION_RGB, &value[4]);
    gl.GetIntegerv(GL_BLEND_EQUATION_ALPHA, &value[5]);
    return value[0] == GL_SRC_ALPHA && value[1] == GL_ONE_MINUS_SRC_ALPHA && value[2] == GL_SRC_ALPHA &&
           value[3] == GL_ONE_MINUS_SRC_ALPHA && value[4] == GL_FUNC_ADD && value[5] == GL_FUNC_ADD;
}

// `out` is emptied first, so every failure leaves an empty texture. The level count is derived
// before upload: 100 x 40 halves through 50 x 20, 25 x 10, 12 x 5, 6 x 2 and 3 x 1 to 1 x 1, so
// `last_level` is 6, which makes seven levels in all.
bool Renderer::create_texture_rgba(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                   GlTexture& out) {
    out = {};
    if (pixels == nullptr || width <= 0 || height <= 0 || !gl_functions_loaded()) return false;
    const auto& gl = gl_functions();
    GLuint name = 0;
    gl.GenTextures(1, &name);
    if (name == 0) return false;
    gl.BindTexture(GL_TEXTURE_2D, name);
    // Rows are tightly packed; the default 4-byte row alignment only happens to fit RGBA8.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Told the number of levels first, the GL allocates the chain once instead of again at the
    // second level.
    int last_level = 0;
    for (int w = width, h = height; w > 1 || h > 1; w = next_level_side(w), h = next_level_side(h)) ++last_level;
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, last_level);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The whole chain, down to 1 x 1: interface images are drawn smaller than they are (text
    // rasterised large, the menu circles) and the mipmapped filter modes sample these levels.
    const std::uint8_t* level_pixels = pixels;
    int level_width = width;
    int level_height = height;
    for (GLint level = 1; level_width > 1 || level_height > 1; ++level) {
        // Two scratch buffers take turns, so each level reads the previous one while writing the
        // other. Level 1 reads the caller's pixels into buffer 1, and level 2 reads buffer 1 into
        // buffer 0.
        std::vector<std::uint8_t>& next = mip_scratch_[static_cast<std::size_t>(level % 2)];
        halve_rgba(level_pixels, level_width, level_height, next);
        level_width = next_level_side(level_width);
        level_height = next_level_side(level_height);
        gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, level_width, level_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      next.data());
        level_pixels = next.data();
    }
    // Interface images keep their levels in a few hundred kilobytes; the rare large image does
    // not keep megabytes of scratch alive after it.
    constexpr std::size_t kept_scratch_bytes = std::size_t{1} << 20;
    for (std::vector<std::uint8_t>& scratch : mip_scratch_) {
        // Swapping with an empty vector frees the capacity; buffers of 1 MiB or less are kept for
        // the next upload.
        if (scratch.capacity() > kept_scratch_bytes) std::vector<std::uint8_t>().swap(scratch);
    }
    // Clamped edges stop bilinear samples at a border from pulling in texels from the opposite
    // side.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Sets the filter on the texture still bound here; the binding is then cleared.
    apply_texture_filter();
    gl.BindTexture(GL_TEXTURE_2D, 0);
    out = {name, width, height};
    return true;
}

// Acts on whatever texture is bound to GL_TEXTURE_2D on the active unit. Modes 2 and 3 sample mip
// levels, which `create_texture_rgba` supplies; any other mode value leaves the parameters as they
// were.
void Renderer::apply_texture_filter() {
    if (!gl_functions_loaded()) return;
    const auto& gl = gl_functions();
    switch (texture_filter_mode) {
        case 0:
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            break;
        case 1:
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            break;
        case 2:
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            break;
        case 3:
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            if (max_anisotropy > 1.0f) {
                gl.TexParameterf(GL_TEXTURE_2D, texture_max_anisotropy,
                                 std::clamp(anisotropy, 1.0f, max_anisotropy));
            }
            break;
        default:
            break;
    }
}

// The texture is bound and filtered even when not initialised, but it is only drawn once
// `initialize` has succeeded.
void Renderer::draw_textured_quad(const GlTexture& t, const TexturedVertex (&vertices)[4]) {
    if (!gl_functions_loaded()) return;
    const auto& gl = gl_functions();
    // Unit 0 first: the composite pass leaves other units bound to its own textures.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, t.id);
    apply_texture_filter();
    if (initialized_) draw_indexed_quad(texture_program_.get(), textured_vao_.get(), textured_vbo_.get(), vertices, sizeof(vertices));
    gl.BindTexture(GL_TEXTURE_2D, 0);
}

void Renderer::draw_texture(const GlTexture& t, float src_x, float src_y, float src_w, float src_h,
                            float dst_x, float dst_y, float dst_w, float dst_h, Color tint) {
    if (t.id == 0 || t.width < 1 || t.height < 1 || dst_w <= 0.0f || dst_h <= 0.0f) return;
    TexturedVertex vertices[4];
    texture_quad_corners(t, src_x, src_y, src_w, src_h, dst_x, dst_y, dst_w, dst_h, tint, vertices);
    draw_textured_quad(t, vertices);
}

// GL_ONE, GL_ZERO writes the texture's colour and alpha straight over the target. Afterwards the
// fixed source-over mode is set again, not whatever mode was active before the call.
void Renderer::draw_texture_blended(const GlTexture& t, float x, float y, float w, float h) {
    if (gl_functions_loaded()) gl_functions().BlendFunc(GL_ONE, GL_ZERO);
    draw_texture(t, 0.0f, 0.0f, static_cast<float>(t.width), static_cast<float>(t.height), x, y, w, h,
                 Color{1.0f, 1.0f, 1.0f, 1.0f});
    if (gl_functions_loaded()) gl_functions().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The pivot is a fraction of the quad, clamped to 0..1, and (x, y) is where it lands. With y
// growing downward, positive degrees turn clockwise on screen. For w = 100, h = 50 and pivot 0.5,
// 0.5, the unrotated corners start at (-50, -25).
void Renderer::draw_texture_rotated(const GlTexture& t, float src_x, float src_y, float src_w,
                                    float src_h, float x, float y, float w, float h, float pivot_x,
                                    float pivot_y, float degrees, Color tint) {
    if (t.id == 0 || t.width < 1 || t.height < 1 || w <= 0.0f || h <= 0.0f) return;
    const float px = std::clamp(pivot_x, 0.0f, 1.0f);
    const float py = std::clamp(pivot_y, 0.0f, 1.0f);
    const float angle = degrees * 3.14159265358979323846f / 180.0f;
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    // The quad around the pivot, then turned about it and moved to (x, y).
    TexturedVertex vertices[4];
    texture_quad_corners(t, src_x, src_y, src_w, src_h, -px * w, -py * h, w, h, tint, vertices);
    for (TexturedVertex& vertex : vertices) {
        const float lx = vertex.x;
        const float ly = vertex.y;
        vertex.x = x + lx * cs - ly * sn;
        vertex.y = y + lx * sn + ly * cs;
    }
    draw_textured_quad(t, vertices);
}

// Letterboxes the virtual canvas: the largest uniform scale that fits, centred. On a 1920 x 1200
// target with a 1280 x 720 canvas, scale = min(1.5, 1.667) = 1.5, offset_x = 0 and offset_y =
// (1200 - 1080) / 2 = 60.
VirtualCanvas fit_virtual_canvas(const Renderer& renderer, float virtual_w, float virtual_h) {
    VirtualCanvas canvas;
    canvas.virtual_w = virtual_w < 1.0f ? 1.0f : virtual_w;
    canvas.virtual_h = virtual_h < 1.0f ? 1.0f : virtual_h;
    const float W = static_cast<float>(renderer.width() > 0 ? renderer.width() : 1);
    const float H = static_cast<float>(renderer.height() > 0 ? renderer.height() : 1);
    canvas.scale = std::min(W / canvas.virtual_w, H / canvas.virtual_h);
    canvas.offset_x = (W - canvas.scale * canvas.virtual_w) / 2.0f;
    canvas.offset_y = (H - canvas.scale * canvas.virtual_h) / 2.0f;
    return canvas;
}

}  // namespace kest
