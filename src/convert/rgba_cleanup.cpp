/*
 * Smooths the colours of decoded palette images and can also snap near-transparent and near-opaque
 * alpha to 0 or 255. Each opaque pixel is mixed with the weighted mean of itself and its opaque
 * neighbours of similar colour. Every neighbour is read from the unchanged source buffer.
 * cleanup_rgba is the only entry point; the constants and tables in the anonymous namespace fix
 * the neighbour weights and how hard each palette depth is smoothed.
 */
#include "convert/rgba_cleanup.hpp"

#include <algorithm>
#include <cmath>

namespace kest::convert {

namespace {

// Pixels with alpha below this are neither smoothed nor used as neighbours.
constexpr std::uint8_t opaque_alpha = 250;
constexpr float side_weight = 0.78f;
constexpr float corner_weight = 0.52f;

struct Neighbour {
    int dx, dy;
    float weight;
};

// The eight surrounding pixels; edge-sharing neighbours take side_weight and diagonal ones
// corner_weight.
constexpr Neighbour neighbours[8] = {
    {-1, -1, corner_weight}, {0, -1, side_weight}, {1, -1, corner_weight}, {-1, 0, side_weight},
    {1, 0, side_weight},     {-1, 1, corner_weight}, {0, 1, side_weight},  {1, 1, corner_weight},
};

// How far the filter moves a pixel and how similar a neighbour must be; 4-bit palettes band
// more, so they are smoothed harder.
struct StorageFactors {
    float blend;
    float tolerance;
};

}  // namespace

std::vector<std::uint8_t> cleanup_rgba(const filetypes::imx::Image& image, const RgbaCleanupSettings& settings) {
    std::vector<std::uint8_t> out = image.rgba;
    const bool palette_image = image.storage == filetypes::imx::indexed4 || image.storage == filetypes::imx::indexed8;
    // Computed in 64 bits so that width * height cannot overflow before it is compared with the
    // buffer's pixel count.
    const std::uint64_t pixel_count = std::uint64_t{image.width} * image.height;
    if (!palette_image || image.width < 2 || image.height < 2 || image.rgba.size() / 4 != pixel_count ||
        image.rgba.size() % 4 != 0) {
        return out;
    }

    // Example: an indexed4 image with strength 1 and tolerance 1 gives blend 0.46 and t 0.28.
    // Neighbours whose largest channel difference reaches 0.28 (about 71 of 255) are then ignored.
    const StorageFactors factors =
        image.storage == filetypes::imx::indexed4 ? StorageFactors{0.46f, 0.28f} : StorageFactors{0.34f, 0.18f};
    const float blend = std::clamp(settings.strength * factors.blend, 0.0f, 1.0f);
    const float t = std::clamp(settings.tolerance, 0.0f, 2.0f) * factors.tolerance;

    // The threshold runs before the smoothing check, so it applies even with smoothing off. It
    // changes only `out`, so the smoothing below still tests the original alpha.
    if (settings.alpha_threshold) {
        for (std::size_t i = 3; i < out.size(); i += 4) {
            if (out[i] <= settings.alpha_low) out[i] = 0;
            else if (out[i] >= settings.alpha_high) out[i] = 255;
        }
    }
    // The negated comparisons also stop here when blend or t is NaN.
    if (!settings.smooth || !(blend > 0.0f) || !(t > 0.0f)) return out;

    // Every read comes from the source, so the result does not depend on the visiting order.
    const std::uint8_t* source = image.rgba.data();
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const std::size_t index = static_cast<std::size_t>((y * width + x) * 4);
            if (source[index + 3] < opaque_alpha) continue;
            float c[3];
            float sum[3];
            for (int k = 0; k < 3; ++k) sum[k] = c[k] = static_cast<float>(source[index + k]) / 255.0f;
            float total_weight = 1.0f;
            int counted = 0;
            for (const Neighbour& n : neighbours) {
                const std::int64_t nx = x + n.dx;
                const std::int64_t ny = y + n.dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                const std::size_t ni = static_cast<std::size_t>((ny * width + nx) * 4);
                if (source[ni + 3] < opaque_alpha) continue;
                float nc[3];
                float distance = 0.0f;
                for (int k = 0; k < 3; ++k) {
                    nc[k] = static_cast<float>(source[ni + k]) / 255.0f;
                    // The distance is the largest single-channel difference, not a sum over
                    // channels.
                    distance = std::max(distance, std::fabs(nc[k] - c[k]));
                }
                if (!(distance < t)) continue;
                // The weight falls linearly from the full side or corner weight at distance 0 to
                // nothing at t. Example: a side neighbour at distance 0.14 with t 0.28 gets 0.5 *
                // 0.78 = 0.39.
                const float w = (1.0f - distance / t) * n.weight;
                total_weight += w;
                for (int k = 0; k < 3; ++k) sum[k] += w * nc[k];
                ++counted;
            }
            // A pixel with fewer than two similar neighbours keeps its colour.
            if (counted < 2 || !(total_weight > 1.0f)) continue;
            for (int k = 0; k < 3; ++k) {
                const float mean = sum[k] / total_weight;
                // Example: c = 0.5, mean = 0.6 and blend 0.46 give 0.546, which is stored as 139.
                const float v = blend == 1.0f ? mean : c[k] + (mean - c[k]) * blend;
                out[index + k] = static_cast<std::uint8_t>(std::clamp<long>(std::lround(v * 255.0f), 0, 255));
            }
        }
    }
    return out;
}

}  // namespace kest::convert
