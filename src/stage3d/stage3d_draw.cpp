// Drawing the scene: one scene frame, the projection and view, the sky backdrop, the frame's
// uniforms, a draw item per visible instance, an opaque and a blended pass, the sprites, and
// the GL state handed back as the 2D renderer expects it.
#include "render/renderer.hpp"
#include "render/texture_manager.hpp"
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kest::stage3d {

namespace {

using filetypes::ssq::StageModel;
using math::Mat4;

// Upper bound on how many skin matrices one draw uploads: a longer joint list is cut to its first
// 96 matrices in draw_batches.
constexpr std::size_t max_gpu_joints = 96;

// Actors fade toward a lit floor after a lost ending: from 60 frames after the end, over 45.
constexpr float lost_floor_delay = 60.0f;
constexpr float lost_floor_ramp = 45.0f;
// The floor an actor ends at after a lost ending. draw_batches takes the larger of the ramped
// value and the scene's own floor, so the fade can only raise it. For example, at frames_since_end
// = 82.5 the ramp is t = (82.5 - 60) / 45 = 0.5, which gives 0.68 * 0.5 = 0.34.
constexpr float lost_floor_level = 0.68f;

// Keeps the evaluated lighting colours inside 0..1 before they are uploaded as scene ambient and
// diffuse.
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Determinant of the upper-left 3x3, which is the linear part of the transform. It is negative
// when the transform mirrors geometry; for example, scale (-1, 1, 1) gives -1. draw_batches uses
// that sign to swap triangle winding.
float determinant3(const Mat4& m) {
    const auto& a = m.m;
    return a[0] * (a[5] * a[10] - a[9] * a[6]) - a[4] * (a[1] * a[10] - a[9] * a[2]) +
           a[8] * (a[1] * a[6] - a[5] * a[2]);
}

// Writes the transpose of the upper-left 3x3 as a column-major 3x3. Applied to an inverse matrix,
// it yields the inverse-transpose, which keeps normals perpendicular to surfaces under non-uniform
// scale.
void upper3_transposed(const Mat4& m, float out[9]) {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) out[3 * column + row] = m.m[4 * row + column];
    }
}

// Copies the upper-left 3x3 as it stands, which is the rotation part of the view matrix used for
// environment mapping.
void upper3(const Mat4& m, float out[9]) {
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) out[3 * column + row] = m.m[4 * column + row];
    }
}

}  // namespace

// One entry per drawn instance, or per body segment. The same vector goes through both passes, so
// the pose and the caches filled in the opaque pass are reused by the blended pass.
struct Stage3D::DrawItem {
    const StageInstance* instance = nullptr;
    Mat4 model_matrix;
    Mat4 mvp;
    ModelPose anim;
    bool gpu_skinning = false;
    // Meshes of one item that share a node or a skin evaluate it once.
    std::vector<std::pair<std::uint64_t, std::vector<Mat4>>> joint_cache;
    // Mesh node matrices keyed by node index, filled lazily by draw_batches.
    std::vector<std::pair<std::int32_t, Mat4>> node_cache;
};

// Uniform locations looked up once per frame. A value of -1 means the program lacks that uniform,
// and every upload checks for it.
struct Stage3D::Uniforms {
    GLint texture, mvp, model_view, mesh_matrix, normal_matrix, gpu_skinning, skin_matrices, use_texture,
        texture_env, debug_mode, shading_type, blend_type, alpha_active, alpha_cutoff, alpha_key_mode,
        effect_alpha_as_luma, material_diffuse, scene_ambient, scene_diffuse, light_direction, env_view_rotation,
        gmlt_light_count, gmlt_light_direction, gmlt_light_color, gmlt_light_secondary, scene_lighting_strength,
        scene_lighting_floor, gmlt_light_strength, ps2_light_wrap, lighting_backend, cel_shadow_threshold,
        cel_shadow_strength, cel_edge_strength;
};

