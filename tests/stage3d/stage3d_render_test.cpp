// A synthetic stage on disk (a sequence JSON from our writer, glTF model folders, PNG
// textures) loaded into a 3D stage and drawn into the offscreen scene target on llvmpipe.
#include "convert/png_writer.hpp"
#include "filetypes/ssq/sequence_json.hpp"
#include "render/gl_functions.hpp"
#include "render/texture_manager.hpp"
#include "stage3d/stage3d.hpp"
#include "support/gltf_builder.hpp"
#include "support/log_capture.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace kest::stage3d {
namespace {

using filetypes::ssq::StageSequence;
using test::GltfBuilder;

// Passed as the buffer target of each accessor's buffer view, separating vertex attributes from
// indices.
constexpr int vertex_data = 34962;
constexpr int index_data = 34963;

// Fills every one of the w * h pixels with the same RGBA value, four bytes each, so a 4 x 4 image
// is 64 bytes.
void write_solid_png(const std::filesystem::path& path, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint8_t a) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, a});
    convert::write_png_rgba(path, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), rgba);
}

// A square of side 2 * half in the z = 0 plane, facing +z, red, opaque.
GltfBuilder red_square(float half, const std::string& source_model) {
    GltfBuilder b;
    // The corners run (-h,-h), (h,-h), (h,h), (-h,h), and indices 0,1,2 and 0,2,3 split them into
    // two triangles that wind counter-clockwise when seen from +z, where the camera sits.
    const int positions =
        b.floats({-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0}, "VEC3", vertex_data);
    const int normals = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", vertex_data);
    const int indices = b.unsigned_shorts({0, 1, 2, 0, 2, 3}, "SCALAR", index_data);
    nlohmann::json& d = b.document();
    // The source_model recorded here is what the first test reads back as asset->source_model,
    // telling apart the two folders that both hold a square.
    d["asset"]["extras"] = {{"kest", {{"format", "kest-xg-model"}, {"source_model", source_model}}}};
    d["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
    d["nodes"] = nlohmann::json::array({{{"name", "square"}, {"mesh", 0}}});
    d["meshes"] = nlohmann::json::array(
        {{{"name", "square"},
          {"primitives",
           {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}}}, {"indices", indices}, {"material", 0}}}}}});
    d["materials"] =
        nlohmann::json::array({{{"name", "red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}});
    return b;
}

// The stage: camera at z = 100 looking down -z, a red square of side 40 at the origin, a sky
// backdrop, and a half-transparent green sprite to the right of the square.
struct SyntheticStage {
    test::TempRoot root;
    gamedata::PlayableStageEntry entry;

    // Passing false leaves out ST01SKY.png, so the status line ends in "sky missing" instead of a
    // sky name.
    explicit SyntheticStage(bool with_sky = true) {
        const auto stage = root.path() / "STAGE01";
        red_square(20, "WALL.XG").write(stage / "MODELS/01_wall");
        // A folder that names the key but holds another model is skipped on a PS2 stage.
        red_square(80, "OTHER.XG").write(stage / "MODELS/wall");
        if (with_sky) write_solid_png(stage / "TEXTURES/ST01SKY.png", 4, 4, 0, 0, 255, 255);
        // The mixed-case extension checks key lowering: the first test expects this texture under
        // both "glow" and "glow.png".
        write_solid_png(stage / "TEXTURES/sprites/glow.Png", 8, 8, 0, 255, 0, 255);
        write_solid_png(stage / "TEXTURES/anim.png", 4, 4, 255, 255, 255, 255);

        StageSequence sequence;
        sequence.camera.position = {0, 0, 100};
        filetypes::ssq::StageModel wall;
        // The directory prefix and extension are dropped and the rest lowercased, giving the model
        // key "wall".
        wall.xg_name = "MODELS\\WALL.XG";
        sequence.models = {wall, wall};  // placed twice: loaded once, counted twice
        // The second copy sits 600 units behind the first from the camera at z = 100, so it shares
        // the cached model but draws smaller, behind the near square.
        sequence.models[1].position = {0, 0, -500};
        // No folder holds this model, so it is logged and counted as the one missing model.
        filetypes::ssq::StageModel missing;
        missing.xg_name = "GONE.XG";
        sequence.models.push_back(missing);
        sequence.imx_entries = {"GLOW.IMX"};
        filetypes::ssq::FixedSprite sprite;
        // At z = 10 the sprite is 90 units from the camera. The colour key's alpha of 0.5 blends
        // it half over the sky.
        sprite.descriptor.position = {40, 0, 10};
        sprite.descriptor.width = 20;
        sprite.descriptor.height = 20;
        sprite.descriptor.source_width = 8;
        sprite.descriptor.source_height = 8;
        filetypes::ssq::ColorKey half;
        half.value = {1, 1, 1, 0.5f};
        sprite.color_keys = {half};
        sequence.fixed_sprites = {sprite};
        filetypes::ssq::TexAnim animation;
        animation.texture_name = "ANIM.IMX";
        // The third cut-out is empty. The frame keys sit at 0, 10 and 20, and the texture
        // animation test treats the last one as the loop period.
        animation.cutouts = {{2, 2, 4, 4}, {0, 2, 2, 4}, {0, 0, 0, 0}};
        animation.frames = {{0, 0, 1, 0}, {10, 0, 2, 0}, {20, 0, 0, 0}};
        sequence.texture_animations = {animation};
        filetypes::ssq::write_stage_sequence_json(sequence, stage / "ST01.json");

        // billboard_sky asks for a sky, and stage number 1 gives the name st01sky, the lowercased
        // ST01SKY.png written above.
        entry.stage_number = 1;
        entry.sequence_json = stage / "ST01.json";
        entry.sequence_exists = true;
        entry.model_dir = stage / "MODELS";
        entry.billboard_sky = true;
        entry.tempo = 140;
    }
};

class Stage3DRenderTest : public test::RenderTest {
protected:
    void SetUp() override {
        // The 160 x 120 target gives the centre (80, 60) and the aspect 120 / 160 = 0.75 used in
        // the sprite projection below.
        open(160, 120);
        // Binds the texture manager to the renderer so the stage's textures are registered through
        // it; TearDown clears it after the stage is gone.
        textures_.bind(*renderer_);
        stage_ = std::make_unique<Stage3D>();
        // The driver compiles and caches the program's code for itself; loads reuse the program.
        test::LeakCheckPause pause;
        StageServices s = services();
        // The program is built once here. load_stage reuses it, and a second init_gl creates
        // nothing, as the sampler test checks.
        ASSERT_TRUE(stage_->init_gl(s, nullptr));
    }
    void TearDown() override {
        // The stage is destroyed first, while the textures it registered and the renderer's
        // context still exist.
        stage_.reset();
        textures_.clear();
        RenderTest::TearDown();
    }

    StageServices services() {
        return {*renderer_, textures_, test::shipped_shader_dir() / "stage3d.vert",
                test::shipped_shader_dir() / "stage3d.frag"};
    }

    // Draws one frame into the offscreen scene target and reads it back, top row first.
    RgbaImage draw_scene() {
        const auto& gl = gl_functions();
        renderer_->begin_frame();
        renderer_->msaa_enabled = false;
        BloomParams bloom;
        // Bloom is requested only so begin_stage_scene draws into the scene framebuffer that is
        // read back below.
        bloom.enabled = true;  // asks for the offscreen scene target
        EXPECT_TRUE(renderer_->begin_stage_scene(bloom));
        StageServices s = services();
        {
            test::LeakCheckPause pause;  // llvmpipe compiles shader variants on first use
            EXPECT_TRUE(stage_->draw(s, 0, 0));
        }
        RgbaImage image;
        image.width = renderer_->target_width();
        image.height = renderer_->target_height();
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(image.width) * image.height * 4);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, renderer_->scene_framebuffer());
        // With pack alignment 1, rows are packed with no padding, so each row is exactly width * 4
        // bytes.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        image.pixels.resize(rows.size());
        const std::size_t row = static_cast<std::size_t>(image.width) * 4;
        // GL returns the bottom row first, so output row y takes GL row height - 1 - y. With 120
        // rows, output row 0 is GL row 119.
        for (int y = 0; y < image.height; ++y) {
            std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((image.height - 1 - y) * row), row,
                        image.pixels.begin() + static_cast<std::ptrdiff_t>(y * row));
        }
        return image;
    }

    TextureManager textures_;
    std::unique_ptr<Stage3D> stage_;
};

