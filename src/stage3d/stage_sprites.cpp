// Fixed sprites (camera-facing rectangles with keyed placement, colour and source rectangle)
// and texture animations (a region of a texture repainted from cut-outs of the same image).
#include "render/png_image.hpp"
#include "render/texture_manager.hpp"
#include "stage3d/key_tracks.hpp"
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kest::stage3d {

namespace {

using filetypes::ssq::FixedSprite;
using math::Vec3;
using math::Vec4;
using math::normalized_or_up;

// A sprite track repeats over its last key's frame.
float fold_sprite_time(float t, float period) {
    // Wraps t into [0, period): with period 60, t = 130 gives 10 and t = -5 gives 55, and a
    // remainder within 1e-4 of the period snaps to 0. A non-finite t, or a period that is
    // non-finite or at most 1e-4, skips the wrap and returns max(t, 0).
    if (std::isfinite(t) && std::isfinite(period) && period > 1e-4f) {
        float r = std::fmod(t, period);
        if (r < 0.0f) r += period;
        if (std::fabs(r - period) <= 1e-4f) r = 0.0f;
        return r;
    }
    return std::max(t, 0.0f);
}

// Returns the last key whose frame is at or before t, scanning the whole track, or 0 when none is:
// with keys at 0, 10 and 20, t = 15 gives 1 and t = -1 gives 0. The track must not be empty.
template <typename Key>
std::size_t sprite_key_in_force(const std::vector<Key>& keys, float t) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].frame <= t) found = i;
    }
    return found;
}

template <typename Key>
float fraction_to_next(const std::vector<Key>& keys, std::size_t i, float t) {
    return key_fraction(t, keys[i].frame, keys[i + 1].frame, keys[i].reciprocal_frames_to_next);
}

// Texture-animation coordinates address the game's power-of-two texture; a converted PNG of
// another size is addressed proportionally.
float cutout_scale(float largest, std::int32_t size) {
    // Coordinates that fit the image (largest at most size + 0.5) keep a scale of 1. Otherwise the
    // smallest power of two, starting at 2 and capped at 2^30, that reaches ceil(largest) is taken
    // as the game texture's size: largest 200 on a 128-pixel PNG gives 256 and a scale of 0.5.
    if (size <= 0 || !std::isfinite(largest) || !(largest > static_cast<float>(size) + 0.5f)) return 1.0f;
    std::int64_t power = 2;
    const double needed = std::ceil(static_cast<double>(largest));
    while (power < (std::int64_t{1} << 30) && static_cast<double>(power) < needed) power *= 2;
    return static_cast<float>(size) / static_cast<float>(power);
}

}  // namespace

