#include "convert/rgba_cleanup.hpp"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace imx = kest::filetypes::imx;

imx::Image image_of(std::uint32_t width, std::uint32_t height, std::uint32_t storage, Bytes rgba) {
    imx::Image image;
    image.width = width;
    image.height = height;
    image.storage = storage;
    image.rgba = std::move(rgba);
    return image;
}

// 2 × 2: top-left grey, top-right a bit redder, bottom-left a bit greener, bottom-right black.
// `difference` is how far the two coloured pixels are from the grey one.
Bytes two_similar_neighbours(std::uint8_t difference, std::uint8_t bottom_left_alpha = 255) {
    const std::uint8_t far = static_cast<std::uint8_t>(100 + difference);
    return {100, 100, 100, 255, far, 100, 100, 255, 100, far, 100, bottom_left_alpha, 0, 0, 0, 255};
}

TEST(RgbaCleanup, LeavesOtherImagesUnchanged) {
    const Bytes column = {10, 10, 10, 255, 12, 12, 12, 255, 14, 14, 14, 255};
    const Bytes square = two_similar_neighbours(10);
    struct Unchanged {
        const char* name;
        imx::Image image;
    };
    for (const Unchanged& c : {Unchanged{"one_column", image_of(1, 3, imx::indexed8, column)},
                               Unchanged{"one_row", image_of(3, 1, imx::indexed4, column)},
                               Unchanged{"rgb888", image_of(2, 2, imx::rgb888, square)},
                               Unchanged{"rgba8888", image_of(2, 2, imx::rgba8888, square)},
                               Unchanged{"wrong_size", image_of(3, 2, imx::indexed8, square)}}) {
        EXPECT_EQ(kest::convert::cleanup_rgba(c.image, {}), c.image.rgba) << c.name;
    }
}

// Expected values worked out by hand from the filter's definition (indexed8: blend 0.34,
// t = 0.18; the difference 10/255 = 0.0392 gives side weight 0.6101 and corner weight 0.4067).
TEST(RgbaCleanup, SmoothsTowardsSimilarNeighbours) {
    const Bytes out = kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed8, two_similar_neighbours(10)), {});
    const Bytes expected = {101, 101, 100, 255,   // mean 102.75 of itself and two side neighbours
                            108, 101, 100, 255,   // one side, one corner neighbour
                            101, 108, 100, 255,   // mirror of the previous one
                            0, 0, 0, 255};        // no similar neighbour
    EXPECT_EQ(out, expected);
}

// indexed4 uses blend 0.46 and t = 0.28: a difference of 50/255 = 0.196 still counts there,
// but not for indexed8 (t = 0.18).
TEST(RgbaCleanup, StorageSetsBlendAndTolerance) {
    const Bytes source = two_similar_neighbours(50);
    EXPECT_EQ(kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed8, source), {}), source);
    const Bytes expected = {104, 104, 100, 255, 144, 103, 100, 255, 103, 144, 100, 255, 0, 0, 0, 255};
    EXPECT_EQ(kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed4, source), {}), expected);
}

TEST(RgbaCleanup, OneSimilarNeighbourIsNotEnough) {
    Bytes source = two_similar_neighbours(10);
    source[8] = source[9] = source[10] = 0;  // bottom-left black: each coloured pixel keeps one neighbour
    EXPECT_EQ(kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed8, source), {}), source);
}

TEST(RgbaCleanup, TranslucentPixelsAreNeitherSmoothedNorCounted) {
    kest::convert::RgbaCleanupSettings settings;
    settings.alpha_threshold = true;
    settings.alpha_high = 240;  // raises the alpha 249 below to 255 in the output only
    const Bytes source = two_similar_neighbours(10, 249);
    const Bytes out = kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed8, source), settings);
    Bytes expected = source;
    expected[11] = 255;
    EXPECT_EQ(out, expected);
}

TEST(RgbaCleanup, AlphaThreshold) {
    kest::convert::RgbaCleanupSettings settings;
    settings.smooth = false;
    settings.alpha_threshold = true;
    const Bytes source = {1, 1, 1, 15, 1, 1, 1, 16, 1, 1, 1, 251, 1, 1, 1, 252};
    const Bytes out = kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed4, source), settings);
    EXPECT_EQ(out, (Bytes{1, 1, 1, 0, 1, 1, 1, 16, 1, 1, 1, 251, 1, 1, 1, 255}));
}

TEST(RgbaCleanup, FullBlendTakesTheMean) {
    kest::convert::RgbaCleanupSettings settings;
    settings.strength = 10.0f;  // clamped to blend 1
    const Bytes out = kest::convert::cleanup_rgba(image_of(2, 2, imx::indexed8, two_similar_neighbours(10)), settings);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{103, 103, 100, 255}));  // 102.75 rounds to 103
}

}  // namespace
