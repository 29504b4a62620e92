/*
 * Turns one section chart's trace fragments into a polyline of timed points. Each fragment's
 * length in path units is its duration divided by the speed factor. Its shape is straight, turning
 * over its whole length, or straight and then turning over its last 40 units. Fixed sample steps
 * are added to a running position through arc_displacement or straight, and each step's end
 * sample, position and heading are recorded. Each fragment's heading is shifted by whole turns to
 * match the last point, so angles stay continuous.
 */
#include "filetypes/chc/trace_samples.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace kest::filetypes::chc {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;
constexpr float min_turn = 0.000001f;
constexpr float min_length = 0.001f;
// Fragments of up to 0.2 s (9600 samples) without the curve flag turn over their whole length
// anyway; longer ones run straight and turn only over their last 40 units.
constexpr std::uint32_t longest_short_fragment = 9600;
constexpr float end_turn_length = 40.0f;

enum class Shape { straight, whole_turn, end_turn };

// Maps a negative angle down to -2π into 0..2π by adding one full turn.
float wrap_positive(float angle) { return angle < 0.0f ? angle + two_pi : angle; }

// The turn from stored angle `from` to `to`, the shorter way round.
float turn_between(float from, float to) {
    const float direct = from - to;
    const float wrapped = wrap_positive(-to) - wrap_positive(-from);
    // Example: from 3.0 to −3.0 gives direct 6.0 but wrapped 3.0 − 3.283 = −0.283. The smaller
    // wins, so the result is +0.283.
    return std::fabs(direct) < std::fabs(wrapped) ? -direct : -wrapped;
}

PathDisplacement straight(float angle, float distance) {
    return {std::cos(angle) * distance, std::sin(angle) * distance};
}

}  // namespace

PathDisplacement arc_displacement(float angle, float turn, float length, float from, float to) {
    const float s0 = std::max(from, 0.0f);
    const float s1 = std::max(to, s0);
    const float distance = s1 - s0;
    if (distance <= 0.0f) return {};
    if (std::fabs(turn) <= min_turn || length <= min_length) return straight(angle, distance);
    // The integral of (cos, sin) of angle + k·s from s0 to s1; `from` is clamped to 0 and `to` to
    // at least `from`.
    const float k = turn / length;  // radians per unit
    return {(std::sin(s1 * k + angle) - std::sin(s0 * k + angle)) / k,
            (std::cos(s0 * k + angle) - std::cos(s1 * k + angle)) / k};
}

std::vector<TracePathPoint> build_trace_samples(const SectionChart& chart, float speed_factor,
                                                std::int32_t step_samples) {
    const std::vector<ChartTrace>& fragments = chart.traces;
    if (fragments.empty()) throw std::runtime_error("Cannot build trace samples: chart has no trace fragments");
    if (!(speed_factor > 0.0f)) throw std::runtime_error("Cannot build trace samples: invalid speed factor");
    // Steps below 1 sample fall back to the default step.
    const std::int64_t step = step_samples >= 1 ? step_samples : default_trace_step_samples;

    std::vector<TracePathPoint> points;
    float x = 0.0f;
    float y = 0.0f;
    // The final fragment is never sampled, and the turn of the one before it is taken as 0, so a
    // chart with a single fragment yields no points.
    const std::size_t last = fragments.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        const ChartTrace& fragment = fragments[i];
        const std::int64_t start = fragment.start_sample;
        const std::int64_t end = start + fragment.duration_samples;
        const float u = static_cast<float>(fragment.duration_samples) / speed_factor;
        // Zero-length or near-zero-length fragments add no points, but the next fragment still
        // aligns its heading to the last point.
        if (fragment.duration_samples == 0 || u <= min_length) continue;

        float heading = fragment.stored_angle + pi;
        if (!points.empty()) {
            // Whole turns are taken out so that the heading stays continuous along the path.
            heading += std::round((points.back().angle - heading) / two_pi) * two_pi;
        }

        const float turn = i + 1 < last ? turn_between(fragment.stored_angle, fragments[i + 1].stored_angle) : 0.0f;
        Shape shape = Shape::straight;
        if (std::fabs(turn) >= min_turn) {
            // Example: 24000 samples at speed 240 is u = 100 units. Without the curve flag this
            // fragment is an end turn, running straight for 60 units and turning over the last 40.
            // A 9600-sample fragment (40 units) turns over its whole length.
            shape = fragment.curve != 0 || fragment.duration_samples <= longest_short_fragment ? Shape::whole_turn
                                                                                               : Shape::end_turn;
        }
        const float turn_length = std::min(u, end_turn_length);
        const float turn_from = u - turn_length;  // where an end turn begins

        // Only the first sampled fragment adds a starting point; later fragments continue from the
        // previous fragment's last point.
        if (points.empty()) points.push_back({start, x, y, heading});

        for (std::int64_t cur = start; cur < end;) {
            const std::int64_t next = std::min(end, cur + step);
            const float a0 = static_cast<float>(cur - start) / speed_factor;
            const float b0 = static_cast<float>(next - start) / speed_factor;
            // a and b are step bounds in units, clamped into 0..u. With step 4800 at speed 240,
            // each step covers 20 units.
            const float a = a0 > u ? u : std::max(a0, 0.0f);
            const float b = b0 > u ? u : std::max(a, b0);

            PathDisplacement move;
            if (a < b) {
                switch (shape) {
                case Shape::whole_turn:
                    move = arc_displacement(heading, turn, u, a, b);
                    break;
                case Shape::end_turn: {
                    float straight_to = a;
                    // A step that straddles turn_from gets a straight part up to turn_from plus an
                    // arc part measured from turn_from.
                    if (turn_from > a) {
                        straight_to = std::min(turn_from, b);
                        if (straight_to - a > 0.0f) move = straight(heading, straight_to - a);
                    }
                    if (b > turn_from) {
                        const PathDisplacement arc =
                            arc_displacement(heading, turn, turn_length, straight_to - turn_from, b - turn_from);
                        move.dx += arc.dx;
                        move.dy += arc.dy;
                    }
                    break;
                }
                case Shape::straight:
                    move = straight(heading, b - a);
                    break;
                }
            }
            x += move.dx;
            y += move.dy;

            const float v = b0 > u ? u : std::max(b0, 0.0f);
            float angle = heading;
            // Heading grows linearly over the turning span. In the 100-unit end-turn example, at v
            // = 80 the angle is heading + turn × 20 / 40.
            if (shape == Shape::whole_turn) angle = heading + turn * std::clamp(v / u, 0.0f, 1.0f);
            else if (shape == Shape::end_turn && v > turn_from)
                angle = heading + turn * std::clamp((v - turn_from) / turn_length, 0.0f, 1.0f);
            points.push_back({next, x, y, angle});
            cur = next;
        }
    }
    return points;
}

}  // namespace kest::filetypes::chc
