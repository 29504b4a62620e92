/*
 * Checks how stage-select preview images are named, scored, defined and drawn. A generated preview
 * is keyed by an FNV-1a hash of the sequence path, the model folder and the visuals.
 * preview_timings.json lists candidate frames per stage and visuals, and each candidate is drawn
 * from a synthetic 3D stage and scored for contrast, giving a 512×288 opaque PNG.
 * ensure_stage_preview draws only when the image is missing or older than its sources, and a
 * hand-made preview.png wins over the generated one. StagePreviewMaker spreads one render over
 * repeated step calls, and the failures return false and log their reason under the [Kest Preview]
 * prefix.
 */
#include "modules/stage_preview_images.hpp"

#include "filetypes/ssq/sequence_json.hpp"
#include "render/gl_functions.hpp"
#include "render/png_image.hpp"
#include "support/gltf_builder.hpp"
#include "support/leak_check_pause.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kest::modules {
namespace {

namespace fs = std::filesystem;
using gamedata::PlayableStageEntry;

// Any screen request gets a bare KestModule, so the harness starts without building real screens.
std::unique_ptr<KestModule> blank_screen(const ScreenRequest&) { return std::make_unique<KestModule>(); }

// Defaults to PS2 visuals and tempo 140.
PlayableStageEntry entry_for(int stage, bool portable = false, float tempo = 140.0f) {
    PlayableStageEntry entry;
    entry.stage_number = stage;
    entry.portable_visuals = portable;
    entry.tempo = tempo;
    return entry;
}

TEST(StagePreviewKey, IsTheFnv1aOfSequenceModelAndVisuals) {
    // Hashing no bytes leaves the 64-bit FNV offset basis, and the single byte "a" gives the other
    // known value.
    EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cull);

    PlayableStageEntry ps2 = entry_for(1);
    // The "./" in the sequence path is dropped before hashing. The parts are joined with "|" and
    // end with PS2 for non-portable visuals.
    ps2.sequence_json = "GAME_DATA/US/STAGE01/./ST01.json";
    ps2.model_dir = "GAME_DATA/US/STAGE01/MODELS";
    // 16 hex digits plus the terminator, and %016llx keeps leading zeros.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx",
                  static_cast<unsigned long long>(
                      fnv1a_64("GAME_DATA/US/STAGE01/ST01.json|GAME_DATA/US/STAGE01/MODELS|PS2")));
    EXPECT_EQ(make_stage_preview_key(ps2), expected);

    PlayableStageEntry psp = ps2;
    psp.portable_visuals = true;
    EXPECT_NE(make_stage_preview_key(psp), make_stage_preview_key(ps2)) << "each visuals has its own image";
    psp.platform = 1;  // the chart's platform does not name the image
    psp.portable_visuals = false;
    EXPECT_EQ(make_stage_preview_key(psp), make_stage_preview_key(ps2));
}

TEST(StagePreviewVignette, IsClearInTheMiddleAndDarkAtTheRim) {
    // One 256×144 RGBA layer.
    const std::vector<std::uint8_t> pixels = make_preview_vignette_pixels();
    ASSERT_EQ(pixels.size(), 256u * 144u * 4u);
    // The alpha of pixel (x, y) is byte 3 of its four.
    auto alpha = [&](int x, int y) { return pixels[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3]; };
    // Alpha is 0 at the centre (128, 72), 87 at both opposite corners and 68 halfway down the left
    // edge. Every colour byte is 0, so only alpha varies.
    EXPECT_EQ(alpha(128, 72), 0);
    EXPECT_EQ(alpha(0, 0), 87);
    EXPECT_EQ(alpha(255, 143), 87);
    EXPECT_EQ(alpha(0, 72), 68) << "e = 0.696 at the middle of the left edge";
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i] | pixels[i + 1] | pixels[i + 2], 0) << "black everywhere";
    }
}

