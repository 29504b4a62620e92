#pragma once
// The battle playfield at its worst, as the playfield benchmark draws it: eight lanes, each with
// one long held chain from the current position to the end of the 2.8 s look-ahead (head,
// textured shadow and body with the beat pulse, cap), and four of them with a textured trace.
// Everything goes through the stage's own lane drawing calls (draw_notes_and_traces,
// draw_trace_segments, draw_trace_ribbon) with the arguments the lane pass gives them.
// Header-only: the benchmark times the scene and a stage test pins down every vertex it draws,
// so making it faster cannot change the picture unnoticed.

#include "core/settings.hpp"
#include "stage/note_heads.hpp"
#include "stage/phrase_chains.hpp"
#include "stage/playfield_view.hpp"
#include "stage/trace_drawing.hpp"
#include "stage/trace_path.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kest::test::playfield_scene {

// A 1920 x 1080 window: the 640 x 448 layout fitted (2.41) and the playfield's 0.9.
inline constexpr float view_scale = 2.41f * 0.9f;
inline constexpr math::Vec2 origin{960.0f, 540.0f};
inline constexpr math::Vec2 stretch{1.42f, 1.22f};
inline constexpr std::int64_t now = 48000;
inline const GlTexture note_atlas{1, 654, 260};
inline const GlTexture interface_sheet{2, 512, 256};
inline const GlTexture trace_strip{3, 64, 24};
inline const Rect viewport{0.0f, 0.0f, 1920.0f, 1080.0f};

// `speed_tenths` is the note speed in tenths: 10 is the default, 20 the fastest the settings
// allow (the chains and traces on screen twice as long).
inline stage::PlayfieldView playfield_view(int speed_tenths) {
    stage::PlayfieldView view;
    view.origin_x = origin.x;
    view.origin_y = origin.y;
    view.scale = view_scale;
    view.note_speed = static_cast<float>(speed_tenths) / 10.0f;
    view.anchor_x = origin.x;
    view.anchor_y = origin.y;
    view.stretch_x = stretch.x;
    view.stretch_y = stretch.y;
    return view;
}

// A chart's path as the sampler makes it (a point every 720 samples, one path unit per 240
// samples) winding away in its own direction, long enough to fill the look-ahead.
inline stage::TracePath winding_path(int lane) {
    stage::TracePath path;
    const float heading = static_cast<float>(lane) * 0.785f;
    for (int i = 0; i <= 400; ++i) {
        const float along = static_cast<float>(i) * 3.0f;
        const float turn = std::sin(along / 40.0f + static_cast<float>(lane)) * 0.9f;
        const float angle = heading + turn;
        if (path.empty()) {
            path.push_back({0, 0.0f, 0.0f, angle});
        } else {
            const auto& last = path.back();
            path.push_back({last.sample + 720, last.x + std::cos(angle) * 3.0f, last.y + std::sin(angle) * 3.0f, angle});
        }
    }
    return path;
}

// One phrase note from now to the end of the look-ahead, opening and closing its chain: the
// longest tube a lane shows, with its head and its cap.
inline SectionChart held_chain_chart() {
    SectionChart chart;
    chart.phrases.push_back({static_cast<std::int32_t>(now), static_cast<std::uint32_t>(stage::trace_look_ahead_samples),
                             1, 1});
    return chart;
}

struct Lane {
    stage::TracePath path;
    SectionChart chart = held_chain_chart();
    bool trace = false;
};

inline std::vector<Lane> lanes() {
    std::vector<Lane> out;
    for (int lane = 0; lane < 8; ++lane) out.push_back({winding_path(lane), held_chain_chart(), lane % 2 == 0});
    return out;
}

inline NoteAtlasLayout note_layout() {
    NoteAtlasLayout layout;
    layout.ribbon_rect = {2, 2, 256, 128};
    layout.cap_rect = {262, 2, 128, 128};
    layout.note_rect = {394, 2, 256, 256};
    return layout;
}

// One lane as the lane pass draws it: its trace (faint segments under the textured ribbon),
// then its chains, held with the gradient pulse switched on.
inline void draw_textured_lane(DrawTarget& target, const Lane& lane, const stage::PlayfieldView& view,
                               const Settings& settings, const NoteAtlasLayout& layout) {
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    const stage::TracePosition pos = stage::sample_trace_path_extrapolated(lane.path, now);
    if (lane.trace) {
        const std::vector<stage::TraceScreenPoint> window =
            stage::build_trace_window(lane.path, pos, now, view, stage::trace_far_alpha, stage::trace_near_alpha);
        const float width = 5.0f * visual.trace_scale * std::max(view.scale, 0.25f) * 0.875f;
        Color faint = visual.trace_idle_color;
        faint.a *= 0.22f;
        stage::draw_trace_segments(target, window, width, faint, 1.0f, &view);
        stage::draw_trace_ribbon(target, trace_strip, window, width, visual.trace_idle_color, 1.0f,
                                 {view.anchor_x, view.anchor_y}, view.stretch_x, view.stretch_y, viewport);
    }
    const std::vector<stage::LaneHoldSpan> spans{{now, now + stage::trace_look_ahead_samples, false, true}};
    const float tempo = stage::estimate_tempo_from_onsets(lane.chart);
    stage::draw_notes_and_traces(target, lane.chart, lane.path, pos, now, view, viewport,
                                 static_cast<float>(now) / 48000.0f, note_atlas, interface_sheet, &spans,
                                 settings.phrase_tube_wobble, true, tempo, nullptr, visual.note_scale,
                                 visual.note_color, visual.held_note_color, visual.note_body_color, layout);
}

// The same lane without a note skin or an interface sheet: a plain tube.
inline void draw_plain_lane(DrawTarget& target, const Lane& lane, const stage::PlayfieldView& view,
                            const Settings& settings) {
    const GameplayVisualSettings& visual = settings.gameplay_visual;
    const stage::TracePosition pos = stage::sample_trace_path_extrapolated(lane.path, now);
    const std::vector<stage::LaneHoldSpan> spans{{now, now + stage::trace_look_ahead_samples, false, true}};
    stage::draw_notes_and_traces(target, lane.chart, lane.path, pos, now, view, viewport,
                                 static_cast<float>(now) / 48000.0f, {}, {}, &spans, false, false, 120.0f, nullptr,
                                 visual.note_scale, visual.note_color, visual.held_note_color, visual.note_body_color,
                                 {});
}

}  // namespace kest::test::playfield_scene
