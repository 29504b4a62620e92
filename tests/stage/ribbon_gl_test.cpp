// The playfield shapes on a real GL context: the textured ribbon with its stencil, and the
// circles batched into one call against the same circles drawn a row or a segment at a time.
#include "render/gl_functions.hpp"
#include "stage/circle_shapes.hpp"
#include "stage/textured_ribbon.hpp"
#include "support/render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kest::test {
namespace {

using stage::Polyline;
using stage::RibbonStyle;

// A texture owned by the test, deleted with it.
class TestTexture {
public:
    TestTexture(Renderer& renderer, int width, int height, const std::vector<std::uint8_t>& pixels) {
        renderer.create_texture_rgba(pixels.data(), width, height, texture_);
    }
    ~TestTexture() {
        if (texture_.id != 0) gl_functions().DeleteTextures(1, &texture_.id);
    }
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;
    const GlTexture& get() const { return texture_; }

private:
    GlTexture texture_;
};

// 16 x 8: red rising along x, green rising down y, opaque; a tile shows its direction.
std::vector<std::uint8_t> gradient_pixels() {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(x * 17), static_cast<std::uint8_t>(y * 36), 96, 255});
        }
    }
    return pixels;
}

// A path that runs right, turns down and comes back left underneath, close enough for the
// two legs of a 14-pixel ribbon to overlap.
Polyline hairpin() {
    Polyline points;
    for (int i = 0; i <= 16; ++i) points.push_back({10.0f + 3.0f * i, 20.0f, 0.0f, 0.0f, 1.0f});
    for (int i = 1; i < 12; ++i) {
        const float a = 3.14159265f * static_cast<float>(i) / 12.0f;
        points.push_back({58.0f + 5.0f * std::sin(a), 25.0f - 5.0f * std::cos(a), a, 0.0f, 1.0f});
    }
    for (int i = 0; i <= 16; ++i) points.push_back({58.0f - 3.0f * i, 30.0f, 3.14159265f, 0.0f, 1.0f});
    stage::accumulate_distances(points);
    return points;
}

RibbonStyle ribbon_style(const GlTexture& texture) {
    RibbonStyle style;
    style.width = 14.0f;
    style.source = {0, 0, static_cast<float>(texture.width), static_cast<float>(texture.height)};
    style.color = {1.0f, 1.0f, 1.0f, 0.5f};
    style.start_radius = 9.0f;
    return style;
}

int stencil_at(const Renderer& renderer, int x, int y) {
    std::uint8_t value = 0;
    gl_functions().PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_functions().ReadPixels(x, renderer.height() - 1 - y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
    return value;
}

class RibbonGlTest : public RenderTest {};

TEST_F(RibbonGlTest, TexturedRibbonWithItsStartCutOutGolden) {
    begin_black_frame();
    const TestTexture texture(*renderer_, 16, 8, gradient_pixels());
    ASSERT_NE(texture.get().id, 0u);
    const auto before = renderer_->draw_call_count();
    ASSERT_TRUE(stage::draw_textured_ribbon(*renderer_, texture.get(), hairpin(), ribbon_style(texture.get())));
    EXPECT_EQ(renderer_->draw_call_count() - before, 1u);
    const RgbaImage frame = read_frame(*renderer_);
    // Inside the cut-out around the start: untouched.
    EXPECT_EQ(pixel_at(frame, 12, 20).g, 0);
    EXPECT_EQ(pixel_at(frame, 12, 20).b, 0);
    // Past it the ribbon is there.
    EXPECT_GT(pixel_at(frame, 24, 20).b, 30);
    EXPECT_TRUE(matches_golden("stage", "textured-ribbon", frame));
}

TEST_F(RibbonGlTest, OverlappingLegsOfARibbonBlendOnce) {
    begin_black_frame();
    const TestTexture white(*renderer_, 4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255));
    RibbonStyle style = ribbon_style(white.get());
    style.start_radius = 0.0f;
    ASSERT_TRUE(stage::draw_textured_ribbon(*renderer_, white.get(), hairpin(), style));
    const RgbaImage frame = read_frame(*renderer_);
    // Every pixel the ribbon covers is white at half alpha over black; a pixel covered twice
    // would be three quarters bright.
    int covered = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const int r = pixel_at(frame, x, y).r;
            if (r == 0) continue;
            ++covered;
            ASSERT_NEAR(r, 128, 1) << "at " << x << ", " << y;
        }
    }
    EXPECT_GT(covered, 400);
    // The legs do overlap: (40, 25) lies within 7 pixels of both.
    EXPECT_NEAR(pixel_at(frame, 40, 25).r, 128, 1);
}