TEST_F(Stage3DRenderTest, LoadsTheStageAndReportsIt) {
    SyntheticStage fixture;
    StageServices s = services();
    std::string status;
    test::LogCapture log;
    ASSERT_TRUE(stage_->load_stage(s, fixture.entry, &status)) << status;
    // The two placements of WALL.XG count as 2 instances of 1 cached model, GONE.XG is the 1
    // missing, and the sky is named from the stage number.
    EXPECT_EQ(status,
              "3D stage: 2 instances, 1 models, 8 verts, 1 camera ranges, 1 fixed sprites, 1 glTF models, 1 missing, "
              "sky st01sky");
    EXPECT_EQ(stage_->status_text, status);
    EXPECT_EQ(stage_->texture_handles.count("glow"), 1u);
    EXPECT_EQ(stage_->texture_handles.count("glow.png"), 1u);
    EXPECT_EQ(stage_->gmlt_light_strength, 0.375f);
    EXPECT_EQ(stage_->tempo, 140.0f);
    EXPECT_NE(log.err().find("Stage model unavailable in all model sources: GONE.XG"), std::string::npos);
    const auto& mesh = stage_->model_cache.at("wall").meshes.at(0);
    EXPECT_TRUE(mesh.uploaded);
    // Once the mesh is uploaded, its CPU vertex array is emptied.
    EXPECT_TRUE(mesh.vertices.empty()) << "the GPU holds the only copy";
    EXPECT_EQ(stage_->model_cache.at("wall").asset->source_model, "WALL.XG");
    // Every live slot must carry the stage3d/png/1/ prefix; slots with handle 0 are skipped
    // because they are already released.
    for (const auto& slot : textures_.slots()) {
        if (slot.handle != 0) {
            EXPECT_EQ(slot.name.rfind("stage3d/png/1/", 0), 0u) << slot.name;
        }
    }

    // reset_scene drops the loaded stage and frees its registered textures, but keeps the GL
    // program, so gl_ready stays true.
    stage_->reset_scene(s);
    EXPECT_FALSE(stage_->loaded);
    EXPECT_TRUE(stage_->gl_ready);
    EXPECT_TRUE(stage_->model_cache.empty());
    for (const auto& slot : textures_.slots()) EXPECT_EQ(slot.handle, 0u) << "registered textures are released";
}

