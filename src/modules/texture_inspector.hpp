#pragma once
// A diagnostic overlay of the stage screen: one texture of the loaded 3D stage at a time,
// large, over a checkerboard, with its name, size, the alpha statistics measured from its
// decoded pixels, and the view mode. The 3D stage keeps the inspector's state and handles its
// keys; this only draws.

#include "modules/hud_surface.hpp"
#include "render/texture_manager.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kest::modules {

struct InspectedTexture {
    GlTexture texture;
    // The alpha channel as measured when the texture's image was decoded; none when it was
    // not, and then the panel shows no alpha figures.
    std::optional<AlphaStats> alpha;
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