TEST(StagePreviewScore, IsContrastWithSomeCreditForBrightness) {
    // A 512×288 all-white image has no contrast, and its brightness credit is held at 0.08 × 0.35
    // = 0.028.
    std::vector<std::uint8_t> image(512u * 288u * 4u, 255);
    EXPECT_FLOAT_EQ(score_preview_pixels(image), 0.08f * 0.35f) << "white: no contrast, brightness capped";
    std::fill(image.begin(), image.end(), 0);
    EXPECT_FLOAT_EQ(score_preview_pixels(image), 0.0f);
    // Sample rows 12, 20, ... 268: 33 rows; white on every other sampled row (17 of 33).
    for (int y = 12; y <= 268; y += 16) std::fill_n(image.begin() + y * 512 * 4, 512 * 4, 255);
    const double mean = 17.0 / 33.0;
    // With mean p = 17/33 ≈ 0.515, the contrast term p − p² ≈ 0.250 is the variance of a 0/1
    // image. p is past 0.35, so the credit is 0.028 again, for a total of about 0.278.
    EXPECT_FLOAT_EQ(score_preview_pixels(image), static_cast<float>(mean - mean * mean + 0.08 * 0.35));
}

class PreviewTimingsTest : public ::testing::Test {
protected:
    // Each test writes its file into its own temporary root.
    fs::path write(const std::string& text) { return root.write("preview_timings.json", text); }
    // Returns the reader's message, or "no error" when it reads without throwing. The entry
    // defaults to stage 3.
    std::string error_of(const std::string& text, const PlayableStageEntry& entry = entry_for(3)) {
        try {
            read_preview_timings(write(text), entry);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
    test::TempRoot root;
};

// A valid candidate, with every field a number in range.
constexpr const char* good_candidate =
    R"({"section_index": 2, "tempo": 150, "global_frame": 30.5, "section_frame": 4, "portable_animation_frame": 7})";

// Wraps one candidate list in a version-1 file with a single stage-3 element of the given visuals.
std::string timings_with(const std::string& candidate, const std::string& visuals = "PS2") {
    return R"({"version": 1, "stages": [{"stage": 3, "visuals": ")" + visuals + R"(", "candidates": [)" + candidate +
           "]}]}";
}

TEST_F(PreviewTimingsTest, ReadsTheFirstElementOfTheStageAndVisuals) {
    // The elements are walked in order. The stage-2 element is skipped though its visuals is not a
    // string, and the stage-3 PSP element is skipped without reading its candidates. Stage 3.7
    // matches stage 3 and is read, so the last element is never reached, and version 1.9 is
    // accepted.
    const std::string file = R"({"version": 1.9, "stages": [
        {"stage": 2, "visuals": 7},
        {"stage": 3, "visuals": "PSP", "candidates": "not read"},
        {"stage": 3.7, "visuals": "PS2", "candidates": [)" +
                             std::string(good_candidate) + R"(,
            {"section_index": 0, "tempo": "stage", "global_frame": 0, "section_frame": 0, "portable_animation_frame": 0}]},
        {"stage": 3, "visuals": "PS2", "candidates": "later elements are not read"}]})";
    // The entry's tempo is 0 here, which is what "stage" copies.
    const auto candidates = read_preview_timings(write(file), entry_for(3, false, 0.0f));
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].section_index, 2u);
    EXPECT_EQ(candidates[0].tempo, 150.0f);
    EXPECT_EQ(candidates[0].global_frame, 30.5f);
    EXPECT_EQ(candidates[0].section_frame, 4.0f);
    EXPECT_EQ(candidates[0].portable_animation_frame, 7.0f);
    EXPECT_EQ(candidates[1].tempo, 0.0f) << "\"stage\" takes the entry's tempo; a tempo of 0 renders at 120";
}