// Precomputes an item's model and model-view-projection matrices and evaluates its animation pose
// at this frame. A segmented body calls this once per segment, so each segment evaluates its pose
// separately.
void Stage3D::build_draw_item(std::vector<DrawItem>& items, const StageInstance& instance, const StageModel& model,
                              const Mat4& local, const Mat4& view, const Mat4& projection, const Mat4& root,
                              float frame) {
    DrawItem item;
    item.instance = &instance;
    item.model_matrix = math::mat4_multiply(local, root);
    item.mvp = math::mat4_multiply(projection, math::mat4_multiply(view, item.model_matrix));
    item.anim = update_model_animation(*instance.model, model, instance.model_index, frame);
    // GPU skinning also needs joint names, and build_model_entry fills those only when a valid
    // skin was found.
    item.gpu_skinning = instance.model->has_skins && !instance.model->joint_names.empty();
    items.push_back(std::move(item));
}

// Draws one scene frame into the current framebuffer. It returns false before touching GL when
// nothing is loaded, GL is not ready, or the size is not positive. A width or height of zero or
// less falls back to the renderer's own size.
bool Stage3D::draw(StageServices& services, std::int32_t width, std::int32_t height) {
    if (!loaded || !gl_ready) return false;
    const std::int32_t w = width > 0 ? width : services.renderer.width();
    const std::int32_t h = height > 0 ? height : services.renderer.height();
    if (w <= 0 || h <= 0) return false;

    // The frame is sampled once. Effect states and texture animations advance before anything is
    // drawn, so the visibility test below sees this frame's effect states.
    const float f = scene_frame();
    update_effect_states(f);
    update_texture_animations(f);
    const CameraState camera = evaluate_camera();
    const SceneLighting lighting = evaluate_lighting(f);
    // Aspect ratio of the target, for example 1280 / 720 = 1.78.
    const Mat4 projection = projection_matrix(camera, static_cast<float>(w) / static_cast<float>(h));
    const Mat4 view = view_matrix(camera);
    gl().Viewport(0, 0, w, h);

    // The sky is a full-viewport 2D quad drawn first, with depth testing and writing off, so the
    // geometry drawn after it always covers it. The whole texture is stretched to w by h.
    if (sky_enabled && sky_requested && sky_texture != 0) {
        if (const GlTexture* sky = services.textures.get(sky_texture)) {
            gl().Disable(GL_DEPTH_TEST);
            gl().DepthMask(GL_FALSE);
            gl().Disable(GL_CULL_FACE);
            gl().Enable(GL_BLEND);
            gl().BlendEquation(GL_FUNC_ADD);
            gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            services.renderer.draw_texture(*sky, 0.0f, 0.0f, static_cast<float>(sky->width),
                                           static_cast<float>(sky->height), 0.0f, 0.0f, static_cast<float>(w),
                                           static_cast<float>(h), Color{1.0f, 1.0f, 1.0f, 1.0f});
            // Depth writes must be back on, because glClear of the depth buffer obeys the depth
            // mask.
            gl().DepthMask(GL_TRUE);
        }
    }

    // Reverse depth: cleared to 0 (the far plane), nearer fragments have larger depths.
    gl().Enable(GL_DEPTH_TEST);
    gl().ClearDepth(0.0);
    gl().DepthFunc(GL_GEQUAL);
    gl().DepthMask(GL_TRUE);
    gl().Clear(GL_DEPTH_BUFFER_BIT);
    // These are defaults only: draw_batches sets culling and winding again for each mesh.
    gl().Enable(GL_CULL_FACE);
    gl().CullFace(GL_BACK);
    gl().FrontFace(GL_CCW);

    // The program is bound before the uniform uploads, because glUniform writes to the currently
    // bound program.
    gl().UseProgram(program);
    // An array uniform is located by its "[0]" element, which gives the base location that the *v
    // uploads below fill from.
    const auto at = [&](const char* name) { return gl().GetUniformLocation(program, name); };
    const Uniforms u{at("u_texture"),
                     at("u_mvp"),
                     at("u_model_view"),
                     at("u_mesh_matrix"),
                     at("u_normal_matrix"),
                     at("u_gpu_skinning"),
                     at("u_skin_matrices[0]"),
                     at("u_use_texture"),
                     at("u_texture_env"),
                     at("u_debug_mode"),
                     at("u_shading_type"),
                     at("u_blend_type"),
                     at("u_alpha_active"),
                     at("u_alpha_cutoff"),
                     at("u_alpha_key_mode"),
                     at("u_effect_alpha_as_luma"),
                     at("u_material_diffuse"),
                     at("u_scene_ambient"),
                     at("u_scene_diffuse"),
                     at("u_light_direction"),
                     at("u_env_view_rotation"),
                     at("u_gmlt_light_count"),
                     at("u_gmlt_light_direction[0]"),
                     at("u_gmlt_light_color[0]"),
                     at("u_gmlt_light_secondary[0]"),
                     at("u_scene_lighting_strength"),
                     at("u_scene_lighting_floor"),
                     at("u_gmlt_light_strength"),
                     at("u_ps2_light_wrap"),
                     at("u_lighting_backend"),
                     at("u_cel_shadow_threshold"),
                     at("u_cel_shadow_strength"),
                     at("u_cel_edge_strength")};
    // The sampler reads texture unit 0, which is the unit draw_batches activates before binding
    // each mesh texture.
    if (u.texture >= 0) gl().Uniform1i(u.texture, 0);
    if (u.scene_ambient >= 0) {
        gl().Uniform3f(u.scene_ambient, clamp01(lighting.ambient.x), clamp01(lighting.ambient.y),
                       clamp01(lighting.ambient.z));
    }
    if (u.scene_diffuse >= 0) {
        gl().Uniform3f(u.scene_diffuse, clamp01(lighting.diffuse.x), clamp01(lighting.diffuse.y),
                       clamp01(lighting.diffuse.z));
    }
    if (u.light_direction >= 0) {
        // Fixed light direction, normalised: the length is sqrt(0.1225 + 0.5625 + 0.3025), about
        // 0.994, so the uploaded vector is about (-0.352, 0.755, 0.553).
        const float length = std::sqrt(0.35f * 0.35f + 0.75f * 0.75f + 0.55f * 0.55f);
        gl().Uniform3f(u.light_direction, -0.35f / length, 0.75f / length, 0.55f / length);
    }
    if (u.env_view_rotation >= 0) {
        float rotation[9];
        upper3(view, rotation);
        gl().UniformMatrix3fv(u.env_view_rotation, 1, GL_FALSE, rotation);
    }
    if (u.gmlt_light_count >= 0) gl().Uniform1i(u.gmlt_light_count, static_cast<GLint>(lighting.light_count));
    // These arrays are zero-filled and always uploaded at max_stage_lights entries, so slots past
    // light_count reach the shader as zero vectors.
    float directions[3 * max_stage_lights] = {};
    float primaries[3 * max_stage_lights] = {};
    float secondaries[3 * max_stage_lights] = {};
    // Bounded by both the reported count and the capacity, so a count above max_stage_lights
    // cannot write past the arrays.
    for (std::size_t i = 0; i < lighting.light_count && i < max_stage_lights; ++i) {
        const GmltLightState& light = lighting.lights[i];
        const float d[3] = {light.direction.x, light.direction.y, light.direction.z};
        const float p[3] = {light.primary.x, light.primary.y, light.primary.z};
        const float s[3] = {light.secondary.x, light.secondary.y, light.secondary.z};
        std::copy(d, d + 3, directions + 3 * i);
        std::copy(p, p + 3, primaries + 3 * i);
        std::copy(s, s + 3, secondaries + 3 * i);
    }
    if (u.gmlt_light_direction >= 0) gl().Uniform3fv(u.gmlt_light_direction, max_stage_lights, directions);
    if (u.gmlt_light_color >= 0) gl().Uniform3fv(u.gmlt_light_color, max_stage_lights, primaries);
    if (u.gmlt_light_secondary >= 0) gl().Uniform3fv(u.gmlt_light_secondary, max_stage_lights, secondaries);
    // Optional float uniforms paired with their current member values; any the program lacks are
    // skipped by the location check.
    const std::pair<GLint, float> floats[] = {{u.scene_lighting_strength, scene_lighting_strength},
                                              {u.scene_lighting_floor, scene_lighting_floor},
                                              {u.gmlt_light_strength, gmlt_light_strength},
                                              {u.ps2_light_wrap, ps2_light_wrap},
                                              {u.cel_shadow_threshold, cel_shadow_threshold},
                                              {u.cel_shadow_strength, cel_shadow_strength},
                                              {u.cel_edge_strength, cel_edge_strength}};
    for (const auto& [location, value] : floats) {
        if (location >= 0) gl().Uniform1f(location, value);
    }
    if (u.lighting_backend >= 0) gl().Uniform1i(u.lighting_backend, lighting_backend);

    gl().BindVertexArray(vao);
    gl().BindBuffer(GL_ARRAY_BUFFER, vbo);
    std::vector<DrawItem> items;
    // The reserve is only a capacity hint; segmented bodies add one item per segment, and the
    // vector grows past it as needed.
    items.reserve(instances.size() + 5);
    const Mat4 root = root_matrix();

    // The first type-9 model whose body builds is used for every type-9 instance and for the
    // "thumpa_b.xg" back piece. If no body builds, body.built stays false and those instances use
    // their own transforms.
    SegmentedBody body;
    for (const StageModel& model : sequence.models) {
        if (model.model_type != 9) continue;
        body = build_segmented_body(model, f);
        if (body.built) break;
    }

    // An instance is dropped if its model index is out of range or its evaluated transform is
    // hidden. For an effect whose current key is state-driven, the effect's active flag decides
    // visibility instead, and a missing state means hidden.
    for (const StageInstance& instance : instances) {
        if (instance.model_index >= sequence.models.size()) continue;
        const StageModel& model = sequence.models[instance.model_index];
        const StageModel m = evaluate_model_transform(model, f);
        bool visible = m.visible;
        if (is_effect(m.model_type)) {
            if (const auto* key = find_anim_key_looped(model, f); key != nullptr && key->state_driven) {
                visible = instance.model_index < effect_states.size() && effect_states[instance.model_index].active;
            }
        }
        if (!visible) continue;
        // With actor models hidden, only instances of model type 0 are drawn.
        if (!show_actor_models && instance.model_type != 0) continue;
        // Each segment of the body becomes its own item, with the segment matrix replacing the
        // model's own position, rotation and scale.
        if (m.model_type == 9 && body.built) {
            for (const Mat4& segment : body.segments) {
                build_draw_item(items, instance, model, segment, view, projection, root, f);
            }
            continue;
        }
        Mat4 local = math::compose_trs(m.position, m.rotation, m.scale);
        // An effect's local matrix may be changed by its connection. The back piece of a built
        // body takes the body's back matrix instead of its own.
        if (is_effect(m.model_type)) {
            evaluate_model_connection(model, f, local);
        } else if (body.built && stage_file_name_key(m.xg_name) == "thumpa_b.xg") {
            local = body.back;
        }
        build_draw_item(items, instance, model, local, view, projection, root, f);
    }

    // The opaque pass runs first, so blended meshes are depth-tested against finished opaque
    // depth. Sprites come last, over both passes.
    draw_batches(services, items, u, view, 0);
    draw_batches(services, items, u, view, 1);
    draw_fixed_sprites(services, projection, view, f);

    // Hands the GL state back in the form the 2D renderer uses: nothing bound, conventional depth
    // (clear to 1, LEQUAL) but disabled, no culling, and straight alpha blending.
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    gl().BindVertexArray(0);
    gl().BindTexture(GL_TEXTURE_2D, 0);
    gl().DepthMask(GL_TRUE);
    gl().ClearDepth(1.0);
    gl().DepthFunc(GL_LEQUAL);
    gl().Disable(GL_DEPTH_TEST);
    gl().Disable(GL_CULL_FACE);
    gl().Enable(GL_BLEND);
    gl().BlendEquation(GL_FUNC_ADD);
    gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return true;
}

