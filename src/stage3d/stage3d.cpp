/*
 * Holds the helpers the stage files share (angle wrapping, the name keys models and textures are
 * matched by, and glTF-to-stage vertex conversion) and the per-frame state of a Stage3D. update()
 * clamps the frame's time step, and set_player_cue() uses that step to ease the smoothed facing
 * toward the cue and to latch a cue for cue_latch_seconds, so update() goes first in a frame. The
 * debug text lines and the texture list only read the loaded scene.
 */
#include "stage3d/stage3d.hpp"

#include "gamedata/catalog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

namespace kest::stage3d {

namespace {

using math::pi;
using math::two_pi;

// The facing turns at most two full turns a second, and closes 63 % of the gap in 0.06 s.
constexpr float facing_turn_limit = 12.566371f;
// At 60 fps (dt of about 0.0167 s), k = 1 - exp(-dt / 0.06) is about 0.24, and the turn limit of
// 4π rad/s allows about 0.21 rad per frame.
constexpr double facing_time_constant = 0.06;
// latched_cue is kept this long after a cue carrying more than facing bits, and update() counts
// cue_hold_time down.
constexpr double cue_latch_seconds = 1.5;

}  // namespace

StageServices stage_services(Renderer& renderer, TextureManager& textures, const gamedata::GameDataCatalog& catalog) {
    return {renderer, textures, catalog.resolve_runtime_asset("shaders/stage3d.vert"),
            catalog.resolve_runtime_asset("shaders/stage3d.frag")};
}

float wrap_angle(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    // Shifting by pi and fixing a negative remainder maps -3π/2 to π/2, and π to -π, matching [-π,
    // π).
    float r = std::fmod(angle + pi, two_pi);
    if (r < 0.0f) r += two_pi;
    return r - pi;
}

std::string stage_file_name_key(const std::string& name) {
    std::string text = name;
    // Only ASCII letters are lower-cased, and a name that ends in a slash gives an empty key.
    std::replace(text.begin(), text.end(), '\\', '/');
    if (const auto slash = text.rfind('/'); slash != std::string::npos) text.erase(0, slash + 1);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string stage_model_key(const std::string& name) {
    std::string key = stage_file_name_key(name);
    // Only the last extension is cut ("a.b.xg" gives "a.b"), and the directory is already gone, so
    // a dot in it cannot cut the key.
    if (const auto dot = key.rfind('.'); dot != std::string::npos) key.erase(dot);
    return key;
}

StageVertex stage_vertex_from(const runtime::model::GltfVertex& v) {
    return {{v.position.x, v.position.y, v.position.z},
            {v.uv.x, v.uv.y},
            {v.color.x, v.color.y, v.color.z, v.color.w},
            {v.normal.x, v.normal.y, v.normal.z},
            {static_cast<float>(v.joints[0]), static_cast<float>(v.joints[1]), static_cast<float>(v.joints[2]),
             static_cast<float>(v.joints[3])},
            {v.weights[0], v.weights[1], v.weights[2], v.weights[3]}};
}

// The default engine is seeded with its default seed and captured by value, so every Stage3D draws
// the same random sequence.
Stage3D::Stage3D() : random_source([engine = std::minstd_rand{}]() mutable { return engine(); }) {}

Stage3D::~Stage3D() { release_gl(); }

void Stage3D::update(double dt) {
    // A non-finite dt counts as 0, and the 0.25 s cap limits the jump after a stall.
    frame_dt = std::clamp(std::isfinite(dt) ? dt : 0.0, 0.0, 0.25);
    if (cue_hold_time > 0.0) cue_hold_time = std::max(cue_hold_time - frame_dt, 0.0);
}

void Stage3D::set_player_cue(const ActorCue& cue) {
    player_cue = cue;
    player_cue.facing = wrap_angle(cue.facing);
    actor_cues[0] = player_cue;
    // Without a facing, the smoothing is reset, so the next facing cue is taken at once instead of
    // eased toward.
    if (!cue.has_facing) {
        smoothed_facing_valid = false;
    } else if (!smoothed_facing_valid) {
        smoothed_facing = player_cue.facing;
        smoothed_facing_valid = true;
    } else {
        const double dt = frame_dt;
        const float limit = static_cast<float>(dt) * facing_turn_limit;
        const float k = static_cast<float>(1.0 - std::exp(-dt / facing_time_constant));
        // remainder gives the signed difference in [-π, π], so the turn takes the short way across
        // the seam: smoothed 3.0 toward -3.0 gives a difference of about 0.28, not -6.0.
        const float delta =
            std::clamp(std::remainder(player_cue.facing - smoothed_facing, two_pi) * k, -limit, limit);
        smoothed_facing = wrap_angle(smoothed_facing + delta);
    }
    // Any bit outside cue_bits_facing_only restarts the latch.
    if ((cue.bits & ~cue_bits_facing_only) != 0) {
        cue_hold_time = cue_latch_seconds;
        latched_cue = player_cue;
    }
}

void Stage3D::set_actor_cue(std::uint32_t slot, const ActorCue& cue) {
    // Slots are 1-based, so slot 1 writes actor_cues[0], which set_player_cue also writes, and the
    // later call wins.
    if (slot < 1 || slot > actor_cues.size()) return;
    actor_cues[slot - 1] = cue;
    actor_cues[slot - 1].facing = wrap_angle(cue.facing);
}

void Stage3D::update_debug_text() {
    const CameraState camera = evaluate_camera();
    // The section index is clamped as in scene_frame(), so the name shown matches the range in
    // use.
    const std::size_t range = frame_ranges.empty() ? 0 : std::min<std::size_t>(section_index, frame_ranges.size() - 1);
    const std::string range_name = frame_ranges.empty() ? std::string("-") : frame_ranges[range].name;
    char line[512];
    std::snprintf(line, sizeof line,
                  "song %.1f | scene %.1f | range %s | cam %.1f %.1f %.1f fov %.1f near %.1f far %.0f | "
                  "light %s strength %.3f | nudge %.1f %.1f %.1f",
                  static_cast<double>(global_frame), static_cast<double>(scene_frame()), range_name.c_str(),
                  static_cast<double>(camera.position.x), static_cast<double>(camera.position.y),
                  static_cast<double>(camera.position.z), static_cast<double>(camera.fov_degrees),
                  static_cast<double>(camera.z_near), static_cast<double>(camera.z_far),
                  lighting_backend == 0 ? "fragment" : lighting_backend == 2 ? "cel" : "ps2 vertex",
                  static_cast<double>(gmlt_light_strength), static_cast<double>(nudge_x),
                  static_cast<double>(nudge_y), static_cast<double>(nudge_z));
    camera_debug_text = line;
}

void Stage3D::update_material_debug_text() {
    // The focus index wraps into the count, and a count of 0 gives 0.
    material_focus_index = material_focus_count != 0 ? material_focus_index % material_focus_count : 0;
    char line[160];
    std::snprintf(line, sizeof line, "materials: view %d | focus %s %llu of %llu", material_view,
                  material_focus_enabled ? "on" : "off", static_cast<unsigned long long>(material_focus_index),
                  static_cast<unsigned long long>(material_focus_count));
    material_debug_text = line;
}

std::vector<StageTextureInfo> Stage3D::list_textures() const {
    std::vector<StageTextureInfo> list;
    std::set<std::uint32_t> seen;
    for (const auto& [key, entry] : model_cache) {
        for (const StageMesh& mesh : entry.meshes) {
            // Handle 0 is skipped, and the set lists a texture shared by several meshes or models
            // once.
            if (mesh.texture == 0 || !seen.insert(mesh.texture).second) continue;
            list.push_back({mesh.texture_name.empty() ? std::string("<unnamed>") : mesh.texture_name, mesh.texture});
        }
    }
    // Sorting by name and then handle gives one order whatever the order of the model cache.
    std::sort(list.begin(), list.end(), [](const StageTextureInfo& a, const StageTextureInfo& b) {
        return a.name != b.name ? a.name < b.name : a.handle < b.handle;
    });
    return list;
}

}  // namespace kest::stage3d