TEST_F(PreviewTimingsTest, RefusesBadFilesWithTheirReason) {
    // Each bad file and the exact message it must give.
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {R"({"stages": []})", "Missing JSON field: version"},
        {R"({"version": 2, "stages": []})", "Unsupported stage preview definitions"},
        {R"({"version": "1", "stages": []})", "Unsupported stage preview definitions"},
        {R"({"version": 1})", "Missing JSON field: stages"},
        {R"({"version": 1, "stages": {}})", "JSON value is not an array"},
        {R"({"version": 1, "stages": [{"visuals": "PS2"}]})", "Missing JSON field: stage"},
        {R"({"version": 1, "stages": [{"stage": 3, "visuals": 2}]})", "JSON value is not a string"},
        {R"({"version": 1, "stages": [{"stage": 4, "visuals": "PS2", "candidates": []}]})",
         "Stage preview is not defined for stage 3"},
        {timings_with(""), "Stage preview is not defined for stage 3"},
        {timings_with(good_candidate, "PSP"), "Stage preview is not defined for stage 3"},
        {timings_with(std::string(good_candidate) + R"(, {"section_index": -1, "tempo": 1, "global_frame": 0,
            "section_frame": 0, "portable_animation_frame": 0})"),
         "Invalid stage preview timing"},
        {timings_with(R"({"section_index": 1, "tempo": "fast", "global_frame": 0, "section_frame": 0,
            "portable_animation_frame": 0})"),
         "Invalid stage preview timing"},
        {timings_with(R"({"section_index": 1, "tempo": 0, "global_frame": 0, "section_frame": 0,
            "portable_animation_frame": 0})"),
         "Invalid stage preview timing"},
        {timings_with(R"({"section_index": 1, "tempo": 1, "global_frame": -0.5, "section_frame": 0,
            "portable_animation_frame": 0})"),
         "Invalid stage preview timing"},
        {timings_with(R"({"section_index": "1", "tempo": 1, "global_frame": 0, "section_frame": 0,
            "portable_animation_frame": 0})"),
         "Invalid stage preview timing"},
        {timings_with(R"({"section_index": 1, "tempo": 1, "global_frame": 0, "portable_animation_frame": 0})"),
         "Missing JSON field: section_frame"},
        {timings_with(R"({"section_index": 1, "tempo": 1, "global_frame": "0", "section_frame": 0,
            "portable_animation_frame": 0})"),
         "JSON value is not a number"},
    };
    // An empty candidate list, or a list only for other visuals, counts as undefined. One bad
    // candidate rejects the whole list, as the -1 index after a good one shows. A wrong type gives
    // the JSON type error, except for section_index and tempo, where a wrong type or a wrong value
    // gives the timing error.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.file), c.error) << c.file;
}

// A stage the 3D stage can draw: a sky, and a red square in front of the camera.
struct PreviewStage {
    // Builds the same red square under STAGE01/MODELS/01_wall and a sequence placing it with the
    // camera at z = 100. It also writes a timings file for stage 1 PS2.
    explicit PreviewStage(const test::TempRoot& root) {
        const fs::path stage = root.path() / "GAME_DATA/US/STAGE01";
        test::GltfBuilder b;
        const int positions = b.floats({-20, -20, 0, 20, -20, 0, 20, 20, 0, -20, 20, 0}, "VEC3", 34962);
        const int normals = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 34962);
        const int indices = b.unsigned_shorts({0, 1, 2, 0, 2, 3}, "SCALAR", 34963);
        auto& d = b.document();
        d["asset"]["extras"] = {{"kest", {{"format", "kest-xg-model"}, {"source_model", "WALL.XG"}}}};
        d["scenes"] = nlohmann::json::array({{{"nodes", {0}}}});
        d["nodes"] = nlohmann::json::array({{{"name", "square"}, {"mesh", 0}}});
        d["meshes"] = nlohmann::json::array(
            {{{"name", "square"},
              {"primitives",
               {{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}}}, {"indices", indices}, {"material", 0}}}}}});
        d["materials"] =
            nlohmann::json::array({{{"name", "red"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1, 0, 0, 1}}}}}});
        b.write(stage / "MODELS/01_wall");

        filetypes::ssq::StageSequence sequence;
        sequence.camera.position = {0, 0, 100};
        filetypes::ssq::StageModel wall;
        wall.xg_name = "MODELS\\WALL.XG";
        sequence.models = {wall};
        filetypes::ssq::write_stage_sequence_json(sequence, stage / "ST01.json");

        entry.stage_number = 1;
        entry.sequence_json = stage / "ST01.json";
        entry.sequence_exists = true;
        entry.model_dir = stage / "MODELS";
        entry.tempo = 140;
        // Two candidates: section 0 at the stage's tempo of 140, and section 1 at tempo 90 from
        // global frame 20 and section frame 5.
        root.write("GAME_DATA/KEST/ui/stage_select/preview_timings.json",
                   R"({"version": 1, "stages": [{"stage": 1, "visuals": "PS2", "candidates": [
                       {"section_index": 0, "tempo": "stage", "global_frame": 0, "section_frame": 0,
                        "portable_animation_frame": 0},
                       {"section_index": 1, "tempo": 90, "global_frame": 20, "section_frame": 5,
                        "portable_animation_frame": 0}]}]})");
    }
    PlayableStageEntry entry;
};

