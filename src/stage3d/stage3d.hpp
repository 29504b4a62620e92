#pragma once
// The 3D backdrop of one stage: the stage sequence read from its JSON, the converted glTF
// models it places, their GPU meshes, the camera and lights, and what the stage screen hands
// over each frame (the song position, the tempo, the end of the stage and the actors' cues).
// The stage screen owns one; the stage-select preview builds one, loads a stage, draws it
// offscreen and drops it. Main thread only, with the GL context current for everything that
// touches GL (loading, drawing, releasing, destruction).
//
// Per frame the owner calls update(dt), sets the inputs, sets the cues and calls draw into its
// offscreen scene target. Every track of the scene is sampled at one scene frame per drawn
// frame (scene_frame()). All members are public: the owner writes the inputs directly, and the
// view and convention settings keep the values they are constructed with.

#include "filetypes/chc/chart_data.hpp"
#include "filetypes/ssq/stage_sequence.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "render/gl_functions.hpp"
#include "stage3d/actor_cue.hpp"
#include "stage3d/stage3d_records.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {
class Renderer;
class TextureManager;
namespace gamedata {
class GameDataCatalog;
}
}  // namespace kest

namespace kest::stage3d {

// The services of the program the 3D stage draws and loads through. The shader files are
// resolved by the owner, so tests can point at the shipped files without game data.
struct StageServices {
    Renderer& renderer;
    TextureManager& textures;
    std::filesystem::path vertex_shader;
    std::filesystem::path fragment_shader;
};

// The services with the shaders "shaders/stage3d.vert" and "shaders/stage3d.frag" resolved in
// the game data's runtime asset folder.
StageServices stage_services(Renderer& renderer, TextureManager& textures, const gamedata::GameDataCatalog& catalog);

// A finite angle wrapped into [-pi, pi); a non-finite one becomes 0.
float wrap_angle(float angle);

// A name as the stage matches models and textures by it: backslashes become slashes, only the
// file name is kept, ASCII letters are lower-cased, and the last extension is cut
// ("MODELS\ST03_A.XG" gives "st03_a").
std::string stage_model_key(const std::string& name);
// The file name alone, lower-cased ("MODELS\Sky.PNG" gives "sky.png").
std::string stage_file_name_key(const std::string& name);

// The animation key in force at `time`; the track repeats with the last key's frame as its period.
const filetypes::ssq::ModelAnimKey* find_anim_key_looped(const filetypes::ssq::StageModel& model, float time);

// Whether `angle` lies in [lo, hi], also after adding or removing one full turn.
bool angle_in_range(float angle, float lo, float hi);

// The sprite at scene frame `frame`; `owner_visible` says whether its owning actor asks for it.
SpriteState evaluate_fixed_sprite(const filetypes::ssq::FixedSprite& sprite, float frame, bool owner_visible);

class Stage3D {
public:
    Stage3D();
    // Releases the GL objects: the GL context must be current.
    ~Stage3D();
    Stage3D(const Stage3D&) = delete;
    Stage3D& operator=(const Stage3D&) = delete;

    // Per-frame time step; dt is clamped to [0, 0.25] seconds.
    void update(double dt);
    void set_player_cue(const ActorCue& cue);
    // Slots 1 to 4; any other slot is ignored.
    void set_actor_cue(std::uint32_t slot, const ActorCue& cue);

    // Loading (stage3d_load.cpp). `chart` is the stage's chart when the caller already holds
    // it; without one the chart file of the entry is read for the frame ranges.
    bool load_stage(StageServices& services, const gamedata::PlayableStageEntry& entry, std::string* status,
                    const ChartData* chart = nullptr);
    void reset_scene(StageServices& services);

    // GL resources (stage3d_gl.cpp).
    bool init_gl(StageServices& services, std::string* error);
    void apply_sampler(std::uint32_t texture, bool repeat, std::int32_t filter);
    void upload_mesh(StageMesh& mesh);
    void release_mesh_buffers();
    void release_gl();
    // Moves the shader program and the shared vertex array and buffers to `other`, releasing
    // any it had: a scene loaded next into `other` skips compiling and linking the shaders (and
    // a software renderer keeps the code it generated for them). This scene's meshes are
    // released; it is left without GL objects.
    void hand_over_gl(Stage3D& other);

