// Loading one stage into a drawable scene (its sequence, textures, model folders and GPU
// meshes) and emptying the scene again.
#include "core/log.hpp"
#include "filetypes/ssq/sequence_json.hpp"
#include "render/png_image.hpp"
#include "render/texture_manager.hpp"
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <system_error>

namespace kest::stage3d {

namespace fs = std::filesystem;
using runtime::model::GltfModelAsset;

namespace {

// The renderer's joint array holds this many matrices.
constexpr std::size_t bone_limit = 96;

// Every regular file under `root`, sorted by path, so that key collisions between files
// resolve the same way on every file system. Unreadable entries are skipped.
std::vector<fs::path> sorted_files(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    // Increments with an error code, so an unreadable entry ends the walk instead of throwing, and
    // the list may be partial.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code kind_error;
        // An entry whose type cannot be read counts as not regular and is left out.
        if (it->is_regular_file(kind_error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool is_png(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The comparison is case-insensitive, so ".png" and ".Png" both match.
    return extension == ".PNG";
}

// Model folders are named after their model, optionally behind an order number ("03_st03_a").
std::string name_after_order_number(const std::string& folder) {
    const auto underscore = folder.find('_');
    // Returns empty when there is no underscore, when it comes first, or when any character before
    // it is not a digit. For example, "03_st03_a" gives "st03_a", and "st03_a" gives "".
    if (underscore == std::string::npos || underscore < 1) return {};
    for (std::size_t i = 0; i < underscore; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(folder[i]))) return {};
    }
    return folder.substr(underscore + 1);
}

void add_candidate(std::unordered_map<std::string, std::vector<fs::path>>& index, const std::string& key,
                   const fs::path& path) {
    // Empty keys are ignored, and a path is stored at most once per key. Insertion order is kept,
    // so candidates are tried in sorted file order.
    if (key.empty()) return;
    auto& list = index[key];
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

}  // namespace

// Returns the scene to empty: textures it registered go back to the manager, and mesh GL buffers
// are freed before model_cache is cleared, since release_mesh_buffers walks model_cache. The
// program and shared buffers stay, and fields get their defaults, such as tempo 120 and stage_won
// true.
void Stage3D::reset_scene(StageServices& services) {
    for (const std::uint32_t handle : registered_textures) services.textures.release(handle);
    registered_textures.clear();
    texture_handles.clear();
    sampler_cache.clear();
    tex_anim_images.clear();
    fixed_sprite_textures.clear();
    release_mesh_buffers();
    instances.clear();
    model_cache.clear();
    model_anim_states.clear();
    effect_states.clear();
    next_effect_serial = 1;
    player_cue = {};
    actor_cues = {};
    sequence = {};
    nudge_x = nudge_y = nudge_z = 0.0f;
    auto_pullback_time = 0.0;
    global_frame = 0.0f;
    section_index = 0;
    section_frame = 0.0f;
    tempo = 120.0f;
    handheld_frame = 0.0f;
    portable = false;
    stage_ended = false;
    stage_won = true;
    frames_since_end = 0.0f;
    win_a = win_b = lose_pre = lose_post = SceneFrameRange{};
    frame_offset = 0.0f;
    frame_ranges.clear();
    camera_debug_text.clear();
    material_debug_text.clear();
    material_focus_index = 0;
    material_focus_count = 0;
    texture_inspector_open = false;
    texture_inspector_index = 0;
    texture_inspector_mode = 0;
    stage_number = -1;
    sky_requested = false;
    sky_enabled = true;
    sky_texture = 0;
    sky_texture_name.clear();
    loaded = false;
    status_text.clear();
}

// Turns each glTF primitive into a StageMesh with its material, texture and vertices. It throws on
// a null asset or on a skin with more than bone_limit joints, and it moves index data out of the
// shared asset.
bool Stage3D::build_model_entry(StageServices& services, const std::string& display_name,
                                std::shared_ptr<GltfModelAsset> asset, StageModelEntry& entry) {
    if (!asset) throw std::runtime_error("glTF model asset is null");
    entry.name = display_name;
    entry.asset = asset;
    entry.clip_timings = asset->animation_timings;
    entry.has_animation = std::any_of(asset->animations.begin(), asset->animations.end(),
                                      [](const auto& animation) { return !animation.channels.empty(); });
    entry.has_skins = !asset->skins.empty();
    entry.has_geometry_animation = std::any_of(asset->primitives.begin(), asset->primitives.end(), [](const auto& p) {
        return !p.position_track.frames.empty() || !p.normal_track.frames.empty() || !p.texcoord_track.frames.empty();
    });
    // The bone check runs before any mesh is built, so an oversized skin leaves no partial meshes
    // or textures behind.
    for (const auto& skin : asset->skins) {
        if (skin.joints.size() > bone_limit) throw std::runtime_error("glTF skin exceeds the renderer bone limit");
    }

    const std::string model_folder_key = stage_file_name_key(display_name);
    for (std::size_t k = 0; k < asset->primitives.size(); ++k) {
        auto& primitive = asset->primitives[k];
        StageMesh mesh;
        // Serials keep counting across models, because material_focus_count is reset only per
        // scene.
        mesh.serial = material_focus_count++;
        mesh.model_name = display_name;
        mesh.part_name = primitive.name;
        mesh.geometry_name = primitive.name;
        mesh.primitive_index = static_cast<std::int32_t>(k);
        mesh.node = primitive.node;
        mesh.skin = primitive.skin;
        mesh.cull_mode = primitive.cull_func;
        mesh.skinned = primitive.skinned && primitive.skin >= 0;
        mesh.animates_positions = !primitive.position_track.frames.empty();
        mesh.animates_normals = !primitive.normal_track.frames.empty();
        mesh.animates_texcoords = !primitive.texcoord_track.frames.empty();
        // Any geometry track makes a mesh CPU-deformed. Such a mesh is never uploaded and is
        // streamed on every draw.
        mesh.cpu_deformed = mesh.animates_positions || mesh.animates_normals || mesh.animates_texcoords;

        // An out-of-range or negative material index leaves the mesh with its default,
        // material-less settings.
        if (primitive.material >= 0 && static_cast<std::size_t>(primitive.material) < asset->materials.size()) {
            const auto& material = asset->materials[static_cast<std::size_t>(primitive.material)];
            mesh.has_material = true;
            mesh.material_name = material.name;
            mesh.diffuse = material.base_color;
            mesh.blend_type = material.blend_type;
            mesh.shading_type = material.shading_type;
            mesh.flags = material.flags;
            mesh.texture_env = material.texture_env;
            mesh.u_tile = material.u_tile;
            mesh.v_tile = material.v_tile;
            // Texture alpha, any non-zero blend type, or base alpha below 0.999 puts the mesh in
            // the blended pass.
            mesh.blended = material.uses_texture_alpha || material.blend_type != 0 || material.base_color.w < 0.999f;
            mesh.repeat = material.wrap_texture;
            if (!material.texture_path.empty()) {
                mesh.texture_name = material.texture_path.filename().string();
                // The key is scoped to the model folder, so meshes of one model share a texture,
                // while the same file name under another model loads separately.
                const std::string key =
                    "stage3d/gltf/" + model_folder_key + "/" + stage_file_name_key(mesh.texture_name);
                if (const auto it = texture_handles.find(key); it != texture_handles.end()) {
                    mesh.texture = it->second;
                } else {
                    try {
                        mesh.texture = services.textures.load_png(key, material.texture_path);
                        // A zero handle is not cached, so the next mesh using the same key tries
                        // the load again.
                        if (mesh.texture != 0) {
                            registered_textures.push_back(mesh.texture);
                            texture_handles[key] = mesh.texture;
                        }
                    } catch (const std::exception&) {
                        mesh.texture = 0;  // drawn untextured
                    }
                }
                mesh.has_texture = mesh.texture != 0;
                if (mesh.has_texture) register_model_texture_animations(services, material.texture_path, mesh.texture);
            }
        }

        mesh.indexed = !primitive.indices.empty();
        mesh.indices = std::move(primitive.indices);
        // Clearing the moved-from vector leaves the asset's primitive reliably empty.
        primitive.indices.clear();
        mesh.vertex_count = primitive.vertices.size();
        mesh.index_count = mesh.indices.size();
        mesh.vertices.reserve(primitive.vertices.size());
        for (const auto& v : primitive.vertices) mesh.vertices.push_back(stage_vertex_from(v));
        // The entry's skin is the skin of its first skinned mesh, and joint_names below come from
        // that skin only.
        if (mesh.skinned && entry.skin_index < 0) entry.skin_index = mesh.skin;
        entry.vertex_count += mesh.vertex_count;

        upload_mesh(mesh);
        // The CPU copies are released with swap, which frees their capacity as well. vertex_count
        // and index_count stay behind for drawing.
        if (mesh.uploaded) {
            // The GPU holds the only copy of a static mesh.
            std::vector<StageVertex>().swap(mesh.vertices);
            std::vector<std::uint32_t>().swap(mesh.indices);
            std::vector<runtime::model::GltfVertex>().swap(primitive.vertices);
        }
        entry.meshes.push_back(std::move(mesh));
    }
    if (entry.skin_index >= 0 && static_cast<std::size_t>(entry.skin_index) < asset->skins.size()) {
        for (const std::int32_t joint : asset->skins[static_cast<std::size_t>(entry.skin_index)].joints) {
            const bool valid = joint >= 0 && static_cast<std::size_t>(joint) < asset->nodes.size();
            // An out-of-range joint gets an empty name, so names stay aligned with the joint
            // order.
            entry.joint_names.push_back(valid ? asset->nodes[static_cast<std::size_t>(joint)].name : std::string());
        }
    }
    return true;
}

// Resets first, so every failure leaves an empty scene. It then loads the sequence, stage
// textures, texture-animation images, fixed sprites, the sky and models, and builds one instance
// per resolvable sequence model. Any exception resets the scene again and returns false.
bool Stage3D::load_stage(StageServices& services, const gamedata::PlayableStageEntry& e, std::string* status,
                         const ChartData* chart) {
    reset_scene(services);
    portable = e.portable_visuals;
    std::error_code error;
    if (!e.sequence_exists || e.model_dir.empty() || !fs::is_directory(e.model_dir, error)) {
        status_text = portable ? "3D stage unavailable: missing portable-stage JSON/glTF assets"
                               : "3D stage unavailable: missing converted SSQ JSON or glTF models";
        if (status != nullptr) *status = status_text;
        return false;
    }
    if (!init_gl(services, status)) return false;

    try {
        stage_number = e.stage_number;
        // Lights run at full strength only for stage 0 outside portable visuals; everything else
        // uses 0.375.
        gmlt_light_strength = stage_number == 0 && !portable ? 1.0f : 0.375f;
        // A tempo that is non-finite or not positive falls back to 120.
        tempo = std::isfinite(e.tempo) && e.tempo > 0.0f ? e.tempo : 120.0f;
        sky_requested = e.billboard_sky;
        sky_enabled = true;
        sky_texture = 0;
        sky_texture_name.clear();
        material_focus_count = 0;
        update_material_debug_text();
        sequence = filetypes::ssq::read_stage_sequence_json(e.sequence_json);
        build_frame_ranges(e, chart);

        // Stage textures live beside the model folder: STAGE03/MODELS has STAGE03/TEXTURES.
        std::unordered_map<std::string, fs::path> png_paths;
        fs::path model_dir = e.model_dir;
        // A trailing separator leaves an empty file name, so "STAGE03/MODELS/" is first trimmed to
        // "STAGE03/MODELS" and then yields "STAGE03/TEXTURES".
        if (!model_dir.has_filename()) model_dir = model_dir.parent_path();
        const fs::path texture_root = model_dir.parent_path() / "TEXTURES";
        if (fs::is_directory(texture_root, error)) {
            // Names include the stage number and the relative path, so equal file names in
            // different subfolders stay distinct in the texture manager.
            const std::string prefix = "stage3d/png/" + std::to_string(stage_number) + "/";
            for (const fs::path& file : sorted_files(texture_root)) {
                if (!is_png(file)) continue;
                try {
                    const std::string name = prefix + file.lexically_relative(texture_root).generic_string();
                    const std::uint32_t handle = services.textures.load_png(name, file);
                    registered_textures.push_back(handle);
                    const std::string file_name = file.filename().string();
                    // Each file is keyed twice. On a collision the later file in sorted order
                    // wins, but the earlier handle stays in registered_textures and is still
                    // released on reset.
                    for (const std::string& key : {stage_model_key(file_name), stage_file_name_key(file_name)}) {
                        texture_handles[key] = handle;
                        png_paths[key] = file;
                    }
                } catch (const std::exception&) {
                    // An unreadable texture leaves its keys without a texture.
                }
            }
        }

        // An animated texture needs both a loaded handle and its PNG path. Its pixels are copied
        // as one 4-byte element per RGBA pixel; for example, a 64x64 image gives 16384 bytes and
        // 4096 elements.
        for (std::size_t i = 0; i < sequence.texture_animations.size(); ++i) {
            const std::string key = stage_model_key(sequence.texture_animations[i].texture_name);
            const auto handle = texture_handles.find(key);
            const auto png = png_paths.find(key);
            if (handle == texture_handles.end() || png == png_paths.end()) continue;
            try {
                RgbaImage image = load_png_rgba(png->second);
                TexAnimImage p;
                p.animation_index = i;
                p.texture = handle->second;
                const GlTexture* texture = services.textures.get(handle->second);
                p.gl_texture = texture != nullptr ? texture->id : 0;
                p.width = image.width;
                p.height = image.height;
                p.pixels.resize(image.pixels.size() / 4);
                std::memcpy(p.pixels.data(), image.pixels.data(), p.pixels.size() * 4);
                tex_anim_images.push_back(std::move(p));
            } catch (const std::exception&) {
                // No CPU image: the animation does not play.
            }
        }

        for (std::size_t i = 0; i < sequence.fixed_sprites.size(); ++i) {
            const std::uint32_t t = sequence.fixed_sprites[i].descriptor.texture_index;
            // A sprite whose texture index falls outside imx_entries, or whose texture is unknown
            // or has a zero handle, gets no entry. Entries keep the sprite's index i.
            if (t >= sequence.imx_entries.size()) continue;
            const auto it = texture_handles.find(stage_model_key(sequence.imx_entries[t]));
            if (it == texture_handles.end() || it->second == 0) continue;
            if (const GlTexture* texture = services.textures.get(it->second)) {
                fixed_sprite_textures.push_back({i, it->second, texture->width, texture->height});
            }
        }

        // Runs only after texture_handles is filled.
        choose_sky_texture();

        std::vector<std::string> keys;
        std::unordered_map<std::string, std::string> display_names;
        // Unique model keys in first-seen order, each shown under the first xg_name that produced
        // it.
        for (const auto& model : sequence.models) {
            const std::string key = stage_model_key(model.xg_name);
            if (key.empty()) continue;
            if (display_names.try_emplace(key, model.xg_name).second) keys.push_back(key);
        }

        const char* branch = portable ? "portable" : "PS2";
        log_out(std::string("[Kest Runtime] Stage model branch: ") + branch);
        log_out("[Kest Runtime] Stage model root: " + e.model_dir.string());

        std::unordered_map<std::string, std::vector<fs::path>> candidates;
        // Each model.gltf is indexed under its folder's key, under the folder name after an order
        // number, and under the source model name read from the file.
        for (const fs::path& file : sorted_files(e.model_dir)) {
            if (stage_file_name_key(file.filename().string()) != "model.gltf") continue;
            const std::string folder = file.parent_path().filename().string();
            add_candidate(candidates, stage_model_key(folder), file);
            if (const std::string rest = name_after_order_number(folder); !rest.empty()) {
                add_candidate(candidates, stage_model_key(rest), file);
            }
            add_candidate(candidates, stage_model_key(runtime::model::read_source_model_name(file)), file);
        }

        std::uint64_t loaded_models = 0;
        std::uint64_t missing_models = 0;
        // Candidates are tried in order and the first success wins; a failure is logged and the
        // next candidate is tried. On PS2 visuals, an asset naming a different source model is
        // skipped without a log line.
        for (const std::string& key : keys) {
            const std::string& display_name = display_names[key];
            bool found = false;
            for (const fs::path& path : candidates[key]) {
                if (!fs::is_regular_file(path, error)) continue;
                try {
                    auto asset = std::make_shared<GltfModelAsset>(runtime::model::load_gltf_model_asset(path));
                    if (!portable && !asset->source_model.empty() && stage_model_key(asset->source_model) != key) {
                        continue;
                    }
                    StageModelEntry entry;
                    build_model_entry(services, display_name, std::move(asset), entry);
                    model_cache.insert_or_assign(key, std::move(entry));
                    ++loaded_models;
                    log_out(std::string("[Kest Runtime] Model source: ") + (portable ? "portable glTF " : "Native glTF ") +
                            path.string());
                    found = true;
                    break;
                } catch (const std::exception& failure) {
                    log_err(std::string("[Kest Runtime] ") + (portable ? "portable" : "Native") + " glTF failed for " +
                            display_name + ": " + failure.what());
                }
            }
            if (!found) {
                log_err(std::string("[Kest Runtime] Stage model unavailable in ") +
                        (portable ? "portable glTF branch: " : "all model sources: ") + display_name);
                ++missing_models;
            }
        }

        // Per-model states are sized to sequence.models and indexed by model index, which is how
        // draw reads effect_states.
        model_anim_states.assign(sequence.models.size(), ModelAnimState{});
        effect_states.assign(sequence.models.size(), EffectState{});
        next_effect_serial = 1;

        std::uint64_t drawn_vertices = 0;
        for (std::size_t i = 0; i < sequence.models.size(); ++i) {
            const auto it = model_cache.find(stage_model_key(sequence.models[i].xg_name));
            if (it == model_cache.end()) continue;
            // Instances point into model_cache. Pointers to unordered_map elements survive later
            // inserts, and reset_scene clears instances before model_cache.
            instances.push_back({&it->second, i, static_cast<std::int32_t>(sequence.models[i].model_type)});
            drawn_vertices += it->second.vertex_count;
        }

        status_text = "3D stage: " + std::to_string(instances.size()) + " instances, " +
                      std::to_string(model_cache.size()) + " models, " + std::to_string(drawn_vertices) + " verts, " +
                      std::to_string(frame_ranges.size()) + " camera ranges, " +
                      std::to_string(fixed_sprite_textures.size()) + " fixed sprites, " +
                      std::to_string(loaded_models) + (portable ? " portable glTF models, " : " glTF models, ") +
                      std::to_string(missing_models) + (portable ? " missing, strict PSP branch" : " missing");
        if (sky_requested) status_text += ", sky " + (sky_texture_name.empty() ? std::string("missing") : sky_texture_name);
        if (status != nullptr) *status = status_text;

        // A scene with neither instances nor fixed sprites returns false, while its status still
        // reports the counts.
        loaded = !instances.empty() || !fixed_sprite_textures.empty();
        update_material_debug_text();
        if (loaded) update_debug_text();
        return loaded;
    } catch (const std::exception& failure) {
        const std::string message = std::string("3D stage load failed: ") + failure.what();
        if (status != nullptr) *status = message;
        reset_scene(services);
        return false;
    }
}

}  // namespace kest::stage3d
