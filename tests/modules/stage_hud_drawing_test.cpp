/*
 * Checks the HUD drawing functions by drawing into recording renderers and comparing the recorded
 * calls. It covers the handheld HUD, the score, side panels, meters, edge glow, aim pointer,
 * texture inspector, outcome overlay, lose menu and tutorial menu. Most tests go through
 * `RecordingSurface`, whose `HudSurface` sends ordinary draws to a `RecordingRenderer` and sends
 * ellipses, blend changes and opaque textures to side vectors. Assertions read the recorded
 * argument lists by position: 0–3 are the source rectangle, 4–7 the destination, and index 11
 * holds the sprite alpha. The helpers `handheld` and `hud_runtime` build the shared starting views
 * that each test then adjusts.
 */
#include "modules/end_of_stage_menu.hpp"
#include "modules/stage_hud_drawing.hpp"
#include "modules/stage_hud_layout.hpp"
#include "modules/texture_inspector.hpp"

#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kest::modules {
namespace {

using test::DrawCall;

// A recorder with the HUD's extra operations written into the same list, so one call list
// shows the order of everything drawn.
struct RecordingSurface {
    // The three lambdas capture `this`, so every ellipse, blend change and opaque draw lands in
    // the vectors of the object that built the surface.
    RecordingSurface()
        : surface{target, [this](Rect r, Color c) { ellipses.push_back({r, c}); },
                  [this](HudBlend b) { blends.push_back(b); },
                  [this](const GlTexture&, Rect r) { opaque.push_back(r); }} {}
    test::RecordingRenderer target;
    std::vector<std::pair<Rect, Color>> ellipses;
    std::vector<HudBlend> blends;
    std::vector<Rect> opaque;
    // Declared after `target` and the vectors so those are constructed before `surface` is
    // initialised from them; moving this field higher would hand the surface an unbuilt renderer.
    HudSurface surface;

