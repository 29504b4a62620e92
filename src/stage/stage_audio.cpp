/*
 * Drives the stage's audio channel from the runtime. load claims a stage channel and a result
 * channel, configures the mix and the stem tracks, and starts the current section's cue. sync then
 * advances the runtime from the channel's played frames, restarts the audio when the run moves to
 * a section the queued audio does not hold, and appends the next section's cue once the current
 * section is within decision_lead_samples of its end. The cues of possible next sections are
 * decoded in the background ahead of time. Stem events appended by the runtime are consumed by
 * serial, replayed in sample order against a 1/60 s tick, and sent to the channel as per-track
 * levels.
 */
#include "stage/stage_audio.hpp"

#include "core/log.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kest::stage {

namespace {

constexpr float channel_buffer_seconds = 0.1f;
// Top of the 0..32767 range used here for track volumes, pans and stem levels.
constexpr std::int32_t full_level = 32767;
// A switched-off stem falls by this much per step in the handheld profile (about 11 steps).
constexpr std::int32_t handheld_stem_step = 3000;
constexpr float stem_fade_step = 0.05f;  // 20 steps: 16000 samples
// A cue that failed to decode is not tried again for one second of stage clock.
constexpr std::int64_t decode_retry_samples = samples_per_second;

}  // namespace

// An authored mix is copied as it is, with tracks 3 and 4 swapped for layout 1. Otherwise tracks
// 0/6 and 1/7 are panned to the two ends, and so are tracks 2 to 5 in stereo or layout 1; in the
// mono case tracks 4 and 5 are muted instead.
StageAudioMix copy_stage_audio_mix(bool authored, const AudioMix& mix, std::int32_t layout, bool stereo) {
    StageAudioMix out;
    out.authored = authored ? 1 : 0;
    for (std::size_t t = 0; t < stage_track_count; ++t) out.channels[t] = mix[t];
    if (authored) {
        // The handheld edition orders the two middle instrument tracks the other way round.
        if (layout == 1) std::swap(out.channels[3], out.channels[4]);
        return out;
    }
    out.channels[0].pan = out.channels[6].pan = 0;
    out.channels[1].pan = out.channels[7].pan = full_level;
    if (stereo || layout == 1) {
        out.channels[2].pan = out.channels[3].pan = 0;
        out.channels[4].pan = out.channels[5].pan = full_level;
    } else {
        out.channels[4].volume = out.channels[5].volume = 0;
    }
    return out;
}

// An empty name means there is no chart or no cue for the section, which play_section reports as a
// missing cue.
std::string StageAudio::cue_name(std::uint64_t section) const {
    if (chart == nullptr || section >= chart->cues.size()) return {};
    const ChartCue& cue = chart->cues[section];
    return cue.audio_section_name.empty() ? cue.fallback_name : cue.audio_section_name;
}

std::int64_t StageAudio::cue_length(std::uint64_t section) const {
    return section < cue_lengths.size() ? cue_lengths[section] : 0;
}

bool StageAudio::running(StageAudioBackend& audio) {
    const bool running = playing && !failed && !paused && audio.channel_valid(stage_channel);
    if (!running) clock.hold();
    return running;
}

// Releases both channels and returns the playback fields to their unloaded state; the stem tracks
// are left as they are until setup_stems sets them again.
void StageAudio::reset(StageAudioBackend& audio) {
    if (result_channel != 0) audio.release_channel(result_channel);
    if (stage_channel != 0) audio.release_channel(stage_channel);
    chart = nullptr;
    stage_channel = result_channel = 0;
    playing = failed = paused = result_started = false;
    cue_start = queued_until = 0;
    queued = false;
    stem_serial = 0;
    player_stem_level = 1.0f;
    stereo_stems = 1;
    win_cue.clear();
    lose_cue.clear();
    result_status.clear();
    status.clear();
    cue_lengths.clear();
    clock = {};
    retry_after_.clear();
}

