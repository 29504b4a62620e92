#pragma once
// Turns the trace fragments of one chart into a polyline: where the path is and which way it
// points, at regular sample steps. The playfield draws the path from these points and the
// judge reads the heading from them.

#include "filetypes/chc/chart_data.hpp"

#include <cstdint>
#include <vector>

namespace kest::filetypes::chc {

struct TracePathPoint {
    std::int64_t sample = 0;  // offset from the chart's start_sample, like the fragments'
    float x = 0.0f;           // path units: a fragment of D samples is D / speed factor long
    float y = 0.0f;
    float angle = 0.0f;       // heading in radians, continuous (no jumps of 2 pi)
};

struct PathDisplacement {
    float dx = 0.0f;
    float dy = 0.0f;
};

// The step used when the caller passes one below 1: 15 ms of the 48 kHz clock.
inline constexpr std::int32_t default_trace_step_samples = 720;

// Points fragment by fragment, step by step, starting at (0, 0). The last fragment only ends
// the path and is never sampled itself. Throws std::runtime_error for a chart without trace
// fragments or a speed factor of 0 or below.
std::vector<TracePathPoint> build_trace_samples(const SectionChart& chart, float speed_factor,
                                                std::int32_t step_samples);

// Displacement between path distances `from` and `to` along a piece of `length` units whose
// heading starts at `angle` and changes evenly by `turn` over the piece.
PathDisplacement arc_displacement(float angle, float turn, float length, float from, float to);

}  // namespace kest::filetypes::chc
