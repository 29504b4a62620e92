/*
 * Draws the built-in playfield images pixel by pixel from distance functions, cuts rectangles out
 * of RGBA images, and packs three note images into one atlas with repeated-edge borders. Each
 * generator fills a zero-initialised BattleImage through set_pixel and hands back only its bytes.
 * make_default_note_set wraps the atlas bytes with the header's sizes and crops them with the
 * default NoteAtlasLayout, whose rectangles match the regions the atlas generator paints.
 * pack_note_atlas checks every image before sizing the atlas, then scales the ribbon and note
 * display sizes by comparing their visible heights with reference images.
 */
#include "convert/battle_image.hpp"

#include "core/math.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kest {

namespace {

constexpr int max_note_image_side = 8192;
// The height the reference images are taken to be drawn at; matched_display_size scales from it
// and returns it unchanged when the reference is empty.
constexpr float reference_display_size = 28.0f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The shared profile of the ribbon and the cap across the strip: opaque edge lines around a
// half-transparent middle. d is 0 on the centre row and 1 at the edges.
float ribbon_alpha(float d) {
    const float s1 = math::smoothstep(0.72f, 0.80f, d);
    const float s2 = math::smoothstep(0.94f, 1.0f, d);
    // The rim term s1 - s2 is floored at zero and the middle term is weighted 0.5, so before the
    // clamp the middle reaches at most half opacity.
    return clamp01(std::max(s1 - s2, 0.0f) + 0.5f * (1.0f - s1));
}

// Distance of a row's centre from the strip's centre line: for row0 72 and 128 rows, row 72 gives
// |0.5 / 128 × 2 - 1| ≈ 0.992, and rows 135 and 136 both give ≈ 0.008, so the profile is
// symmetric.
float strip_distance(int row, int row0, int rows) {
    return std::fabs((static_cast<float>(row - row0) + 0.5f) / static_cast<float>(rows) * 2.0f - 1.0f);
}

// The radial form of the ribbon profile for the 256 × 256 note disc at (424, 8), the default
// note_rect; u and v run from about -1 to 1, so r is 1 on the inscribed circle and above 1 in the
// corners.
float disc_alpha(int x, int y) {
    const float u = (static_cast<float>(x - 424) + 0.5f) / 256.0f * 2.0f - 1.0f;
    const float v = (static_cast<float>(y - 8) + 0.5f) / 256.0f * 2.0f - 1.0f;
    const float r = std::sqrt(u * u + v * v);
    const float s1 = math::smoothstep(0.74f, 0.81f, r);
    const float s2 = math::smoothstep(0.94f, 1.0f, r);
    return clamp01(std::max(s1 - s2, 0.0f) + 0.5f * (1.0f - s1));
}

// The band ends towards the right in a rounded end whose half-height shrinks from 1 at
// u = 0.18 to 0 at u = 1.
float cap_end_factor(int x, float d) {
    // u is about 0 at column 280, the cap's left edge, and about 1 at column 407; the first 18 %
    // of the cap keeps the full profile.
    const float u = (static_cast<float>(x - 280) + 0.5f) / 128.0f;
    if (u <= 0.18f) return 1.0f;
    const float t = (u - 0.18f) / 0.82f;
    // w traces a quarter circle: at u = 0.59, t = 0.5 and w ≈ 0.866, so rows with d well beyond
    // 0.866 fade out and the end is rounded.
    const float w = std::sqrt(std::max(1.0f - t * t, 0.0f));
    return clamp01(1.0f - math::smoothstep(w - 0.025f, w + 0.015f, d));
}

// Centre and half-extents of one segment inside a 64 × 80 digit cell; a zero half-extent makes a
// line that segment_coverage thickens by its radius.
struct Segment {
    float cx, cy, hx, hy;
};

constexpr std::array<Segment, 7> segments = {{
    {32, 11, 10, 0},  // top
    {13, 26, 0, 7},   // upper left
    {51, 26, 0, 7},   // upper right
    {32, 40, 10, 0},  // middle
    {13, 54, 0, 7},   // lower left
    {51, 54, 0, 7},   // lower right
    {32, 69, 10, 0},  // bottom
}};

// Bit s set: segment s is lit.
constexpr std::array<unsigned, 10> lit_segments = {
    0b1110111, 0b0100100, 0b1011101, 0b1101101, 0b0101110,
    0b1101011, 0b1111011, 0b0100101, 0b1111111, 0b1101111,
};

// Coverage from the signed distance to a rounded box. For the top segment at (32, 11), pixel
// centre (32.5, 15.5) gives qy = 4.5, distance -0.5 and coverage 1, while (32.5, 16.5) gives
// distance 0.5 and coverage 0, so edges blend over about one pixel.
float segment_coverage(const Segment& s, float px, float py) {
    constexpr float radius = 5.0f;
    const float qx = std::fabs(px - s.cx) - s.hx;
    const float qy = std::fabs(py - s.cy) - s.hy;
    const float ox = std::max(qx, 0.0f);
    const float oy = std::max(qy, 0.0f);
    const float dist = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
    return clamp01(0.5f - dist);
}

// Sizes are multiplied as size_t, so large sides cannot overflow int in the check.
bool well_formed(const BattleImage& image) {
    return image.width >= 0 && image.height >= 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 4;
}

// Truncates toward zero; false for values an int cannot hold (and NaN).
bool truncate_to_int(float value, int& out) {
    // 2147483648 is 2^31; a NaN fails the comparison, so the negated test rejects it along with
    // out-of-range values.
    if (!(std::fabs(value) < 2147483648.0f)) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

BattleImage::BattleImage(int width, int height, std::vector<std::uint8_t> pixels)
    : width(width), height(height), pixels(std::move(pixels)) {}

BattleImage::BattleImage(BattleImage&& other) noexcept
    : width(std::exchange(other.width, 0)), height(std::exchange(other.height, 0)), pixels(std::move(other.pixels)) {
    // Clearing the moved-from buffer and zeroing its size leave the source as the empty,
    // well-formed image.
    other.pixels.clear();
}

BattleImage& BattleImage::operator=(BattleImage&& other) noexcept {
    // Without this guard, a self-move would zero this image's own size and clear its pixels.
    if (this != &other) {
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        pixels = std::move(other.pixels);
        other.pixels.clear();
    }
    return *this;
}

void BattleImage::set_pixel(int x, int y, float r, float g, float b, float a) {
    // Row-major with four bytes per pixel; x and y are not checked against width and height.
    const std::size_t index = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    const float channels[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) {
        // lround rounds half away from zero: an input of 0.5 gives 127.5 and stores 128.
        pixels[index + i] = static_cast<std::uint8_t>(std::lround(clamp01(channels[i]) * 255.0f));
    }
}

std::vector<std::uint8_t> make_default_note_atlas() {
    BattleImage atlas(default_note_atlas_width, default_note_atlas_height,
                      std::vector<std::uint8_t>(std::size_t(default_note_atlas_width) * default_note_atlas_height * 4, 0));
    for (int y = 0; y < atlas.height; ++y) {
        for (int x = 0; x < atlas.width; ++x) {
            // Each branch paints one region of the default layout: the disc in columns 424–679,
            // rows 8–263; the ribbon in columns 8–263, rows 72–199; the cap in columns 280–407 on
            // the same rows. All other pixels keep the zero fill.
            if (x >= 424 && x <= 679 && y >= 8 && y <= 263) {
                atlas.set_pixel(x, y, 1.0f, 1.0f, 1.0f, disc_alpha(x, y));
            } else if (x >= 8 && x <= 263 && y >= 72 && y <= 199) {
                atlas.set_pixel(x, y, 1.0f, 1.0f, 1.0f, ribbon_alpha(strip_distance(y, 72, 128)));
            } else if (x >= 280 && x <= 407 && y >= 72 && y <= 199) {
                const float d = strip_distance(y, 72, 128);
                atlas.set_pixel(x, y, 1.0f, 1.0f, 1.0f, ribbon_alpha(d) * cap_end_factor(x, d));
            }
        }
    }
    return std::move(atlas.pixels);
}

std::vector<std::uint8_t> make_default_trace_strip() {
    BattleImage strip(default_trace_strip_width, default_trace_strip_height,
                      std::vector<std::uint8_t>(std::size_t(default_trace_strip_width) * default_trace_strip_height * 4));
    for (int y = 0; y < strip.height; ++y) {
        // Alpha depends only on the row, so it is computed once per row and copied across every
        // column.
        const float d = strip_distance(y, 0, strip.height);
        const float s1 = math::smoothstep(0.24f, 0.44f, d);
        const float s2 = math::smoothstep(0.48f, 1.0f, d);
        const float s3 = math::smoothstep(0.30f, 0.48f, d);
        // Near the centre, the core and glow weights alone add up to 0.88 + 0.22 = 1.10, so the
        // 0.94 upper clamp decides the brightest rows.
        const float s4 = math::smoothstep(0.58f, 0.86f, d);
        // A bright core, a soft outer glow and a thin brighter ring, never fully opaque.
        const float alpha =
            std::clamp(0.88f * (1.0f - s1) + 0.22f * (1.0f - s2) + 0.36f * s3 * (1.0f - s4), 0.0f, 0.94f);
        for (int x = 0; x < strip.width; ++x) strip.set_pixel(x, y, 1.0f, 1.0f, 1.0f, alpha);
    }
    return std::move(strip.pixels);
}

std::vector<std::uint8_t> make_digit_images() {
    // Every byte starts at 255, so each pixel is white and only its alpha byte is written below.
    std::vector<std::uint8_t> pixels(std::size_t(digit_images_width) * digit_images_height * 4, 255);
    for (int digit = 0; digit < 10; ++digit) {
        for (int y = 0; y < digit_images_height; ++y) {
            for (int x = 0; x < digit_cell_width; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                const float py = static_cast<float>(y) + 0.5f;
                float alpha = 0.0f;
                for (std::size_t s = 0; s < segments.size(); ++s) {
                    // Lit segments that overlap take the maximum coverage, not the sum, so their
                    // joints are no brighter than a single segment.
                    if (lit_segments[digit] & (1u << s)) alpha = std::max(alpha, segment_coverage(segments[s], px, py));
                }
                // Digit k's cell starts at column 64k: for digit 3, x = 0 lands in column 192 of
                // the 640-pixel row.
                const std::size_t index = (std::size_t(y) * digit_images_width + std::size_t(digit * digit_cell_width + x)) * 4;
                pixels[index + 3] = static_cast<std::uint8_t>(alpha * 255.0f + 0.5f);
            }
        }
    }
    return pixels;
}

BattleImage crop_battle_image(const BattleImage& source, const Rect& rect) {
    int x = 0, y = 0, w = 0, h = 0;
    // Every value must convert to int, the origin must not be negative, the size must not be
    // empty, and the far edges must stay inside the source. The edges are summed in 64 bits so x +
    // w cannot overflow, and the buffer must match the source's size.
    const bool valid = truncate_to_int(rect.x, x) && truncate_to_int(rect.y, y) && truncate_to_int(rect.w, w) &&
                       truncate_to_int(rect.h, h) && x >= 0 && y >= 0 && w > 0 && h > 0 &&
                       std::int64_t{x} + w <= source.width && std::int64_t{y} + h <= source.height &&
                       well_formed(source);
    if (!valid) throw std::runtime_error("Invalid battle image crop");

    BattleImage crop(w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h) * 4));
    const std::size_t row_bytes = std::size_t(w) * 4;
    for (int row = 0; row < h; ++row) {
        // Each row is one contiguous run of w × 4 bytes; for a 688-wide source and a crop at (8,
        // 72), the first run starts at byte (72 × 688 + 8) × 4 = 198176.
        const std::size_t from = (std::size_t(y + row) * std::size_t(source.width) + std::size_t(x)) * 4;
        std::copy_n(source.pixels.begin() + static_cast<std::ptrdiff_t>(from), row_bytes,
                    crop.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t(row) * row_bytes));
    }
    return crop;
}

