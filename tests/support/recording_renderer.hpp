/*
 * Records drawing calls for tests and benchmarks instead of drawing them. Each DrawTarget override
 * checks its arguments and returns early, with nothing counted, when they cannot be drawn.
 * Otherwise it passes the kind, vertex count and scalar arguments to record. record always bumps
 * the counters and, when calls are kept, appends a DrawCall and returns it so the override can
 * attach a texture, text or vertices. call_list later turns the kept calls into text through
 * describe, whose argument indices follow each override's packing order.
 */
#pragma once
// A DrawTarget that records what it is asked to draw instead of drawing it, for tests of the
// drawing code without a GL context and for benchmarks that count vertices and draw calls.
// call_list() writes the calls one line each (positions to 0.01, colours to 0.001), the form
// the golden call lists under tests/<folder>/golden are kept in.
//
// Header-only, so benchmarks (which do not link the test support library) can use it.

#include "render/draw_target.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kest::test {

// One recorded call. Only the fields its kind needs are filled: texture for the texture kinds,
// text for text, colored for triangles and textured for textured_triangles_once.
struct DrawCall {
    enum class Kind { fill_rect, line, triangles, texture, texture_rotated, text, textured_triangles_once };
    Kind kind = Kind::fill_rect;
    std::vector<float> args;  // the scalar arguments in call order, colours last
    GlTexture texture;
    std::string text;
    std::vector<ColorVertex> colored;
    std::vector<TexturedVertex> textured;
};

class RecordingRenderer final : public DrawTarget {
public:
    // With `keep_calls` false only the counters move, so a benchmark measures the drawing code
    // rather than the recorder's copies.
    explicit RecordingRenderer(bool keep_calls = true) : keep_calls_(keep_calls) {}

    const std::vector<DrawCall>& calls() const { return calls_; }
    std::uint64_t draw_call_count() const { return draw_calls_; }
    // Vertices handed over: those of triangle lists, four per quad.
    std::uint64_t vertex_count() const { return vertices_; }
    // Resets the kept calls and both counters together.
    void clear() {
        calls_.clear();
        draw_calls_ = 0;
        vertices_ = 0;
    }

    void fill_rect(Rect r, Color c) override {
        // A rectangle counts as four vertices.
        record(DrawCall::Kind::fill_rect, 4, {r.x, r.y, r.w, r.h, c.r, c.g, c.b, c.a});
    }
    void draw_line(float x1, float y1, float x2, float y2, float width, Color c) override {
        ColorVertex quad[4];
        // A line that line_quad turns down is neither counted nor kept.
        if (!line_quad(x1, y1, x2, y2, width, c, quad)) return;
        record(DrawCall::Kind::line, 4, {x1, y1, x2, y2, width, c.r, c.g, c.b, c.a});
    }
    void draw_triangles(const ColorVertex* vertices, std::size_t count) override {
        if (vertices == nullptr || count == 0) return;
        DrawCall* call = record(DrawCall::Kind::triangles, count, {});
        if (call != nullptr) call->colored.assign(vertices, vertices + count);
    }
    void draw_texture(const GlTexture& t, float src_x, float src_y, float src_w, float src_h, float dst_x, float dst_y,
                      float dst_w, float dst_h, Color c) override {
        // Textures with id 0 or no size, and empty destinations, are skipped without being
        // counted.
        if (t.id == 0 || t.width < 1 || t.height < 1 || dst_w <= 0.0f || dst_h <= 0.0f) return;
        DrawCall* call = record(DrawCall::Kind::texture, 4,
                                {src_x, src_y, src_w, src_h, dst_x, dst_y, dst_w, dst_h, c.r, c.g, c.b, c.a});
        if (call != nullptr) call->texture = t;
    }
    void draw_texture_rotated(const GlTexture& t, float src_x, float src_y, float src_w, float src_h, float x, float y,
                              float w, float h, float pivot_x, float pivot_y, float degrees, Color c) override {
        if (t.id == 0 || t.width < 1 || t.height < 1 || w <= 0.0f || h <= 0.0f) return;
        DrawCall* call = record(DrawCall::Kind::texture_rotated, 4,
                                {src_x, src_y, src_w, src_h, x, y, w, h, pivot_x, pivot_y, degrees, c.r, c.g, c.b, c.a});
        if (call != nullptr) call->texture = t;
    }
    void draw_text(float x, float y, const char* text, Color c, float scale) override {
        if (text == nullptr) return;
        // Text adds a draw call but no vertices.
        DrawCall* call = record(DrawCall::Kind::text, 0, {x, y, scale, c.r, c.g, c.b, c.a});
        if (call != nullptr) call->text = text;
    }
    void draw_textured_triangles_once(const GlTexture& t, const TexturedVertex* vertices, std::size_t count) override {
        if (vertices == nullptr || count == 0 || t.id == 0) return;
        DrawCall* call = record(DrawCall::Kind::textured_triangles_once, count, {});
        if (call == nullptr) return;
        call->texture = t;
        call->textured.assign(vertices, vertices + count);
    }

