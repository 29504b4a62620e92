// The result screen's rings, drawn around each other over as much black as they leave showing,
// against each ring drawn whole as one fan from its centre over the whole window's black: the
// same picture for windows of several shapes, while the rings grow in and after.
#include "modules/result_rings.hpp"

#include "render/ellipse_mesh.hpp"
#include "render/gl_functions.hpp"
#include "support/render_fixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kest::modules {
namespace {

class ResultRingsTest : public test::RenderTest {
protected:
    // What `draw` makes over a magenta the black must hide.
    std::vector<std::uint8_t> picture(const std::function<void()>& draw) {
        renderer_->begin_frame();
        const auto& gl = gl_functions();
        gl.ClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        draw();
        return test::read_frame(*renderer_).pixels;
    }

    void draw_whole(const ResultRings& rings) {
        renderer_->fill_rect(Rect{0.0f, 0.0f, static_cast<float>(renderer_->width()),
                                  static_cast<float>(renderer_->height())},
                             Color{0.0f, 0.0f, 0.0f, 1.0f});
        for (const ResultRing& ring : rings) {
            EllipseMesh fan;
            make_ellipse_fan(fan, ring.rect, ring.colour);
            if (!fan.vertices.empty()) renderer_->draw_triangles(fan.vertices.data(), fan.vertices.size());
        }
    }
};

TEST_F(ResultRingsTest, DrawnAroundEachOtherTheyLookAsWhenDrawnWhole) {
    const struct {
        int w, h;
    } windows[] = {{1280, 720}, {640, 484}, {320, 242}, {360, 640}};
    const struct {
        std::int32_t phase, ticks;
    } moments[] = {{0, 0}, {0, 6}, {0, 23}, {0, 45}, {0, 55}, {1, 0}, {8, 12}};
    for (const auto& window : windows) {
        open(window.w, window.h);
        for (const auto& moment : moments) {
            const ResultRings rings = place_result_rings(*renderer_, moment.phase, moment.ticks);
            const std::vector<std::uint8_t> whole = picture([&] { draw_whole(rings); });
            const std::vector<std::uint8_t> drawn = picture([&] { draw_result_background(*renderer_, rings); });
            ASSERT_EQ(drawn.size(), whole.size());
            int differing = 0;
            for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != drawn[i];
            EXPECT_EQ(differing, 0) << window.w << " x " << window.h << ", phase " << moment.phase << " tick "
                                    << moment.ticks;
        }
    }
}

// Grown, the outermost ring reaches past every corner of any window, so nothing under it shows.
TEST_F(ResultRingsTest, TheGrownOutermostRingCoversTheWindow) {
    const struct {
        int w, h;
    } windows[] = {{1280, 720}, {640, 484}, {2000, 300}, {300, 900}};
    for (const auto& window : windows) {
        open(window.w, window.h);
        const Rect whole{0.0f, 0.0f, static_cast<float>(window.w), static_cast<float>(window.h)};
        EXPECT_TRUE(ellipse_inside_covers(place_result_rings(*renderer_, 1, 0)[0].rect, whole))
            << window.w << " x " << window.h;
        EXPECT_FALSE(ellipse_inside_covers(place_result_rings(*renderer_, 0, 55)[0].rect, whole))
            << "half grown, " << window.w << " x " << window.h;
    }
}

}  // namespace
}  // namespace kest::modules