TEST_F(Stage3DRenderTest, DrawsSkyModelAndBlendedSpriteAndRestoresTheState) {
    SyntheticStage fixture;
    StageServices s = services();
    std::string status;
    ASSERT_TRUE(stage_->load_stage(s, fixture.entry, &status)) << status;
    const RgbaImage image = draw_scene();
    // Setting this variable saves the drawn frame as a PNG for inspection.
    if (std::getenv("KEST_STAGE3D_SCREENSHOT") != nullptr) {
        test::write_png(std::getenv("KEST_STAGE3D_SCREENSHOT"), image);
    }
    // (5, 5) lies outside the square's projection, so only the blue sky should be there.
    const test::Pixel sky = test::pixel_at(image, 5, 5);
    EXPECT_LT(sky.r, 20);
    EXPECT_LT(sky.g, 20);
    EXPECT_GT(sky.b, 235) << "the sky fills the corners";
    // The centre pixel falls on the square: a side of 40 at distance 100 covers it.
    const test::Pixel wall = test::pixel_at(image, 80, 60);
    EXPECT_GT(wall.r, 150) << "the opaque model covers the sky";
    EXPECT_LT(wall.g, 30);
    EXPECT_LT(wall.b, 30);
    // The sprite's centre (40, 0, 10) projects to about x = 80 + 80 * 40 / 90 / tan(30) * 0.75.
    const int sprite_x = 80 + static_cast<int>(80.0f * 40.0f / 90.0f / 0.57735f * 0.75f);
    const test::Pixel mixed = test::pixel_at(image, sprite_x, 60);
    // Half alpha green over blue gives about 255 * 0.5 in both green and blue.
    EXPECT_NEAR(mixed.g, 128, 12) << "half green over the sky";
    EXPECT_NEAR(mixed.b, 127, 12);

    const auto& gl = gl_functions();
    GLint value = 0;
    // These checks read the GL state the draw call leaves behind: depth and culling off, standard
    // alpha blending on, depth function LEQUAL, clear depth 1, and no vertex array or array buffer
    // bound.
    EXPECT_FALSE(gl.IsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(gl.IsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(gl.IsEnabled(GL_BLEND));
    gl.GetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    float clear_depth = 0.0f;
    gl.GetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
    EXPECT_EQ(clear_depth, 1.0f);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(value, 0);
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    gl.GetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA);
    gl.GetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
    // Closes the scene that draw_scene opened with begin_stage_scene.
    renderer_->finish_stage_scene(BloomParams{});
}

TEST_F(Stage3DRenderTest, MissingFilesGiveTheirStatusLines) {
    StageServices s = services();
    struct Case {
        bool portable;
        std::string expected;
    };
    // A default entry has no sequence JSON, so loading fails early, and the wording depends only
    // on portable_visuals.
    for (const Case& c : {Case{false, "3D stage unavailable: missing converted SSQ JSON or glTF models"},
                          Case{true, "3D stage unavailable: missing portable-stage JSON/glTF assets"}}) {
        gamedata::PlayableStageEntry entry;
        entry.portable_visuals = c.portable;
        std::string status;
        EXPECT_FALSE(stage_->load_stage(s, entry, &status));
        EXPECT_EQ(status, c.expected);
    }

    SyntheticStage fixture;
    test::TempRoot bad;
    // Malformed JSON makes the load fail with the "load failed" prefix, and the reset after the
    // failure leaves status_text empty.
    fixture.entry.sequence_json = bad.write("ST01.json", "{ nope");
    std::string status;
    EXPECT_FALSE(stage_->load_stage(s, fixture.entry, &status));
    EXPECT_EQ(status.rfind("3D stage load failed: ", 0), 0u) << status;
    EXPECT_EQ(stage_->status_text, "") << "the reset after the failure empties it";

    // A fresh Stage3D has never run init_gl, so load_stage compiles the shaders itself and reports
    // the missing files in its status.
    StageServices broken{*renderer_, textures_, bad.path() / "none.vert", bad.path() / "none.frag"};
    Stage3D fresh;
    SyntheticStage other;
    EXPECT_FALSE(fresh.load_stage(broken, other.entry, &status));
    EXPECT_EQ(status.rfind("3D shader failed: Could not open shader file: ", 0), 0u) << status;
    EXPECT_NE(status.find(" | vertex="), std::string::npos);
}

TEST_F(Stage3DRenderTest, ASequenceOfOnlySpritesStillLoadsAndTheSkyCanBeMissing) {
    // Rewriting the sequence with no models checks that a stage with only a camera range and a
    // sprite still loads, while the sky PNG is absent.
    SyntheticStage fixture(false);
    StageSequence sequence = filetypes::ssq::read_stage_sequence_json(fixture.entry.sequence_json);
    sequence.models.clear();
    filetypes::ssq::write_stage_sequence_json(sequence, fixture.entry.sequence_json);
    StageServices s = services();
    std::string status;
    EXPECT_TRUE(stage_->load_stage(s, fixture.entry, &status));
    EXPECT_EQ(status,
              "3D stage: 0 instances, 0 models, 0 verts, 1 camera ranges, 1 fixed sprites, 0 glTF models, 0 missing, "
              "sky missing");
}

TEST_F(Stage3DRenderTest, TextureAnimationsRepaintOnlyWhenTheCutoutChanges) {
    SyntheticStage fixture;
    StageServices s = services();
    std::string status;
    ASSERT_TRUE(stage_->load_stage(s, fixture.entry, &status)) << status;
    // There is one animated image for the single texture animation.
    ASSERT_EQ(stage_->tex_anim_images.size(), 1u);
    const TexAnimImage& image = stage_->tex_anim_images[0];
    EXPECT_NE(image.gl_texture, 0u);
    struct Step {
        float frame;
        std::int32_t shown;
        std::uint64_t repaints;
    };
    // Keys at 0 (cut-out 1), 10 (cut-out 2, empty: the paste area's own pixels) and 20 (the
    // period); 25 folds to 5.
    const Step steps[] = {{0, 1, 1}, {5, 1, 1}, {9, 1, 1}, {10, 2, 2}, {15, 2, 2}, {20, 1, 3}, {25, 1, 3}};
    for (const Step& step : steps) {
        stage_->update_texture_animations(step.frame);
        EXPECT_EQ(image.shown_cutout, step.shown) << step.frame;
        EXPECT_EQ(image.repaint_count, step.repaints) << step.frame;
    }
}

TEST_F(Stage3DRenderTest, SamplerStateIsSetOnlyWhenItChanges) {
    SyntheticStage fixture;
    StageServices s = services();
    // gl_call_count is the stage's own GL call counter, so each later figure is measured from this
    // baseline.
    const std::uint64_t before = stage_->gl_call_count();
    ASSERT_TRUE(stage_->init_gl(s, nullptr));
    EXPECT_EQ(stage_->gl_call_count(), before) << "a second init_gl creates nothing";
    // The first call for sampler 7 with filter 1 costs 4 calls. The identical repeat costs none.
    // Filter 7 is unknown, so it issues no calls but is still stored in sampler_cache.
    stage_->apply_sampler(7, true, 1);
    const std::uint64_t first = stage_->gl_call_count() - before;
    EXPECT_EQ(first, 4u);
    stage_->apply_sampler(7, true, 1);
    EXPECT_EQ(stage_->gl_call_count() - before, first);
    stage_->apply_sampler(7, true, 7);
    EXPECT_EQ(stage_->gl_call_count() - before, first) << "an unknown filter sets nothing";
    EXPECT_EQ(stage_->sampler_cache.at(7).filter, 7);

    // release_gl clears gl_ready, so the next init_gl builds the program again, which needs the
    // leak-check pause for compiling.
    stage_->release_gl();
    EXPECT_FALSE(stage_->gl_ready);
    test::LeakCheckPause pause;
    ASSERT_TRUE(stage_->init_gl(s, nullptr));
    EXPECT_NE(stage_->program, 0u);
}

}  // namespace
}  // namespace kest::stage3d