    // Draws the scene into the bound framebuffer; a width or height of 0 or below means the
    // renderer's current target size. False when nothing was drawn.
    bool draw(StageServices& services, std::int32_t width, std::int32_t height);

    // Diagnostics.
    void update_debug_text();
    void update_material_debug_text();
    std::vector<StageTextureInfo> list_textures() const;

    // Scene frame (scene_frame.cpp).
    void build_frame_ranges(const gamedata::PlayableStageEntry& entry, const ChartData* chart = nullptr);
    void extend_ending_range(SceneFrameRange& range) const;
    float scene_frame() const;

    // Camera and lights (stage_camera.cpp).
    CameraState evaluate_camera() const;
    static math::Mat4 view_matrix(const CameraState& camera);
    SceneLighting evaluate_lighting(float frame) const;
    void choose_sky_texture();
    // Reverse-z projection for a viewport of aspect `aspect` (near plane at depth 1).
    math::Mat4 projection_matrix(const CameraState& camera, float aspect) const;

    // Model animation (model_animation.cpp).
    ModelPose update_model_animation(const StageModelEntry& entry, const filetypes::ssq::StageModel& model,
                                     std::uint64_t model_index, float frame);
    void start_model_clip(const StageModelEntry& entry, ModelAnimState& state, std::uint32_t clip, bool use_origin,
                          bool loop, bool fade_allowed, float time, float fade_length, bool force) const;
    float model_clip_frame(ModelAnimState& state, float time) const;
    float raw_clip_frame(const ClipParams& clip, float time, bool* playing) const;
    void run_controllables(const StageModelEntry& entry, const filetypes::ssq::StageModel& model,
                           ModelAnimState& state, float time);
    void blend_by_facing(const StageModelEntry& entry, const filetypes::ssq::StageModel& model,
                         const ModelAnimState& state, ModelPose& pose) const;
    // The cue that drives a model of this type.
    ActorCue model_cue(std::uint32_t model_type) const;

    // Effect models (effect_models.cpp).
    void update_effect_states(float frame);
    float effect_duration(const StageModelEntry* entry, const filetypes::ssq::StageModel& model,
                          std::uint32_t clip) const;
    bool evaluate_model_connection(const filetypes::ssq::StageModel& model, float frame, math::Mat4& world) const;

    // Sprites and texture animations (stage_sprites.cpp).
    void register_model_texture_animations(StageServices& services, const std::filesystem::path& path,
                                           std::uint32_t handle);
    void update_texture_animations(float frame);
    void draw_fixed_sprites(StageServices& services, const math::Mat4& projection, const math::Mat4& view,
                            float frame);

    // Mesh pose (mesh_pose.cpp).
    static math::Mat4 mesh_node_matrix(const StageModelEntry& entry, const StageMesh& mesh, const ModelPose& pose);
    static std::vector<math::Mat4> mesh_joint_matrices(const StageModelEntry& entry, const StageMesh& mesh,
                                                       const ModelPose& pose);
    static std::vector<StageVertex> mesh_vertices(const StageModelEntry& entry, const StageMesh& mesh,
                                                  const ModelPose& pose);

    // Placement (model_placement.cpp).
    filetypes::ssq::StageModel evaluate_model_transform(const filetypes::ssq::StageModel& model, float frame) const;
    SegmentedBody build_segmented_body(const filetypes::ssq::StageModel& body, float frame) const;
    math::Mat4 root_matrix() const;

    // GL calls made since construction; the benchmark reports them per frame.
    std::uint64_t gl_call_count() const { return gl_calls_; }

