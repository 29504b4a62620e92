/*
 * Builds and draws the texture inspector panel: a bordered dark panel sized to the window, the
 * selected texture fitted into it over a grey checkerboard in one of three view modes, and three
 * text lines above the image. draw_texture_inspector calls texture_inspector_lines after drawing
 * the image, so the text describes the texture shown. Nothing is drawn unless the view is open and
 * has textures and a lookup, and the selected handle names a live texture.
 */
#include "modules/texture_inspector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kest::modules {

namespace {

// Formats printf-style into a fixed 512-byte buffer. snprintf cuts a longer result to 511
// characters rather than overrunning.
std::string format(const char* pattern, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

double percent(std::uint64_t count, std::uint64_t total) {
    return static_cast<double>(count) * 100.0 / static_cast<double>(total);
}

}  // namespace

const char* texture_view_mode_name(std::int32_t mode) {
    switch (mode) {
    case 1:
        return "RGB ignoring alpha";
    case 2:
        return "decoded alpha";
    default:
        return "normal alpha";
    }
}

std::vector<std::string> texture_inspector_lines(const TextureInspectorView& view, const InspectedTexture& texture) {
    const std::size_t count = view.textures.size();
    const std::size_t index = count == 0 ? 0 : static_cast<std::size_t>(view.selection % count);
    const std::string name = count == 0 ? std::string() : view.textures[index].first;
    // Only figures that were measured: the texture's size, and the alpha channel when its
    // pixels were decoded here. The source image's own modes are not known at run time.
    std::string measured = format("%dx%d", texture.texture.width, texture.texture.height);
    if (texture.alpha && texture.alpha->pixels > 0) {
        const AlphaStats& a = *texture.alpha;
        // Each pixel counts as exactly one of zero, full or partial alpha, so partial is what
        // remains: 100 pixels with 10 zero and 70 full give 20 partial, 20.0%.
        const std::uint64_t partial = a.pixels - a.zero - a.full;
        measured += format(" | alpha %u-%u | zero %.1f%% partial %.1f%% full %.1f%%", unsigned{a.min},
                           unsigned{a.max}, percent(a.zero, a.pixels), percent(partial, a.pixels),
                           percent(a.full, a.pixels));
    } else {
        measured += " | alpha not measured";
    }
    return {
        format("Texture %zu/%zu: %s | %s", index + 1, count, name.c_str(), texture_view_mode_name(view.mode)),
        measured,
        "Home close | PageUp/PageDown texture | End view",
    };
}

void draw_texture_inspector(HudSurface& surface, const TextureInspectorView& view, float width, float height) {
    if (!view.open || view.textures.empty() || !view.lookup) return;
    // The selection wraps modulo the list length, so any counter value picks a valid entry.
    const auto& [name, handle] = view.textures[static_cast<std::size_t>(view.selection % view.textures.size())];
    if (handle == 0) return;
    const std::optional<InspectedTexture> inspected = view.lookup(handle);
    // A height below 1 is refused here because the aspect ratio below divides by it.
    if (!inspected || inspected->texture.id == 0 || inspected->texture.height < 1) return;
    const GlTexture& texture = inspected->texture;
    DrawTarget& target = surface.target;

    // The margins are 16% of the width and 10% of the height, at least 24 and 72 pixels. The panel
    // fills the rest up to 920 x 760, and the lighter rectangle 3 pixels larger on each side is
    // its border. A 1920 x 1080 window gives mx 307.2, my 108 and a 920 x 760 panel.
    const float mx = std::max(0.16f * width, 24.0f);
    const float my = std::max(0.1f * height, 72.0f);
    const float pw = std::min(920.0f, width - 2 * mx);
    const float ph = std::min(760.0f, height - 2 * my);
    target.fill_rect({mx - 3, my - 3, pw + 6, ph + 6}, {0.12f, 0.42f, 0.76f, 0.94f});
    target.fill_rect({mx, my, pw, ph}, {0.008f, 0.012f, 0.02f, 0.97f});

    // The image area leaves 92 pixels on top for the text and 16 on the other sides. Fitting keeps
    // the aspect: a 512 x 256 texture in the 888 x 636 area is drawn 888 wide and 444 high, while
    // a taller one is limited by the height instead.
    const float aw = pw - 32;
    const float ah = ph - 92 - 32;
    const float aspect = static_cast<float>(texture.width) / static_cast<float>(texture.height);
    float iw = aw;
    float ih = aw / aspect;
    if (aw / aspect > ah) {
        iw = aspect * ah;
        ih = ah;
    }
    // Centred across the panel but standing at the top of the image area.
    const float x0 = mx + (pw - iw) / 2;
    const float y0 = my + 92;
    // The cells are 20 pixels in alternating greys, and the last row and column are cut to the
    // image edge so the board never spills past it.
    const int cols = static_cast<int>(std::ceil(iw / 20));
    const int rows = static_cast<int>(std::ceil(ih / 20));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const float grey = (i + j) % 2 == 1 ? 0.36f : 0.2f;
            target.fill_rect({x0 + 20.0f * static_cast<float>(j), y0 + 20.0f * static_cast<float>(i),
                              std::min(20.0f, iw - 20.0f * static_cast<float>(j)),
                              std::min(20.0f, ih - 20.0f * static_cast<float>(i))},
                             {grey, grey, grey, 1.0f});
        }
    }
    const float tw = static_cast<float>(texture.width);
    const float th = static_cast<float>(texture.height);
    // Each special mode falls back to the plain draw when the surface lacks its hook. Mode 2
    // paints white first, draws the texture under the alpha_mask blend, and then restores the
    // normal blend for later drawing.
    if (view.mode == 1 && surface.draw_texture_opaque) {
        surface.draw_texture_opaque(texture, {x0, y0, iw, ih});
    } else if (view.mode == 2 && surface.set_blend) {
        target.fill_rect({x0, y0, iw, ih}, {1, 1, 1, 1});
        surface.set_blend(HudBlend::alpha_mask);
        target.draw_texture(texture, 0, 0, tw, th, x0, y0, iw, ih, {1, 1, 1, 1});
        surface.set_blend(HudBlend::normal);
    } else {
        target.draw_texture(texture, 0, 0, tw, th, x0, y0, iw, ih, {1, 1, 1, 1});
    }

    const std::vector<std::string> lines = texture_inspector_lines(view, *inspected);
    const Color colours[3] = {{0.82f, 0.94f, 1.0f, 1.0f}, {0.72f, 0.84f, 0.94f, 1.0f}, {0.98f, 0.82f, 0.42f, 1.0f}};
    const float scales[3] = {0.92f, 0.76f, 0.82f};
    for (std::size_t i = 0; i < 3; ++i)
        target.draw_text(mx + 16, my + 14 + 22.0f * static_cast<float>(i), lines[i].c_str(), colours[i], scales[i]);
}

}  // namespace kest::modules