bool StageAudio::load(StageAudioBackend& audio, const ChartData* new_chart, const std::filesystem::path& bank_dir,
                      const std::filesystem::path& stem_bank_dir, StageRuntime& runtime, bool stereo) {
    reset(audio);
    chart = new_chart;
    // cue_start is the global sample at which the current section began (stage clock minus
    // position in the section); channel positions are added to it to get global samples.
    cue_start = queued_until = runtime.clock - runtime.position;
    // Stem events appended before the load count as consumed, so they are not replayed.
    stem_serial = runtime.stem_event_serial;
    stereo_stems = stereo ? 1 : 0;

    if (bank_dir.empty()) {
        failed = true;
        status = "Stage audio: no converted audio bank path";
        return false;
    }
    std::string error;
    if (!audio.load_audio_bank(bank_dir, &error)) {
        failed = true;
        status = "Stage audio load failed: " + error;
        return false;
    }
    // A second bank is added only when it names another directory; lexically_normal makes a/./b
    // and a/b compare equal.
    if (!stem_bank_dir.empty() && stem_bank_dir.lexically_normal() != bank_dir.lexically_normal())
        audio.add_audio_bank(stem_bank_dir);

    if (chart != nullptr) {
        retry_after_.assign(chart->sections.size(), 0);
        for (std::size_t i = 0; i < chart->sections.size(); ++i) {
            std::int64_t length = chart->sections[i].duration_samples;
            // Only the ending section takes its length from its cue, so the stage ends when the
            // ending has played out.
            if (i < runtime.sections.size() && to_stage_phase(chart->sections[i].battle_phase) == StagePhase::End) {
                const std::int64_t frames = audio.cue_length_frames(cue_name(i));
                if (frames > 0) {
                    length = frames;
                } else if (i < chart->cues.size()) {
                    const ChartCue& cue = chart->cues[i];
                    // Without a cue length from the bank, the cue's frame span is converted at 30
                    // frames per second: frames 0..59 give 60 × 1600 = 96000 samples. The longer
                    // of that and the chart duration is used.
                    const double span = std::fabs(static_cast<double>(cue.last_frame - cue.first_frame)) + 1.0;
                    length = std::max<std::int64_t>(length, std::llround(span * 48000.0 / 30.0));
                }
                if (i < runtime.section_lengths.size()) {
                    runtime.section_lengths[i] = std::max<std::int64_t>(length, 0);
                    // A new length for the section under way clears branch_evaluated, so the
                    // branch is worked out again against the new end.
                    if (i == runtime.current_section && !runtime.finished) runtime.branch_evaluated = false;
                }
            }
            cue_lengths.push_back(length);
        }
    }

    stage_channel = audio.claim_channel("Stage audio", channel_buffer_seconds);
    if (stage_channel == 0) {
        failed = true;
        status = "Stage audio: could not claim channel";
        return false;
    }
    audio.stop_channel(stage_channel);
    // The mixer's mode is the timing profile, the layout the mix was copied for: in the
    // handheld layout every track sits hard left or right and a 4-channel cue's second pair
    // becomes tracks 2 and 4, the player's stereo stem. The stereo-stems flag reaches the mixer
    // through the mix itself (the pans and the volumes of tracks 4 and 5) and the stem levels.
    if (chart != nullptr)
        audio.configure_stage_channel(stage_channel,
                                      copy_stage_audio_mix(chart->audio_mix_authored, chart->audio_mix_channels,
                                                           runtime.timing_profile, stereo_stems == 1),
                                      runtime.timing_profile);
    // Stems are set up before play_section, so the apply_levels call there sends the levels the
    // first cue starts with.
    setup_stems(audio, runtime);

    result_channel = audio.claim_channel("Stage result", channel_buffer_seconds);
    // A missing result channel affects only the win and lose cues; the stage still plays.
    if (result_channel == 0) result_status = "channel unavailable";
    else prepare_result_cues(audio);

    playing = play_section(audio, runtime);
    prefetch(audio, runtime);
    debug_status(audio, runtime);
    return playing;
}

