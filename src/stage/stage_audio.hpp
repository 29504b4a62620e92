#pragma once
// The stage's music: each chart section has its own cue in the stage's audio bank, and the
// runtime's branch decisions choose which section follows which. StageAudio plays the current
// section's cue on one stage channel, queues the decided next section behind it shortly
// before the current one ends, and reports how far the channel has played, so the stage clock
// follows what is heard. It also fades the player's instrument stems in and out from the
// runtime's stem events, plays the win or lose cue on a second channel, and keeps a status
// line. Failures never throw: they leave a message in `status` (with `failed`) or in
// `result_status`, and the stage screen then runs the clock from the frame time.
//
// Main thread only. Cues are assumed to be at 48 kHz, so played frames are samples.

#include "audio/audio_channel.hpp"
#include "filetypes/chc/chart_data.hpp"
#include "stage/audio_clock.hpp"
#include "stage/stage_audio_backend.hpp"
#include "stage/stage_runtime.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::stage {

// The chart's mix as a stage channel plays it: layout 1 is the handheld edition's channel
// order; `stereo` stems are pairs of tracks (2 and 4, 3 and 5).
StageAudioMix copy_stage_audio_mix(bool authored, const AudioMix& mix, std::int32_t layout, bool stereo);

struct StemTrack {
    std::int32_t mode = 0;  // the runtime's timing profile when the stems were set up
    std::int32_t base = 0;  // full level, 0..32767
    std::int32_t level = 0;
    std::int32_t target = 0;
    float fade = 0.0f;  // what is left of a fade-out, 0 for none
    bool audible = false;
};

class StageAudio {
public:
    bool load(StageAudioBackend& audio, const ChartData* chart, const std::filesystem::path& bank_dir,
              const std::filesystem::path& stem_bank_dir, StageRuntime& runtime, bool stereo);
    void reset(StageAudioBackend& audio);
    // Advances the runtime to the channel's position, smoothed between the device's steps
    // (AudioClock), and queues the next section in time.
    void sync(StageAudioBackend& audio, StageRuntime& runtime);
    void restart_section(StageAudioBackend& audio, StageRuntime& runtime);
    bool play_result(StageAudioBackend& audio, bool win);
    // Applies the runtime's new stem events to the track levels and removes them from the
    // runtime's list, so the list stays short over a whole stage.
    void apply_stem_events(StageAudioBackend& audio, StageRuntime& runtime);
    void update_stems(StageAudioBackend& audio, StageRuntime& runtime);
    // True while the sequencer drives the clock: a valid channel, started, not failed or paused.
    // While it is false the smoothed clock holds, so a pause is not counted as played.
    bool running(StageAudioBackend& audio);

    const ChartData* chart = nullptr;
    AudioChannelHandle stage_channel = 0;
    AudioChannelHandle result_channel = 0;
    bool playing = false;
    bool failed = false;
    bool paused = false;
    bool result_started = false;
    std::int64_t cue_start = 0;  // global sample at which the channel's current cue began
    std::int64_t queued_until = 0;  // global sample at which the audio queued so far ends
    std::uint64_t queued_section = 0;
    bool queued = false;
    std::uint64_t stem_serial = 0;  // serial of the last stem event consumed
    float player_stem_level = 1.0f;
    std::array<StemTrack, stage_track_count> tracks{};
    std::int64_t stem_tick = 0;
    std::uint32_t stem_mask = 0;
    std::int32_t stem_duet_mode = 0;
    std::int32_t stereo_stems = 1;
    std::string win_cue;
    std::string lose_cue;
    std::string result_status;
    std::string status;
    std::vector<std::int64_t> cue_lengths;
    AudioClock clock;

private:
    std::string cue_name(std::uint64_t section) const;
    bool play_section(StageAudioBackend& audio, StageRuntime& runtime);
    bool queue_section(StageAudioBackend& audio, StageRuntime& runtime, std::uint64_t section, bool preload_now);
    void request_preload(StageAudioBackend& audio, std::uint64_t section);
    void prefetch(StageAudioBackend& audio, StageRuntime& runtime);
    void prepare_result_cues(StageAudioBackend& audio);
    std::string find_result_cue(StageAudioBackend& audio, bool win) const;
    void setup_stems(StageAudioBackend& audio, const StageRuntime& runtime);
    void tick_stems();
    void apply_levels(StageAudioBackend& audio);
    void debug_status(StageAudioBackend& audio, const StageRuntime& runtime);
    std::int64_t cue_length(std::uint64_t section) const;

    // A cue whose decode failed is tried again from this global sample on, not every frame.
    std::vector<std::int64_t> retry_after_;
};

}  // namespace kest::stage
