#pragma once
// A diagnostic overlay of the stage screen: one texture of the loaded 3D stage at a time,
// large, over a checkerboard, with its name, size, alpha statistics and view mode. The 3D
// stage keeps the inspector's state and handles its keys; this only draws.

#include "modules/hud_surface.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kest::modules {

// What the texture's source image was, as far as it is known (zeros when not).
struct TextureSourceStats {
    std::int32_t source_width = 0;
    std::int32_t source_height = 0;
    std::uint32_t imx_mode_a = 0;
    std::uint32_t imx_mode_b = 0;
    std::uint32_t min_alpha = 0;
    std::uint32_t max_alpha = 0;
    std::uint64_t pixel_count = 0;
    std::uint64_t zero_alpha = 0;
    std::uint64_t full_alpha = 0;
    std::uint64_t partial_alpha = 0;
};

struct InspectedTexture {
    GlTexture texture;
    TextureSourceStats stats;
};

struct TextureInspectorView {
    bool open = false;
    std::uint64_t selection = 0;  // taken modulo the list length
    std::int32_t mode = 0;  // 0 normal, 1 colour without alpha, 2 alpha
    std::vector<std::pair<std::string, std::uint32_t>> textures;  // name, texture handle
    // The live texture a handle names, or nothing.
    std::function<std::optional<InspectedTexture>(std::uint32_t handle)> lookup;
};

// "normal alpha", "RGB ignoring alpha" or "decoded alpha".
const char* texture_view_mode_name(std::int32_t mode);
// The three text lines of the panel for the selected texture.
std::vector<std::string> texture_inspector_lines(const TextureInspectorView& view, const InspectedTexture& texture);

void draw_texture_inspector(HudSurface& surface, const TextureInspectorView& view, float width, float height);

}  // namespace kest::modules