// Starts the current section's cue from its beginning and makes it the queued section, with
// queued_until at cue_start plus the cue's length. Any failure sets failed, which stops sync and
// any later queuing.
bool StageAudio::play_section(StageAudioBackend& audio, StageRuntime& runtime) {
    if (chart == nullptr || !audio.channel_valid(stage_channel) || !runtime.loaded()) return false;
    const std::uint64_t n = runtime.current_section;
    const std::string name = cue_name(n);
    if (name.empty()) {
        failed = true;
        status = "Stage audio: missing cue for section " + std::to_string(n);
        return false;
    }
    std::string error;
    if (!audio.preload_cue(name, &error)) {
        failed = true;
        status = "Stage audio preload failed: " + error;
        return false;
    }
    // The levels first: the device mixes the tracks' streams as soon as they exist, and a
    // stem set afterwards would be silent for the device's first pull.
    apply_levels(audio);
    if (!audio.play_subsong(stage_channel, name, false, cue_length(n), 0, &error)) {
        failed = true;
        status = "Stage audio play failed: " + error;
        return false;
    }
    // The clock is anchored to cue_start at the device's current time; sync reads global samples
    // from it.
    clock.start(cue_start, audio.monotonic_ns());
    queued_section = n;
    queued = true;
    queued_until = cue_start + cue_length(n);
    return true;
}

// Appends section s's cue after the audio already queued, so it follows without a gap. It returns
// true when s is already queued; without preload_now it only requests a background decode.
bool StageAudio::queue_section(StageAudioBackend& audio, StageRuntime& runtime, std::uint64_t s, bool preload_now) {
    if (chart == nullptr || !audio.channel_valid(stage_channel) || s >= chart->sections.size()) return false;
    // Already queued when the audio queued so far runs past the current section's end. (Three
    // seconds of queued audio ahead is not the test: a next section shorter than that would be
    // queued again every few frames and heard several times.) A section that follows itself
    // ends exactly where its own audio does, so it is queued once per pass.
    if (queued && s == queued_section && queued_until > runtime.clock + runtime.samples_left_in_section())
        return true;
    const std::string name = cue_name(s);
    if (name.empty()) return false;
    if (!audio.is_cue_preloaded(name)) {
        request_preload(audio, s);
        if (!preload_now) return false;
        // Never block the frame on a decode the background decoder is already doing, and do
        // not retry a cue that failed to decode more than once a second.
        if (audio.is_cue_decoding(name)) return false;
        // After a failed decode at clock 100000, the section is tried again from 148000 on.
        if (s < retry_after_.size() && runtime.clock < retry_after_[s]) return false;
        if (!audio.preload_cue(name, nullptr)) {
            if (s < retry_after_.size()) retry_after_[s] = runtime.clock + decode_retry_samples;
            return false;
        }
    }
    if (!audio.queue_subsong(stage_channel, name, cue_length(s))) return false;
    queued_section = s;
    queued = true;
    // queued_until grows by the cue length, so it stays the global sample where the queued audio
    // ends.
    queued_until += cue_length(s);
    std::ostringstream line;
    line << "Queued stage IMC section " << s << " (" << name << ") until global sample " << queued_until;
    log_out(line.str());
    return true;
}

void StageAudio::request_preload(StageAudioBackend& audio, std::uint64_t section) {
    const std::string name = cue_name(section);
    if (name.empty() || audio.is_cue_preloaded(name) || audio.is_cue_decoding(name)) return;
    audio.preload_cue_async(name);
}

// Requests background decoding for the current section, for the loop section when looping or else
// every successor, and for the branch outcome unless that outcome ends the run.
void StageAudio::prefetch(StageAudioBackend& audio, StageRuntime& runtime) {
    if (chart == nullptr || !runtime.loaded() || runtime.finished) return;
    request_preload(audio, runtime.current_section);
    if (runtime.loop_enabled) request_preload(audio, runtime.loop_section);
    else
        for (std::uint64_t s : runtime.section_successors(runtime.current_section)) request_preload(audio, s);
    const BranchOutcome& outcome = runtime.branch_decided ? runtime.decided_outcome : runtime.branch_outcome;
    if (!outcome.terminal) request_preload(audio, outcome.next);
}

