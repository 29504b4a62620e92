#include "stage/textured_ribbon.hpp"

#include "stage/ribbon_cut_check.hpp"
#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace textured_ribbon_test {
namespace {

using kest::TexturedVertex;
using kest::stage::Polyline;
using kest::stage::RibbonStyle;

constexpr float tolerance = 1e-4f;
constexpr int texture_width = 512;
constexpr int texture_height = 256;
const kest::GlTexture texture{7, texture_width, texture_height};

Polyline straight(std::initializer_list<float> xs) {
    Polyline out;
    for (const float x : xs) out.push_back({x, 0.0f, 0.0f, 0.0f, 1.0f});
    kest::stage::accumulate_distances(out);
    return out;
}

// The body image of the tests: 256 x 128 at (0, 0) of the texture, drawn 24 wide, so one tile
// covers 48 pixels of arc length.
RibbonStyle style_24() {
    RibbonStyle style;
    style.width = 24.0f;
    style.source = {0, 0, 256, 128};
    return style;
}

float u_of(float source_x, float fraction) {
    const float ua = (source_x + 0.5f) / texture_width;
    const float ub = (source_x + 256 - 0.5f) / texture_width;
    return ua + (ub - ua) * fraction;
}

std::vector<TexturedVertex> build(const Polyline& points, const RibbonStyle& style) {
    std::vector<TexturedVertex> out{{}};  // replaced, not appended to
    kest::stage::build_textured_ribbon(texture_width, texture_height, points, style, out);
    return out;
}

// (x at the segment's start, x at its end, u at its start, u at its end) of each six-vertex
// segment, from its left edge vertices.
struct Span {
    float x0, x1, u0, u1;
};

std::vector<Span> spans_of(const std::vector<TexturedVertex>& v) {
    std::vector<Span> out;
    for (std::size_t i = 0; i + 5 < v.size(); i += 6) out.push_back({v[i].x, v[i + 2].x, v[i].u, v[i + 2].u});
    return out;
}

void expect_spans(const std::vector<TexturedVertex>& vertices, const std::vector<Span>& expected) {
    const std::vector<Span> actual = spans_of(vertices);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x0, expected[i].x0, tolerance) << "segment " << i;
        EXPECT_NEAR(actual[i].x1, expected[i].x1, tolerance) << "segment " << i;
        EXPECT_NEAR(actual[i].u0, expected[i].u0, tolerance) << "segment " << i;
        EXPECT_NEAR(actual[i].u1, expected[i].u1, tolerance) << "segment " << i;
    }
}

TEST(TexturedRibbon, TheBodyImageRepeatsOncePerTile) {
    const std::vector<TexturedVertex> v = build(straight({0, 100}), style_24());
    expect_spans(v, {{0, 48, u_of(0, 0), u_of(0, 1)}, {48, 96, u_of(0, 0), u_of(0, 1)},
                     {96, 100, u_of(0, 0), u_of(0, 4.0f / 48)}});
    // Across: the left edge (offset -12 from a heading of 0 is y -12) takes v at the top.
    EXPECT_NEAR(v[0].y, -12, tolerance);
    EXPECT_NEAR(v[1].y, 12, tolerance);
    EXPECT_NEAR(v[0].v, 0.5f / texture_height, tolerance);
    EXPECT_NEAR(v[1].v, 127.5f / texture_height, tolerance);
}

TEST(TexturedRibbon, TheCapCoversTheEndWhenAPointMarksItsStart) {
    RibbonStyle style = style_24();
    style.cap_source = kest::Rect{300, 0, 256, 128};
    style.cap_start = 70.0f;
    expect_spans(build(straight({0, 70, 100}), style),
                 {{0, 48, u_of(0, 0), u_of(0, 1)},
                  {48, 70, u_of(0, 0), u_of(0, 22.0f / 48)},
                  {70, 100, u_of(300, 0), u_of(300, 1)}});
    // Without a point at the cap's start the segment that crosses it stays body.
    expect_spans(build(straight({0, 100}), style),
                 {{0, 48, u_of(0, 0), u_of(0, 1)}, {48, 100, u_of(0, 0), u_of(0, 1)}});
    // A cap starting at the very end is not drawn.
    style.cap_start = 99.9995f;
    expect_spans(build(straight({0, 70, 100}), style), {{0, 48, u_of(0, 0), u_of(0, 1)},
                                                        {48, 70, u_of(0, 0), u_of(0, 22.0f / 48)},
                                                        {70, 96, u_of(0, 22.0f / 48), u_of(0, 1)},
                                                        {96, 100, u_of(0, 0), u_of(0, 4.0f / 48)}});
}

