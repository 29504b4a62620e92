#include "stage/stage_audio.hpp"
#include "support/chart_builder.hpp"
#include "support/log_capture.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kest::stage;
using kest::test::ChartBuilder;

// Records what the stage audio asks of the audio manager; the channel plays as far as the
// test says.
class RecordingBackend final : public StageAudioBackend {
public:
    std::map<std::string, std::int64_t> cues;  // name -> frames (0: length unknown)
    std::vector<std::string> calls;
    std::int64_t played = 0;
    bool has_stream = true;
    bool fail_decode = false;
    std::string error = "no such bank";
    std::vector<std::string> preloaded;
    int sync_decodes = 0;

    bool load_audio_bank(const std::filesystem::path& folder, std::string* failure) override {
        calls.push_back("load " + folder.string());
        if (folder != "missing") return true;
        if (failure) *failure = error;
        return false;
    }
    bool add_audio_bank(const std::filesystem::path& folder) override {
        calls.push_back("add " + folder.string());
        return true;
    }
    bool bank_loaded() const override { return true; }
    bool has_cue(std::string_view name) const override { return cues.contains(std::string(name)); }
    std::int64_t cue_length_frames(std::string_view name) const override {
        const auto it = cues.find(std::string(name));
        return it == cues.end() ? 0 : it->second;
    }
    bool preload_cue(std::string_view name, std::string* failure) override {
        ++sync_decodes;
        if (fail_decode || !has_cue(name)) {
            if (failure) *failure = error;
            return false;
        }
        preloaded.emplace_back(name);
        return true;
    }
    bool preload_cue_async(std::string_view) override { return true; }
    bool is_cue_preloaded(std::string_view name) const override {
        return std::find(preloaded.begin(), preloaded.end(), name) != preloaded.end();
    }
    bool is_cue_decoding(std::string_view) override { return false; }
    kest::AudioChannelHandle claim_channel(std::string_view name, float) override {
        names.emplace_back(name);
        return names.size();
    }
    void release_channel(kest::AudioChannelHandle h) override { calls.push_back("release " + std::to_string(h)); }
    bool channel_valid(kest::AudioChannelHandle h) override { return h != 0 && h <= names.size(); }
    bool channel_has_stream(kest::AudioChannelHandle) override { return has_stream; }
    std::string channel_name(kest::AudioChannelHandle h) override { return names[h - 1]; }
    void stop_channel(kest::AudioChannelHandle h) override {
        calls.push_back("stop " + std::to_string(h));
        if (h == 1) played = 0;
    }
    void configure_stage_channel(kest::AudioChannelHandle, const kest::StageAudioMix&, std::int32_t) override {}
    bool play_subsong(kest::AudioChannelHandle h, std::string_view cue, bool, std::int64_t end, std::int64_t,
                      std::string*) override {
        calls.push_back("play " + std::to_string(h) + " " + std::string(cue) + " " + std::to_string(end));
        return true;
    }
    bool queue_subsong(kest::AudioChannelHandle, std::string_view cue, std::int64_t end) override {
        calls.push_back("queue " + std::string(cue) + " " + std::to_string(end));
        return true;
    }
    std::int64_t channel_position_frames(kest::AudioChannelHandle h) override { return h == 1 ? played : 0; }
    std::int64_t position_step_frames() override { return 1024; }
    std::int64_t monotonic_ns() override { return now_ns; }
    std::int64_t now_ns = 0;  // the tests' own clock: still unless a test moves it
    void set_stage_levels(kest::AudioChannelHandle, const std::array<std::int32_t, kest::stage_track_count>& l, float,
                          float) override {
        levels = l;
    }

    std::vector<std::string> names;
    std::array<std::int32_t, kest::stage_track_count> levels{};

    std::vector<std::string> calls_starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }
};

// Four attack sections of 5 s; section 1 chooses 3 when the player is below 0.5, else 2;
// section 3 is the ending.
kest::ChartData four_sections() {
    ChartBuilder b;
    for (int i = 0; i < 3; ++i) b.section(kest::test::phase_attack, 240000);
    b.section(kest::test::phase_end, 96000);
    b.condition(1, 1, 0.5f, 3, 2);
    b.condition(2, 0, 0.0f, 3, 0);
    return b.build();
}