// Called each frame while playing. The order matters: the runtime advances first, then any restart
// happens, and only then are the prefetch and the next-section queueing based on where the run now
// is.
void StageAudio::sync(StageAudioBackend& audio, StageRuntime& runtime) {
    if (!playing || failed || paused || !runtime.loaded() || runtime.finished) return;
    const std::uint64_t previous = runtime.current_section;
    const std::int64_t played = audio.channel_valid(stage_channel) ? audio.channel_position_frames(stage_channel) : 0;
    runtime.advance_to(clock.read(cue_start + played, audio.monotonic_ns(), audio.position_step_frames()));
    if (!runtime.finished) {
        if (runtime.current_section != previous && !(queued && queued_section == runtime.current_section)) {
            // The run went somewhere the queued audio does not cover: start that section afresh.
            audio.stop_channel(stage_channel);
            cue_start = queued_until = runtime.clock - runtime.position;
            queued = false;
            playing = play_section(audio, runtime);
            if (!playing) return;
        }
        // An ending section whose stream has stopped is finished at once: the runtime jumps to the
        // section's end instead of waiting out its remaining samples.
        if (!runtime.finished && runtime.current_section < runtime.sections.size() &&
            to_stage_phase(runtime.sections[runtime.current_section].chart_section->battle_phase) == StagePhase::End &&
            (!audio.channel_valid(stage_channel) || !audio.channel_has_stream(stage_channel)))
            runtime.advance_to(runtime.clock + runtime.samples_left_in_section());
    }
    prefetch(audio, runtime);
    if (!runtime.finished) {
        const std::int64_t left = runtime.samples_left_in_section();
        if (runtime.branch_decided || left <= decision_lead_samples) {
            const BranchOutcome outcome = runtime.branch_decided ? runtime.decided_outcome : runtime.next_section();
            // preload_now is true here, because the cue must be ready before the queued audio runs
            // out. A cue that is not yet decoded is decoded on the spot, unless the background
            // decoder already has it or its retry delay is still running.
            if (!outcome.terminal && left <= decision_lead_samples) queue_section(audio, runtime, outcome.next, true);
        }
    }
    debug_status(audio, runtime);
}

// Plays the current section again from its start. Stems are set up again, events already appended
// count as consumed, and the result cue may play once more.
void StageAudio::restart_section(StageAudioBackend& audio, StageRuntime& runtime) {
    if (chart == nullptr || !runtime.loaded()) return;
    audio.stop_channel(stage_channel);
    cue_start = queued_until = runtime.clock - runtime.position;
    queued = false;
    stem_serial = runtime.stem_event_serial;
    setup_stems(audio, runtime);
    result_started = false;
    audio.stop_channel(result_channel);
    playing = play_section(audio, runtime);
    prefetch(audio, runtime);
    debug_status(audio, runtime);
}

std::string StageAudio::find_result_cue(StageAudioBackend& audio, bool win) const {
    if (!audio.bank_loaded()) return {};
    // The first of these names that the bank has is used.
    const char* const win_names[] = {"WIN", "seWin02", "SEWIN02"};
    const char* const lose_names[] = {"LOSE", "seLose02", "SELOSE02"};
    for (const char* name : win ? win_names : lose_names)
        if (audio.has_cue(name)) return name;
    return {};
}

void StageAudio::prepare_result_cues(StageAudioBackend& audio) {
    win_cue = find_result_cue(audio, true);
    lose_cue = find_result_cue(audio, false);
    std::string error;
    // result_status keeps the first problem found, reporting the win cue's before the lose cue's;
    // it reads "ready" only when both cues preloaded.
    if (win_cue.empty()) result_status = "WIN unavailable";
    else if (!audio.preload_cue(win_cue, &error)) result_status = "WIN preload failed: " + error;
    if (lose_cue.empty()) {
        if (result_status.empty()) result_status = "LOSE unavailable";
    } else if (!audio.preload_cue(lose_cue, &error) && result_status.empty()) {
        result_status = "LOSE preload failed: " + error;
    }
    if (result_status.empty()) result_status = "ready";
}

// Plays only once: later calls return true without playing until restart_section or reset clears
// result_started.
bool StageAudio::play_result(StageAudioBackend& audio, bool win) {
    if (result_started) return true;
    if (!audio.channel_valid(result_channel)) {
        result_status = "channel unavailable";
        return false;
    }
    const std::string& name = win ? win_cue : lose_cue;
    if (name.empty()) {
        result_status = win ? "WIN unavailable" : "LOSE unavailable";
        return false;
    }
    std::string error;
    if (!audio.play_subsong(result_channel, name, false, -1, 0, &error)) {
        result_status = "playback failed: " + error;
        return false;
    }
    result_started = true;
    result_status = "playing " + name;
    return true;
}