// Starts from the descriptor's placement, size and source rectangle; the transform, colour and
// source-rectangle tracks each override them on their own time, folded over that track's last key.
// Colour is clamped and visibility narrowed at the end, whatever the tracks gave.
SpriteState evaluate_fixed_sprite(const FixedSprite& sprite, float a, bool owner_visible) {
    const auto& d = sprite.descriptor;
    SpriteState s;
    s.position = d.position;
    s.width = d.width;
    s.height = d.height;
    s.source_x = d.source_x;
    s.source_y = d.source_y;
    s.source_width = d.source_width;
    s.source_height = d.source_height;

    if (const auto& keys = sprite.transform_keys; !keys.empty()) {
        const float t = fold_sprite_time(a, keys.back().frame);
        const std::size_t i = sprite_key_in_force(keys, t);
        // A key that hands visibility to the owner, on a sprite with a nonzero owner selector,
        // shows or hides it by owner_visible alone.
        if (keys[i].external_visibility_control && d.owner_selector != 0) {
            s.visible = owner_visible;
        } else {
            // Otherwise the last self-controlled key at or before i decides; keys that hand
            // visibility to the owner are passed over, so their hidden flags never count here.
            const filetypes::ssq::SpritePlacementKey* decider = nullptr;
            for (std::size_t j = 0; j <= i; ++j) {
                if (!keys[j].external_visibility_control) decider = &keys[j];
            }
            // With no such key, the track's last self-controlled key after i decides instead: for
            // keys [external, external, hidden] and i = 0, key 2 hides the sprite. If no key
            // decides, visible keeps its default of true.
            for (std::size_t j = keys.size(); decider == nullptr && j > i + 1; --j) {
                if (!keys[j - 1].external_visibility_control) decider = &keys[j - 1];
            }
            if (decider != nullptr) s.visible = !decider->hidden;
        }
        s.position = keys[i].position;
        s.width = keys[i].width;
        s.height = keys[i].height;
        // Interpolation blends toward the next key; the last key of a track is always held as it
        // is.
        if (keys[i].interpolate && i + 1 < keys.size()) {
            const float f = fraction_to_next(keys, i, t);
            const auto& b = keys[i + 1];
            s.position = math::lerp_vec3(s.position, b.position, f);
            s.width += (b.width - s.width) * f;
            s.height += (b.height - s.height) * f;
        }
    }
    if (const auto& keys = sprite.color_keys; !keys.empty()) {
        const float t = fold_sprite_time(a, keys.back().frame);
        const std::size_t i = sprite_key_in_force(keys, t);
        s.color = keys[i].value;
        if (keys[i].interpolate && i + 1 < keys.size()) {
            const float f = std::clamp(fraction_to_next(keys, i, t), 0.0f, 1.0f);
            const Vec4& b = keys[i + 1].value;
            s.color = {math::lerp_exact(s.color.x, b.x, f), math::lerp_exact(s.color.y, b.y, f),
                       math::lerp_exact(s.color.z, b.z, f), math::lerp_exact(s.color.w, b.w, f)};
        }
    }
    if (const auto& keys = sprite.frame_keys; !keys.empty()) {
        const float t = fold_sprite_time(a, keys.back().frame);
        const std::size_t i = sprite_key_in_force(keys, t);
        const auto& k = keys[i];
        s.source_x = k.source_x;
        s.source_y = k.source_y;
        s.source_width = k.source_width;
        s.source_height = k.source_height;
        if (k.interpolate && i + 1 < keys.size()) {
            const float f = fraction_to_next(keys, i, t);
            const auto& b = keys[i + 1];
            s.source_x += (b.source_x - s.source_x) * f;
            s.source_y += (b.source_y - s.source_y) * f;
            s.source_width += (b.source_width - s.source_width) * f;
            s.source_height += (b.source_height - s.source_height) * f;
        }
    }
    // A sprite ends invisible when its size is non-finite or at most 1e-4 in either direction, or
    // its clamped alpha is at most 1e-4, whatever its keys said.
    s.color = {std::clamp(s.color.x, 0.0f, 1.0f), std::clamp(s.color.y, 0.0f, 1.0f), std::clamp(s.color.z, 0.0f, 1.0f),
               std::clamp(s.color.w, 0.0f, 1.0f)};
    s.visible = s.visible && std::isfinite(s.width) && std::isfinite(s.height) && std::fabs(s.width) > 1e-4f &&
                std::fabs(s.height) > 1e-4f && s.color.w > 1e-4f;
    return s;
}