// Pass 0 draws the meshes that are not blended, and pass 1 draws the blended ones. GL state is set
// per mesh, so the result never depends on which mesh came before.
void Stage3D::draw_batches(StageServices& services, std::vector<DrawItem>& items, const Uniforms& u, const Mat4& view,
                           int pass) {
    for (DrawItem& item : items) {
        const StageInstance& instance = *item.instance;
        const StageModelEntry& entry = *instance.model;
        if (u.scene_lighting_floor >= 0) {
            float floor = scene_lighting_floor;
            // After a lost ending, actor items get a floor that ramps from 0 to lost_floor_level
            // between 60 and 105 frames after the end. Every other item keeps the scene floor.
            if (stage_ended && !stage_won && is_actor(instance.model_type)) {
                const float t = std::clamp((frames_since_end - lost_floor_delay) / lost_floor_ramp, 0.0f, 1.0f);
                floor = std::max(lost_floor_level * t, scene_lighting_floor);
            }
            gl().Uniform1f(u.scene_lighting_floor, floor);
        }
        if (u.mvp >= 0) gl().UniformMatrix4fv(u.mvp, 1, GL_FALSE, item.mvp.m.data());
        if (u.model_view >= 0) {
            const Mat4 model_view = math::mat4_multiply(view, item.model_matrix);
            gl().UniformMatrix4fv(u.model_view, 1, GL_FALSE, model_view.m.data());
        }

        for (const StageMesh& mesh : entry.meshes) {
            if (mesh.vertex_count == 0) continue;
            // Each mesh is drawn in exactly one pass: pass 1 takes meshes with blended set, pass 0
            // takes the rest.
            if ((pass == 1) != mesh.blended) continue;
            const bool alpha_key = (mesh.flags & 1) != 0;
            // Blend types 1 and 5 always use alpha. Types 0 and 4 use it only when flag bit 0 (the
            // alpha key) is set. Types 2 and 3 never do.
            const bool alpha_active = mesh.blend_type == 1 || mesh.blend_type == 5 ||
                                      ((mesh.blend_type == 0 || mesh.blend_type == 4) && alpha_key);
            // Blended meshes are depth-tested but write no depth, so they do not hide one another.
            if (pass == 1) {
                gl().Enable(GL_BLEND);
                gl().DepthMask(GL_FALSE);
                gl().Enable(GL_DEPTH_TEST);
                // Type 1 is additive (src * alpha + dst). Type 2 gives src - dst and type 3 gives
                // dst - src. Type 4 multiplies dst by the source colour unless alpha is active.
                // Any other type uses ordinary alpha blending.
                switch (mesh.blend_type) {
                case 1:
                    gl().BlendEquation(GL_FUNC_ADD);
                    gl().BlendFunc(GL_SRC_ALPHA, GL_ONE);
                    break;
                case 2:
                    gl().BlendEquation(GL_FUNC_SUBTRACT);
                    gl().BlendFunc(GL_ONE, GL_ONE);
                    break;
                case 3:
                    gl().BlendEquation(GL_FUNC_REVERSE_SUBTRACT);
                    gl().BlendFunc(GL_ONE, GL_ONE);
                    break;
                case 4:
                    gl().BlendEquation(GL_FUNC_ADD);
                    if (alpha_active) {
                        gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    } else {
                        gl().BlendFunc(GL_ZERO, GL_SRC_COLOR);
                    }
                    break;
                default:
                    gl().BlendEquation(GL_FUNC_ADD);
                    gl().BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                    break;
                }
            } else {
                // The opaque path sets blending off and depth writes on for each mesh, because the
                // sky draw leaves blending enabled.
                gl().Disable(GL_BLEND);
                gl().BlendEquation(GL_FUNC_ADD);
                gl().DepthMask(GL_TRUE);
            }
            // A handle of 0, or a handle the texture manager does not know, draws the mesh
            // untextured.
            const GlTexture* texture = mesh.texture != 0 ? services.textures.get(mesh.texture) : nullptr;
            const bool textured = texture != nullptr;
            float cutoff = 0.01f;
            if (alpha_active) {
                // Alpha-active meshes get a higher cutoff: 0.035 for type 1, 0.03 for type 5, and
                // 0.045 for keyed types 0 and 4. All other meshes use 0.01.
                cutoff = mesh.blend_type == 1 ? 0.035f : mesh.blend_type == 5 ? 0.03f : 0.045f;
            }
            if (u.use_texture >= 0) gl().Uniform1i(u.use_texture, textured ? 1 : 0);
            if (u.shading_type >= 0) gl().Uniform1i(u.shading_type, mesh.shading_type);
            if (u.blend_type >= 0) gl().Uniform1i(u.blend_type, mesh.blend_type);
            if (u.alpha_active >= 0) gl().Uniform1i(u.alpha_active, alpha_active ? 1 : 0);
            if (u.alpha_cutoff >= 0) gl().Uniform1f(u.alpha_cutoff, cutoff);
            if (u.alpha_key_mode >= 0) gl().Uniform1i(u.alpha_key_mode, 0);
            if (u.effect_alpha_as_luma >= 0) gl().Uniform1i(u.effect_alpha_as_luma, 0);
            if (u.material_diffuse >= 0) {
                gl().Uniform4f(u.material_diffuse, mesh.diffuse.x, mesh.diffuse.y, mesh.diffuse.z, mesh.diffuse.w);
            }
            if (u.texture_env >= 0) gl().Uniform1i(u.texture_env, mesh.texture_env);
            if (u.debug_mode >= 0) gl().Uniform1i(u.debug_mode, 0);
            // Unit 0 matches the u_texture value. An untextured mesh binds 0, so the previous
            // mesh's texture does not carry over.
            gl().ActiveTexture(GL_TEXTURE0);
            if (textured) {
                gl().BindTexture(GL_TEXTURE_2D, texture->id);
                // Called while the texture is bound, because the sampler parameters apply to the
                // texture bound at that moment.
                apply_sampler(texture->id, mesh.repeat, services.renderer.texture_filter_mode);
            } else {
                gl().BindTexture(GL_TEXTURE_2D, 0);
            }

            // CPU-deformed meshes never use GPU skinning; their vertices come from mesh_vertices
            // further down.
            const bool skinning = item.gpu_skinning && mesh.skinned && !mesh.cpu_deformed;
            if (skinning && u.skin_matrices >= 0) {
                // Packs the node into the low 32 bits and the skin into the high 32 bits, so each
                // node and skin pair gets its own entry. For example, node 3 with skin 1 gives
                // 0x0000000100000003, and -1 becomes 0xFFFFFFFF in its half.
                const std::uint64_t key =
                    static_cast<std::uint32_t>(mesh.node) | (std::uint64_t{static_cast<std::uint32_t>(mesh.skin)} << 32);
                auto cached = std::find_if(item.joint_cache.begin(), item.joint_cache.end(),
                                           [&](const auto& e) { return e.first == key; });
                if (cached == item.joint_cache.end()) {
                    item.joint_cache.emplace_back(key, mesh_joint_matrices(entry, mesh, item.anim));
                    // The iterator is taken again after emplace_back, so a reallocation of the
                    // cache cannot leave it dangling.
                    cached = item.joint_cache.end() - 1;
                }
                const auto& joints = cached->second;
                if (!joints.empty()) {
                    // Uploads at most max_gpu_joints matrices, starting from the first.
                    gl().UniformMatrix4fv(u.skin_matrices, static_cast<GLsizei>(std::min(joints.size(), max_gpu_joints)),
                                          GL_FALSE, joints.front().m.data());
                }
            }
            // Meshes on the same node share one evaluation of its matrix, in both passes.
            auto node = std::find_if(item.node_cache.begin(), item.node_cache.end(),
                                     [&](const auto& e) { return e.first == mesh.node; });
            if (node == item.node_cache.end()) {
                item.node_cache.emplace_back(mesh.node, mesh_node_matrix(entry, mesh, item.anim));
                node = item.node_cache.end() - 1;
            }
            const Mat4 node_matrix = node->second;
            std::vector<StageVertex> deformed;
            // Deformed vertices are recomputed each time the mesh is drawn. This happens once per
            // frame, because each mesh belongs to only one pass.
            if (mesh.cpu_deformed) deformed = mesh_vertices(entry, mesh, item.anim);

            const Mat4 placed = math::mat4_multiply(item.model_matrix, node_matrix);
            std::int32_t cull = mesh.cull_mode;
            // Cull modes 1 and 2 are one-sided, with counter-clockwise and clockwise front faces.
            // A mirroring transform (negative determinant) swaps them through 3 - cull. A
            // non-finite determinant leaves the mode as it is, and any other mode draws both
            // sides.
            if (cull == 1 || cull == 2) {
                const float det = determinant3(placed);
                if (std::isfinite(det) && det < 0.0f) cull = 3 - cull;
            }
            if (cull == 1 || cull == 2) {
                gl().Enable(GL_CULL_FACE);
                gl().CullFace(GL_BACK);
                gl().FrontFace(cull == 1 ? GL_CCW : GL_CW);
            } else {
                gl().Disable(GL_CULL_FACE);
                gl().FrontFace(GL_CCW);
            }
            if (u.gpu_skinning >= 0) gl().Uniform1i(u.gpu_skinning, skinning ? 1 : 0);
            if (u.mesh_matrix >= 0) gl().UniformMatrix4fv(u.mesh_matrix, 1, GL_FALSE, node_matrix.m.data());
            if (u.normal_matrix >= 0) {
                float normal[9];
                // The normal matrix is the transposed upper 3x3 of the inverse of the full placed
                // (model times node) matrix.
                upper3_transposed(math::mat4_inverse(placed), normal);
                gl().UniformMatrix3fv(u.normal_matrix, 1, GL_FALSE, normal);
            }

            // Uploaded static meshes draw from their own vertex array. index_count outlives the
            // CPU index copy, which build_model_entry frees after upload.
            if (mesh.uploaded && !mesh.cpu_deformed) {
                gl().BindVertexArray(mesh.vao);
                if (mesh.indexed && mesh.index_count != 0) {
                    gl().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.index_count), GL_UNSIGNED_INT, nullptr);
                } else {
                    gl().DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh.vertex_count));
                }
                continue;
            }
            // Streamed path: the deformed vertices if any, otherwise the mesh's CPU copy. If both
            // are empty, nothing is drawn.
            const std::vector<StageVertex>& source = !deformed.empty() ? deformed : mesh.vertices;
            if (source.empty()) continue;
            gl().BindVertexArray(vao);
            gl().BindBuffer(GL_ARRAY_BUFFER, vbo);
            // The shared buffer is refilled on every draw, with a dynamic-use hint for deformed
            // meshes.
            gl().BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(source.size() * sizeof(StageVertex)),
                            source.data(), mesh.cpu_deformed ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
            if (mesh.indexed && !mesh.indices.empty()) {
                // With the shared vertex array bound, this binding attaches the shared element
                // buffer to it before the indexed draw.
                gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
                gl().BufferData(GL_ELEMENT_ARRAY_BUFFER,
                                static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(std::uint32_t)),
                                mesh.indices.data(), GL_STATIC_DRAW);
                gl().DrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
            } else {
                gl().DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(source.size()));
            }
        }
    }
    // The shared vertex array is bound again for the sprites that follow.
    gl().BindVertexArray(vao);
    gl().BindBuffer(GL_ARRAY_BUFFER, vbo);
}

}  // namespace kest::stage3d
