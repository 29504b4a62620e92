/*
 * Computes and draws the home-console result screen's ring background. place_result_rings turns an
 * animation phase and its tick count into six window-space ellipses around one centre, and
 * draw_result_background paints a set of them, outermost first. Neither function keeps any state,
 * so the caller passes the rings from the first call into the second. The background is filled
 * black only where the outermost ring leaves window, and a ring with an opaque ring inside it is
 * drawn only around that inner ring.
 */
#include "modules/result_rings.hpp"

#include "render/ellipse_mesh.hpp"
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>

namespace kest::modules {

namespace {

struct RingSize {
    float w;
    float h;
    Color colour;
};
// Outermost first, in canvas units. Ring 0's size is only a starting point, because
// place_result_rings scales it further by reach.
constexpr RingSize ring_sizes[6] = {
    {1123.2f, 826.8f, {0.988f, 0.976f, 0.463f, 1.0f}}, {972.0f, 715.5f, {1.0f, 0.518f, 0.247f, 1.0f}},
    {820.8f, 604.2f, {1.0f, 0.396f, 0.0f, 1.0f}},      {712.8f, 524.7f, {1.0f, 0.824f, 0.463f, 1.0f}},
    {604.8f, 445.2f, {0.957f, 1.0f, 0.325f, 1.0f}},    {432.0f, 318.0f, {0.988f, 1.0f, 0.749f, 1.0f}},
};

bool drawn(const ResultRing& ring) { return ring.rect.w > 0.0f && ring.rect.h > 0.0f && ring.colour.a > 0.0f; }
bool opaque(const ResultRing& ring) { return drawn(ring) && ring.colour.a >= 1.0f; }

}  // namespace

ResultRings place_result_rings(const Renderer& renderer, std::int32_t phase, std::int32_t phase_ticks) {
    const float window_w = static_cast<float>(renderer.width());
    const float window_h = static_cast<float>(renderer.height());
    const VirtualCanvas canvas = fit_virtual_canvas(renderer, home_w, home_h);
    const float s = canvas.scale;
    const float ticks = static_cast<float>(phase_ticks);

    const float cx = s * 320.0f + canvas.offset_x;
    const float cy = s * (160.0f + home_shift) + canvas.offset_y;
    // kx and ky say how many times ring 0's half-width and half-height must grow to reach the
    // farther window edge from the centre, plus 2 pixels. An ellipse grown by sqrt(kx² + ky²) then
    // passes outside every corner, since a corner at those distances satisfies (dx/a)² + (dy/b)² =
    // kx² + ky².
    const float kx = (std::max(window_w - cx, cx) + 2.0f) / (s * ring_sizes[0].w / 2.0f);
    const float ky = (std::max(window_h - cy, cy) + 2.0f) / (s * ring_sizes[0].h / 2.0f);
    const float reach = std::sqrt(kx * kx + ky * ky);
    ResultRings rings{};
    for (int i = 0; i < 6; ++i) {
        float f = 1.0f;
        if (phase == 0) {
            // In phase 0, ring i starts at tick 10 × (5 − i) and grows over 10 ticks. Ring 5 grows
            // over ticks 0–10 and ring 0 over ticks 50–60. Before its start a ring stays empty,
            // and f scales both its size and its alpha.
            f = std::clamp((ticks - 10.0f * static_cast<float>(5 - i)) / 10.0f, 0.0f, 1.0f);
            if (f <= 0.0f) continue;
        }
        // The factor is at least 1, so ring 0 never shrinks below its listed size on a small
        // window.
        const float grow = i == 0 ? std::max(reach, 1.0f) : 1.0f;
        const float w = f * ring_sizes[i].w * s * grow;
        const float h = f * ring_sizes[i].h * s * grow;
        ResultRing& ring = rings[static_cast<std::size_t>(i)];
        ring.rect = Rect{cx - w / 2.0f, cy - h / 2.0f, w, h};
        ring.colour = ring_sizes[i].colour;
        ring.colour.a *= f;
    }
    return rings;
}

void draw_result_background(Renderer& renderer, const ResultRings& rings) {
    const Rect window{0.0f, 0.0f, static_cast<float>(renderer.width()), static_cast<float>(renderer.height())};
    // The black fill is skipped only when ring 0 is fully opaque and ellipse_inside_covers reports
    // that it covers the whole window.
    if (!opaque(rings[0]) || !ellipse_inside_covers(rings[0].rect, window)) {
        renderer.fill_rect(window, Color{0.0f, 0.0f, 0.0f, 1.0f});
    }
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (!drawn(rings[i])) continue;
        // With an opaque ring next inside, only the band between the two ellipses is filled,
        // because the inner ring hides the rest.
        if (i + 1 < rings.size() && opaque(rings[i + 1])) {
            renderer.fill_ellipse_around(rings[i].rect, rings[i + 1].rect, rings[i].colour);
        } else {
            renderer.fill_ellipse(rings[i].rect, rings[i].colour);
        }
    }
}

}  // namespace kest::modules