class StagePreviewRenderTest : public ::testing::Test {
protected:
    // Calls ensure_stage_preview with the App's own renderer and passes back its answer.
    bool ensure(const PlayableStageEntry& entry) {
        // llvmpipe keeps the code it compiles for the 3D stage's shaders for the process.
        const test::LeakCheckPause pause;
        return ensure_stage_preview(harness.app, harness.app.renderer, entry);
    }
    void SetUp() override {
        harness.data.region();
        ASSERT_TRUE(harness.start()) << harness.start_errors;
    }
    App& app() { return harness.app; }
    // The harness is built with blank_screen, so its screens are empty.
    test::ScreenHarness harness{blank_screen};
};

TEST_F(StagePreviewRenderTest, PathPrefersHandMadeImages) {
    // Stage 5 with nothing on disk, so no hand-made image exists at first.
    PlayableStageEntry entry = entry_for(5);
    const fs::path stage = harness.root.path() / "GAME_DATA/US/STAGE05";
    // The trailing slash on MODELS/ is kept to show that the model folder's parent is still found.
    entry.model_dir = stage / "MODELS/";
    entry.chart = stage / "CHARTS/PS2/ST05.json";
    entry.sequence_json = stage / "ST05.json";
    const fs::path generated = harness.root.path() / "GAME_DATA/KEST/ui/stage_select/previews" /
                               (make_stage_preview_key(entry) + ".png");
    // The generated path is previews/<key>.png under GAME_DATA/KEST/ui/stage_select, normalised.
    EXPECT_EQ(stage_preview_path(app(), entry), generated.lexically_normal());
    const fs::path beside_chart = harness.root.write("GAME_DATA/US/STAGE05/CHARTS/PS2/preview.png", "x");
    // A preview.png beside the chart wins over the generated image.
    EXPECT_EQ(stage_preview_path(app(), entry), beside_chart);
    const fs::path beside_models = harness.root.write("GAME_DATA/US/STAGE05/preview.png", "x");
    // A preview.png in the parent of the model folder wins over the one beside the chart.
    EXPECT_EQ(stage_preview_path(app(), entry), beside_models) << "a trailing slash still names the model folder";
}

TEST_F(StagePreviewRenderTest, RendersTheBestCandidateTopDownAndOpaque) {
    const PreviewStage stage(harness.root);
    const fs::path output = stage_preview_path(app(), stage.entry);
    const auto& gl = gl_functions();
    // The viewport is saved to check that the render puts it back.
    GLint viewport_before[4];
    gl.GetIntegerv(GL_VIEWPORT, viewport_before);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(ensure(stage.entry));
    const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The render time is recorded as a test property, not checked.
    RecordProperty("render_ms", std::to_string(took));

    const RgbaImage image = load_png_rgba(output);
    // 512×288, twice the vignette's 256×144 in each direction.
    ASSERT_EQ(image.width, 512);
    ASSERT_EQ(image.height, 288);
    auto pixel = [&](int x, int y) { return &image.pixels[(static_cast<std::size_t>(y) * 512 + x) * 4]; };
    // The square fills the centre: strong red, little green.
    EXPECT_GT(pixel(256, 144)[0], 200) << "the red square in the middle";
    EXPECT_LT(pixel(256, 144)[1], 40);
    // Every alpha byte is 255.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) ASSERT_EQ(image.pixels[i], 255);
    // No temporary file is left beside the output.
    EXPECT_FALSE(fs::exists(fs::path(output.string() + ".tmp")));

    GLint framebuffer = -1;
    GLint viewport_after[4];
    gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    gl.GetIntegerv(GL_VIEWPORT, viewport_after);
    // Framebuffer 0, the screen's, is bound again, and the viewport is unchanged.
    EXPECT_EQ(framebuffer, 0);
    EXPECT_TRUE(std::equal(viewport_before, viewport_before + 4, viewport_after));
}

