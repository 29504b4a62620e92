// The stage clock between the device's steps: a device whose position moves only when it pulls
// a 1,024-frame buffer, read by frames that come at an uneven pace, driven by a fake monotonic
// clock so that "real time" is exact and the runs are the same on every machine.
#include "stage/audio_clock.hpp"
#include "stage/stage_audio.hpp"
#include "support/chart_builder.hpp"
#include "support/stage_replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace kest::stage;

constexpr std::int64_t device_step = 1024;
constexpr std::int64_t one_millisecond = 48;

// Frame lengths in samples, a multiple of 3 so each is a whole number of nanoseconds: a steady
// 60 Hz with jitter, a dropped frame and a long hitch.
const std::vector<std::int64_t> frame_pattern = {801, 798, 804, 801, 750, 852, 1599, 801, 402, 1200, 3201, 801};

std::int64_t ns_of(std::int64_t samples) { return samples * 62500 / 3; }

// Where the device stands after `played` samples of sound: at the end of the buffers it has
// pulled so far, so it lags what is heard by up to one buffer.
std::int64_t stepped(std::int64_t played, std::int64_t step = device_step) { return played / step * step; }

TEST(AudioClock, StaysWithinAMillisecondOfRealTimeAndNeverRunsBackwards) {
    AudioClock clock;
    clock.start(5000, 0);
    std::int64_t real = 0;
    std::int64_t previous = 5000;
    for (int frame = 0; frame < 2000; ++frame) {
        real += frame_pattern[frame % frame_pattern.size()];
        const std::int64_t device = 5000 + stepped(real);
        const std::int64_t now = clock.read(device, ns_of(real), device_step);
        ASSERT_LE(std::abs(now - (5000 + real)), one_millisecond) << "frame " << frame;
        ASSERT_GE(now, previous) << "frame " << frame;
        ASSERT_GE(now, device);
        ASSERT_LE(now, device + device_step);
        // At 60 Hz the device stands still in some frames; the clock moves in every one.
        ASSERT_GT(now, previous) << "frame " << frame;
        previous = now;
    }
}

// A timer that runs off the sound card's rate is pulled back to the device every buffer: the
// clock never leaves [device, device + step] and never steps back.
TEST(AudioClock, ATimerDriftingFromTheDeviceStaysWithinOneStep) {
    for (const double device_speed : {0.97, 1.03}) {
        SCOPED_TRACE(device_speed);
        AudioClock clock;
        clock.start(0, 0);
        std::int64_t real = 0;
        std::int64_t previous = 0;
        for (int frame = 0; frame < 3000; ++frame) {
            real += frame_pattern[frame % frame_pattern.size()];
            const std::int64_t device = stepped(std::llround(static_cast<double>(real) * device_speed));
            const std::int64_t now = clock.read(device, ns_of(real), device_step);
            ASSERT_GE(now, previous);
            ASSERT_GE(now, device);
            ASSERT_LE(now, device + device_step);
            previous = now;
        }
    }
}

TEST(AudioClock, ADeviceThatStallsHoldsTheClockAtItsNextStep) {
    AudioClock clock;
    clock.start(0, 0);
    EXPECT_EQ(clock.read(0, ns_of(600), device_step), 600);
    EXPECT_EQ(clock.read(0, ns_of(5000), device_step), device_step);
    EXPECT_EQ(clock.read(0, ns_of(9000), device_step), device_step);
    // the device catches up by several buffers at once: the clock follows at once
    EXPECT_EQ(clock.read(4 * device_step, ns_of(9100), device_step), 4 * device_step);
}

TEST(AudioClock, AHoldSkipsThePausedTimeAndARestartMayGoBack) {
    AudioClock clock;
    clock.start(0, 0);
    EXPECT_EQ(clock.read(0, ns_of(300), device_step), 300);
    clock.hold();
    // a pause of one second: the device stood still, and so does the clock
    EXPECT_EQ(clock.read(0, ns_of(48300), device_step), 300);
    EXPECT_EQ(clock.read(0, ns_of(48501), device_step), 501);
    EXPECT_EQ(clock.read(2048, ns_of(48600), device_step), 2048);
    // a gap longer than any frame is not timed either, held or not
    EXPECT_EQ(clock.read(2048, ns_of(48600 + 48000), device_step), 2048);
    EXPECT_EQ(clock.read(2048, ns_of(48600 + 48300), device_step), 2348);
    // the sound restarted from an earlier position: the clock starts again there
    EXPECT_EQ(clock.read(96, ns_of(96999), device_step), 96);
    EXPECT_EQ(clock.read(96, ns_of(97101), device_step), 198);
}

// The audio manager as the stage sees it: one stage channel whose position steps with the
// buffers the device has pulled since the cue started, on the test's clock.
class SteppingBackend final : public StageAudioBackend {
public:
    std::int64_t now = 0;  // ns

