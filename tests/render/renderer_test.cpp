// The 2D drawing core: lifecycle, clipping, primitives, textures and the letterboxed canvas.
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"
#include "support/render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kest::test {
namespace {

constexpr Color red{1.0f, 0.0f, 0.0f, 1.0f};
constexpr Color green{0.0f, 1.0f, 0.0f, 1.0f};
constexpr Color blue{0.0f, 0.0f, 1.0f, 1.0f};

std::array<int, 4> scissor_box() {
    std::array<int, 4> box{};
    gl_functions().GetIntegerv(GL_SCISSOR_BOX, box.data());
    return box;
}

bool scissor_enabled() { return gl_functions().IsEnabled(GL_SCISSOR_TEST) == GL_TRUE; }

// A 4 x 4 checker of red, green, blue and white 2 x 2 quarters, top row first.
std::vector<std::uint8_t> quarters_texture() {
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    const std::uint8_t colors[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int quarter = (y / 2) * 2 + (x / 2);
            std::memcpy(&pixels[(y * 4 + x) * 4], colors[quarter], 4);
        }
    }
    return pixels;
}

TEST(RendererLifecycle, NullWindowFailsAndDrawingBeforeInitializeDoesNothing) {
    Renderer renderer;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer.initialize(nullptr, {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Renderer::initialize failed: window is null.\n");
    EXPECT_EQ(renderer.width(), 0);
    renderer.fill_rect({0, 0, 10, 10}, red);  // no GL objects: must not crash
    renderer.draw_text(0, 0, "SCORE", red, 1.0f);
    EXPECT_EQ(renderer.draw_call_count(), 0u);
}

TEST_F(RenderTest, InitializeTwiceReturnsTrueAndShutdownReleasesEverything) {
    EXPECT_TRUE(renderer_->initialize(gl_->window(), {}));
    EXPECT_EQ(renderer_->shader_dir(), shipped_shader_dir().lexically_normal());
    renderer_->shutdown();
    EXPECT_FALSE(renderer_->is_initialized());
    EXPECT_EQ(renderer_->window(), nullptr);
    renderer_->shutdown();  // a second shutdown is harmless
    LeakCheckPause pause;
    EXPECT_TRUE(renderer_->initialize(gl_->window(), shipped_shader_dir()));
}

TEST_F(RenderTest, ShaderPathsResolveUnderTheShaderFolder) {
    EXPECT_EQ(renderer_->resolve_shader_path(""), std::filesystem::path());
    EXPECT_EQ(renderer_->resolve_shader_path("a.vert"), shipped_shader_dir().lexically_normal() / "a.vert");
    EXPECT_EQ(renderer_->resolve_shader_path("/x/b.frag"), std::filesystem::path("/x/b.frag"));
}

TEST_F(RenderTest, NestedClipsIntersectAndPoppingTheLastDisablesScissoring) {
    begin_black_frame();
    renderer_->push_clip({0, 0, 100, 100});
    renderer_->push_clip({50, 50, 100, 100});
    ASSERT_EQ(renderer_->clip_stack.size(), 2u);
    const Rect inner = renderer_->clip_stack.back();
    EXPECT_EQ(inner.x, 50);
    EXPECT_EQ(inner.y, 50);
    EXPECT_EQ(inner.w, 50);
    EXPECT_EQ(inner.h, 50);

    renderer_->push_clip({200, 0, 10, 10});  // disjoint: nothing survives
    EXPECT_EQ(renderer_->clip_stack.back().w, 0);
    renderer_->pop_clip();
    renderer_->pop_clip();
    EXPECT_TRUE(scissor_enabled());
    renderer_->pop_clip();
    EXPECT_FALSE(scissor_enabled());
    renderer_->pop_clip();  // popping an empty stack is harmless
}

TEST_F(RenderTest, ClipRectangleBecomesABottomUpScissorBox) {
    open(1280, 720);
    begin_black_frame();
    renderer_->push_clip({10.5f, 20.2f, 30.0f, 40.0f});
    EXPECT_EQ(scissor_box(), (std::array<int, 4>{10, 659, 31, 41}));
    renderer_->push_clip({-50.0f, -50.0f, 5000.0f, 5000.0f});  // clamped to the target
    EXPECT_EQ(scissor_box(), (std::array<int, 4>{10, 659, 31, 41}));
}

TEST_F(RenderTest, LetterboxFitOfDesignResolutions) {
    open(1280, 720);
    const VirtualCanvas ps2 = fit_virtual_canvas(*renderer_, 640, 448);
    EXPECT_NEAR(ps2.scale, 1.607142f, 1e-5);
    EXPECT_NEAR(ps2.offset_x, 125.714f, 1e-3);
    EXPECT_NEAR(ps2.offset_y, 0.0f, 1e-4);
    const VirtualCanvas hd = fit_virtual_canvas(*renderer_, 1280, 720);
    EXPECT_EQ(hd.scale, 1.0f);
    const VirtualCanvas tiny = fit_virtual_canvas(*renderer_, 0.0f, -3.0f);
    EXPECT_EQ(tiny.virtual_w, 1.0f);
    EXPECT_EQ(tiny.virtual_h, 1.0f);
    EXPECT_EQ(tiny.scale, 720.0f);
}

TEST_F(RenderTest, DegenerateLinesDrawNothing) {
    begin_black_frame();
    const auto before = renderer_->draw_call_count();
    renderer_->draw_line(5, 5, 5, 5, 3, red);
    renderer_->draw_line(0, 0, 10, 10, 0, red);
    renderer_->fill_ellipse({0, 0, 0, 10}, red);
    renderer_->fill_ellipse({0, 0, 10, 10}, Color{1, 0, 0, 0});
    renderer_->draw_triangles(nullptr, 3);
    EXPECT_EQ(renderer_->draw_call_count(), before);
}

TEST_F(RenderTest, AQuadAfterThreeTrianglesVerticesStillDraws) {
    begin_black_frame();
    const ColorVertex triangle[3] = {{0, 0, 0, 0, 1, 1}, {4, 0, 0, 0, 1, 1}, {0, 4, 0, 0, 1, 1}};
    renderer_->draw_triangles(triangle, 3);
    renderer_->fill_rect({40, 20, 10, 10}, green);
    const RgbaImage frame = read_frame(*renderer_);
    const Pixel inside = pixel_at(frame, 45, 25);
    EXPECT_EQ(inside.g, 255);
    EXPECT_EQ(inside.r, 0);
    EXPECT_EQ(pixel_at(frame, 1, 1).b, 255);
}

TEST_F(RenderTest, TextureFilterModesReachTheTexture) {
    std::vector<std::uint8_t> pixels(4 * 4 * 4, 255);
    GlTexture texture;
    ASSERT_TRUE(renderer_->create_texture_rgba(pixels.data(), 4, 4, texture));
    EXPECT_FALSE(renderer_->create_texture_rgba(nullptr, 4, 4, texture));
    EXPECT_EQ(texture.id, 0u);
    ASSERT_TRUE(renderer_->create_texture_rgba(pixels.data(), 4, 4, texture));
    const auto& gl = gl_functions();
    struct Case {
        int mode;
        GLint min_filter;
        GLint mag_filter;
    };
    for (const Case c : {Case{0, GL_NEAREST, GL_NEAREST}, Case{1, GL_LINEAR, GL_LINEAR},
                         Case{2, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}, Case{3, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
                         Case{7, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR}}) {
        renderer_->texture_filter_mode = c.mode;
        renderer_->draw_texture(texture, 0, 0, 4, 4, 0, 0, 8, 8, white);
        gl.BindTexture(GL_TEXTURE_2D, texture.id);
        GLint min_filter = 0, mag_filter = 0;
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
        gl.BindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(min_filter, c.min_filter) << "mode " << c.mode;
        EXPECT_EQ(mag_filter, c.mag_filter) << "mode " << c.mode;
    }
    gl.DeleteTextures(1, &texture.id);
}

// Rectangles, lines, an ellipse, a texture upright and turned, and a blended draw.
TEST_F(RenderTest, ShapesGolden) {
    begin_black_frame();
    const auto before = renderer_->draw_call_count();
    renderer_->fill_rect({4, 4, 20, 12}, red);
    renderer_->fill_rect({14, 10, 20, 12}, Color{0.0f, 0.0f, 1.0f, 0.5f});
    renderer_->draw_line(40, 4, 90, 20, 3, green);
    renderer_->draw_line(40, 20, 90, 4, 1, white);
    renderer_->fill_ellipse({6, 28, 30, 20}, Color{1.0f, 0.8f, 0.1f, 1.0f});
    const auto texels = quarters_texture();
    GlTexture texture;
    ASSERT_TRUE(renderer_->create_texture_rgba(texels.data(), 4, 4, texture));
    renderer_->texture_filter_mode = 0;
    renderer_->draw_texture(texture, 0, 0, 4, 4, 44, 28, 16, 16, white);
    renderer_->draw_texture_rotated(texture, 0, 0, 4, 4, 76, 36, 16, 16, 0.5f, 0.5f, 90.0f, white);
    renderer_->draw_texture(texture, 2, 2, 2, 2, 62, 50, 8, 8, Color{1, 1, 1, 0.5f});
    EXPECT_EQ(renderer_->draw_call_count() - before, 8u);  // one draw call per operation
    const RgbaImage frame = read_frame(*renderer_);
    gl_functions().DeleteTextures(1, &texture.id);

    // The upright texture: red top-left, white bottom-right.
    EXPECT_EQ(pixel_at(frame, 46, 30).r, 255);
    EXPECT_EQ(pixel_at(frame, 46, 30).g, 0);
    EXPECT_EQ(pixel_at(frame, 58, 42).g, 255);
    // Turned 90 degrees clockwise about (76, 36): red top-left moves to the top-right.
    EXPECT_EQ(pixel_at(frame, 82, 30).r, 255);
    EXPECT_EQ(pixel_at(frame, 82, 30).b, 0);
    EXPECT_EQ(pixel_at(frame, 70, 30).b, 255);
    EXPECT_TRUE(matches_golden("render", "shapes", frame));
}

// An uploaded texture carries its whole chain of levels, so a texture drawn far smaller than
// it is blends its texels under the mipmapped filter instead of picking a few of them.
TEST_F(RenderTest, UploadsCarryEveryLevelForMinifiedDraws) {
    const auto& gl = gl_functions();
    // One-texel black and white stripes, 64 x 32: drawn 4 x 2, each pixel covers 16 stripes.
    std::vector<std::uint8_t> stripes(64 * 32 * 4, 255);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; x += 2) std::memset(&stripes[(y * 64 + x) * 4], 0, 3);
    }
    GlTexture texture;
    ASSERT_TRUE(renderer_->create_texture_rgba(stripes.data(), 64, 32, texture));
    gl.BindTexture(GL_TEXTURE_2D, texture.id);
    GLint last_width = 0, last_height = 0;
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &last_width);
    gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_HEIGHT, &last_height);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(last_width, 1);  // 64 x 32, 32 x 16, ... 2 x 1, 1 x 1
    EXPECT_EQ(last_height, 1);

    renderer_->texture_filter_mode = 2;
    begin_black_frame();
    renderer_->draw_texture(texture, 0, 0, 64, 32, 8, 8, 4, 2, white);
    const RgbaImage frame = read_frame(*renderer_);
    gl.DeleteTextures(1, &texture.id);
    for (int y = 8; y < 10; ++y) {
        for (int x = 8; x < 12; ++x) {
            EXPECT_NEAR(pixel_at(frame, x, y).r, 128, 3) << x << ", " << y;
        }
    }
}