// Builds one CPU image per texture animation whose texture name maps to the same stage_model_key
// as this file. A pair of animation index and handle already listed is skipped, so registering a
// texture twice adds nothing; a PNG that fails to load or is empty skips only that animation.
void Stage3D::register_model_texture_animations(StageServices& services, const std::filesystem::path& path,
                                                std::uint32_t handle) {
    if (handle == 0 || path.empty()) return;
    const GlTexture* texture = services.textures.get(handle);
    if (texture == nullptr) return;
    const std::string key = stage_model_key(path.generic_string());
    if (key.empty()) return;
    for (std::size_t i = 0; i < sequence.texture_animations.size(); ++i) {
        const auto& animation = sequence.texture_animations[i];
        if (stage_model_key(animation.texture_name) != key) continue;
        const bool known = std::any_of(tex_anim_images.begin(), tex_anim_images.end(), [&](const TexAnimImage& p) {
            return p.animation_index == i && p.texture == handle;
        });
        if (known) continue;
        RgbaImage image;
        try {
            image = load_png_rgba(path);
        } catch (const std::exception&) {
            continue;
        }
        if (image.width <= 0 || image.height <= 0) continue;
        TexAnimImage p;
        p.animation_index = i;
        p.texture = handle;
        p.gl_texture = texture->id;
        p.width = image.width;
        p.height = image.height;
        // The largest coordinate among the paste point and every cut-out's corners decides whether
        // the PNG needs scaling.
        float largest_x = static_cast<float>(animation.paste_x);
        float largest_y = static_cast<float>(animation.paste_y);
        for (const Vec4& c : animation.cutouts) {
            largest_x = std::max({largest_x, c.x, c.z});
            largest_y = std::max({largest_y, c.y, c.w});
        }
        p.scale_x = cutout_scale(largest_x, image.width);
        p.scale_y = cutout_scale(largest_y, image.height);
        // Four RGBA bytes are packed into each 32-bit word in memory order, so uploading the words
        // as GL_RGBA bytes gives back the same byte order.
        p.pixels.resize(image.pixels.size() / 4);
        std::memcpy(p.pixels.data(), image.pixels.data(), p.pixels.size() * 4);
        tex_anim_images.push_back(std::move(p));
    }
}

// Each image repaints only when its animation's cut-out changes. Only p.pixels, the image as
// loaded, is read, so pasted blocks land in the GL texture alone and never feed later cut-outs.
void Stage3D::update_texture_animations(float t) {
    for (TexAnimImage& p : tex_anim_images) {
        if (p.animation_index >= sequence.texture_animations.size() || p.width <= 0 || p.height <= 0 ||
            p.pixels.empty()) {
            continue;
        }
        const auto& animation = sequence.texture_animations[p.animation_index];
        if (animation.frames.empty() || animation.cutouts.empty()) continue;
        const float period = animation.frames.back().frame;
        // Time repeats over the last frame's time: period 30 and t = 75 give n = 2 and tau = 15.
        // When |t| is below one period n is 0 and t is used as it is.
        float tau = t;
        if (period != 0.0f && t != 0.0f) {
            const float n = std::trunc(t / period);
            if (n != 0.0f) tau = std::fabs(t - n * period);
        }
        const std::uint32_t c = animation.frames[sprite_key_in_force(animation.frames, tau)].cutout_index;
        if (c >= animation.cutouts.size() || static_cast<std::int32_t>(c) == p.shown_cutout) continue;

        const Vec4 cut = animation.cutouts[c];
        // Cut-outs are (x0, y0, x1, y1) in game-texture coordinates, scaled into PNG pixels: at
        // scale 0.5 a cut-out from 64 to 96 reads 16 pixels starting at 32.
        long source_x = std::lround(cut.x * p.scale_x);
        long source_y = std::lround(cut.y * p.scale_y);
        long size_x = std::lround((cut.z - cut.x) * p.scale_x);
        long size_y = std::lround((cut.w - cut.y) * p.scale_y);
        const long paste_x = std::lround(static_cast<float>(animation.paste_x) * p.scale_x);
        const long paste_y = std::lround(static_cast<float>(animation.paste_y) * p.scale_y);
        if (size_x < 1 || size_y < 1) {
            // An empty cut-out shows the paste area's own pixels again, in the size of the
            // first real cut-out.
            const auto real = std::find_if(animation.cutouts.begin(), animation.cutouts.end(),
                                           [](const Vec4& v) { return v.z > v.x && v.w > v.y; });
            if (real == animation.cutouts.end()) continue;
            size_x = std::lround((real->z - real->x) * p.scale_x);
            size_y = std::lround((real->w - real->y) * p.scale_y);
            source_x = paste_x;
            source_y = paste_y;
        }
        // The block is clipped so both the read and the write stay inside the image: width 128,
        // source x 100, paste x 20 and size 40 give block_w = min(128 - 100, 40) = 28.
        const long block_w = std::min<long>(p.width - std::max(source_x, paste_x), size_x);
        const long block_h = std::min<long>(p.height - std::max(source_y, paste_y), size_y);
        if (source_x < 0 || source_y < 0 || paste_x < 0 || paste_y < 0 || block_w <= 0 || block_h <= 0) continue;

        std::vector<std::uint32_t> block(static_cast<std::size_t>(block_w * block_h));
        for (long row = 0; row < block_h; ++row) {
            const std::uint32_t* from = p.pixels.data() + (source_y + row) * p.width + source_x;
            std::copy(from, from + block_w, block.begin() + row * block_w);
        }
        if (p.gl_texture == 0) continue;
        gl().BindTexture(GL_TEXTURE_2D, p.gl_texture);
        // Rows are tightly packed, so unpack alignment drops to 1 for the upload and is set back
        // to 4 afterwards; mipmaps are rebuilt so minified sampling sees the new block.
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(paste_x), static_cast<GLint>(paste_y),
                           static_cast<GLsizei>(block_w), static_cast<GLsizei>(block_h), GL_RGBA, GL_UNSIGNED_BYTE,
                           block.data());
        gl().GenerateMipmap(GL_TEXTURE_2D);
        gl().PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl().BindTexture(GL_TEXTURE_2D, 0);
        // Recorded only after a real upload, so an image skipped above is tried again next frame.
        p.shown_cutout = static_cast<std::int32_t>(c);
        ++p.repaint_count;
    }
}