TEST(TexturedRibbon, TheStartCutOutLeavesACircleAroundTheFirstPointEmpty) {
    RibbonStyle style = style_24();
    style.start_radius = 0.5f;
    EXPECT_EQ(build(straight({0, 10, 30}), style).size(), 12u);

    style.start_radius = 20.0f;
    const std::vector<TexturedVertex> v = build(straight({0, 10, 30}), style);
    // The first segment lies wholly inside the circle along the middle strips: only the outer
    // strips, where the circle is narrower, reach into it.
    EXPECT_LE(v.size(), 2u * 108u);
    EXPECT_EQ(v.size() % 6, 0u);
    for (const TexturedVertex& p : v) {
        const float along_circle = std::sqrt(std::max(400.0f - p.y * p.y, 0.0f));
        EXPECT_GE(p.x, along_circle - 0.05f) << "vertex at " << p.x << ", " << p.y << " lies in the cut-out";
    }
    // The centre line is empty up to 20 pixels.
    float first_centre_x = 1e9f;
    for (const TexturedVertex& p : v) {
        if (std::fabs(p.y) < 0.7f) first_centre_x = std::min(first_centre_x, p.x);
    }
    EXPECT_NEAR(first_centre_x, 20.0f, 0.1f);
}

TEST(TexturedRibbon, TransparentSegmentsAreLeftOutExceptUnderTheCutOut) {
    Polyline faded = straight({0, 10, 30});
    for (auto& p : faded) p.fade = 0.0f;
    kest::test::RecordingRenderer target;
    EXPECT_FALSE(kest::stage::draw_textured_ribbon(target, texture, faded, style_24()));
    EXPECT_TRUE(target.calls().empty());

    RibbonStyle cut = style_24();
    cut.start_radius = 20.0f;
    EXPECT_TRUE(kest::stage::draw_textured_ribbon(target, texture, faded, cut));
    ASSERT_EQ(target.calls().size(), 1u);
    EXPECT_EQ(target.calls()[0].kind, kest::test::DrawCall::Kind::textured_triangles_once);
    EXPECT_EQ(target.calls()[0].texture.id, 7u);
}

TEST(TexturedRibbon, NothingWithoutTwoPointsAWidthOrATexture) {
    kest::test::RecordingRenderer target;
    RibbonStyle no_width = style_24();
    no_width.width = 0.0f;
    EXPECT_FALSE(kest::stage::draw_textured_ribbon(target, texture, straight({0}), style_24()));
    EXPECT_FALSE(kest::stage::draw_textured_ribbon(target, texture, straight({0, 50}), no_width));
    EXPECT_FALSE(kest::stage::draw_textured_ribbon(target, kest::GlTexture{0, 16, 16}, straight({0, 50}), style_24()));
    EXPECT_TRUE(target.calls().empty());
}

TEST(TexturedRibbon, TheFinishedVerticesAreStretchedAboutTheOrigin) {
    RibbonStyle style = style_24();
    style.origin_x = 10.0f;
    style.origin_y = 2.0f;
    style.scale_x = 2.0f;
    style.scale_y = 0.5f;
    const std::vector<TexturedVertex> v = build(straight({0, 40}), style);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_NEAR(v[0].x, -10.0f, tolerance);  // (0 - 10) * 2 + 10
    EXPECT_NEAR(v[0].y, -5.0f, tolerance);   // (-12 - 2) * 0.5 + 2
    EXPECT_NEAR(v[4].x, 70.0f, tolerance);
}

