/*
 * Loads a converted glTF model into a GltfModelAsset. parse_document runs tinygltf with file
 * callbacks confined to the model's folder and with image decoding turned off. The reader
 * functions then copy nodes, materials, skins, primitives and animations out of the parsed model,
 * using the converter's extras for frame rate, clip mode and timings. Call order in
 * load_gltf_model_asset matters: extras set gmo_format before animations are read, parent chains
 * are checked right after nodes, and clip timings are built last from the animations.
 * read_source_model_name reads one extras field from the raw JSON without loading the model.
 */
#include "core/json.hpp"
#include "core/latin1.hpp"
#include "core/text.hpp"
#include "stage3d/gltf_accessors.hpp"
#include "stage3d/gltf_extras.hpp"
#include "stage3d/gltf_model_asset.hpp"
#include "stage3d/gltf_primitives.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kest::runtime::model {

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// tinygltf reads the model.gltf and its buffers through these callbacks. They serve only
// regular files inside the model's own folder (after resolving "..", symbolic links and
// percent escapes, which tinygltf decodes before asking), so a model cannot make the program
// read anything else; writing is refused outright.

struct ModelFolder {
    // Comes from weakly_canonical in parse_document, so it can be compared with other resolved
    // paths.
    fs::path root;  // canonical
};

// Root /m with file /m/sub/a.bin gives "sub/a.bin" and passes; /m/../x.bin gives "../x.bin" and
// fails. An empty relative path (a different root), "." (the folder itself) and any resolution
// error also fail.
bool inside_folder(const ModelFolder& folder, const std::string& file) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path_from_utf8(file), error);
    if (error) return false;
    const fs::path relative = resolved.lexically_relative(folder.root);
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Only a regular file inside the folder counts as existing; directories and outside paths answer
// false.
bool file_exists(const std::string& file, void* user) {
    std::error_code error;
    return inside_folder(*static_cast<const ModelFolder*>(user), file) &&
           fs::is_regular_file(path_from_utf8(file), error);
}

// Returns paths unchanged, leaving confinement to file_exists and read_whole_file.
std::string expand_file_path(const std::string& file, void*) {
    return file;
}

// Reads the file byte for byte into out. On each failure a message is written only when tinygltf
// supplies an error string.
bool read_whole_file(std::vector<unsigned char>* out, std::string* error, const std::string& file, void* user) {
    if (!inside_folder(*static_cast<const ModelFolder*>(user), file)) {
        if (error) *error = "the file is outside the model folder";
        return false;
    }
    std::ifstream input(path_from_utf8(file), std::ios::binary);
    if (!input) {
        if (error) *error = "the file cannot be opened";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    // Only bad() counts as a read failure; reaching the end of the file is the normal way the copy
    // stops.
    if (input.bad()) {
        if (error) *error = "the file cannot be read";
        return false;
    }
    return true;
}

bool refuse_write(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    if (error) *error = "models are never written by the loader";
    return false;
}

// Accepts every image without decoding its bytes.
bool ignore_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

tinygltf::Model parse_document(const fs::path& path) {
    std::error_code error;
    // The folder is the canonical parent of the model file. It has to live until loading ends,
    // because the callbacks receive its address as user data.
    ModelFolder folder{fs::weakly_canonical(fs::absolute(path, error).parent_path(), error)};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&file_exists, &expand_file_path, &read_whole_file, &refuse_write, &folder});
    // Keeps each extras block as raw JSON text, which kest_extras later reads from
    // extras_json_string.
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    // Images are never decoded here (textures come from the converted PNG files), but
    // tinygltf refuses an embedded image unless someone takes its bytes.
    loader.SetImageLoader(&ignore_image, nullptr);

    tinygltf::Model model;
    std::string parse_error;
    std::string warnings;  // a model that loads loads: warnings change nothing here
    // A failure to resolve the folder is reported the same way as a parse failure.
    if (error || !loader.LoadASCIIFromFile(&model, &parse_error, &warnings, path_to_generic_utf8(path))) {
        // The message names the path, followed by tinygltf's error text once trailing newlines and
        // spaces are trimmed, so "bad accessor\n" ends as "...: bad accessor".
        std::string message = "Could not load glTF model: " + path.string();
        while (!parse_error.empty() && (parse_error.back() == '\n' || parse_error.back() == ' ')) parse_error.pop_back();
        if (!parse_error.empty()) message += ": " + parse_error;
        throw std::runtime_error(message);
    }
    return model;
}

