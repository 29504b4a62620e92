// The range table that ties a stage's chart cues to stage-sequence frames, and the scene frame
// the stage clock gives through it.
#include "gamedata/chart_json_reader.hpp"
#include "stage3d/stage3d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kest::stage3d {

namespace {

// How far past its own end the winning ending may show keyed frames: four seconds.
constexpr float ending_extension_frames = 119.0f;

// Endpoints are ordered and the length counts both ends, with at least 1: first 10 and last 4 give
// start 4, end 10 and length 7, and equal endpoints give length 1.
SceneFrameRange range_of(float first, float last, std::string name) {
    SceneFrameRange range;
    range.start = std::min(first, last);
    range.end = std::max(first, last);
    range.length = std::max(range.end - range.start + 1.0f, 1.0f);
    range.name = std::move(name);
    return range;
}

template <typename Key, typename Visit>
void for_each_frame(const std::vector<Key>& keys, Visit&& visit) {
    for (const Key& key : keys) {
        // Non-finite key frames are skipped, so a NaN or infinite frame never moves a bound and is
        // never taken as a range end.
        if (std::isfinite(key.frame)) visit(key.frame);
    }
}

void fill_from_chart(Stage3D& stage, const ChartData& chart) {
    for (std::size_t i = 0; i < chart.cues.size(); ++i) {
        const ChartCue& cue = chart.cues[i];
        // A cue with a non-finite frame is skipped, but i still counts it, so a fallback name
        // keeps the cue's place in the chart ("cue3" for the fourth cue).
        if (!std::isfinite(cue.first_frame) || !std::isfinite(cue.last_frame)) continue;
        std::string name = !cue.audio_section_name.empty() ? cue.audio_section_name
                           : !cue.fallback_name.empty()    ? cue.fallback_name
                                                           : "cue" + std::to_string(i);
        stage.frame_ranges.push_back(range_of(cue.first_frame, cue.last_frame, std::move(name)));
    }
    // The ending ranges are set whenever a chart is read, even if no cue passed; only the two
    // winning ones are extended past their end.
    stage.win_a = range_of(chart.win_a.first_frame, chart.win_a.last_frame, "win_a");
    stage.win_b = range_of(chart.win_b.first_frame, chart.win_b.last_frame, "win_b");
    stage.lose_pre = range_of(chart.lose_pre.first_frame, chart.lose_pre.last_frame, "lose_pre");
    stage.lose_post = range_of(chart.lose_post.first_frame, chart.lose_post.last_frame, "lose_post");
    stage.extend_ending_range(stage.win_a);
    stage.extend_ending_range(stage.win_b);
}

}  // namespace

void Stage3D::build_frame_ranges(const gamedata::PlayableStageEntry& entry, const ChartData* chart) {
    frame_ranges.clear();
    // load_chart_json can throw after some cues were already pushed, so the catch clears those and
    // leaves no partial table.
    try {
        if (chart != nullptr) {
            fill_from_chart(*this, *chart);
        } else if (entry.chart_exists && !entry.chart.empty()) {
            fill_from_chart(*this, gamedata::load_chart_json(entry.chart));
        }
    } catch (...) {
        // A chart that cannot be read is no fault of the backdrop: it falls back to the
        // camera's own keys below.
        frame_ranges.clear();
    }
    // Any cue range from the chart wins; the camera's keys are used only when none was made.
    if (!frame_ranges.empty()) return;

    const auto& camera = sequence.camera;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    const auto widen = [&](float frame) {
        lo = std::min(lo, frame);
        hi = std::max(hi, frame);
    };
    for_each_frame(camera.position_keys, widen);
    for_each_frame(camera.rotation_keys, widen);
    for_each_frame(camera.projection_keys, widen);
    // With no finite camera key, lo is still +inf and hi -inf, so both become 0. Keys from -5 to
    // 300 give start 0, end 300 and length 301, and keys all below 0 give the single frame 0.
    if (lo > hi) lo = hi = 0.0f;
    const float start = std::max(lo, 0.0f);
    frame_ranges.push_back(range_of(start, std::max(hi, start), "raw"));
}

void Stage3D::extend_ending_range(SceneFrameRange& range) const {
    // Only a range that starts after frame 0 and is well ordered is extended.
    if (!(range.start > 0.0f && range.start <= range.end)) return;
    const float limit = range.start + ending_extension_frames;
    float found = -std::numeric_limits<float>::infinity();
    const auto consider = [&](float frame) {
        // A key counts only if it is past the current end and no more than 119 frames after the
        // start, and the latest one wins. With start 1000 and end 1050, keys at 1040, 1080 and
        // 1130 give end 1080 and length 81.
        if (frame > range.end && frame <= limit) found = std::max(found, frame);
    };
    for_each_frame(sequence.camera.position_keys, consider);
    for_each_frame(sequence.camera.rotation_keys, consider);
    for_each_frame(sequence.camera.projection_keys, consider);
    for (const auto& model : sequence.models) {
        for_each_frame(model.position_keys, consider);
        for_each_frame(model.rotation_keys, consider);
        for_each_frame(model.scale_keys, consider);
        for_each_frame(model.anim_keys, consider);
    }
    if (std::isfinite(found)) {
        range.end = found;
        range.length = std::max(found - range.start + 1.0f, 1.0f);
    }
}

float Stage3D::scene_frame() const {
    // A won stage holds win_a for at most 119 frames. A lost one plays lose_pre once and then
    // loops lose_post. With lose_pre length 60 and lose_post length 30, frame 100 since the end
    // gives t 40 and then 10 into lose_post.
    if (stage_ended) {
        const SceneFrameRange* range = &win_a;
        float t = std::min(frames_since_end, ending_extension_frames);
        if (!stage_won) {
            if (lose_pre.length > frames_since_end) {
                range = &lose_pre;
                t = frames_since_end;
            } else {
                range = &lose_post;
                t = frames_since_end - lose_pre.length;
                const float period = lose_post.length;
                if (period > 0.0f) {
                    t = std::fmod(t, period);
                    if (t < 0.0f) t += period;
                }
            }
        }
        // The cap at length - 1 keeps the frame within start..end.
        return std::max(range->start + std::clamp(t, 0.0f, std::max(range->length - 1.0f, 0.0f)), 0.0f);
    }
    if (frame_ranges.empty()) {
        // With no ranges, the song frame is scaled by frame_speed and shifted by frame_offset.
        const float value = frame_offset + global_frame * frame_speed;
        return std::isfinite(value) ? std::max(value, 0.0f) : 0.0f;
    }
    // A section index past the table uses the last range.
    const SceneFrameRange& range = frame_ranges[std::min<std::size_t>(section_index, frame_ranges.size() - 1)];
    float t = section_frame * frame_speed + frame_offset;
    if (!std::isfinite(t)) t = 0.0f;
    // t is held between 0 and the range's length before the range start is added.
    return std::max(range.start + std::clamp(t, 0.0f, range.length), 0.0f);
}

}  // namespace kest::stage3d