NoteImageSet make_default_note_set() {
    // With the layout defaults this yields a 256 × 128 ribbon, a 128 × 128 cap and a 256 × 256
    // note.
    const BattleImage atlas(default_note_atlas_width, default_note_atlas_height, make_default_note_atlas());
    const NoteAtlasLayout layout;
    return {crop_battle_image(atlas, layout.ribbon_rect), crop_battle_image(atlas, layout.cap_rect),
            crop_battle_image(atlas, layout.note_rect)};
}

float measure_visible_height(const BattleImage& image) {
    int peak = 0;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) peak = std::max<int>(peak, image.pixels[i]);
    // A fully transparent or zero-width image reports its whole height; this also avoids a zero
    // row size below.
    if (peak == 0 || image.width <= 0) return static_cast<float>(image.height);

    // Three quarters of the peak after adding one, rounded down: peak 255 gives 192, and peak 2
    // gives 2.
    const int threshold = ((peak + 1) * 3) / 4;
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    std::size_t first = 0, last = 0;
    bool found = false;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] < threshold) continue;
        // Alpha byte i lies in row i / (width × 4); rows between the first and last matching rows
        // count even when none of their pixels match.
        const std::size_t row = i / row_bytes;
        if (!found) first = row;
        last = row;
        found = true;
    }
    return static_cast<float>(last - first + 1);
}