// ---------------------------------------------------------------------------------------

math::Vec3 vec3_of(const std::vector<double>& values) {
    // Expects at least three values; every caller checks for exactly three first.
    return {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2])};
}

void read_asset_extras(const tinygltf::Asset& asset, GltfModelAsset& out) {
    // Values are read with fallbacks of 30 frames per second, global animation 0, not indexed and
    // not GMO.
    const nlohmann::json kest = kest_extras(asset.extras_json_string);
    out.source_model = utf8_to_latin1(extra_string(kest, "source_model", ""));
    out.frame_rate = extra_number(kest, "frame_rate", 30.0f);
    out.global_animation = extra_integer(kest, "global_animation", 0);
    // The clip mode and the GMO format are set only by these exact strings; any other value counts
    // as false.
    out.indexed_clips = extra_string(kest, "animation_mode", "") == "indexed-clips";
    out.gmo_format = extra_string(kest, "format", "") == "kest-gmo-model";

    // Older conversions name the clip table "xgm_animations"; a present "animation_timings"
    // wins even when it is not an array.
    const nlohmann::json* timings = nullptr;
    if (kest.is_object()) {
        if (const auto it = kest.find("animation_timings"); it != kest.end()) timings = &*it;
        else if (const auto old = kest.find("xgm_animations"); old != kest.end()) timings = &*old;
    }
    // With no table, or a table that is not an array, animation_timings stays empty so
    // make_clip_timings can fill it.
    if (!timings || !timings->is_array()) return;
    for (const nlohmann::json& element : *timings) {
        // Adds one timing per array element, in order; indexed_clip_time pairs element k with
        // animation k.
        out.animation_timings.push_back({extra_number(element, "playback_length", 0.0f),
                                         extra_number(element, "keyframe_interval", 0.0f),
                                         extra_number(element, "start_keyframe", 0.0f),
                                         extra_count(element, "speed_mode", 0)});
    }
}

// Fields the source omits or sizes wrongly keep GltfNode's defaults, and rotations are normalised
// once here.
std::vector<GltfNode> read_nodes(const tinygltf::Model& model) {
    std::vector<GltfNode> nodes;
    nodes.reserve(model.nodes.size());
    for (const tinygltf::Node& source : model.nodes) {
        GltfNode node;
        node.name = source.name;
        node.children.assign(source.children.begin(), source.children.end());
        if (source.translation.size() == 3) node.translation = vec3_of(source.translation);
        if (source.scale.size() == 3) node.scale = vec3_of(source.scale);
        if (source.rotation.size() == 4) {
            node.rotation = math::quat_normalize({static_cast<float>(source.rotation[0]),
                                                  static_cast<float>(source.rotation[1]),
                                                  static_cast<float>(source.rotation[2]),
                                                  static_cast<float>(source.rotation[3])});
        }
        if (source.matrix.size() == 16) {
            // Copies the 16 values into m in glTF's order.
            for (std::size_t i = 0; i < 16; ++i) node.matrix.m[i] = static_cast<float>(source.matrix[i]);
            node.has_matrix = true;
        }
        nodes.push_back(std::move(node));
    }
    // A node listed by two parents keeps the later one.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (const std::int32_t child : nodes[i].children) {
            if (child >= 0 && static_cast<std::size_t>(child) < nodes.size())
                nodes[static_cast<std::size_t>(child)].parent = static_cast<std::int32_t>(i);
        }
    }
    return nodes;
}

