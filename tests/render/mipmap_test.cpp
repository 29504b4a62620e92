// The smaller texture levels worked out on the CPU: sizes halve down to 1 x 1, even sides take
// the rounded 2 x 2 mean, odd sides the bilinear sample at each texel's centre.
#include "render/mipmap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kest {
namespace {

// An image whose red channel holds `values` row by row; green is 255 - red, blue 7, alpha 255.
std::vector<std::uint8_t> red_image(const std::vector<int>& values) {
    std::vector<std::uint8_t> pixels;
    for (const int value : values) {
        pixels.push_back(static_cast<std::uint8_t>(value));
        pixels.push_back(static_cast<std::uint8_t>(255 - value));
        pixels.push_back(7);
        pixels.push_back(255);
    }
    return pixels;
}

TEST(HalveRgba, SizesAndSamplesOfEachShape) {
    struct Case {
        const char* name;
        int width, height;
        std::vector<int> red;
        int next_width, next_height;
        std::vector<int> next_red;
    };
    const Case cases[] = {
        // (10 + 20 + 30 + 41) / 4 = 25.25 and (0 + 0 + 1 + 2) / 4 = 0.75: rounded to nearest.
        {"even", 4, 2, {10, 20, 0, 0, 30, 41, 1, 2}, 2, 1, {25, 1}},
        // Three texels to one: the centre of the one falls on the middle texel exactly.
        {"odd to one", 3, 1, {0, 200, 90}, 1, 1, {200}},
        // Five to two: centres at 0.75 and 3.25, each a quarter / three quarters blend.
        {"odd to two", 5, 1, {0, 100, 0, 0, 200}, 2, 1, {75, 50}},
        // A single column only halves its height.
        {"column", 1, 4, {0, 255, 100, 50}, 1, 2, {128, 75}},
        {"one texel", 1, 1, {42}, 1, 1, {42}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(next_level_side(c.width), c.next_width);
        EXPECT_EQ(next_level_side(c.height), c.next_height);
        const std::vector<std::uint8_t> pixels = red_image(c.red);
        std::vector<std::uint8_t> out = {1, 2, 3};  // whatever the buffer held is replaced
        halve_rgba(pixels.data(), c.width, c.height, out);
        ASSERT_EQ(out.size(), c.next_red.size() * 4);
        for (std::size_t i = 0; i < c.next_red.size(); ++i) {
            EXPECT_EQ(out[i * 4], c.next_red[i]) << "texel " << i;
            EXPECT_NEAR(out[i * 4] + out[i * 4 + 1], 255, 1) << "texel " << i;  // every channel filtered alike
            EXPECT_EQ(out[i * 4 + 2], 7);
            EXPECT_EQ(out[i * 4 + 3], 255);
        }
    }
}

}  // namespace
}  // namespace kest
