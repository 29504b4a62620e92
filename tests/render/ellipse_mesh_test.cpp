// Ellipses cut into short-edged triangles, or drawn around an opaque hole, against the plain
// fan from the centre they replace: the same picture sample for sample, with one sample a pixel
// and with four, over a background that shows any blending.
#include "render/ellipse_mesh.hpp"
#include "render/gl_functions.hpp"
#include "render/renderer.hpp"
#include "support/render_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kest::test {
namespace {

constexpr int target_w = 400;
constexpr int target_h = 300;

// A four-samples-a-pixel colour and depth-stencil target like the program's window, and a
// one-sample one it resolves into for reading.
class MultisampledTarget {
public:
    MultisampledTarget() {
        const auto& gl = gl_functions();
        colour_ = storage(GL_RGBA8, 4);
        depth_ = storage(GL_DEPTH24_STENCIL8, 4);
        gl.BindFramebuffer(GL_FRAMEBUFFER, multisampled_.get());
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_.get());
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_.get());
        complete_ = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        resolved_colour_ = storage(GL_RGBA8, 0);
        gl.BindFramebuffer(GL_FRAMEBUFFER, resolved_.get());
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolved_colour_.get());
        complete_ = complete_ && gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    bool complete() const { return complete_; }
    void bind() const { gl_functions().BindFramebuffer(GL_FRAMEBUFFER, multisampled_.get()); }
    std::vector<std::uint8_t> resolve() const {
        const auto& gl = gl_functions();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, multisampled_.get());
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved_.get());
        gl.BlitFramebuffer(0, 0, target_w, target_h, 0, 0, target_w, target_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, resolved_.get());
        std::vector<std::uint8_t> pixels(std::size_t{target_w} * target_h * 4);
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, target_w, target_h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return pixels;
    }

private:
    static GlRenderbuffer storage(GLenum format, int samples) {
        const auto& gl = gl_functions();
        GlRenderbuffer buffer = GlRenderbuffer::create();
        gl.BindRenderbuffer(GL_RENDERBUFFER, buffer.get());
        if (samples > 1) {
            gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, target_w, target_h);
        } else {
            gl.RenderbufferStorage(GL_RENDERBUFFER, format, target_w, target_h);
        }
        gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
        return buffer;
    }

    GlFramebuffer multisampled_ = GlFramebuffer::create();
    GlFramebuffer resolved_ = GlFramebuffer::create();
    GlRenderbuffer colour_;
    GlRenderbuffer depth_;
    GlRenderbuffer resolved_colour_;
    bool complete_ = false;
};

// Bytes in which two pictures differ.
int differing_bytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

class EllipseMeshTest : public RenderTest {
protected:
    void SetUp() override { open(target_w, target_h); }

    // Two stripes of colour, so any blending that should not happen shows.
    void draw_background() {
        renderer_->fill_rect({0, 0, target_w, target_h}, Color{0.1f, 0.3f, 0.6f, 1.0f});
        renderer_->fill_rect({0, 0, target_w / 2.0f, target_h}, Color{0.8f, 0.2f, 0.1f, 0.5f});
    }

    // The picture `draw` makes over the background, one sample a pixel.
    std::vector<std::uint8_t> picture(const std::function<void()>& draw) {
        begin_black_frame();
        draw_background();
        draw();
        return read_frame(*renderer_).pixels;
    }
    // The same with four samples a pixel, resolved.
    std::vector<std::uint8_t> multisampled_picture(const MultisampledTarget& target, const std::function<void()>& draw) {
        renderer_->begin_frame();
        target.bind();
        const auto& gl = gl_functions();
        gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        draw_background();
        draw();
        return target.resolve();
    }

    void draw_fan(Rect rect, Color color) {
        EllipseMesh fan;
        make_ellipse_fan(fan, rect, color);
        if (!fan.vertices.empty()) renderer_->draw_triangles(fan.vertices.data(), fan.vertices.size());
    }

    // Both ways of drawing give the same picture with one sample a pixel and with four.
    void expect_same_pictures(const std::function<void()>& fans, const std::function<void()>& drawn,
                              const std::string& name) {
        const std::vector<std::uint8_t> expected = picture(fans);
        EXPECT_EQ(differing_bytes(expected, picture(drawn)), 0) << name;
        EXPECT_NE(differing_bytes(expected, picture([] {})), 0) << name << ": the ellipses show";
        const MultisampledTarget target;
        ASSERT_TRUE(target.complete());
        EXPECT_EQ(differing_bytes(multisampled_picture(target, fans), multisampled_picture(target, drawn)), 0)
            << name << ", four samples a pixel";
    }
};

constexpr Color opaque_gold{0.988f, 0.976f, 0.463f, 1.0f};
constexpr Color opaque_orange{1.0f, 0.396f, 0.0f, 1.0f};
constexpr Color see_through_green{0.2f, 0.9f, 0.4f, 0.55f};

