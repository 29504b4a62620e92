#include <gtest/gtest.h>

#include <string>

#include "audio/audio_manager.hpp"
#include "support/audio_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/run_program.hpp"

namespace kest {
namespace {

namespace fs = std::filesystem;

class AudioDecodeWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        audio.set_root_dir(root.path());
    }
    void TearDown() override { audio.shutdown(); }

    // Pumps until every named cue is stored or `seconds` pass.
    bool collect(const std::vector<std::string>& names, double seconds = 20.0) {
        return test::pump_until(audio, [&] {
            for (const auto& name : names) {
                if (!audio.is_cue_preloaded(name)) return false;
            }
            return true;
        }, seconds);
    }

    fs::path flac_bank(int cues, const std::string& folder = "B") {
        std::vector<test::BankCue> list;
        for (int i = 0; i < cues; ++i) {
            list.push_back({"CUE" + std::to_string(i), "cue" + std::to_string(i) + ".flac", 48000, 1,
                            test::constant_pcm(480, {std::int16_t(100 + i)})});
        }
        return test::write_bank(root, folder, list);
    }

    test::TempRoot root;
    AudioManager audio;
};

TEST_F(AudioDecodeWorkerTest, DecodesInTheBackgroundAndStoresOnTheMainThread) {
    ASSERT_TRUE(audio.load_audio_bank(flac_bank(3)));
    for (const char* name : {"CUE0", "CUE1", "CUE2"}) ASSERT_TRUE(audio.preload_cue_async(name)) << name;
    // nothing reaches the store until the main thread collects
    EXPECT_FALSE(audio.is_cue_preloaded("CUE0"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(collect({"CUE0", "CUE1", "CUE2"}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Async preloaded runtime audio cue: CUE2 rate=48000 channels=1 samples=480"), std::string::npos)
        << out;
    EXPECT_EQ(audio.cue_length_frames("CUE1"), 480);
    EXPECT_TRUE(audio.preload_cue_async("CUE1"));  // already stored
    EXPECT_TRUE(fs::is_empty(root.cache()) || !fs::exists(root.cache()));
}

TEST_F(AudioDecodeWorkerTest, ARepeatedRequestQueuesOneJob) {
    ASSERT_TRUE(audio.load_audio_bank(flac_bank(1)));
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(collect({"CUE0"}));
    // give a second job, had there been one, time to finish and be collected
    SDL_Delay(300);
    audio.pump_frame();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "Async preloaded runtime audio cue: CUE0";
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

TEST_F(AudioDecodeWorkerTest, ASynchronousPreloadKeepsItsPcm) {
    ASSERT_TRUE(audio.load_audio_bank(flac_bank(1)));
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    ASSERT_TRUE(audio.preload_cue("CUE0"));
    testing::internal::CaptureStdout();
    SDL_Delay(500);
    audio.pump_async_preloads();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("Async preloaded"), std::string::npos);
    EXPECT_TRUE(audio.is_cue_preloaded("CUE0"));
}

TEST_F(AudioDecodeWorkerTest, LoadingANewBankDropsTheOldJobs) {
    ASSERT_TRUE(audio.load_audio_bank(flac_bank(4)));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(audio.preload_cue_async("CUE" + std::to_string(i)));
    const auto other = test::write_bank(root, "OTHER", {{"CUE0", "x.wav", 8000, 1, {1, 2, 3}}});
    ASSERT_TRUE(audio.load_audio_bank(other));
    SDL_Delay(300);
    audio.pump_async_preloads();
    // no decode of the old bank ever lands; the new bank's CUE0 is still undecoded
    EXPECT_FALSE(audio.is_cue_preloaded("CUE0"));
    for (int i = 1; i < 4; ++i) EXPECT_FALSE(audio.is_cue_preloaded("CUE" + std::to_string(i)));
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    ASSERT_TRUE(collect({"CUE0"}));
    EXPECT_EQ(audio.cue_length_frames("CUE0"), 3);
}

TEST_F(AudioDecodeWorkerTest, FailedDecodeIsReportedAndCanBeRequestedAgain) {
    const auto bank = flac_bank(1);
    ASSERT_TRUE(audio.load_audio_bank(bank));
    const auto file = bank / "cue0.flac";
    fs::remove(file);
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    const test::LogCapture log;
    ASSERT_TRUE(test::pump_until(audio, [&] { return !log.err().empty(); }, 20.0));
    EXPECT_EQ(log.err(), "Async runtime audio preload failed for CUE0: FFmpeg failed to decode runtime audio: " +
                             file.string() + "\n");
    EXPECT_FALSE(audio.is_cue_preloaded("CUE0"));

    test::write_bank(root, "B", {{"CUE0", "cue0.flac", 48000, 1, test::constant_pcm(480, {9})}});
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    ASSERT_TRUE(collect({"CUE0"}));
}

TEST_F(AudioDecodeWorkerTest, UnknownCueIsRefusedWithoutAThread) {
    ASSERT_TRUE(audio.load_audio_bank(flac_bank(1)));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(audio.preload_cue_async("NOPE"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Audio cue not found: NOPE\n");
    EXPECT_FALSE(audio.preload_cue_async(""));
    AudioManager unloaded;
    EXPECT_FALSE(unloaded.preload_cue_async("CUE0"));
}

TEST_F(AudioDecodeWorkerTest, DestroyingTheManagerWithAWorkerRunningIsSafe) {
    auto manager = std::make_unique<AudioManager>();
    manager->set_root_dir(root.path());
    ASSERT_TRUE(manager->load_audio_bank(flac_bank(2)));
    ASSERT_TRUE(manager->preload_cue_async("CUE0"));
    ASSERT_TRUE(manager->preload_cue_async("CUE1"));
    manager.reset();  // no shutdown: the destructor stops and joins the worker
}

}  // namespace
}  // namespace kest
