// The offscreen stage scene: target sizes, the bloom passes and their order, the composite
// and the CRT overlay.
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"
#include "support/render_fixture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace kest::test {
namespace {

// The stage screen's bloom presets.
constexpr BloomParams bloom_off{false, 1.0f, 0.0f, 3, 1.5f};
// The tests below change only the enabled and passes fields of this preset; every other field is
// used as written here.
constexpr BloomParams bloom_strong{true, 0.8f, 0.65f, 5, 2.5f};

// Queries level 0 of the texture, then binds texture 0 again so the renderer's later draws do not
// find this texture still bound.
std::pair<int, int> texture_size(std::uint32_t texture) {
    const auto& gl = gl_functions();
    GLint w = 0, h = 0;
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    return {w, h};
}

// Returns the highest red, green or blue value in the half-open box [x0, x1) x [y0, y1), ignoring
// alpha. An empty box or an all-black one gives 0.
int brightest(const RgbaImage& image, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const Pixel p = pixel_at(image, x, y);
            best = std::max({best, p.r, p.g, p.b});
        }
    }
    return best;
}

class PostProcessTest : public RenderTest {
protected:
    // Each test starts from a 128 x 96 target; a test that needs another size calls open again.
    void SetUp() override { open(128, 96); }

    // One stage frame: the scene gets a white square on black, then the composite.
    RgbaImage square_frame(const BloomParams& bloom, Color square = {1, 1, 1, 1}) {
        begin_black_frame();
        EXPECT_TRUE(renderer_->begin_stage_scene(bloom));
        EXPECT_TRUE(renderer_->scene_active);
        renderer_->fill_rect({56, 40, 16, 16}, square);
        renderer_->finish_stage_scene(bloom);
        EXPECT_FALSE(renderer_->scene_active);
        return read_frame(*renderer_);
    }
};

// With bloom off and a render scale of 1 there is no offscreen scene: begin_stage_scene returns
// false and no scene framebuffer exists (0).
TEST_F(PostProcessTest, NoSceneWithoutBloomAtFullScale) {
    begin_black_frame();
    EXPECT_FALSE(renderer_->begin_stage_scene(bloom_off));
    EXPECT_FALSE(renderer_->scene_active);
    EXPECT_EQ(renderer_->scene_framebuffer(), 0u);
}

// The blur reach scales with the render height (a step of `radius` texels at 720 lines), so
// this frame is tall enough for a visible glow.
TEST_F(PostProcessTest, ABrightSquareSpreadsAndTheFarCornersStayBlack) {
    open(160, 360);
    auto frame_with = [&](const BloomParams& bloom) {
        begin_black_frame();
        EXPECT_TRUE(renderer_->begin_stage_scene(bloom));
        renderer_->fill_rect({72, 172, 16, 16}, Color{1, 1, 1, 1});
        renderer_->finish_stage_scene(bloom);
        return read_frame(*renderer_);
    };
    // A scale just under 1 makes begin_stage_scene open a scene even with bloom off, so the plain
    // frame takes the same composite path as the bloomed one.
    renderer_->render_scale = 0.99f;  // the scene without bloom
    const RgbaImage plain = frame_with(bloom_off);
    renderer_->render_scale = 1.0f;
    // The box x 56..65 lies 7 or more pixels left of the square, which starts at x 72, so only
    // glow could light it.
    EXPECT_EQ(brightest(plain, 56, 172, 66, 188), 0);

    const RgbaImage bloomed = frame_with(bloom_strong);
    // (80, 180) is the centre of the 16 x 16 square at (72, 172).
    EXPECT_EQ(pixel_at(bloomed, 80, 180).r, 255);
    EXPECT_GT(brightest(bloomed, 56, 172, 66, 188), 20);  // the glow reaches past the edge
    // Both 16 x 16 corner boxes must stay black, so the glow has a limited reach.
    EXPECT_EQ(brightest(bloomed, 0, 0, 16, 16), 0);
    EXPECT_EQ(brightest(bloomed, 144, 344, 160, 360), 0);
}

