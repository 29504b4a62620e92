// The visual-profile editor's previews, recorded instead of drawn: the long note of the notes
// section's "Long notes" panel, drawn by the stage's phrase drawing on the wavy path.
#include "modules/visual_editor_previews.hpp"

#include "support/recording_renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kest::modules {
namespace {

using test::DrawCall;
using test::RecordingRenderer;

// The column at canvas scale 1: panels 214 high, the bottom one from y 406, its aim centre at
// (874, 513).
constexpr Rect column{780.0f, 174.0f, 374.0f, 446.0f};
constexpr float centre_x = 874.0f;
constexpr float centre_y = 513.0f;
constexpr GlTexture note_atlas{7, 704, 272};
constexpr Color body{0.1f, 0.2f, 0.9f, 1.0f};
constexpr Color held{0.9f, 0.8f, 0.1f, 1.0f};
constexpr Color head{0.3f, 0.9f, 0.3f, 1.0f};

bool same_rgb(const TexturedVertex& v, Color c) {
    return std::fabs(v.r - c.r) < 1e-5f && std::fabs(v.g - c.g) < 1e-5f && std::fabs(v.b - c.b) < 1e-5f;
}

struct LongNote {
    std::vector<DrawCall> tubes;  // shadow, then body
    std::vector<DrawCall> heads;  // note-atlas heads in the bottom panel (shadow, then head)
};

// The notes section at `seconds` on the editor's clock, reduced to what the note atlas drew
// in the bottom panel. The single notes of the top panel are heads above y 388.
LongNote long_note_at(double seconds) {
    Settings settings;
    settings.gameplay_visual.note_body_color = body;
    settings.gameplay_visual.held_note_color = held;
    settings.gameplay_visual.note_color = head;
    PreviewTextures textures;
    textures.note_atlas = note_atlas;
    RecordingRenderer recorder;
    draw_preview(recorder, nullptr, column, EditorSection::notes, settings, textures, seconds, NoteAtlasLayout{});
    LongNote out;
    for (const DrawCall& call : recorder.calls()) {
        if (call.texture.id != note_atlas.id) continue;
        if (call.kind == DrawCall::Kind::textured_triangles_once) out.tubes.push_back(call);
        if (call.kind == DrawCall::Kind::texture && call.args[5] + call.args[7] / 2.0f > 406.0f) out.heads.push_back(call);
    }
    return out;
}

std::pair<float, float> x_range(const DrawCall& tube) {
    const auto [low, high] = std::minmax_element(tube.textured.begin(), tube.textured.end(),
                                                 [](const TexturedVertex& a, const TexturedVertex& b) { return a.x < b.x; });
    return {low->x, high->x};
}

TEST(VisualEditorPreviews, TheLongNoteComesInIsHeldAndPasses) {
    // 0.5 s: sample 16000 of the wave, the phrase (32000 to 174000) still ahead of the aim.
    const LongNote ahead = long_note_at(0.5);
    ASSERT_EQ(ahead.tubes.size(), 2u);
    EXPECT_TRUE(std::all_of(ahead.tubes[0].textured.begin(), ahead.tubes[0].textured.end(),
                            [](const TexturedVertex& v) { return same_rgb(v, {0, 0, 0, 1}); }))
        << "a shadow under the tube";
    const DrawCall& coming = ahead.tubes[1];
    EXPECT_TRUE(std::all_of(coming.textured.begin(), coming.textured.end(),
                            [](const TexturedVertex& v) { return same_rgb(v, body); }));
    EXPECT_GT(x_range(coming).first, centre_x + 20.0f) << "the phrase starts ahead of the aim centre";
    for (const TexturedVertex& v : coming.textured) {
        EXPECT_GT(v.y, 406.0f);
        EXPECT_LT(v.y, 620.0f);
    }
    ASSERT_EQ(ahead.heads.size(), 2u) << "its head, with a shadow";
    EXPECT_EQ(ahead.heads[1].args[8], head.r);
    EXPECT_EQ(ahead.heads[1].args[9], head.g);
    const float head_x = ahead.heads[1].args[4] + ahead.heads[1].args[6] / 2.0f;
    EXPECT_NEAR(head_x, x_range(coming).first, 30.0f) << "the head sits on the tube's start";

    // 2 s: sample 64000, inside the phrase: held, it runs from the aim centre on, headless.
    const LongNote holding = long_note_at(2.0);
    ASSERT_EQ(holding.tubes.size(), 2u);
    const DrawCall& tube = holding.tubes[1];
    EXPECT_TRUE(std::all_of(tube.textured.begin(), tube.textured.end(), [](const TexturedVertex& v) { return same_rgb(v, held); }));
    const auto [left, right] = x_range(tube);
    EXPECT_LT(left, centre_x);
    EXPECT_GT(right, centre_x + 100.0f);
    const auto near_centre = std::any_of(tube.textured.begin(), tube.textured.end(), [](const TexturedVertex& v) {
        return std::fabs(v.x - centre_x) < 30.0f && std::fabs(v.y - centre_y) < 30.0f;
    });
    EXPECT_TRUE(near_centre);
    EXPECT_TRUE(holding.heads.empty());

    // 5.625 s: sample 180000, past the phrase's end.
    const LongNote past = long_note_at(5.625);
    EXPECT_TRUE(past.tubes.empty());
    EXPECT_TRUE(past.heads.empty());
}

}  // namespace
}  // namespace kest::modules