    bool loaded = false;
    bool gl_ready = false;
    std::string status_text;
    std::string camera_debug_text;
    std::string material_debug_text;
    std::int32_t material_view = 8;
    bool material_focus_enabled = false;
    std::uint64_t material_focus_index = 0;
    std::uint64_t material_focus_count = 0;
    bool texture_inspector_open = false;
    std::uint64_t texture_inspector_index = 0;
    std::int32_t texture_inspector_mode = 0;
    float nudge_x = 0.0f;
    float nudge_y = 0.0f;
    float nudge_z = 0.0f;
    double auto_pullback_time = 0.0;
    float global_frame = 0.0f;
    std::uint64_t section_index = 0;
    float section_frame = 0.0f;
    float tempo = 120.0f;
    float handheld_frame = 0.0f;
    bool portable = false;
    bool stage_ended = false;
    bool stage_won = true;
    float frames_since_end = 0.0f;
    SceneFrameRange win_a;
    SceneFrameRange win_b;
    SceneFrameRange lose_pre;
    SceneFrameRange lose_post;
    ActorCue player_cue;
    std::array<ActorCue, 4> actor_cues{};  // slots 1 to 4
    ActorCue latched_cue;
    double cue_hold_time = 0.0;
    double frame_dt = 1.0 / 60.0;
    float smoothed_facing = 0.0f;
    bool smoothed_facing_valid = false;
    std::vector<ModelAnimState> model_anim_states;
    std::vector<EffectState> effect_states;
    std::uint64_t next_effect_serial = 1;
    float frame_offset = 0.0f;
    float frame_speed = 1.0f;
    std::int32_t camera_rotation_mode = 7;
    std::int32_t anim_mode = 3;
    std::int32_t model_rotation_mode = 14;
    std::int32_t xg_rotation_mode = 1;
    std::int32_t xg_matrix_order = 0;
    std::int32_t root_rotation_mode = 0;
    bool show_actor_models = true;
    std::int32_t stage_number = -1;
    bool sky_requested = false;
    bool sky_enabled = true;
    std::uint32_t sky_texture = 0;
    std::string sky_texture_name;
    float scene_lighting_strength = 1.0f;
    float scene_lighting_floor = 0.0f;
    float gmlt_light_strength = 0.375f;
    std::int32_t gmlt_light_selection = 0;
    std::int32_t light_direction_mode = 7;
    float ps2_light_wrap = 0.0f;
    float cel_shadow_threshold = 0.55f;
    float cel_shadow_strength = 0.58f;
    float cel_edge_strength = 0.0f;
    std::int32_t lighting_backend = 1;  // 0 "fragment", 1 "ps2 vertex", 2 "cel"
    std::int32_t depth_mode = 1;        // 1 "reverse-z"
    float near_floor = 5.0f;
    filetypes::ssq::StageSequence sequence;
    std::vector<SceneFrameRange> frame_ranges;
    std::vector<std::uint32_t> registered_textures;
    std::unordered_map<std::string, std::uint32_t> texture_handles;
    std::unordered_map<std::uint32_t, SamplerState> sampler_cache;
    std::vector<TexAnimImage> tex_anim_images;
    std::vector<FixedSpriteTexture> fixed_sprite_textures;
    std::unordered_map<std::string, StageModelEntry> model_cache;
    std::vector<StageInstance> instances;
    std::uint32_t program = 0;
    std::uint32_t vao = 0;
    std::uint32_t vbo = 0;
    std::uint32_t ebo = 0;
    // Picks among a controllable's random connections; replace it for a chosen sequence.
    std::function<std::uint32_t()> random_source;

private:
    struct DrawItem;
    struct Uniforms;

    // The GL table; every use counts as one GL call.
    const GlFunctions& gl() const {
        ++gl_calls_;
        return gl_functions();
    }
    void enable_vertex_layout() const;
    bool build_model_entry(StageServices& services, const std::string& display_name,
                           std::shared_ptr<runtime::model::GltfModelAsset> asset, StageModelEntry& entry);
    void build_draw_item(std::vector<DrawItem>& items, const StageInstance& instance,
                         const filetypes::ssq::StageModel& model, const math::Mat4& local, const math::Mat4& view,
                         const math::Mat4& projection, const math::Mat4& root, float frame);
    void draw_batches(StageServices& services, std::vector<DrawItem>& items, const Uniforms& uniforms,
                      const math::Mat4& view, int pass);

    mutable std::uint64_t gl_calls_ = 0;
};

}  // namespace kest::stage3d
