/*
 * Supports rendering tests. RenderTest opens an offscreen GL context and a Renderer with the
 * shipped shaders, and read_frame copies the drawn frame into a top-down RGBA image.
 * matches_golden and matches_golden_loosely compare that image with a golden PNG, both through
 * compare_with_golden. It rewrites the golden when an update is requested; otherwise it loads the
 * golden, checks the size, applies a per-pixel or per-block rule and saves the actual frame when
 * they disagree.
 */
#include "support/render_fixture.hpp"

#include "render/gl_functions.hpp"
#include "support/golden_file.hpp"
#include "support/temp_root.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

namespace kest::test {

std::filesystem::path shipped_shader_dir() {
    return source_dir() / "assets" / "GAME_DATA" / "KEST" / "shaders";
}

RgbaImage read_frame(const Renderer& renderer) {
    const auto& gl = gl_functions();
    RgbaImage image;
    image.width = renderer.width();
    image.height = renderer.height();
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> bottom_up(row * image.height);
    // Waits for every queued drawing command before reading from the default framebuffer.
    gl.Finish();
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Packs rows with no padding, so each row is exactly width * 4 bytes, matching row.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    image.pixels.resize(bottom_up.size());
    // GL returns the bottom row first, so output row y takes source row height - 1 - y.
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(&image.pixels[y * row], &bottom_up[(image.height - 1 - y) * row], row);
    }
    // The window's alpha is a by-product of blending that is never shown; kept, it would make
    // image viewers blend the saved frames with their own background.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

Pixel pixel_at(const RgbaImage& image, int x, int y) {
    // No bounds check: x and y must lie within the image.
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void write_png(const std::filesystem::path& path, const RgbaImage& image) {
    std::filesystem::create_directories(path.parent_path());
    // The stride is width * 4, the tightly packed rows that read_frame produces.
    stbi_write_png(path.string().c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4);
}

namespace {

constexpr int blocks_x = 16;
constexpr int blocks_y = 9;

// Compares `actual` with the golden picture through `mismatch`, which says how two pictures of
// one size differ (empty when they match well enough).
testing::AssertionResult compare_with_golden(
    const std::string& folder, const std::string& name, const RgbaImage& actual,
    const std::function<std::string(const RgbaImage& expected, const RgbaImage& actual)>& mismatch) {
    const auto golden = golden_path(folder, name, ".png");
    const auto actual_file = actual_path(name, ".png");
    // In update mode the golden is overwritten and the check passes without comparing.
    if (update_golden_requested()) {
        write_png(golden, actual);
        return testing::AssertionSuccess() << "rewrote " << golden;
    }
    RgbaImage expected;
    try {
        expected = load_png_rgba(golden);
    } catch (const std::exception& e) {
        // A missing or unreadable golden fails the check, but the actual frame is still saved for
        // inspection.
        write_png(actual_file, actual);
        return testing::AssertionFailure() << e.what() << " (run with KEST_UPDATE_GOLDEN=1 to create it)";
    }
    if (expected.width != actual.width || expected.height != actual.height) {
        write_png(actual_file, actual);
        return testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                           << ", golden " << expected.width << "x" << expected.height;
    }
    const std::string difference = mismatch(expected, actual);
    if (difference.empty()) return testing::AssertionSuccess();
    write_png(actual_file, actual);
    return testing::AssertionFailure() << name << ": " << difference << "; wrote " << actual_file;
}

}  // namespace

testing::AssertionResult matches_golden(const std::string& folder, const std::string& name, const RgbaImage& actual,
                                        int tolerance, int max_bad_pixels) {
    return compare_with_golden(folder, name, actual, [&](const RgbaImage& expected, const RgbaImage& seen) {
        int bad = 0;
        int worst = 0;
        for (std::size_t i = 0; i < seen.pixels.size(); i += 4) {
            int diff = 0;
            // A pixel's difference is its largest channel difference, alpha included.
            for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(seen.pixels[i + c] - expected.pixels[i + c]));
            worst = std::max(worst, diff);
            if (diff > tolerance) ++bad;
        }
        // Passes when at most max_bad_pixels pixels exceed the tolerance.
        if (bad <= max_bad_pixels) return std::string();
        return std::to_string(bad) + " pixels differ by more than " + std::to_string(tolerance) + " (worst " +
               std::to_string(worst) + ")";
    });
}

std::vector<double> block_means(const RgbaImage& image) {
    std::vector<double> means(blocks_x * blocks_y * 3, 0.0);
    std::vector<int> counts(blocks_x * blocks_y, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Maps each pixel to its grid cell: in a 1280 x 720 image, pixel (640, 360) falls in
            // row 4, column 8, which is block 72.
            const int block = (y * blocks_y / image.height) * blocks_x + x * blocks_x / image.width;
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            for (int c = 0; c < 3; ++c) means[block * 3 + c] += p[c];
            ++counts[block];
        }
    }
    for (int b = 0; b < blocks_x * blocks_y; ++b) {
        // Divides by at least one. In an image 8 pixels wide, x * 16 / 8 reaches only even
        // columns, so the odd columns stay empty and keep a mean of 0.
        for (int c = 0; c < 3; ++c) means[b * 3 + c] /= std::max(counts[b], 1);
    }
    return means;
}

testing::AssertionResult matches_golden_loosely(const std::string& folder, const std::string& name,
                                                const RgbaImage& actual) {
    return compare_with_golden(folder, name, actual, [](const RgbaImage& expected, const RgbaImage& seen) {
        const std::vector<double> want = block_means(expected);
        const std::vector<double> got = block_means(seen);
        int differing = 0;
        for (std::size_t i = 0; i < got.size(); i += 3) {
            double diff = 0.0;
            for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(got[i + c] - want[i + c]));
            // A block differs when any colour channel's mean moves by more than 56 of 255.
            if (diff > 56.0) ++differing;
        }
        // Text, characters and sheets change whole blocks; a drifting background changes a
        // block's mean by less.
        if (differing <= blocks_x * blocks_y / 8) return std::string();
        return std::to_string(differing) + " of " + std::to_string(blocks_x * blocks_y) + " blocks differ";
    });
}

void RenderTest::open(int width, int height) {
    // Releases any earlier renderer and context first, so open can be called again within one
    // test.
    TearDown();
    gl_ = std::make_unique<OffscreenGl>(width, height);
    // On failure the assertion returns from open and leaves renderer_ null.
    ASSERT_TRUE(gl_->ok()) << gl_->error();
    renderer_ = std::make_unique<Renderer>();
    LeakCheckPause pause;  // the driver compiles and caches the programs' code for itself
    ASSERT_TRUE(renderer_->initialize(gl_->window(), shipped_shader_dir()));
}

void RenderTest::TearDown() {
    // The renderer is released before the context it was created in.
    renderer_.reset();
    gl_.reset();
}

void RenderTest::begin_black_frame() {
    renderer_->begin_frame();
    const auto& gl = gl_functions();
    // Clears after begin_frame, so the frame starts from opaque black whatever begin_frame left.
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

}  // namespace kest::test
