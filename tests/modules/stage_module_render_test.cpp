// One frame of the stage screen drawn for real on llvmpipe: a synthetic 3D stage (sky and a
// red square) with the battle playfield over it (trace, a chain with its head, the aim fan),
// compared loosely with a golden picture.
#include "modules/stage_module.hpp"

#include "convert/png_writer.hpp"
#include "filetypes/ssq/sequence_json.hpp"
#include "host/app.hpp"
#include "modules/screen_factory.hpp"
#include "support/chart_builder.hpp"
#include "support/gltf_builder.hpp"
#include "support/render_fixture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

namespace {

// Writes a 4×4 opaque image of one colour: 16 pixels of four bytes each, 64 bytes in all.
void write_solid_png(const std::filesystem::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
    kest::convert::write_png_rgba(path, 4, 4, rgba);
}

// A red square of side 40 in the z = 0 plane, facing the camera.
void write_red_square(const std::filesystem::path& folder) {
    kest::test::GltfBuilder b;
    // 34962 and 34963 are the glTF buffer-view targets for vertex attributes and for indices.
    // Corners at ±20 give the side of 40.
    const int positions = b.floats({-20, -20, 0, 20, -20, 0, 20, 20, 0, -20, 20, 0}, "VEC3", 34962);
    const int normals = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 34962);
    // Two triangles, 0-1-2 and 0-2-3, cover the square.
    const int indices = b.unsigned_shorts({0, 1, 2, 0, 2, 3}, "SCALAR", 34963);
    nlohmann::json& d = b.document();
    // The extras tag the model as a converted XG model named WALL.XG, the name the sequence places
    // below.
    d["asset"]["extras"] = {{"kest", {{"format", "kest-xg-model"}, {"source_model", "WALL.XG"}}}};
    d["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
    d["nodes"] = nlohmann::json::array({{{"name", "square"}, {"mesh", 0}}});
    d["meshes"] = nlohmann::json::array(
        {{{"name", "square"},
          {"primitives",
           {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}}}, {"indices", indices}, {"material", 0}}}}}});
    d["materials"] =
        nlohmann::json::array({{{"name", "red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}});
    b.write(folder);
}

TEST(StageScreenRender, PlayfieldOverASynthetic3DStage) {
    kest::test::ScreenHarness harness(kest::modules::make_screen);
    // A fixed 640×360 window without MSAA keeps the frame the same size as the golden picture.
    harness.root.write("Save/settings.json", R"({"version": 1, "window_width": 640, "window_height": 360, "msaa_enabled": false})");
    harness.data.region();
    ASSERT_TRUE(harness.start()) << harness.start_errors;

    const std::filesystem::path stage = harness.root.path() / "GAME_DATA/US/STAGE01";
    write_red_square(stage / "MODELS/01_wall");
    // A solid blue sky texture (0, 0, 200).
    write_solid_png(stage / "TEXTURES/ST01SKY.png", 0, 0, 200);
    kest::filetypes::ssq::StageSequence sequence;
    // The camera sits 100 units in front of the square on the z axis.
    sequence.camera.position = {0, 0, 100};
    kest::filetypes::ssq::StageModel wall;
    // The backslashed MODELS\WALL.XG name matches the source_model written into the glTF extras.
    wall.xg_name = "MODELS\\WALL.XG";
    sequence.models = {wall};
    kest::filetypes::ssq::write_stage_sequence_json(sequence, stage / "ST01.json");

    kest::test::ChartBuilder b;
    // One Attack section of 480000 samples, with a trace over its first 240000 and a chain
    // starting at 12000.
    const std::size_t attack = b.section(kest::test::phase_attack, 480000);
    b.chart(attack, 0).straight_trace(0, 240000).chain(12000, {24000, 24000});
    kest::modules::StageLoadData data;
    data.entry.stage_number = 1;
    data.entry.chart = "ST01_N.json";
    data.entry.tempo = 120.0f;
    data.entry.sequence_json = stage / "ST01.json";
    data.entry.sequence_exists = true;
    data.entry.model_dir = stage / "MODELS";
    data.entry.billboard_sky = true;
    data.chart = b.build();
    data.has_chart = true;
    // The stage screen is handed over as the pending module, and the next frame makes it current.
    harness.app.pending_module = std::make_unique<kest::modules::StageModule>(std::move(data));
    harness.frame();
    auto* screen = harness.current<kest::modules::StageModule>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->stage3d.loaded) << screen->status_text;
    // Six more frames let the playfield advance before the frame is drawn by hand.
    harness.frames(6);

    kest::Renderer& renderer = harness.app.renderer;
    renderer.begin_frame();
    screen->render(harness.app, renderer);
    // The two loose limits are 24 and 640*360/50 = 4608, a fiftieth of the frame's pixels.
    EXPECT_TRUE(kest::test::matches_golden("modules", "stage-playfield-smoke", kest::test::read_frame(renderer), 24,
                                           640 * 360 / 50));
}

}  // namespace

namespace {

TEST(StageScreenRender, WithoutA3DStageTheBackdropIsSixteenBlueBands) {
    kest::test::ScreenHarness harness(kest::modules::make_screen);
    harness.data.region();
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    kest::modules::StageLoadData data;
    data.entry.stage_number = 1;
    // No sequence, models or chart are given, so the screen draws only its own banded backdrop.
    harness.app.pending_module = std::make_unique<kest::modules::StageModule>(std::move(data));
    harness.frame();
    auto* screen = harness.current<kest::modules::StageModule>();
    ASSERT_NE(screen, nullptr);
    screen->ended = true;  // the backdrop alone, without the "no song" line

    kest::Renderer& renderer = harness.app.renderer;
    renderer.begin_frame();
    screen->render(harness.app, renderer);
    const kest::RgbaImage frame = kest::test::read_frame(renderer);
    // One pixel near the top and one near the bottom, both 4 px in from the left edge. The bottom
    // band is the brighter one.
    const kest::test::Pixel top = kest::test::pixel_at(frame, 4, 2);
    const kest::test::Pixel bottom = kest::test::pixel_at(frame, 4, static_cast<int>(frame.height) - 2);
    // The comment values are colour fractions, and times 255 they give the expected bytes. For
    // example, 0.04 × 255 = 10.2 and 0.1 × 255 = 25.5, each allowed ±2.
    EXPECT_NEAR(top.g, 4, 2);    // 0.016
    EXPECT_NEAR(top.b, 10, 2);   // 0.04
    EXPECT_NEAR(bottom.g, 8, 2);   // 0.03
    EXPECT_NEAR(bottom.b, 26, 2);  // 0.1
}

}  // namespace