TEST_F(PostProcessTest, ADarkFrameStaysDark) {
    const Color dark{0.2f, 0.2f, 0.2f, 1.0f};
    begin_black_frame();
    ASSERT_TRUE(renderer_->begin_stage_scene(bloom_strong));
    renderer_->fill_rect({0, 0, 128, 96}, dark);
    renderer_->finish_stage_scene(bloom_strong);
    const RgbaImage frame = read_frame(*renderer_);
    // A uniform 0.2 grey is 51 of 255. Allowing one step above that shows that the strong preset
    // adds no glow to a frame this dark, while the centre check shows the grey survives the
    // composite.
    EXPECT_LE(brightest(frame, 0, 0, 128, 96), 52);
    EXPECT_GE(pixel_at(frame, 64, 48).r, 50);
}

// Extract, 2 x clamp(passes, 1, 8) blur passes, composite; bloom off composites only.
TEST_F(PostProcessTest, PassCountsFollowThePassesSetting) {
    struct Case {
        bool enabled;
        int passes;
        std::uint64_t draws;
    };
    // Expected draws are 1 extract + 2 x clamp(passes, 1, 8) blur + 1 composite. Passes of 0 and
    // -2 clamp to 1, giving 4; 3 passes give 8; 20 clamps to 8, giving 18. With bloom disabled
    // only the composite draws, giving 1.
    for (const Case c : {Case{false, 3, 1}, Case{true, 0, 4}, Case{true, -2, 4}, Case{true, 3, 8},
                         Case{true, 20, 18}}) {
        BloomParams bloom = bloom_strong;
        bloom.enabled = c.enabled;
        bloom.passes = c.passes;
        // A scale other than 1 keeps begin_stage_scene true even with bloom disabled, so the
        // assertion holds for every case.
        renderer_->render_scale = 0.5f;
        begin_black_frame();
        ASSERT_TRUE(renderer_->begin_stage_scene(bloom));
        // Counted after the scene opens, so only the draws made by finish_stage_scene are
        // measured.
        const auto before = renderer_->draw_call_count();
        renderer_->finish_stage_scene(bloom);
        EXPECT_EQ(renderer_->draw_call_count() - before, c.draws) << "passes " << c.passes;
    }
}

TEST_F(PostProcessTest, TargetSizesFollowTheRenderScale) {
    open(1280, 720);
    renderer_->render_scale = 0.5f;
    begin_black_frame();
    ASSERT_TRUE(renderer_->begin_stage_scene(bloom_strong));
    // While the scene is open, width and height report the scaled scene: 1280 x 720 at 0.5 is 640
    // x 360. The first bloom target is half of that, 320 x 180. After finish_stage_scene the full
    // width comes back.
    EXPECT_EQ(renderer_->width(), 640);
    EXPECT_EQ(renderer_->height(), 360);
    EXPECT_EQ(texture_size(renderer_->scene_color_texture()), (std::pair<int, int>{640, 360}));
    EXPECT_EQ(texture_size(renderer_->bloom_texture(0)), (std::pair<int, int>{320, 180}));
    renderer_->finish_stage_scene(bloom_strong);
    EXPECT_EQ(renderer_->width(), 1280);

    // Even a 3 x 3 scene gets bloom targets no smaller than 1 x 1, while a zero width makes the
    // call fail.
    ASSERT_TRUE(renderer_->ensure_post_process_targets(3, 3, 0));
    EXPECT_EQ(texture_size(renderer_->bloom_texture(1)), (std::pair<int, int>{1, 1}));
    EXPECT_FALSE(renderer_->ensure_post_process_targets(0, 3, 0));
}

TEST_F(PostProcessTest, TheSceneHasDepthAndStencil) {
    ASSERT_TRUE(renderer_->ensure_post_process_targets(32, 32, 0));
    const auto& gl = gl_functions();
    gl.BindFramebuffer(GL_FRAMEBUFFER, renderer_->scene_framebuffer());
    GLint depth = 0, stencil = 0;
    // Depth and stencil share one attachment, so both sizes are read from
    // GL_DEPTH_STENCIL_ATTACHMENT of the scene framebuffer.
    gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                           GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    gl.GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                           GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_GE(depth, 24);
    EXPECT_EQ(stencil, 8);
}

