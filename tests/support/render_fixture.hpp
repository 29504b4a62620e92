#pragma once
// A renderer on a hidden offscreen window, built from the shipped shader files, and the
// helpers the render tests share: reading the frame back and comparing it with a golden PNG.

#include "render/png_image.hpp"
#include "render/renderer.hpp"
#include "support/leak_check_pause.hpp"
#include "support/offscreen_gl.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kest::test {

std::filesystem::path shipped_shader_dir();

// The window's pixels, top row first (GL reads rows bottom first), fully opaque.
RgbaImage read_frame(const Renderer& renderer);

// One pixel of an image as r, g, b, a bytes.
struct Pixel {
    int r, g, b, a;
};
Pixel pixel_at(const RgbaImage& image, int x, int y);

// Compares decoded pixels with tests/<folder>/golden/<name>.png: a channel may differ by
// `tolerance`, and at most `max_bad_pixels` pixels may exceed it (rasterizers differ in
// edge coverage). On a mismatch the frame is written as <build>/<name>-actual.png.
// With KEST_UPDATE_GOLDEN=1 the golden is rewritten instead and the comparison passes.
testing::AssertionResult matches_golden(const std::string& folder, const std::string& name, const RgbaImage& actual,
                                        int tolerance = 10, int max_bad_pixels = 8);

// The mean colour of each block of a 16 x 9 grid, RGB 0..255, three values a block.
std::vector<double> block_means(const RgbaImage& image);

// The same files, compared by block means (a block may not differ by more than 56 in a
// channel in more than an eighth of the blocks): for shots of the real window, taken at a
// wall-clock moment over a moving background, that no two runs draw alike pixel for pixel.
testing::AssertionResult matches_golden_loosely(const std::string& folder, const std::string& name,
                                                const RgbaImage& actual);

void write_png(const std::filesystem::path& path, const RgbaImage& image);

class RenderTest : public testing::Test {
protected:
    void SetUp() override { open(96, 64); }
    void TearDown() override;

    // Re-creates the window and renderer at another size.
    void open(int width, int height);
    // begin_frame and a clear to opaque black.
    void begin_black_frame();

    std::unique_ptr<OffscreenGl> gl_;
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace kest::test
