/*
 * Builds the HUD's drawing surface from a Renderer, and places the 640 x 448 HUD canvas inside a
 * drawable. The ellipse and texture callbacks capture the renderer by reference, so the surface
 * must not outlive it. The blend callback goes straight to the loaded GL blend function. Canvas
 * placement scales uniformly and centres the leftover space on both axes.
 */
#include "modules/hud_surface.hpp"

#include "render/gl_functions.hpp"
#include "render/renderer.hpp"

#include <algorithm>

namespace kest::modules {

HudSurface make_hud_surface(Renderer& renderer) {
    return HudSurface{
        renderer,
        [&renderer](Rect rect, Color color) { renderer.fill_ellipse(rect, color); },
        [](HudBlend blend) {
            const GlFunctions& gl = gl_functions();
            // Without a loaded blend function, set_blend does nothing.
            if (gl.BlendFunc == nullptr) return;
            switch (blend) {
            case HudBlend::normal:
                gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                break;
            case HudBlend::additive:
                gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
                break;
            case HudBlend::alpha_mask:
                gl.BlendFunc(GL_ZERO, GL_SRC_ALPHA);
                break;
            }
        },
        [&renderer](const GlTexture& texture, Rect rect) {
            renderer.draw_texture_blended(texture, rect.x, rect.y, rect.w, rect.h);
        },
    };
}

HudCanvas letterbox_canvas(float width, float height) {
    // The smaller ratio keeps the whole canvas visible. For example, 1280 x 720 gives s =
    // min(1.607, 2) = 1.607, offset_x about 125.7 and offset_y 0.
    const float s = std::min(height / 448.0f, width / 640.0f);
    return {s, (width - 640.0f * s) / 2.0f, (height - 448.0f * s) / 2.0f};
}

HudCanvas fitted_canvas(float width, float height) {
    // For example, 0.5 x 799.9 is taken as 1 x 799 before fitting.
    return letterbox_canvas(std::max(1.0f, static_cast<float>(static_cast<int>(width))),
                            std::max(1.0f, static_cast<float>(static_cast<int>(height))));
}

}  // namespace kest::modules