struct Fixture {
    kest::ChartData chart = four_sections();
    RecordingBackend audio;
    StageRuntime runtime;
    StageAudio stage;

    Fixture() {
        for (const char* cue : {"SEC0", "SEC1", "SEC2", "WIN", "LOSE"}) audio.cues[cue] = 0;
        audio.cues["SEC3"] = 150000;
        runtime.load({}, &chart, false);
    }
    bool load() { return stage.load(audio, &chart, "bank", "", runtime, false); }
    void play_to(std::int64_t sample) {
        for (; audio.played < sample;) {
            audio.played = std::min(audio.played + 800, sample);
            stage.sync(audio, runtime);
        }
    }
};

TEST(StageAudio, LoadFailuresLeaveTheReasonInTheStatus) {
    Fixture f;
    EXPECT_FALSE(f.stage.load(f.audio, &f.chart, "", "", f.runtime, false));
    EXPECT_EQ(f.stage.status, "Stage audio: no converted audio bank path");
    EXPECT_FALSE(f.stage.load(f.audio, &f.chart, "missing", "", f.runtime, false));
    EXPECT_EQ(f.stage.status, "Stage audio load failed: no such bank");
    f.audio.cues.erase("SEC0");
    EXPECT_FALSE(f.load());
    EXPECT_TRUE(f.stage.failed);
    EXPECT_EQ(f.stage.status, "Stage audio preload failed: no such bank");
    f.chart.cues[0].audio_section_name.clear();
    EXPECT_FALSE(f.load());
    EXPECT_EQ(f.stage.status, "Stage audio: missing cue for section 0");
}

TEST(StageAudio, TheEndingTakesItsCuesLengthAndTheResultCuesAreReady) {
    Fixture f;
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.stage.cue_lengths, (std::vector<std::int64_t>{240000, 240000, 240000, 150000}));
    EXPECT_EQ(f.runtime.section_lengths[3], 150000);
    EXPECT_EQ(f.stage.result_status, "ready");
    EXPECT_EQ(f.audio.calls_starting("play"), (std::vector<std::string>{"play 1 SEC0 240000"}));
    EXPECT_TRUE(f.stage.play_result(f.audio, true));
    EXPECT_EQ(f.stage.result_status, "playing WIN");

    // A cue of unknown length: the larger of the chart's duration and its frame range.
    f.audio.cues["SEC3"] = 0;
    f.chart.cues[3].first_frame = 0.0f;
    f.chart.cues[3].last_frame = 149.0f;
    f.runtime.load({}, &f.chart, false);
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.stage.cue_lengths[3], 240000);
}

TEST(StageAudio, QueuesTheDecidedNextSectionOnceThreeSecondsAreLeft) {
    Fixture f;
    ASSERT_TRUE(f.load());
    f.play_to(240000 - 144000 - 800);
    EXPECT_TRUE(f.audio.calls_starting("queue").empty());
    const kest::test::LogCapture log;
    f.play_to(240000 - 144000);
    EXPECT_EQ(f.audio.calls_starting("queue"), (std::vector<std::string>{"queue SEC1 240000"}));
    EXPECT_EQ(log.out(), "Queued stage IMC section 1 (SEC1) until global sample 480000\n");
    EXPECT_EQ(f.stage.queued_until, 480000);
    // Across the seam the channel keeps playing and the clock keeps counting its frames.
    f.play_to(250000);
    EXPECT_EQ(f.runtime.current_section, 1u);
    EXPECT_EQ(f.runtime.position, 10000);
    EXPECT_EQ(f.audio.calls_starting("play").size(), 1u);
    EXPECT_EQ(f.audio.calls_starting("queue").size(), 1u);
}