// Every parent chain must end: evaluating a pose climbs it, and a loop would make every frame
// of the model fail. Refusing the model here lets the stage report it once and go on.
void check_parent_chains(const std::vector<GltfNode>& nodes) {
    // ends marks nodes whose chain is already known to finish, so each node is climbed at most
    // once overall.
    enum : std::uint8_t { unvisited, climbing, ends };
    std::vector<std::uint8_t> state(nodes.size(), unvisited);
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < nodes.size(); ++start) {
        chain.clear();
        std::int32_t node = static_cast<std::int32_t>(start);
        // A climb stops at a negative or out-of-range parent or at a node already marked ends.
        while (node >= 0 && static_cast<std::size_t>(node) < nodes.size() &&
               state[static_cast<std::size_t>(node)] != ends) {
            // Reaching a node of the current climb again means a loop, for example 0 -> 1 -> 0.
            if (state[static_cast<std::size_t>(node)] == climbing)
                throw std::runtime_error("glTF node hierarchy contains a cycle");
            state[static_cast<std::size_t>(node)] = climbing;
            chain.push_back(static_cast<std::size_t>(node));
            node = nodes[static_cast<std::size_t>(node)].parent;
        }
        // Every node of a finished climb also ends, because its chain runs into the same exit.
        for (const std::size_t visited : chain) state[visited] = ends;
    }
}

// A relative path inside the model folder, or empty. An image uri is taken as a plain
// relative path (no percent-decoding); anything that could leave the folder or name
// something other than a file beside the model (an absolute path, a path that climbs out with
// "..", a scheme such as "data:" or "file:") gives no texture.
fs::path texture_file(const fs::path& folder, const std::string& uri) {
    // Any colon refuses the uri, which covers schemes such as "data:" and "file:" as well as drive
    // letters.
    if (uri.empty() || uri.find(':') != std::string::npos) return {};
    // Normalising first folds "a/../b.png" to "b.png", so the ".." test below sees only paths that
    // really climb out.
    const fs::path relative = path_from_utf8(uri).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || *relative.begin() == ".") return {};
    return (folder / relative).lexically_normal();
}

// Base colour, texture path and wrap come from the glTF material. The kest extras then supply the
// renderer fields, with fallbacks taken from the glTF data.
std::vector<GltfMaterial> read_materials(const tinygltf::Model& model, const fs::path& folder) {
    std::vector<GltfMaterial> materials;
    materials.reserve(model.materials.size());
    for (const tinygltf::Material& source : model.materials) {
        GltfMaterial material;
        material.name = source.name;
        const std::vector<double>& color = source.pbrMetallicRoughness.baseColorFactor;
        if (color.size() == 4) {
            material.base_color = {static_cast<float>(color[0]), static_cast<float>(color[1]),
                                   static_cast<float>(color[2]), static_cast<float>(color[3])};
        }

        // Without a usable sampler the texture wraps; with one, it wraps when either axis repeats.
        bool wrap = true;
        const int texture = source.pbrMetallicRoughness.baseColorTexture.index;
        // Out-of-range texture, image or sampler indices are skipped and leave the defaults.
        if (texture >= 0 && static_cast<std::size_t>(texture) < model.textures.size()) {
            const tinygltf::Texture& t = model.textures[static_cast<std::size_t>(texture)];
            if (t.source >= 0 && static_cast<std::size_t>(t.source) < model.images.size())
                material.texture_path = texture_file(folder, model.images[static_cast<std::size_t>(t.source)].uri);
            if (t.sampler >= 0 && static_cast<std::size_t>(t.sampler) < model.samplers.size()) {
                const tinygltf::Sampler& sampler = model.samplers[static_cast<std::size_t>(t.sampler)];
                wrap = sampler.wrapS == TINYGLTF_TEXTURE_WRAP_REPEAT || sampler.wrapT == TINYGLTF_TEXTURE_WRAP_REPEAT;
            }
        }

        const nlohmann::json kest = kest_extras(source.extras_json_string);
        // An alpha mode of BLEND makes the fallbacks blend_type 5 and uses_texture_alpha true.
        const bool blend = source.alphaMode == "BLEND";
        material.blend_type = extra_count(kest, "blend_type", blend ? 5 : 0);
        material.shading_type = extra_count(kest, "shading_type", 0);
        material.flags = extra_count(kest, "flags", 0);
        material.texture_env = extra_count(kest, "texture_env", 0);
        material.u_tile = extra_count(kest, "u_tile", 0);
        material.v_tile = extra_count(kest, "v_tile", 0);
        material.uses_texture_alpha = extra_flag(kest, "uses_texture_alpha", blend);
        material.wrap_texture = extra_flag(kest, "wrap_texture", wrap);
        materials.push_back(std::move(material));
    }
    return materials;
}

