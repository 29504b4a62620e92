// The offscreen stage scene and its passes: multisample resolve, bloom at half resolution,
// the composite into the window and the CRT overlay. Targets are RGBA16F so that values
// above 1 survive until the composite.
#include "core/log.hpp"
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>

namespace kest {
namespace {

// Looks the location up on every call, and a name the program lacks (location -1) is skipped
// quietly, so a shader without that uniform is not an error. The value goes to the program
// currently in use, so callers call UseProgram on the same program first; the sibling helpers
// below follow the same rule.
void set_uniform_int(GLuint program, const char* name, GLint value) {
    const GLint location = gl_functions().GetUniformLocation(program, name);
    if (location >= 0) gl_functions().Uniform1i(location, value);
}

void set_uniform_float(GLuint program, const char* name, GLfloat value) {
    const GLint location = gl_functions().GetUniformLocation(program, name);
    if (location >= 0) gl_functions().Uniform1f(location, value);
}

void set_uniform_vec2(GLuint program, const char* name, GLfloat x, GLfloat y) {
    const GLint location = gl_functions().GetUniformLocation(program, name);
    if (location >= 0) gl_functions().Uniform2f(location, x, y);
}

// Samples of 2 or more give multisampled storage; 0 or 1 give plain storage. The new renderbuffer
// is left bound.
GlRenderbuffer make_renderbuffer(GLenum format, int samples, int width, int height) {
    const auto& gl = gl_functions();
    GlRenderbuffer renderbuffer = GlRenderbuffer::create();
    gl.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer.get());
    if (samples >= 2) {
        gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    } else {
        gl.RenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    }
    return renderbuffer;
}

// No depth test, culling or depth writes; ordinary alpha blending.
void set_full_screen_pass_state() {
    const auto& gl = gl_functions();
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.DepthMask(GL_FALSE);
    gl.Enable(GL_BLEND);
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Checks whatever is bound to GL_FRAMEBUFFER, so it is called right after that framebuffer's
// attachments are made.
bool framebuffer_complete() {
    return gl_functions().CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Rounds halves away from zero, as the scene size rule asks (std::lround does).
std::int32_t scaled_size(std::int32_t size, float scale) {
    // For example, a 1281-pixel window at render_scale 0.5 gives 640.5, which rounds to 641.
    return static_cast<std::int32_t>(std::lround(static_cast<double>(size) * scale));
}

}  // namespace

// Builds the single-sample scene target, a multisampled twin when n >= 2, and two half-size bloom
// targets. The set is kept as it is when size and sample count match the last build, and rebuilt
// whole otherwise. On failure nothing is left allocated and the sizes read 0, so the next call
// tries again instead of taking the cached path.
bool Renderer::ensure_post_process_targets(std::int32_t w, std::int32_t h, std::int32_t n) {
    if (w <= 0 || h <= 0 || !gl_functions_loaded()) return false;
    if (scene_fbo_ && w == target_width_ && h == target_height_ && n == active_samples) return true;

    const auto& gl = gl_functions();
    // The destroy step zeroes target_width_, target_height_ and active_samples, so the new values
    // are stored after it and not before.
    destroy_post_process_targets();
    target_width_ = w;
    target_height_ = h;
    active_samples = n;

    // Logs, frees whatever was made so far, leaves the window framebuffer bound and returns false
    // to the caller.
    auto fail = [&](const char* message) {
        log_err(message);
        destroy_post_process_targets();
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    };

    scene_fbo_ = GlFramebuffer::create();
    gl.BindFramebuffer(GL_FRAMEBUFFER, scene_fbo_.get());
    // The texture every later pass samples; a multisampled scene is resolved into it.
    scene_color_ = make_target_texture(GL_RGBA16F, w, h);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scene_color_.get(), 0);
    scene_depth_stencil_ = make_renderbuffer(GL_DEPTH24_STENCIL8, 0, w, h);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                               scene_depth_stencil_.get());
    if (!framebuffer_complete()) return fail("Renderer post-process scene FBO incomplete.");

    // Multisampled colour lives in renderbuffers, which shaders cannot sample, so
    // finish_stage_scene blits this framebuffer into scene_fbo_ before any pass reads it.
    if (n >= 2) {
        msaa_fbo_ = GlFramebuffer::create();
        gl.BindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_.get());
        msaa_color_ = make_renderbuffer(GL_RGBA16F, n, w, h);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color_.get());
        msaa_depth_stencil_ = make_renderbuffer(GL_DEPTH24_STENCIL8, n, w, h);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                   msaa_depth_stencil_.get());
        if (!framebuffer_complete()) return fail("Renderer multisampled scene FBO incomplete.");
    }

    // Half resolution with a floor of 1 pixel: a 1920 x 1080 target gives 960 x 540, a 1 x 1
    // target gives 1 x 1.
    const int half_w = std::max(w / 2, 1);
    const int half_h = std::max(h / 2, 1);
    for (int i = 0; i < 2; ++i) {
        bloom_fbos_[i] = GlFramebuffer::create();
        gl.BindFramebuffer(GL_FRAMEBUFFER, bloom_fbos_[i].get());
        bloom_textures_[i] = make_target_texture(GL_RGBA16F, half_w, half_h);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bloom_textures_[i].get(), 0);
        if (!framebuffer_complete()) return fail("Renderer bloom FBO incomplete.");
    }

    // The window framebuffer is bound again; begin_stage_scene binds the scene targets itself.
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

