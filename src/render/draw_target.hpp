#pragma once
// The drawing operations the battle playfield is made of, as an interface. The Renderer
// implements it over GL; tests and benchmarks put a recorder in its place, so the call lists
// of whole playfield frames can be checked and counted without a GL context.

#include "core/color.hpp"
#include "core/math.hpp"
#include "core/rect.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kest {

struct GlTexture {
    std::uint32_t id = 0;  // GL texture name; 0 = none
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A texture a draw call can use: a GL name and a non-empty size.
inline bool is_drawable(const GlTexture& texture) { return texture.id != 0 && texture.width > 0 && texture.height > 0; }

struct ColorVertex {
    float x, y;
    float r, g, b, a;
};

inline ColorVertex color_vertex(math::Vec2 p, Color c) { return {p.x, p.y, c.r, c.g, c.b, c.a}; }

struct TexturedVertex {
    float x, y;
    float u, v;
    float r, g, b, a;
};

class DrawTarget {
public:
    virtual ~DrawTarget() = default;

    virtual void fill_rect(Rect rect, Color color) = 0;
    // A segment `width` pixels wide; segments shorter than 0.0001 draw nothing.
    virtual void draw_line(float x1, float y1, float x2, float y2, float width, Color color) = 0;
    // Three vertices a triangle, drawn in order in one call, alpha blended.
    virtual void draw_triangles(const ColorVertex* vertices, std::size_t count) = 0;
    virtual void draw_texture(const GlTexture& texture, float src_x, float src_y, float src_w, float src_h,
                              float dst_x, float dst_y, float dst_w, float dst_h, Color tint) = 0;
    // The quad spans -pivot * size .. (1 - pivot) * size around (x, y), rotated about that point.
    virtual void draw_texture_rotated(const GlTexture& texture, float src_x, float src_y, float src_w,
                                      float src_h, float x, float y, float w, float h, float pivot_x,
                                      float pivot_y, float degrees, Color tint) = 0;
    virtual void draw_text(float x, float y, const char* text, Color color, float scale) = 0;
    // Textured triangles in one call, each pixel taking the colour of the first triangle that
    // covers it: a ribbon bent back over itself must not blend its overlap twice.
    virtual void draw_textured_triangles_once(const GlTexture& texture, const TexturedVertex* vertices,
                                              std::size_t count) = 0;

    // Storage the drawing code builds one call's vertices in, handed out empty. The target keeps
    // it, so a frame of many shapes reuses one block instead of taking fresh memory for each
    // shape (fresh large blocks cost a page fault per page, every frame). Free again once the
    // call it was filled for is made.
    std::vector<ColorVertex>& colored_scratch() {
        colored_scratch_.clear();
        return colored_scratch_;
    }
    std::vector<TexturedVertex>& textured_scratch() {
        textured_scratch_.clear();
        return textured_scratch_;
    }

protected:
    DrawTarget() = default;
    DrawTarget(const DrawTarget&) = default;
    DrawTarget& operator=(const DrawTarget&) = default;

private:
    std::vector<ColorVertex> colored_scratch_;
    std::vector<TexturedVertex> textured_scratch_;
};

// The corners fill_rect draws, clockwise from the top-left.
inline void rect_quad(Rect r, Color c, ColorVertex (&out)[4]) {
    out[0] = {r.x, r.y, c.r, c.g, c.b, c.a};
    out[1] = {r.x + r.w, r.y, c.r, c.g, c.b, c.a};
    out[2] = {r.x + r.w, r.y + r.h, c.r, c.g, c.b, c.a};
    out[3] = {r.x, r.y + r.h, c.r, c.g, c.b, c.a};
}

// The corners draw_line draws; false (nothing to draw) for a width of 0 or less or a segment
// shorter than 0.0001.
inline bool line_quad(float x1, float y1, float x2, float y2, float width, Color c, ColorVertex (&out)[4]) {
    if (width <= 0.0f) return false;
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length <= 0.0001f) return false;
    const float half = width / 2.0f;
    const float nx = -dy / length * half;
    const float ny = dx / length * half;
    out[0] = {x1 + nx, y1 + ny, c.r, c.g, c.b, c.a};
    out[1] = {x1 - nx, y1 - ny, c.r, c.g, c.b, c.a};
    out[2] = {x2 - nx, y2 - ny, c.r, c.g, c.b, c.a};
    out[3] = {x2 + nx, y2 + ny, c.r, c.g, c.b, c.a};
    return true;
}

// A built triangle list in one call; nothing for an empty list.
inline void draw_triangle_list(DrawTarget& target, const std::vector<ColorVertex>& vertices) {
    if (!vertices.empty()) target.draw_triangles(vertices.data(), vertices.size());
}

// A quad as the two triangles the renderer's quad index list makes of it (0 1 2, 2 3 0), so
// quads batched into one draw_triangles call give the pixels of separate quad draws.
inline void append_quad_triangles(std::vector<ColorVertex>& out, const ColorVertex (&quad)[4]) {
    out.insert(out.end(), {quad[0], quad[1], quad[2], quad[2], quad[3], quad[0]});
}

}  // namespace kest