TEST_F(StagePreviewRenderTest, RendersAgainOnlyWhenASourceIsNewer) {
    const PreviewStage stage(harness.root);
    const fs::path output = stage_preview_path(app(), stage.entry);
    ASSERT_TRUE(ensure(stage.entry));
    // The output is backdated one hour, and the timings, sequence and model folder two hours. So
    // the image is newer than every source.
    const auto old_time = fs::last_write_time(output) - std::chrono::hours(1);
    fs::last_write_time(output, old_time);
    const fs::path timings = harness.root.path() / "GAME_DATA/KEST/ui/stage_select/preview_timings.json";
    fs::last_write_time(timings, old_time - std::chrono::hours(1));
    fs::last_write_time(stage.entry.sequence_json, old_time - std::chrono::hours(1));
    fs::last_write_time(stage.entry.model_dir, old_time - std::chrono::hours(1));

    ASSERT_TRUE(ensure(stage.entry));
    // The image is current, so its time stays put.
    EXPECT_EQ(fs::last_write_time(output), old_time) << "current: not rendered";

    // Moving the timings a minute past the image makes the image stale.
    fs::last_write_time(timings, old_time + std::chrono::minutes(1));
    ASSERT_TRUE(ensure(stage.entry));
    EXPECT_GT(fs::last_write_time(output), old_time) << "the timings changed: rendered again";

    // A hand-made preview, older than everything, still takes over the path.
    const fs::path hand_made = harness.data.png("STAGE01/preview.png", 4, 4);
    fs::last_write_time(hand_made, old_time - std::chrono::hours(5));
    EXPECT_EQ(stage_preview_path(app(), stage.entry), hand_made);
    const auto generated_time = fs::last_write_time(output);
    // ensure succeeds without touching the generated image.
    EXPECT_TRUE(ensure(stage.entry));
    EXPECT_EQ(fs::last_write_time(output), generated_time);
}

TEST_F(StagePreviewRenderTest, TheMakerSpreadsARenderOverCallsAndDrawsTheSameImage) {
    const PreviewStage stage(harness.root);
    const test::LeakCheckPause pause;
    const fs::path whole = harness.root.path() / "whole.png";
    // One render in a single call, to a separate file, gives the reference pixels.
    ASSERT_TRUE(render_stage_preview(app(), app().renderer, stage.entry, whole));
    const RgbaImage expected = load_png_rgba(whole);

    const fs::path output = stage_preview_path(app(), stage.entry);
    StagePreviewMaker maker;
    const auto& gl = gl_functions();
    for (int run = 0; run < 2; ++run) {  // the second with the shaders kept from the first
        fs::remove(output);
        // Each step answers nullopt while work remains and a value once it is done.
        std::vector<std::optional<bool>> answers;
        while (answers.empty() || !answers.back()) {
            answers.push_back(maker.step(app(), app().renderer, stage.entry));
            GLint framebuffer = -1;
            gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
            EXPECT_EQ(framebuffer, 0) << "each call puts the screen's framebuffer back";
            // Ten answers is far past the expected four, which stops an endless loop.
            ASSERT_LT(answers.size(), 10u);
        }
        // The load, one call per candidate, the write.
        EXPECT_EQ(answers, (std::vector<std::optional<bool>>{std::nullopt, std::nullopt, std::nullopt, true}));
        // The spread-out render must match the single-call render byte for byte.
        EXPECT_EQ(load_png_rgba(output).pixels, expected.pixels) << "run " << run;
    }
    // Current now: answered at once without drawing.
    EXPECT_EQ(maker.step(app(), app().renderer, stage.entry), std::optional<bool>(true));
}