TEST_F(EllipseMeshTest, ACutEllipseColoursTheSamplesTheFanDoes) {
    const struct {
        const char* name;
        Rect rect;
        Color color;
        bool cut;  // else too small or thin for the cut: drawn as the fan
    } cases[] = {
        {"opaque", {60, 40, 280, 220}, opaque_gold, true},
        {"see-through", {90, 20, 230, 250}, see_through_green, true},
        {"larger than the target on every side", {-150, -80, 700, 460}, opaque_orange, true},
        {"half outside, fractional", {250.3f, 120.7f, 301.1f, 141.9f}, see_through_green, true},
        {"small", {10, 10, 30, 20}, opaque_gold, false},
        {"thin", {20, 140, 360, 24}, see_through_green, false},
    };
    for (const auto& c : cases) {
        EllipseMesh mesh;
        make_ellipse(mesh, c.rect, c.color);
        EXPECT_EQ(mesh.inside > 0, c.cut) << c.name;
        expect_same_pictures([&] { draw_fan(c.rect, c.color); }, [&] { renderer_->fill_ellipse(c.rect, c.color); },
                             c.name);
    }
}

// Nested ellipses as the result screen draws them: each drawn around the opaque one inside it.
TEST_F(EllipseMeshTest, EllipsesAroundOpaqueHolesColourTheSamplesTheWholeOnesDo) {
    const auto centred = [](float w, float h) { return Rect{200.0f - w / 2.0f, 160.0f - h / 2.0f, w, h}; };
    const struct {
        const char* name;
        std::vector<Rect> rects;  // outermost first
        std::vector<Color> colours;
        std::vector<bool> around;  // whether each but the last was drawn around the next
    } cases[] = {
        {"three opaque, the outermost past the target",
         {centred(620, 470), centred(330, 250), centred(180, 136)},
         {opaque_gold, opaque_orange, Color{0.957f, 1.0f, 0.325f, 1.0f}},
         {true, true}},
        {"a see-through ellipse around an opaque one",
         {centred(300, 260), centred(200, 150)},
         {see_through_green, opaque_orange},
         {true}},
        {"a hole off the centre is drawn under the whole ellipse",
         {centred(300, 260), Rect{60, 50, 200, 150}},
         {opaque_gold, opaque_orange},
         {false}},
        {"a hole wider than the ellipse likewise",
         {centred(200, 260), centred(240, 150)},
         {see_through_green, opaque_orange},
         {false}},
    };
    for (const auto& c : cases) {
        for (std::size_t i = 0; i + 1 < c.rects.size(); ++i) {
            EllipseMesh mesh;
            EXPECT_EQ(make_ellipse_around(mesh, c.rects[i], c.rects[i + 1], c.colours[i]), c.around[i]) << c.name;
            EXPECT_EQ(mesh.vertices.empty(), !c.around[i]) << c.name;
        }
        expect_same_pictures(
            [&] {
                for (std::size_t i = 0; i < c.rects.size(); ++i) draw_fan(c.rects[i], c.colours[i]);
            },
            [&] {
                for (std::size_t i = 0; i + 1 < c.rects.size(); ++i) {
                    renderer_->fill_ellipse_around(c.rects[i], c.rects[i + 1], c.colours[i]);
                }
                renderer_->fill_ellipse(c.rects.back(), c.colours.back());
            },
            c.name);
    }
}

// An opaque ellipse skips blending, and an ellipse leaves out its hole, only under the usual
// source-over blending: under a screen's additive glow both add to what lies below.
TEST_F(EllipseMeshTest, AnotherBlendingModeGetsTheWholeEllipseBlended) {
    const Rect rect{60, 40, 280, 220};
    const Rect hole{150, 100, 100, 100};
    const Color dim{0.15f, 0.15f, 0.15f, 1.0f};
    const auto& gl = gl_functions();
    const auto additive = [&](const std::function<void()>& draw) {
        return picture([&] {
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
            draw();
            gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        });
    };
    const std::vector<std::uint8_t> fans = additive([&] {
        draw_fan(rect, dim);
        draw_fan(hole, dim);
    });
    EXPECT_EQ(differing_bytes(fans, additive([&] {
                                  renderer_->fill_ellipse(rect, dim);
                                  renderer_->fill_ellipse(hole, dim);
                              })),
              0);
    EXPECT_EQ(differing_bytes(fans, additive([&] {
                                  renderer_->fill_ellipse_around(rect, hole, dim);
                                  renderer_->fill_ellipse(hole, dim);
                              })),
              0);
    const RgbaImage frame = read_frame(*renderer_);
    EXPECT_NEAR(pixel_at(frame, 200, 150).b, 153 + 2 * 38, 2) << "both added to the background's blue";
}

TEST(EllipseInsideCovers, TheAreaMustLieWithinTheOpaqueInsideWithRoomToSpare) {
    const Rect area{0, 0, 100, 100};  // corners 70.71 from the centre
    const auto around_centre = [](float half_axis) {
        return Rect{50.0f - half_axis, 50.0f - half_axis, 2.0f * half_axis, 2.0f * half_axis};
    };
    EXPECT_TRUE(ellipse_inside_covers(around_centre(72.0f), area));
    // The outline's chords pass 70.715 from the centre: too close to the corners for rounding.
    EXPECT_FALSE(ellipse_inside_covers(around_centre(71.47f), area));
    EXPECT_FALSE(ellipse_inside_covers(around_centre(71.4f), area)) << "within the soft edge";
    EXPECT_FALSE(ellipse_inside_covers(Rect{1.0f, -22.0f, 144.0f, 144.0f}, area)) << "off the centre";
    EXPECT_TRUE(ellipse_inside_covers(Rect{-300, -20, 700, 140}, Rect{0, 0, 100, 60})) << "a wide ellipse";
    EXPECT_FALSE(ellipse_inside_covers(Rect{}, area));
}

}  // namespace
}  // namespace kest::test
