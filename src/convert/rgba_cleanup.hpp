#pragma once
// An edge-preserving smoothing filter for decoded palette textures: the PS2's 16- and
// 256-colour palettes band smooth gradients, and on a modern display the bands show. Each
// opaque pixel is pulled towards the average of its similar opaque neighbours; edges (large
// colour differences) and transparent pixels are left alone.

#include "filetypes/imx/imx_decoder.hpp"

#include <cstdint>
#include <vector>

namespace kest::convert {

// The defaults are the values both texture converters use.
struct RgbaCleanupSettings {
    bool smooth = true;
    bool alpha_threshold = false;
    float strength = 1.0f;
    float tolerance = 1.0f;
    std::uint8_t alpha_low = 15;
    std::uint8_t alpha_high = 252;
};

// The cleaned pixels of `image`; an unchanged copy for direct-colour images, images narrower
// or shorter than 2 pixels, and images whose pixel buffer does not match their size.
std::vector<std::uint8_t> cleanup_rgba(const filetypes::imx::Image& image, const RgbaCleanupSettings& settings);

}  // namespace kest::convert
