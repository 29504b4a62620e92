/*
 * Tests the battle image helpers: the BattleImage RGBA container, the generated trace strip, note
 * atlas and seven-segment digit images, rectangle cropping, visible-height measurement,
 * display-size matching and note-atlas packing. Pixels are four bytes each, row after row, so the
 * local helpers index byte (y × width + x) × 4 and read alpha at offset 3. Large generated images
 * are pinned by an FNV-1a fingerprint plus a few probed alphas. Small synthetic inputs from
 * numbered_image, alpha_rows and solid give expectations that can be worked out by hand.
 */
#include "convert/battle_image.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Bytes = std::vector<std::uint8_t>;
using kest::BattleImage;
using kest::Rect;

// FNV-1a: a compact golden for images too large to list byte by byte. When a generator changes
// on purpose, print the new value from a failing run and update it here.
std::uint64_t fingerprint(const Bytes& bytes) {
    // The standard 64-bit FNV-1a offset basis; the loop folds in one byte at a time, XOR before
    // multiply.
    std::uint64_t hash = 1469598103934665603ull;
    for (const std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Alpha byte of pixel (x, y) in a tightly packed RGBA buffer; for example, x 1, y 2 in width 4 is
// byte (2 × 4 + 1) × 4 + 3 = 39.
int alpha_at(const Bytes& pixels, int width, int x, int y) { return pixels[(std::size_t(y) * width + x) * 4 + 3]; }

// Smoothstep: t is x's position between e0 and e1, clamped to 0..1, then eased as 3t² − 2t³; the
// halfway point gives 0.5.
double smooth(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Each byte holds its own index modulo 256, so a copied byte shows where it came from; the small
// images used here stay under 256 bytes, so no value repeats.
BattleImage numbered_image(int width, int height) {
    Bytes pixels(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    return BattleImage(width, height, pixels);
}

TEST(BattleImage, SetPixelRoundsHalvesAwayFromZeroAndClamps) {
    BattleImage image(2, 1, Bytes(8, 0));
    // Channel values are scaled by 255: 0.5 gives 127.5, rounded up to 128; -1 and 2 clamp to 0
    // and 255; and 1/255 gives 1. Pixel 0 stays untouched.
    image.set_pixel(1, 0, 0.5f, -1.0f, 2.0f, 1.0f / 255.0f);
    EXPECT_EQ(image.pixels, (Bytes{0, 0, 0, 0, 128, 0, 255, 1}));
}

TEST(BattleImage, MovingLeavesTheSourceEmpty) {
    BattleImage source = numbered_image(3, 2);
    const BattleImage copy = source;
    BattleImage moved = std::move(source);
    EXPECT_EQ(moved.pixels, copy.pixels);
    // The moved-from image must report zero size and empty(), rather than keeping its old
    // dimensions with no pixels behind them.
    EXPECT_EQ(source.width, 0);
    EXPECT_EQ(source.height, 0);
    EXPECT_TRUE(source.empty());
    BattleImage assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.width, 3);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.width, 0);
}

TEST(GeneratedImages, TraceStripMatchesItsProfile) {
    const Bytes strip = kest::make_default_trace_strip();
    ASSERT_EQ(strip.size(), 64u * 24 * 4);
    // Golden alpha per row; every column of a row is the same white pixel.
    const int golden[24] = {1, 8, 34, 85, 131, 146, 144, 146, 240, 240, 240, 240,
                            240, 240, 240, 240, 146, 144, 146, 131, 85, 34, 8, 1};
    for (int y = 0; y < 24; ++y) {
        // d is the row centre's distance from the strip's middle, scaled to 0..1; row 0 gives |0.5
        // / 24 × 2 − 1| = 0.958, and row 11 gives 0.042.
        const double d = std::fabs((y + 0.5) / 24 * 2 - 1);
        // A 0.88 core fades out between d 0.24 and 0.44, a 0.22 halo fades from 0.48 to 1, and a
        // 0.36 band rises over 0.30..0.48 and falls over 0.58..0.86. The sum is capped at 0.94.
        // For row 11, 0.88 + 0.22 = 1.10 is capped to 0.94, and 0.94 × 255 = 239.7 gives the
        // golden 240.
        const double alpha = std::clamp(0.88 * (1 - smooth(0.24, 0.44, d)) + 0.22 * (1 - smooth(0.48, 1.0, d)) +
                                            0.36 * smooth(0.30, 0.48, d) * (1 - smooth(0.58, 0.86, d)),
                                        0.0, 0.94);
        // The half-unit tolerance accepts the golden as the rounded value, with a small margin for
        // floating-point error.
        EXPECT_NEAR(golden[y], alpha * 255, 0.5 + 1e-3) << "row " << y;
        for (int x = 0; x < 64; ++x) {
            const std::size_t i = (std::size_t(y) * 64 + x) * 4;
            ASSERT_EQ(Bytes(strip.begin() + i, strip.begin() + i + 4), (Bytes{255, 255, 255, std::uint8_t(golden[y])}))
                << x << "," << y;
        }
    }
}

TEST(GeneratedImages, NoteAtlasRegions) {
    const Bytes atlas = kest::make_default_note_atlas();
    const int w = kest::default_note_atlas_width;
    ASSERT_EQ(atlas.size(), std::size_t(w) * kest::default_note_atlas_height * 4);
    // The fingerprint pins every byte; the probes below show which region a change broke.
    EXPECT_EQ(fingerprint(atlas), 0x1c8228d903fcfaf3ull);

    // Disc: half-transparent centre, transparent corners.
    EXPECT_EQ(alpha_at(atlas, w, 552, 136), 128);
    // These are the four corner pixels of the 256 × 256 disc cell that spans x 424..679 and y
    // 8..263, all outside the circle.
    for (const auto& [x, y] : {std::pair{424, 8}, std::pair{679, 8}, std::pair{424, 263}, std::pair{679, 263}}) {
        EXPECT_EQ(alpha_at(atlas, w, x, y), 0) << x << "," << y;
    }
    // The opaque ring: r = 0.875 on the centre row.
    EXPECT_EQ(alpha_at(atlas, w, 552 + 112, 136), 255);

    // Ribbon: nearly transparent edge rows, opaque near d = 0.87, half-transparent centre.
    EXPECT_LE(alpha_at(atlas, w, 100, 72), 15);
    EXPECT_LE(alpha_at(atlas, w, 100, 199), 15);
    // Row 80 is 8 rows into the band: |8.5 / 128 × 2 − 1| = 0.867.
    EXPECT_EQ(alpha_at(atlas, w, 100, 80), 255);  // d = 0.867
    EXPECT_EQ(alpha_at(atlas, w, 100, 136), 128);

    // The cap's first column repeats the ribbon's profile; its last column keeps only the centre.
    for (int y = 72; y < 200; ++y) EXPECT_EQ(alpha_at(atlas, w, 280, y), alpha_at(atlas, w, 8, y)) << y;
    EXPECT_NEAR(alpha_at(atlas, w, 407, 136), 128, 2);
    EXPECT_EQ(alpha_at(atlas, w, 407, 80), 0);
    EXPECT_EQ(alpha_at(atlas, w, 407, 190), 0);

    // Outside the three regions everything is zero, colour included.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{270, 100}, std::pair{100, 230}, std::pair{687, 271}}) {
        const std::size_t i = (std::size_t(y) * w + x) * 4;
        EXPECT_EQ(Bytes(atlas.begin() + i, atlas.begin() + i + 4), Bytes(4, 0)) << x << "," << y;
    }
}

TEST(GeneratedImages, SevenSegmentDigits) {
    const Bytes digits = kest::make_digit_images();
    const int w = kest::digit_images_width;
    ASSERT_EQ(digits.size(), std::size_t(w) * kest::digit_images_height * 4);
    EXPECT_EQ(fingerprint(digits), 0x12203aea13753d33ull);
    // Each digit has a 64-pixel cell, probed at its centre column; rows 11, 40 and 69 cross the
    // top, middle and bottom bars, all lit for 8 and none for 1.
    for (const int y : {11, 40, 69}) {
        EXPECT_EQ(alpha_at(digits, w, 8 * 64 + 32, y), 255) << "digit 8, row " << y;
        EXPECT_EQ(alpha_at(digits, w, 1 * 64 + 32, y), 0) << "digit 1, row " << y;
    }
    // Digit 1 lights only the right-hand bars; digit 7 has the top bar but no middle.
    EXPECT_EQ(alpha_at(digits, w, 1 * 64 + 51, 26), 255);
    EXPECT_EQ(alpha_at(digits, w, 1 * 64 + 13, 26), 0);
    EXPECT_EQ(alpha_at(digits, w, 7 * 64 + 32, 11), 255);
    EXPECT_EQ(alpha_at(digits, w, 7 * 64 + 32, 40), 0);
    // The top bar's rounded end is antialiased: at (46.5, 11.5) the distance to the bar's edge is
    // sqrt(4.5² + 0.5²) - 5 = -0.472, coverage 0.972, byte 248; one pixel further it is 0.
    EXPECT_EQ(alpha_at(digits, w, 8 * 64 + 46, 11), 248);
    // At 47.5 the distance is sqrt(5.5² + 0.5²) − 5 = 0.523, more than half a pixel outside, so
    // coverage drops to 0.
    EXPECT_EQ(alpha_at(digits, w, 8 * 64 + 47, 11), 0);
}

TEST(GeneratedImages, DefaultNoteSetIsCutFromTheAtlas) {
    const kest::NoteImageSet set = kest::make_default_note_set();
    EXPECT_EQ(set[0].width, 256);
    EXPECT_EQ(set[0].height, 128);
    EXPECT_EQ(set[1].width, 128);
    EXPECT_EQ(set[1].height, 128);
    EXPECT_EQ(set[2].width, 256);
    EXPECT_EQ(set[2].height, 256);
    const Bytes atlas = kest::make_default_note_atlas();
    // The disc's centre pixel (128, 128) matches atlas (552, 136), so the disc is cut from (424,
    // 8).
    EXPECT_EQ(alpha_at(set[2].pixels, 256, 128, 128), alpha_at(atlas, 688, 552, 136));
    // Cap pixel (0, 8) matches atlas (280, 80), so the cap is cut from (280, 72).
    EXPECT_EQ(alpha_at(set[1].pixels, 128, 0, 8), alpha_at(atlas, 688, 280, 80));
}

TEST(Crop, CopiesTheRectangleRows) {
    const BattleImage source = numbered_image(4, 3);
    const BattleImage crop = kest::crop_battle_image(source, Rect{1.9f, 1.2f, 3.0f, 2.7f});  // truncated: 1,1,3,2
    EXPECT_EQ(crop.width, 3);
    EXPECT_EQ(crop.height, 2);
    Bytes expected;
    for (int y = 1; y <= 2; ++y) {
        // Row 1 copies source bytes 20..31, and row 2 copies bytes 36..47: pixels 1..3 of each
        // row.
        for (int i = (y * 4 + 1) * 4; i < (y * 4 + 4) * 4; ++i) expected.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(crop.pixels, expected);
}

TEST(Crop, InvalidRectanglesAndSources) {
    const BattleImage source = numbered_image(4, 3);
    BattleImage short_source = source;
    short_source.pixels.pop_back();
    struct CropCase {
        const char* name;
        const BattleImage& image;
        Rect rect;
    };
    // past_right reaches x 1 + 4 = 5 in a 4-wide image, and past_bottom reaches y 1 + 3 = 4 in a
    // 3-tall one. A 0.9 width truncates to 0, 1e20 and NaN cannot become a pixel count, and
    // short_source lacks one byte. Every one of these gets the same message.
    const CropCase cases[] = {
        {"past_right", source, {1, 0, 4, 1}},
        {"past_bottom", source, {0, 1, 1, 3}},
        {"negative_x", source, {-1, 0, 1, 1}},
        {"negative_y", source, {0, -1, 1, 1}},
        {"width_truncates_to_zero", source, {0, 0, 0.9f, 1}},
        {"zero_height", source, {0, 0, 1, 0}},
        {"huge", source, {0, 0, 1e20f, 1}},
        {"nan", source, {std::nanf(""), 0, 1, 1}},
        {"short_source", short_source, {0, 0, 1, 1}},
        {"empty_source", BattleImage(), {0, 0, 1, 1}},
    };
    for (const CropCase& c : cases) {
        try {
            kest::crop_battle_image(c.image, c.rect);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid battle image crop") << c.name;
        }
    }
    // Reaching exactly the right and bottom edges is valid.
    EXPECT_EQ(kest::crop_battle_image(source, {3, 2, 1, 1}).pixels, (Bytes{44, 45, 46, 47}));
}

// Builds a white, opaque-coloured image, one row per entry, with that entry as the alpha of every
// pixel in the row.
BattleImage alpha_rows(int width, const std::vector<std::uint8_t>& row_alpha) {
    BattleImage image(width, static_cast<int>(row_alpha.size()), Bytes(std::size_t(width) * row_alpha.size() * 4, 255));
    for (std::size_t y = 0; y < row_alpha.size(); ++y) {
        for (int x = 0; x < width; ++x) image.pixels[(y * width + x) * 4 + 3] = row_alpha[y];
    }
    return image;
}

TEST(VisibleHeight, CountsRowsAtThreeQuartersOfThePeak) {
    // Peak 200: threshold (201 × 3) / 4 = 150. Rows 1..3 count, row 4 (149) does not.
    EXPECT_EQ(kest::measure_visible_height(alpha_rows(2, {0, 150, 10, 200, 149, 0})), 3.0f);
    // All zero: the threshold is (0 + 1) × 3 / 4 = 0 in integer division, so every row qualifies
    // and the span is 4.
    EXPECT_EQ(kest::measure_visible_height(alpha_rows(3, {0, 0, 0, 0})), 4.0f);
    // A single row of 9: the threshold is (10 × 3) / 4 = 7, and 9 passes.
    EXPECT_EQ(kest::measure_visible_height(alpha_rows(1, {9})), 1.0f);
}

TEST(VisibleHeight, MatchedDisplaySize) {
    const BattleImage reference = alpha_rows(1, {0, 255, 255, 0});  // visible 2 of 4
    const BattleImage image = alpha_rows(1, {0, 0, 255, 255, 255, 255, 0, 0});  // visible 4 of 8
    // 2 / 4 × (8 / 4) × 28
    EXPECT_FLOAT_EQ(kest::matched_display_size(image, reference), 28.0f);
    // A fully visible 2-row image against the same reference gives 0.5 × (2 / 2) × 28 = 14.
    EXPECT_FLOAT_EQ(kest::matched_display_size(alpha_rows(1, {255, 255}), reference), 2.0f / 2.0f * 0.5f * 28.0f);
    // An empty reference falls back to the base size of 28.
    EXPECT_EQ(kest::matched_display_size(image, BattleImage()), 28.0f);
}

// Every byte, alpha included, is set to value.
BattleImage solid(int width, int height, std::uint8_t value) {
    return BattleImage(width, height, Bytes(std::size_t(width) * height * 4, value));
}

TEST(PackNoteAtlas, ThreeSinglePixelsGolden) {
    const kest::NoteImageSet images = {solid(1, 1, 0x11), solid(1, 1, 0x22), solid(1, 1, 0x33)};
    const kest::NoteAtlas atlas = kest::pack_note_atlas(images, {});
    // Each 1-pixel image sits in a 5-pixel cell with 2 border pixels on each side. Three cells
    // make 15 columns, plus two trailing transparent ones, for 17.
    ASSERT_EQ(atlas.image.width, 17);
    ASSERT_EQ(atlas.image.height, 5);
    // Each pixel row of the atlas: three 5-pixel blocks, then two transparent columns.
    Bytes row;
    for (const std::uint8_t value : {0x11, 0x22, 0x33}) row.insert(row.end(), 20, value);
    row.insert(row.end(), 8, 0);
    Bytes expected;
    for (int y = 0; y < 5; ++y) expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(atlas.image.pixels, expected);
    // Each rectangle starts 2 pixels into its cell, past the border: cells begin at 0, 5 and 10.
    EXPECT_EQ(atlas.layout.ribbon_rect.x, 2.0f);
    EXPECT_EQ(atlas.layout.cap_rect.x, 7.0f);
    EXPECT_EQ(atlas.layout.note_rect.x, 12.0f);
    EXPECT_EQ(atlas.layout.note_rect.y, 2.0f);
    EXPECT_EQ(atlas.layout.note_rect.w, 1.0f);
    // Empty references keep both sizes at 28.
    EXPECT_EQ(atlas.layout.ribbon_size, 28.0f);
    EXPECT_EQ(atlas.layout.note_size, 28.0f);
}

TEST(PackNoteAtlas, BorderRepeatsEdgePixels) {
    const kest::NoteImageSet images = {numbered_image(2, 2), solid(1, 3, 7), solid(1, 1, 9)};
    const kest::NoteAtlas atlas = kest::pack_note_atlas(images, images);
    const BattleImage& a = atlas.image;
    // The cells are 2 + 4 = 6, 1 + 4 = 5 and 1 + 4 = 5 wide, plus two trailing columns; the height
    // is the tallest cell, 3 + 4 = 7.
    ASSERT_EQ(a.width, 2 + 6 + 5 + 5);
    ASSERT_EQ(a.height, 7);
    const auto pixel = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * a.width + x) * 4;
        return Bytes(a.pixels.begin() + i, a.pixels.begin() + i + 4);
    };
    const auto source = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * 2 + x) * 4;
        return Bytes(images[0].pixels.begin() + i, images[0].pixels.begin() + i + 4);
    };
    // The 2 × 2 image sits at (2, 2); its 6 × 6 block repeats its edges outwards.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(pixel(x, y), source(std::clamp(x - 2, 0, 1), std::clamp(y - 2, 0, 1))) << x << "," << y;
        }
    }
    // Below the shorter images' borders the atlas stays transparent.
    EXPECT_EQ(pixel(0, 6), Bytes(4, 0));
    // The third cell starts at x 11 and is 5 rows tall, so row 5 under it is empty.
    EXPECT_EQ(pixel(13, 5), Bytes(4, 0));
    // The second cell spans x 6..10 and rows 0..6, so row 6 is its bottom border, repeating the
    // 7s.
    EXPECT_EQ(pixel(6, 6), (Bytes{7, 7, 7, 7}));
    // Each image measured against itself shows at its own height scaled to 28.
    EXPECT_FLOAT_EQ(atlas.layout.ribbon_size, 28.0f);
}