    bool load_audio_bank(const std::filesystem::path&, std::string*) override { return true; }
    bool add_audio_bank(const std::filesystem::path&) override { return true; }
    bool bank_loaded() const override { return true; }
    bool has_cue(std::string_view) const override { return true; }
    std::int64_t cue_length_frames(std::string_view) const override { return 0; }
    bool preload_cue(std::string_view, std::string*) override { return true; }
    bool preload_cue_async(std::string_view) override { return true; }
    bool is_cue_preloaded(std::string_view) const override { return true; }
    bool is_cue_decoding(std::string_view) override { return false; }
    kest::AudioChannelHandle claim_channel(std::string_view, float) override { return ++claimed; }
    void release_channel(kest::AudioChannelHandle) override {}
    bool channel_valid(kest::AudioChannelHandle h) override { return h != 0 && h <= claimed; }
    bool channel_has_stream(kest::AudioChannelHandle) override { return true; }
    std::string channel_name(kest::AudioChannelHandle) override { return {}; }
    void stop_channel(kest::AudioChannelHandle h) override {
        if (h == 1) started_at = -1;
    }
    void configure_stage_channel(kest::AudioChannelHandle, const kest::StageAudioMix&, std::int32_t) override {}
    bool play_subsong(kest::AudioChannelHandle h, std::string_view, bool, std::int64_t, std::int64_t,
                      std::string*) override {
        if (h == 1) started_at = now;
        return true;
    }
    bool queue_subsong(kest::AudioChannelHandle, std::string_view, std::int64_t) override { return true; }
    std::int64_t channel_position_frames(kest::AudioChannelHandle h) override {
        if (h != 1 || started_at < 0) return 0;
        return stepped((now - started_at) * 3 / 62500);
    }
    std::int64_t position_step_frames() override { return device_step; }
    std::int64_t monotonic_ns() override { return now; }
    void set_stage_levels(kest::AudioChannelHandle, const std::array<std::int32_t, kest::stage_track_count>&, float,
                          float) override {}

private:
    kest::AudioChannelHandle claimed = 0;
    std::int64_t started_at = -1;
};

// Charge, attack, end; phrases, a chain and a guard, each judged against the clock.
kest::ChartData clock_test_stage() {
    using namespace kest::test;
    ChartBuilder b;
    const std::size_t charge = b.section(phase_charge, 192000);
    b.chart(charge, 0).straight_trace(0, 180000).phrase(24000, 9600).chain(72000, {4800, 4800}).phrase(120000, 9600);
    const std::size_t attack = b.section(phase_attack, 192000);
    b.chart(attack, 0).straight_trace(0, 180000).phrase(24000, 9600).phrase(72000, 9600).guard(160000, 1);
    b.condition(attack, 0, 0.0f, 2, 0);
    b.section(phase_end, 96000);
    return b.build();
}

// A player who presses exactly on the music plays the stage screen's part against the stage
// audio: frames at an uneven pace, each event placed in its frame by its time as the screen
// does. Judged on the smoothed clock, the run scores exactly as the headless replay of the same
// inputs (judged on exact samples); on the device's stepped clock the presses would land up to
// a buffer late.
TEST(AudioClock, AStageJudgedOnTheSmoothedClockScoresAsItsReplay) {
    const kest::ChartData chart = clock_test_stage();
    const std::vector<kest::test::ReplayInput> inputs = kest::test::perfect_inputs(chart, {0, 1, 2});

    SteppingBackend audio;
    StageRuntime runtime;
    runtime.load({}, &chart, false);
    StageAudio stage;
    ASSERT_TRUE(stage.load(audio, &chart, "bank", "", runtime, false)) << stage.status;

    std::int64_t real = 0;
    std::size_t next = 0;
    bool held = false;
    float aim_x = 0.0f;
    float aim_y = 0.0f;
    std::vector<std::uint64_t> path = {runtime.current_section};
    for (int frame = 0; frame < 20000 && !runtime.finished; ++frame) {
        const std::int64_t frame_start = real;
        real += frame_pattern[frame % frame_pattern.size()];
        audio.now = ns_of(real);
        ASSERT_TRUE(stage.running(audio));
        stage.sync(audio, runtime);
        ASSERT_LE(std::abs(runtime.clock - real), one_millisecond) << "frame " << frame;
        if (path.back() != runtime.current_section && runtime.current_section < runtime.sections.size())
            path.push_back(runtime.current_section);

        StageInputFrame input;
        for (; next < inputs.size() && inputs[next].sample <= real; ++next) {
            const kest::test::ReplayInput& in = inputs[next];
            const float fraction =
                static_cast<float>(static_cast<double>(in.sample - frame_start) / static_cast<double>(real - frame_start));
            using Kind = kest::test::ReplayInput;
            if (in.kind == Kind::press) {
                input.events.push_back({input_press, 0, fraction});
                input.pressed = held = true;
            } else if (in.kind == Kind::release) {
                input.events.push_back({input_release, 0, fraction});
                input.released = true;
                held = false;
            } else if (in.kind == Kind::guard_press) {
                input.events.push_back({input_press, 0, fraction});
                input.events.push_back({input_guard, in.button, fraction});
                input.pressed = true;
                input.guard_pressed[static_cast<std::size_t>(in.button & 3)] = true;
            } else {
                aim_x = in.aim_x;
                aim_y = in.aim_y;
            }
        }
        input.held = held;
        input.aim_x = aim_x;
        input.aim_y = aim_y;
        input.aim_magnitude = std::clamp(std::hypot(aim_x, aim_y), 0.0f, 1.0f);
        if (!runtime.finished) runtime.judge_input(input);
    }
    ASSERT_TRUE(runtime.finished);

    kest::test::ReplayCase replay;
    replay.chart = chart;
    replay.inputs = inputs;
    const std::string expected = kest::test::run_replay(replay).digest;
    std::string judged = kest::test::replay_digest(runtime, path);
    // The run ends on the frame that passes the stage's end, not on the replay's frame grid.
    const auto without_clock = [](std::string digest) {
        const std::size_t at = digest.find(" clock=");
        return digest.erase(at, digest.find(' ', at + 1) - at);
    };
    EXPECT_EQ(without_clock(judged), without_clock(expected));
    EXPECT_NE(expected.find("finished=1"), std::string::npos) << expected;
    EXPECT_NE(expected.find("/0 energy"), std::string::npos) << "the replay misses: " << expected;
}

}  // namespace
