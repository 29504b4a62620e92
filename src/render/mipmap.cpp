/*
 * Shrinks an RGBA8 image to the size next_level_side gives each side, with bilinear sampling in
 * 8-bit fixed point. The sample positions and weights are worked out once per axis. Every output
 * texel then combines the row and column taps for its position. Output is tightly packed at four
 * bytes per texel, row after row.
 */
#include "render/mipmap.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kest {

namespace {

// Where each texel of a side of `to` texels samples a side of `from`: the two source texels
// and the second one's weight in 1/256ths.
struct Tap {
    int first;
    int second;
    int weight;
};

// Maps output texel centres back onto the source. From 4 to 2 the step is 2: texel 0 lands at 0.5,
// giving taps 0 and 1 at weight 128, and texel 1 lands at 2.5, giving taps 2 and 3 at weight 128.
std::vector<Tap> taps(int from, int to) {
    std::vector<Tap> out(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / static_cast<double>(to);
    for (int i = 0; i < to; ++i) {
        // Clamped at 0 so an output texel whose centre falls before the first source texel's
        // centre reads that first texel alone.
        const double centre = std::max((i + 0.5) * step - 0.5, 0.0);
        const int first = std::min(static_cast<int>(centre), from - 1);
        // At the last source texel both taps are the same texel, and the weight is set to 0 so
        // nothing is mixed in from past the edge.
        const int second = std::min(first + 1, from - 1);
        const int weight = static_cast<int>(std::lround((centre - first) * 256.0));
        out[static_cast<std::size_t>(i)] = {first, second, second == first ? 0 : weight};
    }
    return out;
}

}  // namespace

void halve_rgba(const std::uint8_t* pixels, int width, int height, std::vector<std::uint8_t>& out) {
    const int to_width = next_level_side(width);
    const int to_height = next_level_side(height);
    // Resized rather than cleared, so a vector reused for each level keeps its storage.
    out.resize(static_cast<std::size_t>(to_width) * static_cast<std::size_t>(to_height) * 4);
    const std::vector<Tap> columns = taps(width, to_width);
    const std::vector<Tap> rows = taps(height, to_height);
    const auto row_stride = static_cast<std::size_t>(width) * 4;
    std::uint8_t* target = out.data();
    for (const Tap& row : rows) {
        const std::uint8_t* upper = pixels + static_cast<std::size_t>(row.first) * row_stride;
        const std::uint8_t* lower = pixels + static_cast<std::size_t>(row.second) * row_stride;
        const int wy1 = row.weight;
        const int wy0 = 256 - wy1;
        for (const Tap& column : columns) {
            const std::size_t left = static_cast<std::size_t>(column.first) * 4;
            const std::size_t right = static_cast<std::size_t>(column.second) * 4;
            const int wx1 = column.weight;
            const int wx0 = 256 - wx1;
            for (std::size_t c = 0; c < 4; ++c) {
                // Each horizontal blend is at most 255 * 256. The vertical weights also add up to
                // 256, so the full sum is at most about 16.7 million, which fits in an int. Adding
                // 32768 before the shift by 16 (a division by 65536) rounds to the nearest value.
                const int top = upper[left + c] * wx0 + upper[right + c] * wx1;
                const int bottom = lower[left + c] * wx0 + lower[right + c] * wx1;
                *target++ = static_cast<std::uint8_t>((top * wy0 + bottom * wy1 + 32768) >> 16);
            }
        }
    }
}

}  // namespace kest