TEST(PackNoteAtlas, Errors) {
    struct PackCase {
        const char* name;
        kest::NoteImageSet images;
        const char* message;
    };
    BattleImage short_pixels = solid(2, 2, 1);
    short_pixels.pixels.pop_back();
    // A single image 8193 wide fails the per-image check, while 8192 passes it. Its 8196-pixel
    // cell then makes the atlas too large. Likewise, 8189 rows plus 4 border rows make 8193.
    const PackCase cases[] = {
        {"empty", {solid(1, 1, 1), BattleImage(), solid(1, 1, 1)}, "Invalid note image dimensions"},
        {"too_wide_single", {solid(1, 1, 1), solid(1, 1, 1), BattleImage(8193, 1, Bytes(8193 * 4))},
         "Invalid note image dimensions"},
        {"bytes", {short_pixels, solid(1, 1, 1), solid(1, 1, 1)}, "Invalid note image dimensions"},
        {"atlas_width", {BattleImage(8192, 1, Bytes(8192 * 4)), solid(1, 1, 1), solid(1, 1, 1)},
         "Note image atlas is too large"},
        {"atlas_height", {solid(1, 1, 1), BattleImage(1, 8189, Bytes(8189 * 4)), solid(1, 1, 1)},
         "Note image atlas is too large"},
    };
    for (const PackCase& c : cases) {
        try {
            kest::pack_note_atlas(c.images, {});
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
        }
    }
}

}  // namespace