// A stage whose scene has nothing to draw says which file to look at, and lets go of the
// textures its load took.
TEST_F(StagePreviewRenderTest, AStageWithNothingToDrawNamesItsSequenceOrModels) {
    const PreviewStage stage(harness.root);
    // A texture in the stage's folder that the failed load takes and must let go of.
    harness.data.png("STAGE01/TEXTURES/wall.png", 2, 2);
    struct Case {
        std::vector<std::string> models;
        std::string reason;
    };
    const std::string sequence = stage.entry.sequence_json.string();
    // The first case is a sequence placing nothing, and the second places a model that is not on
    // disk.
    const Case cases[] = {
        {{}, sequence + " places no model and no sprite"},
        {{"MODELS\\GONE.XG"}, "none of the models " + sequence + " places loaded from " + stage.entry.model_dir.string()},
    };
    for (const Case& c : cases) {
        filetypes::ssq::StageSequence placed;
        for (const std::string& name : c.models) {
            filetypes::ssq::StageModel model;
            model.xg_name = name;
            placed.models.push_back(model);
        }
        // Overwrites the stage's sequence for each case.
        filetypes::ssq::write_stage_sequence_json(placed, stage.entry.sequence_json);
        const test::LogCapture log;
        EXPECT_FALSE(ensure(stage.entry));
        EXPECT_NE(log.err().find("[Kest Preview] No preview for stage 1 (PS2): " + c.reason), std::string::npos)
            << log.err();
        // The missing model is also named by the model loader's own message.
        if (!c.models.empty()) {
            EXPECT_NE(log.err().find("Stage model unavailable in all model sources: MODELS\\GONE.XG"), std::string::npos)
                << log.err();
        }
        // The texture the load took for stage 1 is gone from the registry again.
        EXPECT_EQ(app().textures.find("stage3d/png/1/wall.png"), nullptr) << "released after the failed load";
    }
}

// A camera inside its set (here at the square's own plane, nearer than the near plane) sees
// nothing: the preview is the background colour, kept, and the log says why it is blank.
TEST_F(StagePreviewRenderTest, ABlankPreviewIsKeptAndSaysItShowsNothing) {
    const PreviewStage stage(harness.root);
    // The sequence is read back so that only the camera changes.
    filetypes::ssq::StageSequence sequence = filetypes::ssq::read_stage_sequence_json(stage.entry.sequence_json);
    sequence.camera.position = {0, 0, 0};
    filetypes::ssq::write_stage_sequence_json(sequence, stage.entry.sequence_json);
    const test::LogCapture log;
    // A blank preview still counts as success, and its image is written.
    ASSERT_TRUE(ensure(stage.entry));
    EXPECT_NE(log.err().find("[Kest Preview] The preview of stage 1 (PS2) shows only the background: no candidate "
                             "frame of " + stage.entry.sequence_json.string() + " shows any of the stage"),
              std::string::npos)
        << log.err();
    EXPECT_TRUE(fs::exists(stage_preview_path(app(), stage.entry)));

    // From where it can see the square, nothing is said.
    sequence.camera.position = {0, 0, 100};
    filetypes::ssq::write_stage_sequence_json(sequence, stage.entry.sequence_json);
    // Removing the image makes this call draw again, so its log can be checked.
    fs::remove(stage_preview_path(app(), stage.entry));
    const test::LogCapture seen;
    ASSERT_TRUE(ensure(stage.entry));
    EXPECT_EQ(seen.err().find("shows only the background"), std::string::npos) << seen.err();
}

TEST_F(StagePreviewRenderTest, MissingInputsRenderNothing) {
    const PreviewStage stage(harness.root);
    PlayableStageEntry no_sequence = stage.entry;
    // Without a sequence, nothing is drawn and false comes back.
    no_sequence.sequence_exists = false;
    EXPECT_FALSE(ensure(no_sequence));

    PlayableStageEntry unlisted = stage.entry;
    // Stage 7 has no element in the timings file.
    unlisted.stage_number = 7;
    const test::LogCapture log;
    EXPECT_FALSE(ensure(unlisted));
    EXPECT_NE(log.err().find("[Kest Preview] Stage preview is not defined for stage 7"), std::string::npos) << log.err();
    // Nothing is written for it.
    EXPECT_FALSE(fs::exists(stage_preview_path(app(), unlisted)));

    // The output folder cannot be made: a file stands where the folder should be.
    harness.root.write("GAME_DATA/KEST/ui/stage_select/previews", "not a folder");
    // The render goes ahead but the write fails, so the call returns false and logs the write
    // error.
    EXPECT_FALSE(ensure(stage.entry));
    EXPECT_NE(log.err().find("Stage preview write failed: "), std::string::npos) << log.err();
}

}  // namespace
}  // namespace kest::modules