    // Texture calls as (source x, y, w, h, destination x, y, w, h).
    std::vector<std::vector<float>> sprites() const {
        std::vector<std::vector<float>> out;
        // Keeps only plain texture calls and cuts each to its first eight arguments. Rotated
        // textures, fills and text are dropped, and so is the alpha at index 11.
        for (const DrawCall& call : target.calls())
            if (call.kind == DrawCall::Kind::texture) out.emplace_back(call.args.begin(), call.args.begin() + 8);
        return out;
    }
};

// A 512 x 512 sheet; the inspector test below shows the second and third fields print as width x
// height.
constexpr GlTexture sheet{5, 512, 512};

// The view holds `hud` by pointer, so the caller's state must outlive the returned view. Both
// sides start active with no energy set; tests fill in ratios and flashes afterwards.
HandheldHudView handheld(const StageHudState& hud, bool portable, int stage) {
    HandheldHudView view;
    view.sheet = sheet;
    view.hud = &hud;
    view.portable = portable;
    view.stage_number = stage;
    view.snapshot.score = 42;
    view.snapshot.phase = stage::StagePhase::Attack;
    view.snapshot.sides[0].active = true;
    view.snapshot.sides[1].active = true;
    return view;
}

// With a 640 x 448 drawable the destinations come out unscaled, so the expected rectangles are
// canvas units. The whole list is compared in order, so any change in draw order fails here.
TEST(HandheldHud, SpriteTableOnTheCanvas) {
    StageHudState hud;  // banner settled: no leaving banner, the entering one at full size
    hud.banner_phase = stage::StagePhase::Attack;
    RecordingSurface out;
    HandheldHudView view = handheld(hud, false, 3);
    view.snapshot.sides[0].energy_ratio = 0.5f;
    view.snapshot.sides[1].energy_ratio = 1.0f;
    draw_handheld_hud(out.surface, view, 640, 448);
    // Digit sources step by 22 from 293: '0' at 293, '2' at 337, '4' at 381, each placed 21 units
    // right of the last from x 14. Each gauge track spans 205 units including its 2-unit caps. At
    // ratio 0.5 the left gauge covers 102.5 of them, 2 + 98.5 + 2, ending at 247. At 1.0 the right
    // gauge covers all 205, from 390 to 595.
    const std::vector<std::vector<float>> expected = {
        // score "0000042"
        {293, 1, 21, 22, 14, 411, 21, 22},      {293, 1, 21, 22, 35, 411, 21, 22},
        {293, 1, 21, 22, 56, 411, 21, 22},      {293, 1, 21, 22, 77, 411, 21, 22},
        {293, 1, 21, 22, 98, 411, 21, 22},      {381, 1, 21, 22, 119, 411, 21, 22},
        {337, 1, 21, 22, 140, 411, 21, 22},
        // portraits and name plates
        {1, 79, 72, 50, 23, 44, 72, 50},        {1, 305, 243, 38, 97, 47, 243, 38},
        {1, 344, 243, 38, 314, 47, 243, 38},    {73, 78, 72, 50, 543, 44, 72, 50},
        // meter frames
        {0, 0, 33, 40, 11, 8, 33, 40},          {34, 0, 1, 40, 44, 8, 200, 40},
        {38, 0, 39, 40, 244, 8, 33, 40},        {0, 0, 33, 40, 359, 8, 33, 40},
        {34, 0, 1, 40, 392, 8, 200, 40},        {38, 0, 39, 40, 592, 8, 33, 40},
        // gauges: the left one half full grows leftwards from 247, the right one full
        {275, 0, 2, 17, 144.5f, 16, 2, 17},     {277, 0, 1, 17, 146.5f, 16, 98.5f, 17},
        {279, 0, 2, 17, 245, 16, 2, 17},        {275, 0, 2, 17, 390, 16, 2, 17},
        {277, 0, 1, 17, 392, 16, 201, 17},      {279, 0, 2, 17, 593, 16, 2, 17},
        {243, 0, 32, 56, 127.5f, -25, 32, 56},  {243, 0, 32, 56, 579, -25, 32, 56},
        // centre plate and badge
        {396, 247, 116, 84, 510, 356, 116, 84}, {168, 185, 68, 62, 550, 351, 68, 62},
        // the Attack banner, settled
        {391, 77, 121, 27, 509.5f, 408.5f, 121, 27},
    };
    const auto sprites = out.sprites();
    // Asserted first so the index loop below cannot read past the recorded list.
    ASSERT_EQ(sprites.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t j = 0; j < 8; ++j) EXPECT_NEAR(sprites[i][j], expected[i][j], 1e-3) << i << "," << j;
}

// Each row checks only that one sprite appears somewhere in the output, not its position in the
// draw order. That lets a row target a single piece that depends on `portable`, the stage number
// or side 1's ratio.
TEST(HandheldHud, PiecesThatDependOnStageAndState) {
    struct Row {
        const char* name;
        bool portable;
        int stage;
        float ratio;
        std::vector<float> wanted;  // one sprite that must be drawn (source and destination)
    };
    // Gauge rows use the same 205-unit right track as above. At 0.01 it gives 2.05 units, drawn as
    // one body piece. At 0.03 it gives 6.15, drawn as cap, 2.15 body, cap, so the end cap starts
    // at 390 + 6.15 − 2 = 394.15.
    const Row rows[] = {
        {"handheld name plate", true, 3, 1.0f, {96, 398, 147, 35, 314, 47, 147, 35}},
        {"stage 11 narrow plate", true, 11, 1.0f, {68, 397, 172, 29, 314, 47, 172, 29}},
        {"handheld plate stretched", true, 3, 1.0f, {78, 186, 116, 80, 510, 356, 116, 84}},
        {"empty gauge keeps its marker", false, 3, 0.0f, {243, 0, 32, 56, 230, -25, 32, 56}},
        {"tiny gauge is one body piece", false, 3, 0.01f, {277, 0, 1, 17, 390, 16, 2.05f, 17}},
        {"small gauge has caps", false, 3, 0.03f, {279, 0, 2, 17, 394.15f, 16, 2, 17}},
    };
    StageHudState hud;
    hud.banner_phase = stage::StagePhase::Attack;
    for (const Row& row : rows) {
        RecordingSurface out;
        HandheldHudView view = handheld(hud, row.portable, row.stage);
        view.snapshot.sides[1].energy_ratio = row.ratio;
        draw_handheld_hud(out.surface, view, 640, 448);
        bool found = false;
        for (const auto& sprite : out.sprites()) {
            bool same = true;
            // All eight source and destination values must match within 1e-3 for a sprite to
            // count.
            for (std::size_t j = 0; j < 8; ++j) same = same && std::abs(sprite[j] - row.wanted[j]) < 1e-3f;
            found = found || same;
        }
        EXPECT_TRUE(found) << row.name;
    }
}

// Covers the letterboxed path: every canvas position is scaled by `s` and shifted right by `ox`,
// while source rectangles stay in sheet units.
TEST(HandheldHud, FlashesGlowAndBannerChange) {
    StageHudState hud;
    hud.banner_phase = stage::StagePhase::Guard;
    hud.banner_previous_phase = stage::StagePhase::Attack;
    hud.banner_time = 0.075f;  // half-way out: the old banner leaves, the new one has not started
    hud.low_energy_flashing[0] = true;
    hud.low_energy_timer[0] = 10.0;
    RecordingSurface out;
    HandheldHudView view = handheld(hud, false, 3);
    view.snapshot.sides[0].gain_flash = 10;
    view.snapshot.sides[1].damage_flash = 6;
    // Letterboxed into 1280 x 720: scale 1.607, bars left and right.
    draw_handheld_hud(out.surface, view, 1280, 720);
    // 720 / 448 ≈ 1.607, so the 640-wide canvas becomes about 1028.6 pixels wide.
    const float s = 720.0f / 448.0f;
    // (1280 − 1028.6) / 2 ≈ 125.7, the width of each side bar.
    const float ox = (1280.0f - 640.0f * s) / 2.0f;
    std::vector<float> flash_alphas;
    // Flash sprites are picked out by source x 233; their alphas, in draw order, come from
    // argument 11.
    for (const DrawCall& call : out.target.calls())
        if (call.kind == DrawCall::Kind::texture && call.args[0] == 233) flash_alphas.push_back(call.args[11]);
    EXPECT_EQ(flash_alphas, (std::vector<float>{0.2f, 1.0f}));
    // The glow is additive, then the blend goes back.
    EXPECT_EQ(out.blends, (std::vector<HudBlend>{HudBlend::additive, HudBlend::normal}));
    // The glow is drawn as a rotated texture, so `sprites()` would not see it; it is searched for
    // directly here.
    const auto& calls = out.target.calls();
    const auto glow = std::find_if(calls.begin(), calls.end(),
                                   [](const DrawCall& c) { return c.kind == DrawCall::Kind::texture_rotated; });
    ASSERT_NE(glow, calls.end());
    EXPECT_NEAR(glow->args[4], ox + 150 * s, 1e-3);
    EXPECT_NEAR(glow->args[7], 68 * s, 1e-3);
    // Leaving banner: the Attack row, 10 units down, alpha 0.5; no entering banner yet.
    const auto sprites = out.sprites();
    ASSERT_FALSE(sprites.empty());
    // Source y 77 is the same row as the settled Attack banner in the first test.
    EXPECT_EQ(sprites.back()[1], 77.0f);
    EXPECT_NEAR(sprites.back()[5], (408.5f + 10.0f) * s, 1e-3);
    // `calls.back()` is the very last draw of any kind, so the leaving banner must be the final
    // thing drawn.
    EXPECT_NEAR(calls.back().args[11], 0.5f, 1e-5);
}

// Side 0 is the player and side 1 the enemy; the two names are what the panel test counts as text
// calls.
stage::StageRuntime hud_runtime() {
    stage::StageRuntime runtime;
    runtime.sides[0].active = runtime.sides[0].is_player = true;
    runtime.sides[0].role = stage::role_player;
    runtime.sides[0].name = "Kest";
    runtime.sides[1].active = true;
    runtime.sides[1].index = 1;
    runtime.sides[1].role = stage::role_enemy;
    runtime.sides[1].name = "Rival";
    return runtime;
}

// Passing an empty texture makes `draw_score` draw text: a shadow and then the score, two calls
// per score. Scores above seven digits clamp to "9999999".
TEST(StageHud, ScoreFallsBackToTextAndClamps) {
    struct Row {
        std::uint32_t score;
        const char* text;
    };
    for (const Row& row : {Row{42, "0000042"}, Row{12'345'678, "9999999"}}) {
        test::RecordingRenderer target;
        draw_score(target, row.score, {}, 640, 448);
        ASSERT_EQ(target.calls().size(), 2u);
        EXPECT_EQ(target.calls()[0].text, row.text);
        EXPECT_EQ(target.calls()[0].args[0], 38.0f);  // the shadow, 4 units right of 34
        EXPECT_EQ(target.calls()[1].args[0], 34.0f);
        EXPECT_EQ(target.calls()[1].args[2], 5.0f);
    }
    // A 0 x 0 drawable lays out as 1 x 1.
    test::RecordingRenderer tiny;
    draw_score(tiny, 1, {}, 0, 0);
    // The 5 at a 640-wide drawable becomes 5/640 at a 1-wide one, so this argument scales with
    // drawable width over 640.
    EXPECT_NEAR(tiny.calls()[1].args[2], 5.0f / 640.0f, 1e-6);
    // With the digit strip: two passes of seven digits.
    test::RecordingRenderer digits;
    // A 640 x 80 strip gives ten digits 64 wide. Two passes of seven digits make 14 calls, so
    // calls 12 and 13 are the last two digits of "0000042" in the second pass.
    draw_score(digits, 42, {3, 640, 80}, 640, 448);
    ASSERT_EQ(digits.calls().size(), 14u);
    // Digit '4' is read from x 4 × 64 = 256 in the strip.
    EXPECT_EQ(digits.calls()[12].args[0], 4 * 64.0f);
    // The seventh digit lands 6 steps of 34 right of 34, at x 238.
    EXPECT_EQ(digits.calls()[13].args[4], 34.0f + 34.0f * 6);
}

// With no interface sheet, the judgement is skipped and the score falls back to text. `render_hud`
// with `console_tutorial` set reduces the output to the judgement word alone.
TEST(StageHud, PanelsJudgementAndTutorial) {
    stage::StageRuntime runtime = hud_runtime();
    runtime.judge.judgement = "GREAT";
    runtime.judge.judgement_sample = 0;
    StageHudState hud;
    StageHudView view;
    view.runtime = &runtime;
    view.hud = &hud;
    // No sheet: panels and text score, and no judgement sprite.
    RecordingSurface plain;
    draw_hud(plain.surface, view, 640, 448);
    EXPECT_TRUE(plain.sprites().empty());
    int texts = 0;
    for (const DrawCall& call : plain.target.calls()) texts += call.kind == DrawCall::Kind::text;
    // Two text calls for the score (shadow and face) plus one per side name.
    EXPECT_EQ(texts, 4);  // score twice and two names
    // With a sheet in the console tutorial: only the judgement word, centred on (320, 140).
    view.textures.interface_sheet = sheet;
    view.console_tutorial = true;
    RecordingSurface tutorial;
    render_hud(tutorial.surface, view, 640, 448);
    const auto sprites = tutorial.sprites();
    ASSERT_EQ(sprites.size(), 1u);
    // Source row 23 is where this draw reads the "GREAT" word from the sheet.
    EXPECT_EQ(sprites[0][1], 23.0f);
    EXPECT_NEAR(sprites[0][4] + sprites[0][6] / 2, 320.0f, 1e-3);
    EXPECT_NEAR(sprites[0][5] + sprites[0][7] / 2, 140.0f, 1e-3);
}

// Calls come in a fixed order: frame, background, name, then a track and bar twice, then two
// flashes. Indices 4 and 6 are the two bars.
TEST(StageHud, SideMeterBarsAndFlash) {
    stage::StageSide side;
    side.active = true;
    side.role = stage::role_enemy;
    side.display_energy = 0.5f;
    side.smoothed_energy = 2.0f;  // above its maximum: a full bar
    test::RecordingRenderer target;
    draw_side_meter(target, side, {100, 50, 300, 82}, false, 1.0f, 0.5f);
    const auto& calls = target.calls();
    ASSERT_EQ(calls.size(), 9u);  // frame, background, name, two tracks and bars, two flashes
    EXPECT_EQ(calls[0].args[4], 0.56f);  // the enemy's frame colour
    // The first bar follows `display_energy` 0.5 over the 278-unit bar width, giving 139.
    EXPECT_EQ(calls[4].args[2], 0.5f * 278.0f);
    // `smoothed_energy` above the maximum still draws no wider than the full 278 units.
    EXPECT_EQ(calls[6].args[2], 278.0f);
    EXPECT_EQ(calls[8].args[7], 0.35f);
    side.active = false;
    // The renderer is cleared so the inactive-side draw can be checked for producing nothing at
    // all.
    target.clear();
    draw_side_meter(target, side, {100, 50, 300, 82}, false, 1.0f, 0.5f);
    EXPECT_TRUE(target.calls().empty());
}

TEST(StageHud, EdgeGlowAndAimPointer) {
    test::RecordingRenderer target;
    draw_bpm_edge_glow(target, 120.0f, 0.0, 1280, 720);
    ASSERT_EQ(target.calls().size(), 8u);
    // The first glow band's height is 0.34 × 75.6, where 75.6 is 720 × 0.105.
    EXPECT_NEAR(target.calls()[0].args[3], 0.34f * 75.6f, 1e-3);  // 720 x 0.105
    EXPECT_NEAR(target.calls()[0].args[7], 0.17f, 1e-5);          // on the beat
    // A default runtime yields 120, the same tempo used in the draw above.
    EXPECT_EQ(edge_glow_tempo(stage::StageRuntime{}), 120.0f);

    RecordingSurface out;
    // Three ellipses make up the cursor. A length of 30 adds no trail dots.
    draw_mouse_aim_pointer(out.surface, {30, 0, {}, 640, 448}, 640, 448);
    EXPECT_EQ(out.ellipses.size(), 3u);  // length 30: the cursor only
    out.ellipses.clear();
    // A length of 60 adds dots at 24, 34 and 44. Each dot is two ellipses, so 3 × 2 + 3 = 9 in
    // all.
    draw_mouse_aim_pointer(out.surface, {0, 60, {0, -52}, 640, 448}, 640, 448);
    EXPECT_EQ(out.ellipses.size(), 2u * 3 + 3);  // dots at 24, 34, 44
    // 224 is half the 448 canvas height; the last ellipse's top edge lands 52 up and then 56 down
    // from there.
    EXPECT_NEAR(out.ellipses.back().first.y, 224 - 52 + 56, 1e-4);
}

TEST(TextureInspector, ListLinesAndPanel) {
    TextureInspectorView view;
    view.open = true;
    view.selection = 7;
    view.mode = 2;
    // Names tex0 to tex4 get handles 1 to 5; only handle 3, tex2, is live through `lookup`.
    for (int i = 0; i < 5; ++i) view.textures.emplace_back("tex" + std::to_string(i), i + 1);
    InspectedTexture wide;
    wide.texture = {9, 400, 100};
    // The expected percentages fit the third field as the pixel total, zero and full as counts,
    // and partial as the rest: 100 − 25 − 50 = 25.
    wide.alpha = AlphaStats{0, 255, 100, 25, 50};
    view.lookup = [&](std::uint32_t handle) -> std::optional<InspectedTexture> {
        if (handle == 3) return wide;
        return std::nullopt;
    };
    const std::vector<std::string> lines = texture_inspector_lines(view, wide);
    EXPECT_EQ(lines[0], "Texture 3/5: tex2 | decoded alpha");
    EXPECT_EQ(lines[1], "400x100 | alpha 0-255 | zero 25.0% partial 25.0% full 50.0%");
    EXPECT_EQ(lines[2], "Home close | PageUp/PageDown texture | End view");
    // Figures that were not measured are not shown, never as zeros.
    const struct {
        std::optional<AlphaStats> alpha;
        const char* line;
    } unmeasured[] = {
        {std::nullopt, "400x100 | alpha not measured"},
        {AlphaStats{}, "400x100 | alpha not measured"},  // no pixels: no shares to give
        {AlphaStats{255, 255, 7, 0, 7}, "400x100 | alpha 255-255 | zero 0.0% partial 0.0% full 100.0%"},
        {AlphaStats{3, 200, 3, 0, 0}, "400x100 | alpha 3-200 | zero 0.0% partial 100.0% full 0.0%"},
    };
    // An absent measurement and an all-default one both print "not measured". The rows with 7 and
    // 3 pixels show all-full and all-partial shares as 100% with no rounding drift.
    for (const auto& c : unmeasured) {
        InspectedTexture texture{{9, 400, 100}, c.alpha};
        EXPECT_EQ(texture_inspector_lines(view, texture)[1], c.line);
    }
    EXPECT_STREQ(texture_view_mode_name(7), "normal alpha");

    RecordingSurface out;
    // 1280 x 720 scales the panel, so its position and the image placement are checked in drawable
    // pixels.
    draw_texture_inspector(out.surface, view, 1280, 720);
    // Panel 920 x 576 at (204.8, 72); the wide image fills the area's width at the top.
    const auto& calls = out.target.calls();
    EXPECT_NEAR(calls[1].args[0], 204.8f, 1e-3);
    EXPECT_NEAR(calls[1].args[2], 870.4f, 1e-3);
    const auto image = std::find_if(calls.begin(), calls.end(),
                                    [](const DrawCall& c) { return c.kind == DrawCall::Kind::texture; });
    ASSERT_NE(image, calls.end());
    // The image sits 16 right of the panel's left edge and 92 below its top.
    EXPECT_NEAR(image->args[4], 204.8f + 16, 1e-3);
    EXPECT_NEAR(image->args[5], 72 + 92, 1e-3);
    // The image draw is wrapped in `alpha_mask` and then put back to `normal`, so later draws are
    // not masked.
    EXPECT_EQ(out.blends, (std::vector<HudBlend>{HudBlend::alpha_mask, HudBlend::normal}));

    // With no live texture for the selection, the panel is not drawn either: no calls at all.
    view.selection = 0;  // a handle that names nothing live
    RecordingSurface none;
    draw_texture_inspector(none.surface, view, 1280, 720);
    EXPECT_TRUE(none.target.calls().empty());
}

// Win screen at 60 frames: a black fill at half alpha, then the banner rising from the bottom.
TEST(OutcomeOverlay, WinBannerRisesOverADarkeningScreen) {
    OutcomeOverlayView view;
    view.ended = true;
    view.won = true;
    view.end_frames = 60;
    view.outcome = {4, 512, 256};
    RecordingSurface out;
    draw_outcome_overlay(out.surface, view, 640, 448);
    const auto& calls = out.target.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NEAR(calls[0].args[7], 0.5f, 1e-6);
    EXPECT_EQ(calls[1].args[0], 42.0f);
    // The banner climbs 4.4 units per frame from 448: at 60 frames it is at 448 − 264 = 184.
    EXPECT_NEAR(calls[1].args[5], 448 - 4.4f * 60, 1e-3);
}

// Nothing is drawn until `lose_menu_delay` frames have passed; afterwards the backdrop and the
// retry question appear.
TEST(OutcomeOverlay, LoseScreenWithAndWithoutTheRetrySheet) {
    OutcomeOverlayView view;
    view.ended = true;
    view.lose_menu_delay = 90;
    view.end_frames = 89;
    view.outcome = {4, 512, 256};
    RecordingSurface early;
    // 89 frames is one short of the 90-frame delay, so the screen stays empty.
    draw_outcome_overlay(early.surface, view, 640, 448);
    EXPECT_TRUE(early.target.calls().empty());

    view.end_frames = 95;
    float backdrop_time = -1;
    view.draw_backdrop = [&](float seconds) { backdrop_time = seconds; };
    view.again = {6, 512, 256};
    RecordingSurface sheet_out;
    draw_outcome_overlay(sheet_out.surface, view, 640, 448);
    // 95 frames is 5 past the delay, and the backdrop callback receives it as 5 / 30 s, so frames
    // count at 30 per second.
    EXPECT_NEAR(backdrop_time, 5.0f / 30.0f, 1e-6);
    const auto sprites = sheet_out.sprites();
    ASSERT_EQ(sprites.size(), 3u);  // question, two faces; no lose banner
    // The highlighted retry face reads from source x 113.5 and the other from 242.5.
    EXPECT_EQ(sprites[1][0], 113.5f);  // retry highlighted
    EXPECT_EQ(sprites[2][0], 242.5f);

    // Clearing `again` switches to the fallback: two coloured ellipses and a single banner sprite.
    view.again = {};
    RecordingSurface plain;
    draw_outcome_overlay(plain.surface, view, 640, 448);
    ASSERT_EQ(plain.ellipses.size(), 2u);
    EXPECT_EQ(plain.ellipses[0].second.r, 0.28f);
    const auto banner = plain.sprites();
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(banner[0][0], 7.0f);
}

// Each `step` takes an input triple and a time step. It returns which sounds to play and, once
// confirmed, counts down before reporting the outcome.
TEST(LoseMenuSteps, ChoiceAndCountdown) {
    LoseMenu menu;
    LoseMenu::Step step = menu.step({true, false, false}, 1.0 / 30);
    EXPECT_TRUE(step.play_select);
    EXPECT_FALSE(menu.retry);
    menu.step({true, false, false}, 1.0 / 30);
    // The first two inputs flip the choice twice; the third confirms and reports OK, with retry
    // chosen.
    step = menu.step({false, true, false}, 1.0 / 30);
    EXPECT_TRUE(step.play_ok && step.confirmed_now);
    EXPECT_TRUE(menu.retry_chosen);
    // 8 frames at 30 per second, whatever the frame rate.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(menu.step({}, 1.0 / 60).outcome, LoseMenu::Outcome::waiting) << i;
    // The wait is 8 / 30 ≈ 0.267 s. Fifteen 1/60 steps reach only 0.25 s, and the sixteenth
    // crosses it and yields retry.
    EXPECT_EQ(menu.step({}, 1.0 / 60).outcome, LoseMenu::Outcome::retry);

    LoseMenu cancelled;
    // Cancelling confirms quit straight away; a long step then ends the wait in one call.
    cancelled.step({false, false, true}, 0.0);
    EXPECT_FALSE(cancelled.retry_chosen);
    EXPECT_EQ(cancelled.step({}, 1.0).outcome, LoseMenu::Outcome::quit);
}

// `letterbox_canvas(640, 448)` maps the drawable one to one, so the mouse positions below are
// canvas units.
TEST(TutorialMenuSteps, KeysAndMouse) {
    const HudCanvas canvas = letterbox_canvas(640, 448);
    // Button 0's box starts at (151, 301), and this point is offset by 52.5 and 56 from that
    // corner. Button 1's box starts at (393, 300).
    EXPECT_EQ(tutorial_menu_button_at(canvas, 151 + 52.5f, 301 + 56), 0);
    EXPECT_EQ(tutorial_menu_button_at(canvas, 393 + 52.5f, 300 + 56), 1);
    // The point lies inside button 0's bounding box but outside its ellipse, so no button is hit.
    EXPECT_EQ(tutorial_menu_button_at(canvas, 152, 302), -1);  // a corner outside the ellipse

    bool cursor = true;
    TutorialMenuInput input;
    input.canvas = canvas;
    input.keys.toggle = true;
    // The toggle key flips the cursor from true to false and plays SELECT, but chooses nothing.
    TutorialMenuStep step = step_tutorial_menu(cursor, input);
    EXPECT_FALSE(cursor);
    EXPECT_TRUE(step.play_select);
    EXPECT_EQ(step.action, tutorial_action_none);

    // A click on the right button chooses Stage 1 at once, without a SELECT (no change).
    input = {};
    input.canvas = canvas;
    input.mouse_clicked = true;
    input.mouse_x = 445;
    input.mouse_y = 356;
    // The cursor is already on the clicked button, so there is no SELECT, only the OK cue with the
    // action.
    step = step_tutorial_menu(cursor, input);
    EXPECT_FALSE(step.play_select);
    EXPECT_EQ(step.action, tutorial_action_stage_one);
    EXPECT_STREQ(step.cue, "OK");

    input = {};
    input.keys.cancel = true;
    step = step_tutorial_menu(cursor, input);
    EXPECT_EQ(step.action, tutorial_action_leave);
    EXPECT_STREQ(step.cue, "CANCEL");
}

}  // namespace
}  // namespace kest::modules
