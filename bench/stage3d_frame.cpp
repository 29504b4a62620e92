// One frame of the 3D stage on llvmpipe at 1280 x 720: 20 placed models of 5,000 skinned
// vertices each (a 20-joint chain animated in rotation), drawn from their own buffers with the
// joint matrices uploaded per mesh. Reported: the whole update + draw (with glFinish, so the
// rasterizer's time is in it), the GL calls per frame, and the CPU time of the 3D stage's own
// per-frame work without the driver (scene frame, effects, camera, lights, placement,
// animation controller, node and joint matrices). Goal: that CPU time under 2 ms.
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"
#include "render/texture_manager.hpp"
#include "stage3d/stage3d.hpp"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kest;
using namespace kest::runtime::model;

// Sizes the instances, the sequence models and both per-model state arrays in build().
constexpr int model_count = 20;
// There are joint_count + 1 nodes: nodes 0 to 19 are the joint chain and the last one carries the
// sheet.
constexpr int joint_count = 20;
constexpr int grid_side = 71;  // 71 x 71 = 5,041 vertices
constexpr int width = 1280;
constexpr int height = 720;

fs::path program_root() {
    const char* base = SDL_GetBasePath();
    const fs::path here = base ? fs::path(base) : fs::current_path();
    for (const fs::path& candidate : {here / "bin", here}) {
        if (fs::is_directory(candidate / "GAME_DATA" / "KEST")) return candidate;
    }
    return here;
}

// CPU time of the calling thread only, in seconds, so time the GL driver spends on its own threads
// is left out.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A column of 20 joints, each 5 units above its parent and swaying about z, skinning a
// 5,041-vertex sheet: each row of vertices follows the joint at its height.
std::shared_ptr<GltfModelAsset> swaying_sheet() {
    auto a = std::make_shared<GltfModelAsset>();
    a->nodes.resize(joint_count + 1);
    GltfSkin skin;
    GltfAnimation animation;
    animation.name = "sway";
    for (int j = 0; j < joint_count; ++j) {
        GltfNode& node = a->nodes[static_cast<std::size_t>(j)];
        // Node 0 gets parent -1 as the root, and every later joint hangs from the one before it.
        node.parent = j - 1;
        // The root sits at the origin and each child is 5 up from its parent, so joint j rests at
        // height 5j (joint 4 at 20).
        node.translation = {0, j == 0 ? 0.0f : 5.0f, 0};
        if (j + 1 < joint_count) node.children = {j + 1};
        skin.joints.push_back(j);
        math::Mat4 inverse_bind;
        // Element 13 gets -5j, the negative of the joint's rest height 5j.
        inverse_bind.m[13] = -5.0f * static_cast<float>(j);
        skin.inverse_bind_matrices.push_back(inverse_bind);
        GltfChannel channel;
        channel.node = j;
        channel.path = channel_rotation;
        channel.interpolation = "LINEAR";
        // 30 keys at t = k/30 span 0 to 29/30 s; the angle is 0.08 * sin(2 pi t + 0.3 j), so the
        // chain sways as a wave, and (0, 0, sin(a/2), cos(a/2)) is a rotation by a about z (k = 0,
        // j = 0 gives the identity (0, 0, 0, 1)).
        for (int k = 0; k < 30; ++k) {
            const float t = static_cast<float>(k) / 30.0f;
            const float angle = std::sin(t * 6.2831855f + static_cast<float>(j) * 0.3f) * 0.08f;
            channel.times.push_back(t);
            channel.values.push_back({0, 0, std::sin(angle / 2), std::cos(angle / 2)});
        }
        animation.channels.push_back(channel);
    }
    a->skins.push_back(skin);
    a->animations.push_back(animation);
    // The single timing entry matches the single clip; build() copies it into the entry's
    // clip_timings.
    a->animation_timings.push_back({30.0f, 1.0f, 0.0f, 1});
    a->nodes[joint_count].name = "sheet";

    GltfPrimitive primitive;
    // The sheet hangs from node 20 and is skinned by skin 0.
    primitive.node = joint_count;
    primitive.skin = 0;
    primitive.skinned = true;
    for (int y = 0; y < grid_side; ++y) {
        for (int x = 0; x < grid_side; ++x) {
            GltfVertex v;
            // 71 steps span x from -20 to 20 and y from 0 to 100, so the rows are 100/70 apart.
            const float height_at = 100.0f * static_cast<float>(y) / (grid_side - 1);
            v.position = {40.0f * static_cast<float>(x) / (grid_side - 1) - 20.0f, height_at, 0.0f};
            v.normal = {0, 0, 1};
            v.color = {0.3f + 0.7f * static_cast<float>(x) / grid_side, 0.5f, 0.8f, 1.0f};
            // Row height divided by 5, clamped to 19: height 50 gives joint 10 and height 100
            // gives 20, clamped to 19. The second influence is the joint below (joint 0 uses
            // itself twice), and the weights 0.7 and 0.3 sum to 1.
            const int joint = std::min(joint_count - 1, static_cast<int>(height_at / 5.0f));
            v.joints = {static_cast<std::uint16_t>(joint), static_cast<std::uint16_t>(std::max(joint - 1, 0)), 0, 0};
            v.weights = {0.7f, 0.3f, 0, 0};
            primitive.vertices.push_back(v);
        }
    }
    // Two triangles per grid cell: 70 * 70 cells * 6 = 29,400 indices.
    for (int y = 0; y + 1 < grid_side; ++y) {
        for (int x = 0; x + 1 < grid_side; ++x) {
            const auto i = static_cast<std::uint32_t>(y * grid_side + x);
            const auto s = static_cast<std::uint32_t>(grid_side);
            primitive.indices.insert(primitive.indices.end(), {i, i + 1, i + s + 1, i, i + s + 1, i + s});
        }
    }
    a->primitives.push_back(std::move(primitive));
    return a;
}