// An ending shorter than the three seconds of lead is queued once, not again every time less
// than three seconds of queued audio remain.
TEST(StageAudio, AShortNextSectionIsQueuedOnce) {
    Fixture f;
    f.runtime.sides[0].energy = 0.2f;  // section 1 decides on the ending
    f.audio.cues["SEC3"] = 24000;
    ASSERT_TRUE(f.load());
    f.play_to(480000 + 24000 - 800);
    EXPECT_EQ(f.audio.calls_starting("queue"), (std::vector<std::string>{"queue SEC1 240000", "queue SEC3 24000"}));
    EXPECT_EQ(f.stage.queued_until, 504000);
    EXPECT_EQ(f.runtime.current_section, 3u);
}

// A section that follows itself is queued once per pass, each time its own audio nears its end.
TEST(StageAudio, ASectionThatFollowsItselfIsQueuedOncePerPass) {
    Fixture f;
    f.chart.sections[0].conditions = {{0, 0.0f, 0, 0}};  // always back to 0
    f.runtime.load({}, &f.chart, false);
    ASSERT_TRUE(f.load());
    f.play_to(3 * 240000 - 800);
    EXPECT_EQ(f.audio.calls_starting("queue"),
              (std::vector<std::string>{"queue SEC0 240000", "queue SEC0 240000", "queue SEC0 240000"}));
    EXPECT_EQ(f.runtime.current_section, 0u);
    EXPECT_EQ(f.audio.calls_starting("play").size(), 1u);
}

TEST(StageAudio, AnUnplannedJumpRestartsTheChannelAtTheSectionEntered) {
    Fixture f;
    f.runtime.sides[0].energy = 0.2f;  // section 1 decides on the ending
    ASSERT_TRUE(f.load());
    f.play_to(480000 - 800);
    EXPECT_EQ(f.audio.calls_starting("queue").back(), "queue SEC3 150000");
    // Something steers the run to section 2 instead, which no queued audio covers.
    f.runtime.decided_outcome = {false, 2};
    f.audio.played = 480000 + 800;
    f.stage.sync(f.audio, f.runtime);
    EXPECT_EQ(f.runtime.current_section, 2u);
    EXPECT_EQ(f.audio.calls_starting("stop 1").size(), 2u);  // at load, and now
    EXPECT_EQ(f.audio.calls_starting("play").back(), "play 1 SEC2 240000");
    EXPECT_EQ(f.stage.cue_start, 480000);
    EXPECT_EQ(f.stage.queued_section, 2u);
}

TEST(StageAudio, TheStageEndsWhenTheEndingCueHasPlayedOut) {
    Fixture f;
    f.runtime.sides[0].energy = 0.2f;
    ASSERT_TRUE(f.load());
    f.play_to(480000 + 1000);
    ASSERT_EQ(f.runtime.current_section, 3u);
    EXPECT_FALSE(f.runtime.finished);
    f.audio.has_stream = false;
    f.play_to(480000 + 1800);
    EXPECT_TRUE(f.runtime.finished);
}

TEST(StageAudio, AFailingCueIsRetriedAtMostOncePerSecond) {
    Fixture f;
    ASSERT_TRUE(f.load());
    f.audio.fail_decode = true;
    const int before = f.audio.sync_decodes;
    f.play_to(240000 - 144000 + 48000 - 800);  // just under a second of frames
    EXPECT_EQ(f.audio.sync_decodes - before, 1);
    f.play_to(240000 - 144000 + 48000 + 800);
    EXPECT_EQ(f.audio.sync_decodes - before, 2);
}

TEST(StageAudio, StemEventsFadeTheirTracksInSampleOrderAndLeaveTheList) {
    Fixture f;
    ASSERT_TRUE(f.load());
    // Mono stems, PS2 profile: track 2 is the player's and starts silent.
    EXPECT_EQ(f.stage.stem_mask, 0b100u);
    EXPECT_EQ(f.stage.tracks[2].level, 0);
    const std::uint64_t s = f.runtime.stem_event_serial;
    f.runtime.stem_events = {{kest::stage::stem_event_off, s + 2, 1600, 0}, {kest::stage::stem_event_on, s + 1, 800, 0}};
    f.runtime.stem_event_serial = s + 2;
    f.runtime.clock = 1600;
    f.stage.apply_stem_events(f.audio, f.runtime);
    EXPECT_TRUE(f.runtime.stem_events.empty());
    EXPECT_EQ(f.stage.stem_serial, s + 2);
    EXPECT_FALSE(f.stage.tracks[2].audible);
    EXPECT_EQ(f.stage.tracks[2].level, std::lround(32767 * 0.95f));  // one fade step at the event's tick
    f.runtime.clock = 1600 + 19 * 800;
    f.stage.apply_stem_events(f.audio, f.runtime);
    EXPECT_EQ(f.stage.tracks[2].level, 0);
    EXPECT_EQ(f.audio.levels[2], 0);
}

