#pragma once
// Replays: a chart plus timed inputs run headless through a StageRuntime to the end of the
// stage, summed up in a one-line digest. A replay that guards a behaviour keeps its digest
// as a golden string in the test named after that behaviour; a change in judging, energy,
// branching or sectioning shows up as a changed digest.
//
//     ReplayCase replay;
//     replay.chart = builder.build();
//     replay.inputs = perfect_inputs(replay.chart, {0, 1, 3});
//     const ReplayResult result = run_replay(replay);
//     EXPECT_EQ(result.digest, "path=0,1,3 ...");
//
// The loop plays the stage screen's part: frames of `frame_samples` (800 = 1/60 s), each
// advancing the clock and then judging the frame's inputs, which carry their own time as a
// fraction of the frame. `on_frame` runs after judging (the stage audio hooks in there);
// `on_start` runs after loading (modifiers, duet mode, practice setup). Header-only: the
// benchmarks replay too.

#include "filetypes/chc/chart_data.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "stage/stage_runtime.hpp"
#include "stage/trace_path.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kest::test {

struct ReplayInput {
    enum Kind { press, release, guard_press, aim };
    std::int64_t sample = 0;  // global stage sample
    Kind kind = press;
    std::int32_t button = 0;  // guard_press: the direction 0..3
    float aim_x = 0.0f;  // aim: the stick from here on
    float aim_y = 0.0f;
};

struct ReplayCase {
    ChartData chart;
    gamedata::PlayableStageEntry entry;
    bool mirror = false;
    std::vector<ReplayInput> inputs;  // in sample order
    std::int64_t frame_samples = 800;
    std::int64_t max_samples = 48000ll * 900;  // a safety stop for charts that loop
    std::function<void(stage::StageRuntime&)> on_start;
    std::function<void(stage::StageRuntime&, std::int64_t frame_end)> on_frame;
};

struct ReplayResult {
    std::string digest;
    std::vector<std::uint64_t> path;  // the sections in the order played
    std::int64_t frames = 0;
};

// Writes one line: sections played, whether and where the run ended, score, the judgement
// counts (great/good/ok/miss) and the active sides' energies.
inline std::string replay_digest(const stage::StageRuntime& runtime, const std::vector<std::uint64_t>& path) {
    std::string text = "path=";
    for (std::size_t i = 0; i < path.size(); ++i) text += (i ? "," : "") + std::to_string(path[i]);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, " finished=%d clock=%lld score=%u counts=%u/%u/%u/%u",
                  runtime.finished ? 1 : 0, static_cast<long long>(runtime.clock), runtime.score,
                  runtime.judgement_counts[0], runtime.judgement_counts[1], runtime.judgement_counts[2],
                  runtime.judgement_counts[3]);
    text += buffer;
    text += " energy=";
    for (std::size_t i = 0; i < stage::side_count; ++i) {
        if (!runtime.sides[i].active) continue;
        std::snprintf(buffer, sizeof buffer, "%s%zu:%.3f", text.back() == '=' ? "" : ",", i,
                      static_cast<double>(runtime.sides[i].energy));
        text += buffer;
    }
    return text;
}

inline ReplayResult run_replay(const ReplayCase& replay) {
    stage::StageRuntime runtime;
    runtime.load(replay.entry, &replay.chart, replay.mirror);
    if (replay.on_start) replay.on_start(runtime);

    ReplayResult result;
    if (runtime.loaded()) result.path.push_back(runtime.current_section);
    bool held = false;
    float aim_x = 0.0f;
    float aim_y = 0.0f;
    std::size_t next_input = 0;
    stage::StageInputFrame frame;
    std::int64_t frame_start = runtime.clock;
    while (runtime.loaded() && !runtime.finished && frame_start < replay.max_samples) {
        const std::int64_t frame_end = frame_start + replay.frame_samples;
        runtime.advance_to(frame_end);
        if (result.path.back() != runtime.current_section && runtime.current_section < runtime.sections.size())
            result.path.push_back(runtime.current_section);

        frame.events.clear();
        frame.pressed = frame.released = false;
        frame.guard_pressed = {};
        while (next_input < replay.inputs.size() && replay.inputs[next_input].sample <= frame_end) {
            const ReplayInput& in = replay.inputs[next_input++];
            const float fraction = std::clamp(static_cast<float>(in.sample - frame_start) /
                                                  static_cast<float>(replay.frame_samples),
                                              0.0f, 1.0f);
            switch (in.kind) {
            case ReplayInput::press:
                frame.events.push_back({stage::input_press, 0, fraction});
                frame.pressed = held = true;
                break;
            case ReplayInput::release:
                frame.events.push_back({stage::input_release, 0, fraction});
                frame.released = true;
                held = false;
                break;
            case ReplayInput::guard_press:
                frame.events.push_back({stage::input_press, 0, fraction});
                frame.events.push_back({stage::input_guard, in.button, fraction});
                frame.pressed = true;
                frame.guard_pressed[static_cast<std::size_t>(in.button & 3)] = true;
                break;
            case ReplayInput::aim:
                aim_x = in.aim_x;
                aim_y = in.aim_y;
                break;
            }
        }
        frame.held = held;
        frame.aim_x = aim_x;
        frame.aim_y = aim_y;
        frame.aim_magnitude = std::clamp(std::hypot(aim_x, aim_y), 0.0f, 1.0f);
        if (!runtime.finished) runtime.judge_input(frame);
        if (replay.on_frame) replay.on_frame(runtime, frame_end);
        frame_start = frame_end;
        ++result.frames;
    }
    result.digest = replay_digest(runtime, result.path);
    return result;
}

// Plays every press window of player 0's charts perfectly, in the given order of sections
// (which the caller knows from the chart's branches): the stick along the chart's trace at
// the window start, pressed at the start and released at the end; guards of player 0 hit on
// their sample. Sections are taken as played back to back from global sample 0.
inline std::vector<ReplayInput> perfect_inputs(const ChartData& chart, const std::vector<std::size_t>& order) {
    std::vector<ReplayInput> inputs;
    std::int64_t section_start = 0;
    for (std::size_t index : order) {
        const ChartSection& section = chart.sections.at(index);
        const std::size_t count = std::min<std::size_t>(section.charts_per_player, section.charts.size());
        for (std::size_t j = 0; j < count; ++j) {
            const SectionChart& c = section.charts[j];
            const std::int64_t base = section_start + c.start_sample;
            const stage::TracePath path =
                c.traces.empty() ? stage::TracePath{}
                                 : stage::build_trace_path(c, chart.gameplay_speed_factor, 720);
            for (const stage::PressWindow& w : stage::StageRuntime::press_windows(c)) {
                const float angle = stage::sample_trace_path(path, w.start).angle;
                inputs.push_back({base + w.start - 1, ReplayInput::aim, 0, std::cos(-angle), std::sin(-angle)});
                inputs.push_back({base + w.start, ReplayInput::press});
                inputs.push_back({base + w.end, ReplayInput::release});
            }
            for (const ChartGuard& g : c.guards)
                inputs.push_back({base + g.start_sample, ReplayInput::guard_press, static_cast<std::int32_t>(g.button)});
        }
        section_start += section.duration_samples;
    }
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const ReplayInput& a, const ReplayInput& b) { return a.sample < b.sample; });
    return inputs;
}

}  // namespace kest::test