// Overlapping see-through sprites, including one partly outside the target and one drawn
// from a corner of its texture: the batched call must blend them in the same order, to the
// same pixels, as one draw_texture call each, and be a single draw call.
TEST_F(RenderTest, BatchedSpritesMatchSeparateDraws) {
    const auto texels = quarters_texture();
    GlTexture texture;
    ASSERT_TRUE(renderer_->create_texture_rgba(texels.data(), 4, 4, texture));
    renderer_->texture_filter_mode = 1;
    struct Sprite {
        float sx, sy, sw, sh, x, y, w, h;
        Color tint;
    };
    const Sprite sprites[] = {
        {0, 0, 4, 4, 10, 10, 40, 30, Color{1, 1, 1, 0.6f}},
        {0, 0, 4, 4, 30, 20, 40, 30, Color{0.2f, 1, 0.5f, 0.45f}},
        {2, 0, 2, 4, -12, 30, 30, 40, Color{1, 0.3f, 0.3f, 0.8f}},
        {0, 0, 4, 4, 70, 40, 0, 10, white},  // empty: draws nothing either way
    };

    begin_black_frame();
    for (const Sprite& s : sprites) renderer_->draw_texture(texture, s.sx, s.sy, s.sw, s.sh, s.x, s.y, s.w, s.h, s.tint);
    const RgbaImage separate = read_frame(*renderer_);

    begin_black_frame();
    std::vector<TexturedVertex> vertices;
    for (const Sprite& s : sprites) {
        Renderer::append_texture_quad(vertices, texture, s.sx, s.sy, s.sw, s.sh, s.x, s.y, s.w, s.h, s.tint);
    }
    EXPECT_EQ(vertices.size(), 18u);
    const auto before = renderer_->draw_call_count();
    renderer_->draw_textured_triangles(texture, vertices.data(), vertices.size());
    EXPECT_EQ(renderer_->draw_call_count() - before, 1u);
    const RgbaImage batched = read_frame(*renderer_);
    gl_functions().DeleteTextures(1, &texture.id);

    ASSERT_EQ(batched.pixels.size(), separate.pixels.size());
    EXPECT_GT(pixel_at(separate, 40, 30).g, 0);  // where the first two overlap: something drawn
    int differing = 0;
    for (std::size_t i = 0; i < separate.pixels.size(); ++i) {
        if (std::abs(int(separate.pixels[i]) - int(batched.pixels[i])) > 1) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

// Nested clips, then a wide design canvas letterboxed into the target.
TEST_F(RenderTest, ClipAndCanvasGolden) {
    begin_black_frame();
    renderer_->push_clip({8, 8, 40, 40});
    renderer_->push_clip({20, 20, 60, 20});
    renderer_->fill_rect({0, 0, 96, 64}, red);
    renderer_->pop_clip();
    renderer_->fill_ellipse({0, 0, 40, 40}, Color{0, 1, 0, 0.6f});
    renderer_->pop_clip();
    const RgbaImage clipped = read_frame(*renderer_);
    EXPECT_EQ(pixel_at(clipped, 45, 25).r, 255);  // inside both clips
    EXPECT_EQ(pixel_at(clipped, 10, 10).r, 0);    // outside the inner clip
    EXPECT_EQ(pixel_at(clipped, 60, 30).r, 0);    // outside the outer clip
    EXPECT_EQ(pixel_at(clipped, 4, 4).g, 0);      // the ellipse is cut by the outer clip
    EXPECT_GT(pixel_at(clipped, 12, 12).g, 100);

    // 640 x 224 into 96 x 64: scale 0.15, bars of about 15 rows above and below.
    const VirtualCanvas canvas = fit_virtual_canvas(*renderer_, 640, 224);
    EXPECT_NEAR(canvas.scale, 0.15f, 1e-6);
    EXPECT_NEAR(canvas.offset_y, 15.2f, 1e-4);
    renderer_->push_clip({canvas.offset_x, canvas.offset_y, 640 * canvas.scale, 224 * canvas.scale});
    renderer_->fill_rect({0, 0, 96, 64}, Color{0.1f, 0.1f, 0.4f, 0.5f});
    renderer_->fill_rect({canvas.offset_x + 320 * canvas.scale, canvas.offset_y + 112 * canvas.scale,
                          320 * canvas.scale, 112 * canvas.scale},
                         blue);
    renderer_->pop_clip();
    const RgbaImage frame = read_frame(*renderer_);
    EXPECT_EQ(pixel_at(frame, 80, 5).b, 0);     // top bar untouched
    EXPECT_EQ(pixel_at(frame, 80, 60).b, 0);    // bottom bar untouched
    EXPECT_EQ(pixel_at(frame, 80, 45).b, 255);  // bottom-right quarter of the canvas
    EXPECT_TRUE(matches_golden("render", "clip-canvas", frame));
}

}  // namespace
}  // namespace kest::test