// Chooses the tracks that follow stem events (stem_mask) and gives each track its base level from
// the mix.
void StageAudio::setup_stems(StageAudioBackend& audio, const StageRuntime& runtime) {
    stem_duet_mode = runtime.duet_mode;
    const std::int32_t profile = runtime.timing_profile;
    stem_mask = 0;
    if (profile == 1) {
        // Profile 1 routes tracks 2 to 5 through stem events, whichever sides are players.
        stem_mask = 0b111100;
    } else {
        for (std::uint64_t s = 0; s < side_count; ++s) {
            if (!runtime.sides[s].is_player) continue;
            std::uint32_t k = 0;
            // A player side's pair k selects track 2+k, plus 4+k with stereo stems. Outside duets,
            // sides 0 and 2 use pair 0 and sides 1 and 3 use pair 1. In a duet, side 0 uses 0,
            // side 2 uses 1, and sides 1 and 3 use 1 except under duet_partner.
            if (s == 1 || s == 3) k = runtime.duet ? (runtime.duet_mode != duet_partner ? 1 : 0) : 1;
            else if (s == 2) k = runtime.duet ? 1 : 0;
            stem_mask |= 1u << (2 + k);
            if (stereo_stems == 1) stem_mask |= 1u << (4 + k);
        }
    }
    const StageAudioMix mix = chart != nullptr ? copy_stage_audio_mix(chart->audio_mix_authored, chart->audio_mix_channels,
                                                                      profile, stereo_stems == 1)
                                               : StageAudioMix{};
    const std::size_t partner_team = runtime.duet_mode == duet_partner ? 0 : 1;
    for (std::size_t t = 0; t < stage_track_count; ++t) {
        std::int32_t v = mix.channels[t].volume;
        if (profile == 1 && runtime.duet && (t == 2 + partner_team || t == 4 + partner_team))
            v = static_cast<std::int32_t>(static_cast<double>(v) * 0.8);
        StemTrack& track = tracks[t];
        track.mode = profile;
        track.base = std::clamp(v, 0, full_level);
        // Tracks outside the mask always sound at their base level. Masked tracks start silent
        // until an on event, except in profile 1, where every track starts audible.
        track.audible = ((stem_mask >> t) & 1u) == 0 || profile == 1;
        track.level = track.target = track.audible ? track.base : 0;
        track.fade = 0.0f;
    }
    // Ticking starts at the current stage clock, so no backlog of fade ticks is run.
    stem_tick = runtime.clock;
    stem_serial = runtime.stem_event_serial;
    apply_levels(audio);
}

// One 1/60 s step for every track. Profile 1 levels fall toward their target. Other tracks follow
// base × fade once an off event sets fade: with base 30000 and fade 0.45 the level is 13500, and
// it is clamped at 0 once fade drops below zero.
void StageAudio::tick_stems() {
    for (StemTrack& track : tracks) {
        if (track.mode == 1) {
            track.level = std::max(track.target, track.level - handheld_stem_step);
        } else if (track.fade > 0.0f) {
            track.fade -= stem_fade_step;
            track.level = std::max(0, static_cast<std::int32_t>(std::nearbyint(static_cast<float>(track.base) * track.fade)));
        }
    }
    stem_tick += tick_samples;
}