std::vector<GltfSkin> read_skins(const tinygltf::Model& model) {
    std::vector<GltfSkin> skins;
    skins.reserve(model.skins.size());
    for (const tinygltf::Skin& source : model.skins) {
        GltfSkin skin;
        skin.name = source.name;
        skin.joints.assign(source.joints.begin(), source.joints.end());
        // A negative accessor index means there are no inverse bind matrices.
        if (source.inverseBindMatrices >= 0) {
            const std::vector<float> floats = read_accessor_floats(model, source.inverseBindMatrices);
            // Each full run of 16 floats becomes one matrix, and a leftover partial run is
            // dropped.
            for (std::size_t i = 0; i + 16 <= floats.size(); i += 16) {
                math::Mat4 matrix;
                std::copy_n(floats.begin() + static_cast<std::ptrdiff_t>(i), 16, matrix.m.begin());
                skin.inverse_bind_matrices.push_back(matrix);
            }
        }
        // Pads the list to the joint count with identities, so 3 joints with 2 matrices get an
        // identity third.
        if (skin.inverse_bind_matrices.size() < skin.joints.size())
            skin.inverse_bind_matrices.resize(skin.joints.size(), math::mat4_identity());
        skins.push_back(std::move(skin));
    }
    return skins;
}

// Returns -1 for any path the evaluator does not play.
std::int32_t channel_path(const std::string& target) {
    if (target == "translation") return channel_translation;
    if (target == "rotation") return channel_rotation;
    if (target == "scale") return channel_scale;
    return -1;
}

GltfChannel read_channel(const tinygltf::Model& model, const tinygltf::AnimationChannel& source,
                         const tinygltf::AnimationSampler& sampler, std::int32_t path) {
    GltfChannel channel;
    channel.node = source.target_node;
    channel.path = path;
    channel.interpolation = sampler.interpolation;
    channel.times = read_accessor_floats(model, sampler.input);
    const std::vector<float> output = read_accessor_floats(model, sampler.output);
    // Rotations take four floats per key; translation and scale take three, with w set to 0. For
    // example, 10 scale floats give 3 keys and drop one float.
    const std::size_t group = path == channel_rotation ? 4 : 3;
    channel.values.reserve(output.size() / group);
    for (std::size_t i = 0; i + group <= output.size(); i += group) {
        if (path == channel_rotation) {
            // Normalising at load means even a single held key is a unit quaternion.
            const math::Quat q = math::quat_normalize({output[i], output[i + 1], output[i + 2], output[i + 3]});
            channel.values.push_back({q.x, q.y, q.z, q.w});
        } else {
            channel.values.push_back({output[i], output[i + 1], output[i + 2], 0.0f});
        }
    }
    return channel;
}