void Renderer::destroy_post_process_targets() {
    for (GlRenderbuffer* renderbuffer : {&msaa_color_, &msaa_depth_stencil_}) renderbuffer->reset();
    msaa_fbo_.reset();
    scene_depth_stencil_.reset();
    for (GlTextureObject* texture : {&scene_color_, &bloom_textures_[0], &bloom_textures_[1]}) texture->reset();
    for (GlFramebuffer* framebuffer : {&bloom_fbos_[0], &bloom_fbos_[1], &scene_fbo_}) framebuffer->reset();
    target_width_ = 0;
    target_height_ = 0;
    active_samples = 0;
    scene_active = false;
}

// width() and height() are read while scene_active is still false, so they give the window size.
// For example, 1920 x 1080 at render_scale 0.75 gives a 1440 x 810 scene. The sample count is
// capped at the driver's GL_MAX_SAMPLES, so msaa_samples 4 on a driver limited to 2 gives 2.
bool Renderer::begin_stage_scene(const BloomParams& bloom) {
    if (!initialized_) return false;
    if (!bloom.enabled && std::fabs(render_scale - 1.0f) < 0.001f) return false;
    const auto& gl = gl_functions();
    const std::int32_t w = scaled_size(width(), render_scale);
    const std::int32_t h = scaled_size(height(), render_scale);
    std::int32_t samples = 0;
    if (msaa_enabled && msaa_samples > 1) {
        GLint max_samples = 0;
        gl.GetIntegerv(GL_MAX_SAMPLES, &max_samples);
        samples = std::min<std::int32_t>(max_samples, msaa_samples);
    }
    // If the targets cannot be built, scene_active stays false and the stage draws into the
    // window.
    if (w <= 0 || h <= 0 || !ensure_post_process_targets(w, h, samples)) return false;
    scene_active = true;
    // With 2 or more samples the stage draws into the multisampled framebuffer; finish_stage_scene
    // resolves it.
    gl.BindFramebuffer(GL_FRAMEBUFFER, active_samples >= 2 ? msaa_fbo_.get() : scene_fbo_.get());
    gl.Viewport(0, 0, w, h);
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Depth and stencil are cleared too, because draw_textured_triangles_once relies on the
    // stencil of the target.
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return true;
}

// Does nothing unless begin_stage_scene returned true. scene_active is cleared first, so width()
// and height() below give the window size, not the scene size.
void Renderer::finish_stage_scene(const BloomParams& bloom) {
    if (!scene_active) return;
    scene_active = false;
    const auto& gl = gl_functions();
    const int display_w = width();
    const int display_h = height();
    if (display_w <= 0 || display_h <= 0) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    const int W = target_width_;
    const int H = target_height_;
    const int half_w = std::max(W / 2, 1);
    const int half_h = std::max(H / 2, 1);

    // Resolves the samples into scene_color_ at the same size; only colour is copied.
    if (active_samples > 1) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_.get());
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, scene_fbo_.get());
        gl.BlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    // The passes cover whole targets; a clip left on the stack must not cut them.
    gl.Disable(GL_SCISSOR_TEST);
    set_full_screen_pass_state();

    std::uint32_t bloom_result = 0;
    // Extracts the parts above the threshold into bloom texture 0 at half size, then blurs by
    // ping-pong between the two bloom targets.
    if (bloom.enabled) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, bloom_fbos_[0].get());
        gl.Viewport(0, 0, half_w, half_h);
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.UseProgram(bloom_extract_program_.get());
        set_uniform_int(bloom_extract_program_.get(), "u_scene", 0);
        set_uniform_float(bloom_extract_program_.get(), "u_threshold", std::max(bloom.threshold, 0.0f));
        draw_fullscreen(scene_color_.get(), bloom_extract_program_.get());

        // Each pass is a horizontal and a vertical blur. The step grows with the scene height
        // relative to 720: H 1080 and radius 1.5 give 2.25, so the horizontal offset is 2.25 / 960
        // in texture coordinates.
        const int passes = std::clamp(bloom.passes, 1, 8);
        const float step = static_cast<float>(H) * std::max(bloom.radius, 0.25f) / 720.0f;
        int direction = 1;
        bloom_result = bloom_textures_[0].get();
        // Pass 0 reads texture 0 and writes texture 1 horizontally; pass 1 reads texture 1 and
        // writes texture 0 vertically. After the even count of passes the result is back in
        // texture 0.
        for (int pass = 0; pass < 2 * passes; ++pass) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, bloom_fbos_[direction].get());
            gl.Viewport(0, 0, half_w, half_h);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            gl.UseProgram(bloom_blur_program_.get());
            set_uniform_int(bloom_blur_program_.get(), "u_texture", 0);
            if (direction == 1) {
                set_uniform_vec2(bloom_blur_program_.get(), "u_texel_direction", step / static_cast<float>(half_w), 0.0f);
            } else {
                set_uniform_vec2(bloom_blur_program_.get(), "u_texel_direction", 0.0f, step / static_cast<float>(half_h));
            }
            draw_fullscreen(bloom_result, bloom_blur_program_.get());
            bloom_result = bloom_textures_[direction].get();
            direction = 1 - direction;
        }
    }

    // The composite draws over the whole window at its size. Linear filtering stretches a scene
    // made at another render scale to fit. The bloom goes on unit 1; with bloom off, unit 1 holds
    // no texture and u_bloom_enabled is 0.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, display_w, display_h);
    gl.UseProgram(composite_program_.get());
    set_uniform_int(composite_program_.get(), "u_scene", 0);
    set_uniform_int(composite_program_.get(), "u_bloom", 1);
    set_uniform_int(composite_program_.get(), "u_bloom_enabled", bloom.enabled ? 1 : 0);
    set_uniform_float(composite_program_.get(), "u_bloom_intensity", std::max(bloom.intensity, 0.0f));
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, bloom_result);
    // The filter is set only when a bloom texture is bound.
    if (bloom_result != 0) {
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    draw_fullscreen(scene_color_.get(), composite_program_.get());
    // Unit 0 is left active for the drawing that follows.
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.ActiveTexture(GL_TEXTURE0);

    // Restores the depth writes turned off by set_full_screen_pass_state and the usual alpha
    // blending. apply_clip brings back the scissor that was disabled for the passes.
    gl.DepthMask(GL_TRUE);
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    apply_clip();
}