// Which tracks are the players' stems (silent until switched on): track 2 + k for each player
// side's team k, and 4 + k with stereo stems; the handheld profile takes all four.
TEST(StageAudio, TheStemMaskHoldsTheTracksOfThePlayersTeams) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> players;
        bool duet;
        std::int32_t duet_mode;
        bool stereo;
        std::int32_t profile;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {"side 0, mono", {0}, false, duet_auto, false, 0, 0b000100},
        {"side 0, stereo", {0}, false, duet_auto, true, 0, 0b010100},
        {"side 1 off a duet", {1}, false, duet_auto, true, 0, 0b101000},
        {"side 2 off a duet", {2}, false, duet_auto, false, 0, 0b000100},
        {"side 2 of a duet", {2}, true, duet_auto, false, 0, 0b001000},
        {"side 3 of a duet", {3}, true, duet_both, true, 0, 0b101000},
        {"side 3 of a partner duet", {3}, true, duet_partner, true, 0, 0b010100},
        {"handheld", {0}, false, duet_auto, false, 1, 0b111100},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (StageSide& side : f.runtime.sides) side.is_player = false;
        for (std::uint64_t s : c.players) f.runtime.sides[s].is_player = true;
        f.runtime.duet = c.duet;
        f.runtime.duet_mode = c.duet_mode;
        f.runtime.timing_profile = c.profile;
        ASSERT_TRUE(f.stage.load(f.audio, &f.chart, "bank", "", f.runtime, c.stereo)) << c.name;
        EXPECT_EQ(f.stage.stem_mask, c.mask) << c.name;
        // Silent at the start: the players' stems, and with mono stems on the main game the
        // stereo halves (tracks 4 and 5) that its unauthored mix leaves out.
        for (std::size_t t = 0; t < kest::stage_track_count; ++t) {
            const bool stem = ((c.mask >> t) & 1u) != 0;
            const bool mono_half = !c.stereo && (t == 4 || t == 5);
            EXPECT_EQ(f.stage.tracks[t].level, c.profile != 1 && (stem || mono_half) ? 0 : 32767)
                << c.name << ", track " << t;
        }
    }
}

// The chart's mix for the stage channel. An authored mix is kept, except that the handheld
// layout orders tracks 3 and 4 the other way round; an unauthored one gets fixed pans.
TEST(StageAudioMix, AuthoredMixesAreKeptAndOthersGetFixedPans) {
    kest::AudioMix mix{};
    for (std::size_t t = 0; t < mix.size(); ++t) mix[t] = {static_cast<std::int32_t>(1000 + t), static_cast<std::int32_t>(100 + t)};
    auto text = [](const kest::StageAudioMix& m) {
        std::string out;
        for (const auto& c : m.channels) out += std::to_string(c.volume) + "/" + std::to_string(c.pan) + " ";
        return out;
    };
    struct Case {
        bool authored;
        std::int32_t layout;
        bool stereo;
        const char* expected;
    };
    const Case cases[] = {
        {true, 0, true, "1000/100 1001/101 1002/102 1003/103 1004/104 1005/105 1006/106 1007/107 "},
        {true, 1, true, "1000/100 1001/101 1002/102 1004/104 1003/103 1005/105 1006/106 1007/107 "},
        {true, 2, false, "1000/100 1001/101 1002/102 1003/103 1004/104 1005/105 1006/106 1007/107 "},
        {false, 0, true, "1000/0 1001/32767 1002/0 1003/0 1004/32767 1005/32767 1006/0 1007/32767 "},
        {false, 1, false, "1000/0 1001/32767 1002/0 1003/0 1004/32767 1005/32767 1006/0 1007/32767 "},
        {false, 0, false, "1000/0 1001/32767 1002/102 1003/103 0/104 0/105 1006/0 1007/32767 "},
    };
    for (const Case& c : cases) {
        const kest::StageAudioMix out = copy_stage_audio_mix(c.authored, mix, c.layout, c.stereo);
        EXPECT_EQ(out.authored, c.authored ? 1 : 0);
        EXPECT_EQ(text(out), c.expected) << "authored " << c.authored << ", layout " << c.layout << ", stereo " << c.stereo;
    }
}