    // One line per call. Vertex lists are summarised: count, bounding box, and the range of
    // each colour channel (and of u, v), so a list stays one readable line.
    std::string call_list() const {
        std::string out;
        for (const DrawCall& call : calls_) out += describe(call) + "\n";
        return out;
    }

private:
    // The returned pointer stays valid only until the next push_back may move the vector, so
    // callers fill it at once. It is null when calls are not kept.
    DrawCall* record(DrawCall::Kind kind, std::size_t vertices, std::vector<float> args) {
        ++draw_calls_;
        vertices_ += vertices;
        if (!keep_calls_) return nullptr;
        calls_.push_back({kind, std::move(args), {}, {}, {}, {}});
        return &calls_.back();
    }

    static std::string number(float v, int decimals) {
        char text[64];
        const float scale = decimals == 2 ? 100.0f : 1000.0f;
        // Two decimals scale by 100 and any other count by 1000, so 1.234 at two decimals becomes
        // 1.23.
        float rounded = std::round(v * scale) / scale;
        if (rounded == 0.0f) rounded = 0.0f;  // no "-0.00"
        std::snprintf(text, sizeof(text), "%.*f", decimals, static_cast<double>(rounded));
        return text;
    }

    static std::string numbers(const std::vector<float>& values, std::size_t from, std::size_t to, int decimals) {
        std::string out;
        // Indices past the end of values are skipped, so a short argument list prints fewer
        // numbers instead of reading out of range.
        for (std::size_t i = from; i < to && i < values.size(); ++i) out += " " + number(values[i], decimals);
        return out;
    }

    // min..max of one member over a vertex list.
    template <typename Vertex, typename Member>
    static std::string range(const std::vector<Vertex>& vertices, Member member, int decimals) {
        // Needs a non-empty list; the vertex overrides refuse a count of 0, so recorded lists
        // never are.
        float lo = vertices.front().*member;
        float hi = lo;
        for (const Vertex& v : vertices) {
            lo = std::min(lo, v.*member);
            hi = std::max(hi, v.*member);
        }
        // Equal ends print once: alpha 1 everywhere gives 1.000, while mixed values give
        // 0.000..1.000.
        return lo == hi ? number(lo, decimals) : number(lo, decimals) + ".." + number(hi, decimals);
    }

    template <typename Vertex>
    static std::string summary(const std::vector<Vertex>& vertices) {
        return std::to_string(vertices.size()) + " vertices, x " + range(vertices, &Vertex::x, 2) + ", y " +
               range(vertices, &Vertex::y, 2) + ", rgba " + range(vertices, &Vertex::r, 3) + " " +
               range(vertices, &Vertex::g, 3) + " " + range(vertices, &Vertex::b, 3) + " " +
               range(vertices, &Vertex::a, 3);
    }

    static std::string texture_name(const GlTexture& t) {
        return "texture " + std::to_string(t.id) + " " + std::to_string(t.width) + "x" + std::to_string(t.height);
    }

    static std::string describe(const DrawCall& call) {
        const std::vector<float>& a = call.args;
        switch (call.kind) {
            case DrawCall::Kind::fill_rect:
                // Indices follow fill_rect's packing: 0-3 are the rectangle and 4-7 the colour.
                return "fill_rect" + numbers(a, 0, 4, 2) + " rgba" + numbers(a, 4, 8, 3);
            case DrawCall::Kind::line:
                return "draw_line" + numbers(a, 0, 5, 2) + " rgba" + numbers(a, 5, 9, 3);
            case DrawCall::Kind::triangles:
                return "draw_triangles " + summary(call.colored);
            case DrawCall::Kind::texture:
                return "draw_texture " + texture_name(call.texture) + " src" + numbers(a, 0, 4, 2) + " dst" +
                       numbers(a, 4, 8, 2) + " rgba" + numbers(a, 8, 12, 3);
            case DrawCall::Kind::texture_rotated:
                // Layout of a rotated call: 0-3 source, 4-7 position and size, 8-9 pivot, 10
                // degrees, 11-14 colour.
                return "draw_texture_rotated " + texture_name(call.texture) + " src" + numbers(a, 0, 4, 2) + " at" +
                       numbers(a, 4, 8, 2) + " pivot" + numbers(a, 8, 10, 2) + " degrees" + numbers(a, 10, 11, 2) +
                       " rgba" + numbers(a, 11, 15, 3);
            case DrawCall::Kind::text:
                return "draw_text \"" + call.text + "\" at" + numbers(a, 0, 2, 2) + " scale" + numbers(a, 2, 3, 2) +
                       " rgba" + numbers(a, 3, 7, 3);
            case DrawCall::Kind::textured_triangles_once:
                return "draw_textured_triangles_once " + texture_name(call.texture) + " " + summary(call.textured) +
                       ", u " + range(call.textured, &TexturedVertex::u, 3) + ", v " +
                       range(call.textured, &TexturedVertex::v, 3);
        }
        // Reached only for a value outside the enumeration.
        return {};
    }

    // Fixed at construction; when false, record counts calls but stores nothing.
    bool keep_calls_;
    std::vector<DrawCall> calls_;
    std::uint64_t draw_calls_ = 0;
    std::uint64_t vertices_ = 0;
};

}  // namespace kest::test
