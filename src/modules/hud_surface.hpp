#pragma once
// What the stage's HUD and overlays draw with: the playfield's drawing operations plus the
// few the HUD needs beyond them (ellipses, blend modes, a texture drawn without its alpha).
// The stage screen hands the renderer's; tests hand a recorder, so the HUD's call lists can
// be checked without a GL context. Also the letterboxed 640 x 448 canvas the HUD lays out on.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "render/draw_target.hpp"

#include <functional>

namespace kest {
class Renderer;
}

namespace kest::modules {

enum class HudBlend {
    normal,    // source alpha, one minus source alpha
    additive,  // source alpha, one
    alpha_mask,  // zero, source alpha: what is drawn shows the texture's alpha as grey
};

struct HudSurface {
    DrawTarget& target;
    std::function<void(Rect, Color)> fill_ellipse;
    std::function<void(HudBlend)> set_blend;
    // The texture's colour with its alpha ignored.
    std::function<void(const GlTexture&, Rect)> draw_texture_opaque;
};

HudSurface make_hud_surface(Renderer& renderer);

// The 640 x 448 canvas letterboxed into a drawable of width x height pixels.
struct HudCanvas {
    float scale = 1.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;

    Rect map(Rect canvas) const {
        return {offset_x + canvas.x * scale, offset_y + canvas.y * scale, canvas.w * scale, canvas.h * scale};
    }
    float x(float canvas_x) const { return offset_x + canvas_x * scale; }
    float y(float canvas_y) const { return offset_y + canvas_y * scale; }
};

// From the drawable size as it is (a zero size gives scale 0).
HudCanvas letterbox_canvas(float width, float height);
// With the size taken as at least 1 x 1 pixels and truncated to whole pixels first.
HudCanvas fitted_canvas(float width, float height);

}  // namespace kest::modules