TEST_F(RibbonGlTest, TheStencilIsClearedOnlyWhereTheRibbonCanDraw) {
    begin_black_frame();
    const auto& gl = gl_functions();
    gl.ClearStencil(3);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    const TestTexture white(*renderer_, 4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255));
    Polyline short_line = {{10, 50, 0, 0, 1}, {30, 50, 0, 0, 1}};
    stage::accumulate_distances(short_line);
    RibbonStyle style = ribbon_style(white.get());
    style.start_radius = 0.0f;
    ASSERT_TRUE(stage::draw_textured_ribbon(*renderer_, white.get(), short_line, style));
    EXPECT_EQ(stencil_at(*renderer_, 20, 50), 1);  // drawn once
    // The ribbon covers rows 43 to 56; the cleared box reaches a pixel beyond.
    EXPECT_EQ(stencil_at(*renderer_, 20, 42), 0);
    EXPECT_EQ(stencil_at(*renderer_, 20, 40), 3);
    EXPECT_EQ(stencil_at(*renderer_, 80, 10), 3);
    // The state is left as the rest of the renderer expects it.
    EXPECT_EQ(gl.IsEnabled(GL_STENCIL_TEST), GL_FALSE);
    EXPECT_EQ(gl.IsEnabled(GL_SCISSOR_TEST), GL_FALSE);

    // Inside a clip the clear stays within the clip too, and the clip is restored.
    gl.ClearStencil(3);
    gl.Clear(GL_STENCIL_BUFFER_BIT);
    renderer_->push_clip({0, 0, 20, 64});
    ASSERT_TRUE(stage::draw_textured_ribbon(*renderer_, white.get(), short_line, style));
    EXPECT_EQ(stencil_at(*renderer_, 15, 50), 1);
    EXPECT_EQ(stencil_at(*renderer_, 25, 50), 3);
    EXPECT_EQ(gl.IsEnabled(GL_SCISSOR_TEST), GL_TRUE);
    renderer_->pop_clip();
}

TEST_F(RibbonGlTest, BatchedCirclesGiveThePixelsOfOneCallPerRowOrSegment) {
    const math::Vec2 centre{30.5f, 31.25f};
    const float radius = 12.6f;
    const Color fill{0.35f, 0.67f, 1.0f, 0.72f};
    const Color line{1.0f, 1.0f, 1.0f, 0.45f};

    begin_black_frame();
    const auto before = renderer_->draw_call_count();
    stage::fill_circle_spans(*renderer_, centre, radius, fill);
    stage::draw_circle_outline(*renderer_, centre, radius, 2.5f, line);
    EXPECT_EQ(renderer_->draw_call_count() - before, 2u);
    const RgbaImage batched = read_frame(*renderer_);

    begin_black_frame();
    const int k = static_cast<int>(std::ceil(radius));
    for (int i = -k; i <= k; ++i) {
        const float left = radius * radius - static_cast<float>(i * i);
        if (left <= 0.0f) continue;
        const float half = std::sqrt(left);
        renderer_->fill_rect({centre.x - half, centre.y + static_cast<float>(i), 2.0f * half, 1.0f}, fill);
    }
    for (int s = 0; s < 48; ++s) {
        const float a0 = 6.2831855f * static_cast<float>(s) / 48.0f;
        const float a1 = 6.2831855f * static_cast<float>(s + 1) / 48.0f;
        renderer_->draw_line(centre.x + radius * std::cos(a0), centre.y + radius * std::sin(a0),
                             centre.x + radius * std::cos(a1), centre.y + radius * std::sin(a1), 2.5f, line);
    }
    const RgbaImage separate = read_frame(*renderer_);
    EXPECT_EQ(batched.pixels, separate.pixels);
}

}  // namespace
}  // namespace kest::test