// Draws straight onto the window with blending and no texture bound, so the shader builds its
// pattern from the uniforms alone. It does nothing when the program was not built. Negative
// strengths are raised to 0.
void Renderer::draw_crt_overlay(const CrtParams& crt) {
    if (!initialized_ || !crt.enabled || !crt_program_) return;
    const int w = width();
    const int h = height();
    if (w < 1 || h < 1) return;
    const auto& gl = gl_functions();
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, w, h);
    set_full_screen_pass_state();
    gl.UseProgram(crt_program_.get());
    set_uniform_vec2(crt_program_.get(), "u_screen_size", static_cast<float>(w), static_cast<float>(h));
    set_uniform_float(crt_program_.get(), "u_scanline_strength", std::max(crt.scanline_strength, 0.0f));
    set_uniform_float(crt_program_.get(), "u_vignette_strength", std::max(crt.vignette_strength, 0.0f));
    set_uniform_float(crt_program_.get(), "u_noise_strength", std::max(crt.noise_strength, 0.0f));
    set_uniform_float(crt_program_.get(), "u_time", crt.time);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindVertexArray(fullscreen_vao_.get());
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    ++draw_calls_;
    gl.BindVertexArray(0);
    gl.DepthMask(GL_TRUE);
}

// A null data pointer only allocates the storage; GL_RGBA and GL_FLOAT describe an upload that
// never happens.
GlTextureObject make_target_texture(std::uint32_t internal_format, int width, int height) {
    const auto& gl = gl_functions();
    GlTextureObject texture = GlTextureObject::create();
    gl.BindTexture(GL_TEXTURE_2D, texture.get());
    gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Uses the composite program with bloom off as a plain copy. draw_fullscreen switches the
// texture's own filter to linear, and that setting stays on the texture.
void Renderer::cover_with_texture(std::uint32_t texture) {
    if (!initialized_ || texture == 0) return;
    const auto& gl = gl_functions();
    gl.Disable(GL_BLEND);
    gl.UseProgram(composite_program_.get());
    set_uniform_int(composite_program_.get(), "u_scene", 0);
    set_uniform_int(composite_program_.get(), "u_bloom_enabled", 0);
    draw_fullscreen(texture, composite_program_.get());
    gl.UseProgram(0);
}

// Binds the texture on unit 0 and sets it to linear filtering, a change that stays on the texture.
// The draw, and the draw-call count, happen only when both the program and the full-screen vertex
// array exist. The strip covers whatever viewport the caller set.
void Renderer::draw_fullscreen(std::uint32_t texture, std::uint32_t program) {
    if (!gl_functions_loaded()) return;
    const auto& gl = gl_functions();
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (program != 0 && fullscreen_vao_.get() != 0) {
        gl.UseProgram(program);
        gl.BindVertexArray(fullscreen_vao_.get());
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++draw_calls_;
        gl.BindVertexArray(0);
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace kest