// Owns the offscreen context, the renderer, the textures and a Stage3D loaded with 20 instances of
// one cached sheet model; ok() is true only after init_gl and build() have both run.
class Scene {
public:
    Scene() {
        setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window_ = SDL_CreateWindow("Kest bench", width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window_) context_ = SDL_GL_CreateContext(window_);
        if (!context_) return;
        const fs::path shaders = program_root() / "GAME_DATA" / "KEST" / "shaders";
        if (!renderer.initialize(window_, shaders)) return;
        // Textures are bound to the renderer before the stage services that carry them are made.
        textures.bind(renderer);
        stage = std::make_unique<stage3d::Stage3D>();
        services = std::make_unique<stage3d::StageServices>(
            stage3d::StageServices{renderer, textures, shaders / "stage3d.vert", shaders / "stage3d.frag"});
        std::string error;
        // build() uploads mesh buffers, so it must come after init_gl.
        if (!stage->init_gl(*services, &error)) return;
        build();
        ok_ = true;
    }
    ~Scene() {
        // The stage and the textures are released before the renderer and the GL context they draw
        // with.
        stage.reset();
        textures.clear();
        renderer.shutdown();
        if (context_) SDL_GL_DestroyContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    bool ok() const { return ok_; }

    // Everything a frame does in the stage's own code, without a GL call.
    void cpu_work(float frame) {
        stage3d::Stage3D& s = *stage;
        const float f = s.scene_frame();
        s.update_effect_states(f);
        benchmark::DoNotOptimize(s.evaluate_camera());
        benchmark::DoNotOptimize(s.evaluate_lighting(f));
        // Per instance, this mirrors the draw path without GL: model transform, TRS matrix,
        // animation pose, then each mesh's joint and node matrices; DoNotOptimize keeps each
        // result from being dropped.
        for (const stage3d::StageInstance& instance : s.instances) {
            const auto& model = s.sequence.models[instance.model_index];
            const auto m = s.evaluate_model_transform(model, f);
            benchmark::DoNotOptimize(math::compose_trs(m.position, m.rotation, m.scale));
            const stage3d::ModelPose pose = s.update_model_animation(*instance.model, model, instance.model_index, f);
            for (const auto& mesh : instance.model->meshes) {
                benchmark::DoNotOptimize(stage3d::Stage3D::mesh_joint_matrices(*instance.model, mesh, pose));
                benchmark::DoNotOptimize(stage3d::Stage3D::mesh_node_matrix(*instance.model, mesh, pose));
            }
        }
        (void)frame;
    }

    Renderer renderer;
    TextureManager textures;
    std::unique_ptr<stage3d::Stage3D> stage;
    std::unique_ptr<stage3d::StageServices> services;

private:
    void build() {
        stage3d::Stage3D& s = *stage;
        s.sequence.camera.position = {0, 50, 260};
        stage3d::StageModelEntry entry;
        entry.name = "SHEET.XG";
        entry.asset = swaying_sheet();
        entry.clip_timings = entry.asset->animation_timings;
        entry.skin_index = 0;
        entry.has_animation = true;
        entry.has_skins = true;
        // One name per skin joint, from joint0 to joint19.
        for (int j = 0; j < joint_count; ++j) entry.joint_names.push_back("joint" + std::to_string(j));
        const auto& primitive = entry.asset->primitives[0];
        stage3d::StageMesh mesh;
        mesh.node = primitive.node;
        mesh.skin = primitive.skin;
        mesh.skinned = true;
        mesh.primitive_index = 0;
        mesh.indexed = true;
        mesh.indices = primitive.indices;
        mesh.vertex_count = primitive.vertices.size();
        mesh.index_count = mesh.indices.size();
        for (const auto& v : primitive.vertices) mesh.vertices.push_back(stage3d::stage_vertex_from(v));
        mesh.cull_mode = 0;
        // Uploaded before the mesh is moved into the entry.
        s.upload_mesh(mesh);
        entry.vertex_count = mesh.vertex_count;
        entry.meshes.push_back(std::move(mesh));
        // The instances keep a pointer to this cache entry, so it must outlive them; since build()
        // runs once, the key "sheet" is always new here.
        auto& cached = s.model_cache.emplace("sheet", std::move(entry)).first->second;
        for (int i = 0; i < model_count; ++i) {
            filetypes::ssq::StageModel model;
            model.xg_name = "SHEET.XG";
            // x runs from -190 to 190 in steps of 20 (i = 19 gives 190), z cycles through 0, -10
            // and -20, and an x scale of 0.4 narrows the 40-wide sheet to 16.
            model.position = {-190.0f + 20.0f * static_cast<float>(i), 0.0f, -10.0f * static_cast<float>(i % 3)};
            model.scale = {0.4f, 1.0f, 1.0f};
            filetypes::ssq::Vec3Key a;
            a.frame = 0;
            a.value = model.position;
            a.interpolate = true;
            // The same position at frame 0 and 20 units higher at frame 600, interpolated between.
            filetypes::ssq::Vec3Key b = a;
            b.frame = 600;
            b.value.y += 20.0f;
            model.position_keys = {a, b};
            s.sequence.models.push_back(model);
            s.instances.push_back({&cached, static_cast<std::uint64_t>(i), 0});
        }
        // One animation state and one effect state per sequence model.
        s.model_anim_states.resize(model_count);
        s.effect_states.resize(model_count);
        s.loaded = true;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool ok_ = false;
};

Scene& scene() {
    static Scene instance;
    return instance;
}

// Times the stage's full update and draw in wall time, and also reports the GL calls and the
// calling thread's CPU time per frame.
void BM_Stage3DUpdateAndDraw(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok()) {
        state.SkipWithError("no GL context or stage shaders");
        return;
    }
    const auto& gl = gl_functions();
    float frame = 0.0f;
    double cpu_seconds = 0.0;
    std::uint64_t gl_calls = 0;
    for (auto _ : state) {
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const double cpu_start = thread_cpu_seconds();
        const std::uint64_t calls_start = s.stage->gl_call_count();
        // update() runs first and global_frame is then set from the local counter, so the frame
        // drawn advances by 0.5 per iteration; after 1,200 iterations it reaches 600, the last
        // position key.
        s.stage->update(1.0 / 60.0);
        s.stage->global_frame = frame;
        s.stage->set_player_cue({});
        s.stage->draw(*s.services, width, height);
        // The stage's GL call count is cumulative, so each frame adds only its own difference.
        gl_calls += s.stage->gl_call_count() - calls_start;
        // The CPU window closes before Finish, so waiting on the rasterizer counts in the
        // iteration time but not in calling_thread_cpu_ms.
        cpu_seconds += thread_cpu_seconds() - cpu_start;
        gl.Finish();
        frame += 0.5f;
    }
    // Both counters are averaged over all iterations.
    const auto frames = static_cast<double>(state.iterations());
    state.counters["gl_calls_per_frame"] = static_cast<double>(gl_calls) / frames;
    state.counters["calling_thread_cpu_ms"] = cpu_seconds * 1000.0 / frames;
}
// Real time, because the work done on the driver's threads is not in the main thread's CPU time.
BENCHMARK(BM_Stage3DUpdateAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs only the stage's own per-frame CPU work, without the GL calls or Finish, against the
// under-2 ms goal.
void BM_Stage3DFrameCpuWork(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok()) {
        state.SkipWithError("no GL context or stage shaders");
        return;
    }
    float frame = 0.0f;
    for (auto _ : state) {
        // global_frame is set before cpu_work, because cpu_work reads the frame back through
        // scene_frame().
        s.stage->global_frame = frame;
        s.cpu_work(frame);
        frame += 0.5f;
    }
}
BENCHMARK(BM_Stage3DFrameCpuWork)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