// Shared uniforms are set once, then each visible sprite becomes a camera-facing quad of six
// vertices uploaded into the stage's vbo and drawn by itself. Depth is tested but not written, so
// scene geometry hides sprites while sprites never hide one another.
void Stage3D::draw_fixed_sprites(StageServices& services, const math::Mat4& projection, const math::Mat4& view,
                                 float frame) {
    if (fixed_sprite_textures.empty()) return;
    const auto location = [&](const char* name) { return gl().GetUniformLocation(program, name); };
    const math::Mat4 mvp = math::mat4_multiply(projection, view);
    const math::Mat4 identity = math::mat4_identity();
    const float identity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const auto set_int = [&](const char* name, int value) {
        if (const GLint at = location(name); at >= 0) gl().Uniform1i(at, value);
    };
    if (const GLint at = location("u_mvp"); at >= 0) gl().UniformMatrix4fv(at, 1, GL_FALSE, mvp.m.data());
    if (const GLint at = location("u_mesh_matrix"); at >= 0) gl().UniformMatrix4fv(at, 1, GL_FALSE, identity.m.data());
    if (const GLint at = location("u_normal_matrix"); at >= 0) gl().UniformMatrix3fv(at, 1, GL_FALSE, identity3);
    set_int("u_gpu_skinning", 0);
    set_int("u_use_texture", 1);
    set_int("u_texture_env", 0);
    set_int("u_debug_mode", 0);
    set_int("u_shading_type", 3);
    set_int("u_alpha_active", 1);
    if (const GLint at = location("u_alpha_cutoff"); at >= 0) gl().Uniform1f(at, 1.0f / 255.0f);
    if (const GLint at = location("u_material_diffuse"); at >= 0) gl().Uniform4f(at, 1.0f, 1.0f, 1.0f, 1.0f);
    const GLint blend_type_at = location("u_blend_type");
    const GLint luma_at = location("u_effect_alpha_as_luma");
    const GLint key_mode_at = location("u_alpha_key_mode");

    // The inverse view's first two columns are the camera's right and up axes in world space;
    // their cross product is the camera's own z axis, used as every sprite vertex's normal.
    const math::Mat4 camera = math::mat4_inverse(view);
    const Vec3 right = normalized_or_up({camera.m[0], camera.m[1], camera.m[2]});
    const Vec3 up = normalized_or_up({camera.m[4], camera.m[5], camera.m[6]});
    const Vec3 normal = normalized_or_up(
        {right.y * up.z - right.z * up.y, right.z * up.x - right.x * up.z, right.x * up.y - right.y * up.x});

    gl().BindVertexArray(vao);
    gl().BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl().Disable(GL_CULL_FACE);
    gl().Enable(GL_DEPTH_TEST);
    gl().DepthMask(GL_FALSE);
    gl().Enable(GL_BLEND);
    gl().ActiveTexture(GL_TEXTURE0);

    for (const FixedSpriteTexture& p : fixed_sprite_textures) {
        if (p.sprite_index >= sequence.fixed_sprites.size() || p.width <= 0 || p.height <= 0) continue;
        const FixedSprite& sprite = sequence.fixed_sprites[p.sprite_index];
        // Owner selectors 5 to 8 fold onto 1 to 4 and anything above 8 becomes 0, no owner.
        // Selector 6 becomes 2 and tests bit 1, so the owner counts as visible when any actor
        // cue's sprite_mask has that bit.
        std::uint32_t owner = sprite.descriptor.owner_selector;
        if (owner >= 5 && owner <= 8) owner -= 4;
        if (owner > 4) owner = 0;
        const bool owner_visible =
            owner != 0 && std::any_of(actor_cues.begin(), actor_cues.end(), [&](const ActorCue& cue) {
                return (cue.sprite_mask & (1u << (owner - 1))) != 0;
            });
        const SpriteState s = evaluate_fixed_sprite(sprite, frame, owner_visible);
        const GlTexture* texture = p.texture != 0 ? services.textures.get(p.texture) : nullptr;
        if (!s.visible || texture == nullptr) continue;

        // Texture coordinates divide the source rectangle by the texture size: width 256, source x
        // 64 and source width 64 give u0 = 0.25 and u1 = 0.5.
        const float hw = s.width / 2.0f;
        const float hh = s.height / 2.0f;
        const float u0 = s.source_x / static_cast<float>(p.width);
        const float u1 = (s.source_x + s.source_width) / static_cast<float>(p.width);
        const float v0 = s.source_y / static_cast<float>(p.height);
        const float v1 = (s.source_y + s.source_height) / static_cast<float>(p.height);
        // sx and sy are ±1, so the corners lie half the width along right and half the height
        // along up from the sprite's centre.
        const auto corner = [&](float sx, float sy, float u, float v) {
            StageVertex vertex{};
            vertex.position[0] = s.position.x + right.x * hw * sx + up.x * hh * sy;
            vertex.position[1] = s.position.y + right.y * hw * sx + up.y * hh * sy;
            vertex.position[2] = s.position.z + right.z * hw * sx + up.z * hh * sy;
            vertex.uv[0] = u;
            vertex.uv[1] = v;
            vertex.color[0] = s.color.x;
            vertex.color[1] = s.color.y;
            vertex.color[2] = s.color.z;
            vertex.color[3] = s.color.w;
            vertex.normal[0] = normal.x;
            vertex.normal[1] = normal.y;
            vertex.normal[2] = normal.z;
            return vertex;
        };
        const StageVertex c0 = corner(-1, -1, u0, v0);
        const StageVertex c1 = corner(1, -1, u1, v0);
        const StageVertex c2 = corner(1, 1, u1, v1);
        const StageVertex c3 = corner(-1, 1, u0, v1);
        const StageVertex quad[6] = {c0, c1, c2, c0, c2, c3};

        // base_words[6] equal to 2 selects additive blending, source alpha plus destination; any
        // other value uses ordinary source-over alpha blending, with the matching shader flags.
        const bool additive = sprite.base_words[6] == 2;
        gl().BlendEquation(GL_FUNC_ADD);
        gl().BlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
        if (blend_type_at >= 0) gl().Uniform1i(blend_type_at, additive ? 1 : 5);
        if (luma_at >= 0) gl().Uniform1i(luma_at, additive ? 1 : 0);
        if (key_mode_at >= 0) gl().Uniform1i(key_mode_at, 1);
        gl().BindTexture(GL_TEXTURE_2D, texture->id);
        apply_sampler(texture->id, false, services.renderer.texture_filter_mode);
        // The quad replaces the buffer's contents for every sprite, so each draw uses only its own
        // six vertices.
        gl().BufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_DYNAMIC_DRAW);
        gl().DrawArrays(GL_TRIANGLES, 0, 6);
    }
}

}  // namespace kest::stage3d