TEST(TexturedRibbon, PulseColourTravelsAlongAndClampsItsTempo) {
    RibbonStyle style;
    style.color = {0, 0, 0, 1};
    style.pulse_color = {1, 1, 1, 0};
    style.pulse = true;
    const kest::stage::PolylinePoint start{0, 0, 0, 0, 1};
    // sin(0) = 0: 0.16 + 0.5 × 0.46 = 0.39 of the way to the pulse colour.
    const kest::Color c = kest::stage::ribbon_vertex_color(style, start);
    EXPECT_NEAR(c.r, 0.39f, tolerance);
    EXPECT_NEAR(c.a, 0.61f, tolerance);
    // A quarter wave (24 pixels) further the swing is at its most, 0.62.
    EXPECT_NEAR(kest::stage::ribbon_vertex_color(style, {0, 0, 0, 24, 1}).r, 0.62f, tolerance);
    // The fade multiplies the alpha last.
    EXPECT_NEAR(kest::stage::ribbon_vertex_color(style, {0, 0, 0, 0, 0.5f}).a, 0.305f, tolerance);

    style.pulse_time = 0.37f;
    const kest::stage::PolylinePoint p{0, 0, 0, 11, 1};
    auto red_at = [&](float tempo) {
        style.tempo = tempo;
        return kest::stage::ribbon_vertex_color(style, p).r;
    };
    EXPECT_FLOAT_EQ(red_at(30), red_at(60));
    EXPECT_FLOAT_EQ(red_at(500), red_at(240));
    EXPECT_NE(red_at(60), red_at(240));

    style.pulse = false;
    EXPECT_FLOAT_EQ(kest::stage::ribbon_vertex_color(style, p).r, 0.0f);
}

// The ribbon built step by step as its rules read: tile boundaries made vertices one split at
// a time on a copy, then six vertices per segment from each point's own heading. The builder
// walks the tiles without copying; both must draw the same triangles.
std::vector<TexturedVertex> literal_ribbon(const Polyline& points, const RibbonStyle& style) {
    auto coords = [](const kest::Rect& r) {
        return std::array<float, 4>{(r.x + 0.5f) / texture_width, (r.x + r.w - 0.5f) / texture_width,
                                    (r.y + 0.5f) / texture_height, (r.y + r.h - 0.5f) / texture_height};
    };
    const auto body = coords(style.source);
    const auto cap = style.cap_source ? coords(*style.cap_source) : body;
    const float total = points.back().distance;
    const bool cap_used = style.cap_source && style.cap_start < total - 0.001f;
    const float body_length = cap_used ? std::max(1.0f, style.cap_start) : total;
    const float cap_length = cap_used ? std::max(1.0f, total - style.cap_start) : 1.0f;
    const float tile = std::max(1.0f, style.source.w * style.width / std::max(1.0f, style.source.h));
    Polyline split = points;
    for (int k = 1; static_cast<float>(k) * tile < body_length - 0.001f; ++k)
        kest::stage::split_polyline_at(split, static_cast<float>(k) * tile);
    const float half = std::max(1.0f, style.width * 0.5f);
    std::vector<TexturedVertex> out;
    for (std::size_t i = 0; i + 1 < split.size(); ++i) {
        const kest::stage::PolylinePoint& a = split[i];
        const kest::stage::PolylinePoint& b = split[i + 1];
        if (b.distance <= a.distance + 1e-4f) continue;
        const bool in_cap = cap_used && a.distance >= style.cap_start - 0.001f;
        const auto& c = in_cap ? cap : body;
        const float tile_start = std::floor((a.distance + 0.001f) / tile) * tile;
        auto u = [&](float d) {
            const float t = in_cap ? (d - style.cap_start) / cap_length : (d - tile_start) / tile;
            return c[0] + (c[1] - c[0]) * std::clamp(t, 0.0f, 1.0f);
        };
        const kest::Color ca = kest::stage::ribbon_vertex_color(style, a);
        const kest::Color cb = kest::stage::ribbon_vertex_color(style, b);
        if (ca.a <= 0.001f && cb.a <= 0.001f) continue;
        auto at = [&](const kest::stage::PolylinePoint& p, float o, float uu, float v, kest::Color col) {
            return TexturedVertex{p.x - std::sin(p.angle) * o, p.y + std::cos(p.angle) * o, uu, v,
                                  col.r, col.g, col.b, col.a};
        };
        out.push_back(at(a, -half, u(a.distance), c[2], ca));
        out.push_back(at(a, half, u(a.distance), c[3], ca));
        out.push_back(at(b, -half, u(b.distance), c[2], cb));
        out.push_back(at(a, half, u(a.distance), c[3], ca));
        out.push_back(at(b, half, u(b.distance), c[3], cb));
        out.push_back(at(b, -half, u(b.distance), c[2], cb));
    }
    return out;
}

// A winding line, resampled as a note tube's is before it is drawn.
Polyline winding_line() {
    Polyline winding;
    for (int i = 0; i <= 60; ++i) {
        const float a = static_cast<float>(i) * 0.11f;
        winding.push_back({200.0f + static_cast<float>(i) * 9.0f * std::cos(a * 0.7f),
                           150.0f + 80.0f * std::sin(a), a, 0.0f, 1.0f});
    }
    return kest::stage::resample_polyline(kest::stage::merge_close_points(winding), 1.25f);
}