float matched_display_size(const BattleImage& image, const BattleImage& reference) {
    if (reference.pixels.empty()) return reference_display_size;
    // A reference with 20 visible rows out of 128 and an image with 40 of 64 give 20 / 40 × 64 /
    // 128 × 28 = 7. Drawn 7 tall, the image's visible rows span 4.375 pixels, as the reference's
    // do at 28.
    return measure_visible_height(reference) / measure_visible_height(image) *
           (static_cast<float>(image.height) / static_cast<float>(reference.height)) * reference_display_size;
}

NoteAtlas pack_note_atlas(const NoteImageSet& images, const NoteImageSet& references) {
    for (const BattleImage& image : images) {
        if (image.width <= 0 || image.width > max_note_image_side || image.height <= 0 ||
            image.height > max_note_image_side || !well_formed(image)) {
            throw std::runtime_error("Invalid note image dimensions");
        }
    }
    // Two border columns at the left, then each image with 4 more; the height is the tallest image
    // plus 4. The default widths of 256, 128 and 256 give 2 + 260 + 132 + 260 = 654 by 260.
    int atlas_width = 2;
    int atlas_height = 0;
    for (const BattleImage& image : images) {
        atlas_width += image.width + 4;
        atlas_height = std::max(atlas_height, image.height + 4);
    }
    if (atlas_width > max_note_image_side || atlas_height > max_note_image_side) {
        throw std::runtime_error("Note image atlas is too large");
    }

    NoteAtlas atlas;
    atlas.layout.ribbon_size = matched_display_size(images[0], references[0]);
    atlas.layout.note_size = matched_display_size(images[2], references[2]);
    atlas.image = BattleImage(atlas_width, atlas_height,
                              std::vector<std::uint8_t>(std::size_t(atlas_width) * std::size_t(atlas_height) * 4, 0));

    Rect* rects[3] = {&atlas.layout.ribbon_rect, &atlas.layout.cap_rect, &atlas.layout.note_rect};
    int column = 2;
    for (std::size_t n = 0; n < images.size(); ++n) {
        const BattleImage& image = images[n];
        *rects[n] = Rect{static_cast<float>(column), 2.0f, static_cast<float>(image.width), static_cast<float>(image.height)};
        // A two-pixel border repeating the edge pixels keeps filtering from sampling a neighbour.
        for (int j = -2; j <= image.height + 1; ++j) {
            // Clamping repeats the nearest edge pixel for border positions at -2 and -1 and one or
            // two past the last row or column.
            const int source_row = std::clamp(j, 0, image.height - 1);
            for (int k = -2; k <= image.width + 1; ++k) {
                const int source_column = std::clamp(k, 0, image.width - 1);
                const std::size_t from = (std::size_t(source_row) * std::size_t(image.width) + std::size_t(source_column)) * 4;
                // Atlas rows run from 0 to height + 3, and columns start at column - 2, so the
                // first border begins at column 0 and each block of width + 4 columns ends where
                // the next one begins.
                const std::size_t to = (std::size_t(2 + j) * std::size_t(atlas_width) + std::size_t(column + k)) * 4;
                std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(from), 4,
                            atlas.image.pixels.begin() + static_cast<std::ptrdiff_t>(to));
            }
        }
        column += image.width + 4;
    }
    return atlas;
}

}  // namespace kest