// Five minutes of a handheld duet: ten 30-second sections, a phrase every two seconds for both
// players. The partner's stem gets an on event at every 1/60 s step of such a stage, so the
// runtime's list only stays short because the stage audio takes what it has applied.
kest::ChartData five_minute_duet() {
    ChartBuilder b;
    for (int i = 0; i < 10; ++i) {
        const std::size_t s = b.section(kest::test::phase_attack, 1440000);
        for (std::uint32_t player = 0; player < 2; ++player) {
            auto items = b.chart(s, player).straight_trace(0, 1440000);
            for (std::int32_t at = 48000; at + 48000 < 1440000; at += 96000) items.phrase(at, 24000);
        }
    }
    return b.build();
}

kest::test::ReplayCase handheld_duet_replay() {
    kest::test::ReplayCase replay;
    replay.chart = five_minute_duet();
    replay.entry.mode = 2;
    replay.entry.players = 2;
    replay.entry.duet = true;
    replay.entry.platform = 1;
    std::vector<std::size_t> order(replay.chart.sections.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    replay.inputs = kest::test::perfect_inputs(replay.chart, order);
    return replay;
}

TEST(StageAudio, TheStemEventListStaysShortOverAFiveMinuteHandheldDuet) {
    kest::test::ReplayCase replay = handheld_duet_replay();
    RecordingBackend audio;
    audio.cues = {{"SEC0", 0}};
    StageAudio stage;
    std::size_t longest = 0;
    std::uint64_t applied = 0;
    replay.on_start = [&](StageRuntime& runtime) {
        ASSERT_EQ(runtime.timing_profile, 1);
        ASSERT_TRUE(runtime.duet);
        ASSERT_TRUE(stage.load(audio, &replay.chart, "bank", "", runtime, false));
    };
    replay.on_frame = [&](StageRuntime& runtime, std::int64_t) {
        longest = std::max(longest, runtime.stem_events.size());
        applied += runtime.stem_events.size();
        stage.apply_stem_events(audio, runtime);
        EXPECT_TRUE(runtime.stem_events.empty());
    };
    const kest::test::ReplayResult result = kest::test::run_replay(replay);
    EXPECT_EQ(result.path.size(), 10u);
    EXPECT_GE(applied, 18000u);  // at least one partner event per step of the five minutes
    EXPECT_LE(longest, 8u);
    // The partner's tracks (3 and 5 of the handheld order) play on at their duet level.
    EXPECT_EQ(audio.levels[3], static_cast<std::int32_t>(32767 * 0.8));
}

// With no stage audio to take them (its bank failed to load, say), the runtime still keeps only
// the newest events rather than every event of the stage.
TEST(StageAudio, WithoutStageAudioTheRuntimeKeepsOnlyTheNewestStemEvents) {
    kest::test::ReplayCase replay = handheld_duet_replay();
    std::uint64_t last_serial = 0;
    replay.on_frame = [&](StageRuntime& runtime, std::int64_t) {
        ASSERT_LE(runtime.stem_events.size(), max_unconsumed_stem_events);
        ASSERT_FALSE(runtime.stem_events.empty());
        EXPECT_EQ(runtime.stem_events.back().serial, runtime.stem_event_serial);
        last_serial = runtime.stem_event_serial;
    };
    kest::test::run_replay(replay);
    EXPECT_GE(last_serial, 18000u);
}

}  // namespace
