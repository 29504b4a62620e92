#pragma once
// The phrase notes of one section chart on the battle playfield. Consecutive notes the chart
// marks as one phrase form a chain, drawn as a tube lying on the chart's trace path from the
// current position up to the look-ahead, with a head at its first note and a cap at its end;
// held chains change colour and may wobble on the beat, released ones turn dark. After the
// chains the pops of recent presses fly out of the centre. The stage and the visual-profile
// editor's preview draw with these.

#include "convert/battle_image.hpp"
#include "core/color.hpp"
#include "core/math.hpp"
#include "core/rect.hpp"
#include "filetypes/chc/chart_data.hpp"
#include "render/draw_target.hpp"
#include "stage/playfield_view.hpp"
#include "stage/polyline.hpp"
#include "stage/trace_path.hpp"

#include <cstdint>
#include <vector>

namespace kest::stage {

struct ChainSegment {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const ChainSegment&, const ChainSegment&) = default;
};

// Samples relative to the chart's start.
struct PhraseChain {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t total = 0;
    bool has_start = false;
    bool has_end = false;
    std::vector<ChainSegment> segments;
};

// A hold of the lane's side and chart, chart-relative.
struct LaneHoldSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool dropped = false;
    bool held = false;
};

// A press whose note head flies out against the aim.
struct NotePop {
    std::int64_t phrase_start = 0;
    std::int64_t press_sample = 0;
    float dir_x = 0.0f;
    float dir_y = 0.0f;
};

struct NoteTubeStyle {
    Rect ribbon_rect;
    Rect cap_rect;
    float width = 0.0f;
    bool tail_cap = false;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float cap_length = 0.0f;
    float tail_length = 0.0f;
    math::Vec2 anchor;
    math::Vec2 stretch{1.0f, 1.0f};
    bool pulse = false;
    Color pulse_color{1.0f, 1.0f, 1.0f, 1.0f};
    float tempo = 120.0f;
    float time = 0.0f;
};

// The beat of a chart from the gaps between its phrase starts and guards; 120 when it cannot
// tell.
float estimate_tempo_from_onsets(const SectionChart& chart);
std::vector<PhraseChain> build_phrase_chains(const SectionChart& chart);
// The chain's notes as intervals: touching or overlapping notes merge, empty ones drop out.
std::vector<ChainSegment> merge_chain_segments(const PhraseChain& chain);

void draw_notes_and_traces(DrawTarget& target, const SectionChart& chart, const TracePath& path, TracePosition pos,
                           std::int64_t position, const PlayfieldView& view, Rect viewport, float time,
                           const GlTexture& note_tube, const GlTexture& interface_sheet,
                           const std::vector<LaneHoldSpan>* spans, bool wobble, bool gradient_pulse, float tempo,
                           const std::vector<NotePop>* pops, float note_scale, Color note_color, Color held_color,
                           Color body_color, const NoteAtlasLayout& layout);

void draw_note_tube_textured(DrawTarget& target, const GlTexture& texture, const Polyline& points,
                             const NoteTubeStyle& style);
void wobble_held_tube(std::vector<ProjectedTracePoint>& points, std::int64_t chain_start, std::int64_t chain_end,
                      float time, float tempo);
void draw_released_chain_marks(DrawTarget& target, const std::vector<math::Vec2>& points, const PlayfieldView& view,
                               bool head);

}  // namespace kest::stage