// Consumes the runtime's events newer than stem_serial in sample order, ticking the fades up to
// each event's sample before applying it. It then ticks on to the stage clock and sends the
// levels.
void StageAudio::apply_stem_events(StageAudioBackend& audio, StageRuntime& runtime) {
    if (!audio.channel_valid(stage_channel)) return;
    // A new duet mode changes which tracks are masked, so the tracks are set up again, but the
    // consumed serial is kept.
    if (runtime.duet_mode != stem_duet_mode) {
        const std::uint64_t kept = stem_serial;
        setup_stems(audio, runtime);
        stem_serial = kept;
    }
    std::vector<StemEvent>& events = runtime.stem_events;
    // Consumed events leave the runtime's list; newer ones keep their place.
    auto first_new = std::stable_partition(events.begin(), events.end(),
                                           [&](const StemEvent& e) { return e.serial <= stem_serial; });
    // Stable sorting keeps events that share a sample in the order they were appended.
    std::stable_sort(first_new, events.end(), [](const StemEvent& a, const StemEvent& b) { return a.sample < b.sample; });
    const std::int32_t profile = runtime.timing_profile;
    for (auto group = first_new; group != events.end();) {
        const std::int64_t a = group->sample;
        auto group_end = std::find_if(group, events.end(), [&](const StemEvent& e) { return e.sample != a; });
        while (stem_tick < a) tick_stems();
        // In profile 1 the tick at an event's own sample runs before the event, so an off on a
        // tick boundary starts falling one tick later. In the other profile that tick runs after
        // the event, so the fade starts in that same tick.
        if (profile == 1 && stem_tick == a) tick_stems();
        for (auto e = group; e != group_end; ++e) {
            stem_serial = std::max(stem_serial, e->serial);
            std::uint64_t k = 0;
            // k follows the same side-to-pair rules as the mask in setup_stems, so an event
            // reaches exactly the tracks masked for its side.
            if (!runtime.duet) k = e->side % 2;
            else if (runtime.duet_mode == duet_partner) k = e->side == 2 ? 1 : 0;
            else k = e->side != 0 ? 1 : 0;
            for (std::size_t t : {static_cast<std::size_t>(2 + k), static_cast<std::size_t>(4 + k)}) {
                // The second track of a pair (4 or 5) follows events only with stereo stems or in
                // profile 1.
                if (t >= 4 && !(stereo_stems == 1 || profile == 1)) continue;
                if (((stem_mask >> t) & 1u) == 0) continue;
                StemTrack& track = tracks[t];
                if (e->kind == stem_event_on) {
                    track.level = track.target = track.base;
                    track.fade = 0.0f;
                    track.audible = true;
                } else if (track.audible && track.level != 0) {
                    track.audible = false;
                    track.target = 0;
                    track.fade = 1.0f;
                }
            }
        }
        if (profile != 1 && stem_tick == a) tick_stems();
        group = group_end;
    }
    events.erase(events.begin(), events.end());
    while (stem_tick <= runtime.clock) tick_stems();
    apply_levels(audio);
}

void StageAudio::update_stems(StageAudioBackend& audio, StageRuntime& runtime) { apply_stem_events(audio, runtime); }

void StageAudio::apply_levels(StageAudioBackend& audio) {
    // Track 2's level as 0..1: 16384 gives about 0.5.
    player_stem_level = static_cast<float>(tracks[2].level) / static_cast<float>(full_level);
    if (!audio.channel_valid(stage_channel)) return;
    std::array<std::int32_t, stage_track_count> levels{};
    for (std::size_t t = 0; t < stage_track_count; ++t) levels[t] = tracks[t].level;
    // Each value is the louder track of a stem pair as a fraction of full level: tracks 2 and 4
    // for the first pair, tracks 3 and 5 for the second.
    audio.set_stage_levels(stage_channel, levels,
                           static_cast<float>(std::max(levels[2], levels[4])) / static_cast<float>(full_level),
                           static_cast<float>(std::max(levels[3], levels[5])) / static_cast<float>(full_level));
}

// Leaves status unchanged after a failure, so the failure message stays visible.
void StageAudio::debug_status(StageAudioBackend& audio, const StageRuntime& runtime) {
    if (failed) return;
    const bool valid = audio.channel_valid(stage_channel);
    const std::string name = valid ? audio.channel_name(stage_channel) : std::string();
    std::ostringstream out;
    out << "audio " << (playing ? "on" : "off") << (paused ? " paused" : "") << " ch=" << (name.empty() ? "-" : name)
        << " sample=" << cue_start + (valid ? audio.channel_position_frames(stage_channel) : 0)
        << " queued_until=" << queued_until << " player_stem=" << player_stem_level
        << " phrase=" << (stereo_stems == 1 ? "stereo2/4" : "mono2") << (runtime.finished ? " finished" : "");
    if (!result_status.empty()) out << " result=" << result_status;
    status = out.str();
}

}  // namespace kest::stage