TEST_F(PostProcessTest, MultisamplingMakesAResolvedTargetOnlyFromTwoSamples) {
    // With one sample there is no multisample framebuffer and active_samples stays 0. Asking for
    // 64 is clamped to the context's GL_MAX_SAMPLES.
    renderer_->msaa_samples = 1;
    begin_black_frame();
    ASSERT_TRUE(renderer_->begin_stage_scene(bloom_strong));
    EXPECT_EQ(renderer_->multisample_framebuffer(), 0u);
    EXPECT_EQ(renderer_->active_samples, 0);
    renderer_->finish_stage_scene(bloom_strong);

    GLint max_samples = 0;
    gl_functions().GetIntegerv(GL_MAX_SAMPLES, &max_samples);
    renderer_->msaa_samples = 64;
    const RgbaImage frame = square_frame(bloom_strong);
    EXPECT_EQ(renderer_->active_samples, std::min(max_samples, 64));
    EXPECT_NE(renderer_->multisample_framebuffer(), 0u);
    // (64, 48) lies inside the square at (56, 40) drawn by square_frame.
    EXPECT_EQ(pixel_at(frame, 64, 48).r, 255);  // the resolve reached the composite
}

TEST_F(PostProcessTest, CrtOverlayDarkensAlternateRowsAndLeavesBlackBlack) {
    const CrtParams crt{true, 1.0f, 0.0f, 0.0f, 0.0f};
    begin_black_frame();
    renderer_->fill_rect({0, 0, 128, 96}, Color{0.5f, 0.5f, 0.5f, 1.0f});
    renderer_->draw_crt_overlay(crt);
    const RgbaImage frame = read_frame(*renderer_);
    // Rows 40 and 41 of a half-grey frame must differ by more than 20 of 255, showing the scanline
    // darkening.
    EXPECT_GT(std::abs(pixel_at(frame, 64, 40).r - pixel_at(frame, 64, 41).r), 20);

    begin_black_frame();
    renderer_->draw_crt_overlay(CrtParams{true, 1.0f, 1.0f, 1.0f, 3.0f});
    // A black frame stays black under the overlay, even with its other settings at 1 and 3.
    EXPECT_EQ(brightest(read_frame(*renderer_), 0, 0, 128, 96), 0);

    begin_black_frame();
    renderer_->fill_rect({0, 0, 128, 96}, Color{0.5f, 0.5f, 0.5f, 1.0f});
    const auto before = renderer_->draw_call_count();
    renderer_->draw_crt_overlay(CrtParams{false, 1.0f, 1.0f, 1.0f, 0.0f});
    // When the overlay is disabled, draw_crt_overlay makes no draw call at all.
    EXPECT_EQ(renderer_->draw_call_count(), before);
}

// A shader folder whose extract program lacks "u_threshold" still builds and blooms.
TEST(PostProcessShaders, AMissingUniformIsSkipped) {
    // Builds a private shader folder: every shipped shader is copied, then bloom_extract.frag is
    // overwritten with one that never declares u_threshold.
    TempRoot root;
    const auto dir = root.path() / "shaders";
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(shipped_shader_dir())) {
        std::filesystem::copy_file(entry.path(), dir / entry.path().filename());
    }
    root.write("shaders/bloom_extract.frag",
               "#version 330 core\nin vec2 v_texcoord;\nuniform sampler2D u_scene;\nout vec4 frag_color;\n"
               "void main() { frag_color = vec4(texture(u_scene, v_texcoord).rgb, 1.0); }\n");
    // The context and its window must exist before initialize, which takes gl.window().
    OffscreenGl gl(32, 32);
    ASSERT_TRUE(gl.ok()) << gl.error();
    Renderer renderer;
    {
        LeakCheckPause pause;
        ASSERT_TRUE(renderer.initialize(gl.window(), dir));
    }
    renderer.begin_frame();
    ASSERT_TRUE(renderer.begin_stage_scene(bloom_strong));
    renderer.fill_rect({8, 8, 16, 16}, Color{1, 1, 1, 1});
    renderer.finish_stage_scene(bloom_strong);
    // (16, 16) is the centre of the square at (8, 8). A full white result there, with no GL error
    // afterwards, shows the missing uniform was skipped rather than failing the bloom passes.
    EXPECT_EQ(pixel_at(read_frame(renderer), 16, 16).r, 255);
    EXPECT_EQ(gl_functions().GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kest::test