std::vector<GltfAnimation> read_animations(const tinygltf::Model& model, bool gmo_format) {
    std::vector<GltfAnimation> animations;
    animations.reserve(model.animations.size());
    for (const tinygltf::Animation& source : model.animations) {
        GltfAnimation animation;
        animation.name = source.name;
        const nlohmann::json kest = kest_extras(source.extras_json_string);
        // Without a kest extras object the animation keeps its default frame span and timing.
        if (kest.is_object()) {
            animation.start_frame = extra_number(kest, "start_frame", 0.0f);
            animation.end_frame = extra_number(kest, "end_frame", animation.start_frame);
            // In GMO models every animation with extras must name one of the two timing modes; any
            // other mode rejects the whole model.
            if (gmo_format) {
                const std::string mode = extra_string(kest, "timing_mode", "");
                if (mode == "fixed-rate") {
                    animation.fixed_timing = true;
                    animation.playback_rate = extra_number(kest, "playback_rate", 0.0f);
                } else if (mode == "model-speed") {
                    animation.fixed_timing = true;
                    animation.model_speed = true;
                } else {
                    throw std::runtime_error("Invalid GMO animation timing mode: " + animation.name);
                }
            }
        }
        for (const tinygltf::AnimationChannel& channel : source.channels) {
            // Channels that point at a missing sampler are dropped instead of failing the load.
            if (channel.sampler < 0 || static_cast<std::size_t>(channel.sampler) >= source.samplers.size()) continue;
            const std::int32_t path = channel_path(channel.target_path);
            if (path < 0) continue;  // "weights" and anything else: not played
            animation.channels.push_back(
                read_channel(model, channel, source.samplers[static_cast<std::size_t>(channel.sampler)], path));
        }
        animations.push_back(std::move(animation));
    }
    return animations;
}

// Indexed-clip models converted without a clip table play each animation as its own clip.
void make_clip_timings(GltfModelAsset& asset) {
    // Does nothing unless clips are indexed and the extras supplied no timing table.
    if (!asset.indexed_clips || !asset.animation_timings.empty()) return;
    for (const GltfAnimation& animation : asset.animations) {
        GltfAnimationTiming timing;
        // Start 10 and end 40 give a length of 30 from keyframe 10; a reversed span gives 0.
        timing.playback_length = std::max(animation.end_frame - animation.start_frame, 0.0f);
        timing.start_keyframe = animation.start_frame;
        const float rate =
            std::isfinite(animation.playback_rate) && animation.playback_rate > 0.0f ? animation.playback_rate : 0.0f;
        if (!asset.gmo_format) {
            timing.keyframe_interval = 1.0f;
            timing.speed_mode = 1;
        } else if (animation.model_speed || rate == 0.0f) {
            timing.keyframe_interval = 1.0f;
            timing.speed_mode = 2;
        } else {
            // A rate of 30 gives an interval of 2. indexed_clip_time divides the length by it, so
            // a 30-frame span plays over 15 frames.
            timing.keyframe_interval = 60.0f / rate;
            timing.speed_mode = 3;
        }
        asset.animation_timings.push_back(timing);
    }
}

}  // namespace

GltfModelAsset load_gltf_model_asset(const fs::path& path) {
    std::error_code error;
    // Checked before parsing, so a missing file gets its own message.
    if (!fs::is_regular_file(path, error)) throw std::runtime_error("glTF model was not found: " + path.string());
    const tinygltf::Model model = parse_document(path);

    GltfModelAsset asset;
    // The parent_path of this normalised path is the folder that texture paths are joined to.
    asset.path = path.lexically_normal();
    // Extras are read first because read_animations needs gmo_format and make_clip_timings needs
    // indexed_clips.
    read_asset_extras(model.asset, asset);
    asset.nodes = read_nodes(model);
    // Runs before any pose is evaluated, so a looping hierarchy rejects the model here.
    check_parent_chains(asset.nodes);
    asset.materials = read_materials(model, asset.path.parent_path());
    asset.skins = read_skins(model);
    asset.primitives = build_gltf_primitives(model);
    asset.animations = read_animations(model, asset.gmo_format);
    make_clip_timings(asset);
    return asset;
}

// Returns the source_model extra converted to Latin-1. It gives an empty string when the file
// cannot be read or when any level of asset.extras.kest.source_model is missing or is not a
// string.
std::string read_source_model_name(const fs::path& path) {
    try {
        const ::kest::json::Value root = ::kest::json::read_file(path);
        const ::kest::json::Value* asset = root.find("asset");
        const ::kest::json::Value* extras = asset ? asset->find("extras") : nullptr;
        const ::kest::json::Value* kest = extras ? extras->find("kest") : nullptr;
        const ::kest::json::Value* name = kest ? kest->find("source_model") : nullptr;
        return name && name->is_string() ? utf8_to_latin1(name->string) : std::string();
    } catch (...) {
        return {};
    }
}

}  // namespace kest::runtime::model