TEST(TexturedRibbon, TheOneWalkDrawsWhatSplittingTileByTileDraws) {
    // A winding, resampled, stretched line as a note tube is drawn along, and a fading one.
    Polyline winding = winding_line();
    kest::stage::scale_polyline(winding, {320.0f, 224.0f}, 1.42f, 1.22f);
    Polyline fading = winding;
    for (std::size_t i = 0; i < fading.size(); ++i) fading[i].fade = static_cast<float>(i % 40) / 39.0f;

    RibbonStyle capped = style_24();
    capped.width = 31.0f;
    capped.cap_source = kest::Rect{262, 2, 128, 128};
    capped.cap_start = winding.back().distance - 30.0f;
    kest::stage::split_polyline_at(winding, capped.cap_start);
    capped.pulse = true;
    capped.tempo = 140.0f;
    capped.pulse_time = 0.3f;
    capped.pulse_color = {1.0f, 0.8f, 0.8f, 1.0f};
    RibbonStyle plain = style_24();
    plain.width = 9.0f;
    // A tile longer than the line: no tile boundary, the distances taken as given.
    RibbonStyle one_tile = style_24();
    one_tile.width = 4000.0f;

    const struct {
        const Polyline& points;
        const RibbonStyle& style;
    } cases[] = {{winding, capped}, {fading, plain}, {winding, one_tile}};
    for (const auto& c : cases) {
        const std::vector<TexturedVertex> expected = literal_ribbon(c.points, c.style);
        const std::vector<TexturedVertex> actual = build(c.points, c.style);
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_GT(actual.size(), 600u);
        for (std::size_t i = 0; i < actual.size(); ++i) {
            const TexturedVertex& a = actual[i];
            const TexturedVertex& e = expected[i];
            ASSERT_NEAR(a.x, e.x, 1e-3f) << "vertex " << i;
            ASSERT_NEAR(a.y, e.y, 1e-3f) << "vertex " << i;
            ASSERT_NEAR(a.u, e.u, 1e-5f) << "vertex " << i;
            ASSERT_NEAR(a.v, e.v, 1e-6f) << "vertex " << i;
            ASSERT_NEAR(a.r, e.r, 1e-5f) << "vertex " << i;
            ASSERT_NEAR(a.a, e.a, 1e-5f) << "vertex " << i;
        }
    }
}

TEST(TexturedRibbon, SegmentsWhollyOutsideTheVisibleAreaAreLeftOutAndTheRestAreUnchanged) {
    Polyline winding = winding_line();
    RibbonStyle style = style_24();
    style.pulse = true;
    style.pulse_time = 0.2f;
    const std::vector<TexturedVertex> whole = build(winding, style);

    // The area cuts the line several times; a wide and then a narrow ribbon share one cache of
    // directions, as a tube's shadow and body do.
    const kest::Rect visible{260.0f, 120.0f, 150.0f, 90.0f};
    kest::stage::RibbonLine line;
    kest::stage::prepare_ribbon_line(winding, line);
    RibbonStyle wide = style;
    wide.width = 40.0f;
    wide.visible = visible;
    wide.line = &line;
    RibbonStyle clipped = style;
    clipped.visible = visible;
    clipped.line = &line;
    (void)build(winding, wide);
    const std::vector<TexturedVertex> kept = build(winding, clipped);
    EXPECT_TRUE(std::any_of(line.directions.begin(), line.directions.end(), [](auto d) { return std::isnan(d.x); }))
        << "headings far off the area are never worked out";

    // Every kept segment is one of the whole ribbon's; every one left out lies beyond the area.
    std::size_t left_out = 0;
    EXPECT_TRUE(kest::test::kept_segments_are_the_whole_ribbons(whole, kept, visible, left_out));
    EXPECT_GT(left_out, 50u);
    EXPECT_GT(kept.size(), 60u);

    // A line wholly beyond the area builds nothing.
    RibbonStyle far_away = style;
    far_away.visible = kest::Rect{2000.0f, 2000.0f, 10.0f, 10.0f};
    EXPECT_TRUE(build(winding, far_away).empty());
}

}  // namespace
}  // namespace textured_ribbon_test
