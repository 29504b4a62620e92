/*
 * Exercises the manager's background cue decoding. preload_cue_async accepts a request and a
 * worker decodes it, but the tests expect the PCM to reach the cue store only when the main thread
 * pumps (pump_until, pump_frame or pump_async_preloads). So each test requests cues and then pumps
 * until is_cue_preloaded turns true or a log line appears. Cases cover duplicate requests, a
 * synchronous preload racing the worker, bank reloads discarding queued jobs, retry after failure,
 * damaged files decoded on two threads, stopping a worker mid-read, refusals, and destruction with
 * jobs pending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "audio/audio_manager.hpp"
#include "support/audio_file_damage.hpp"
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
        // An empty names list is true at once; a false result means the deadline passed first,
        // which callers turn into a failure with ASSERT_TRUE.
        return test::pump_until(audio, [&] {
            for (const auto& name : names) {
                if (!audio.is_cue_preloaded(name)) return false;
            }
            return true;
        }, seconds);
    }

    // Builds cues CUE0 to CUE{n-1}, each a mono 48 kHz FLAC of 480 frames holding the constant 100
    // + i, so flac_bank(3) gives CUE2 filled with 102; the 480 is what the length and log checks
    // below expect.
    fs::path flac_bank(int cues, const std::string& folder = "B") {
        std::vector<test::BankCue> list;
        for (int i = 0; i < cues; ++i) {
            list.push_back({"CUE" + std::to_string(i), "cue" + std::to_string(i) + ".flac", 48000, 1,
                            test::constant_pcm(480, {std::int16_t(100 + i)})});
        }
        return test::write_bank(root, folder, list);
    }

    // The manifest from write_manifest_only describes a stereo 48 kHz cue, while the file holds
    // only a FLAC stream header; resize_file then grows it to 64 << 30 bytes, all zeros after the
    // header.
    fs::path write_huge_cue() {
        const auto bank = write_manifest_only("HUGE", "huge.flac");
        const auto file = root.write("GAME_DATA/H/huge.flac", test::flac_stream_header(48000, 2, 16, 48000));
        fs::resize_file(file, std::uintmax_t{64} << 30);
        return bank;
    }

    // A bank of one cue whose file the test writes itself.
    fs::path write_manifest_only(const std::string& name, const std::string& file) {
        // With write_file false the constant PCM only feeds the manifest; the caller must write
        // the file itself under GAME_DATA/H, the folder named here, as write_huge_cue does.
        test::BankCue cue{name, file, 48000, 2, test::constant_pcm(48000, {1, 1})};
        cue.write_file = false;
        return test::write_bank(root, "H", {cue});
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
    // find and rfind agree only if the line occurs at most once (both are npos if it never does);
    // since collect succeeded the cue was stored, so equal positions mean exactly one job ran.
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

TEST_F(AudioDecodeWorkerTest, ASynchronousPreloadKeepsItsPcm) {
    ASSERT_TRUE(audio.load_audio_bank(flac_bank(1)));
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    // The synchronous preload stores CUE0 while the async job may still be running; when that
    // job's result is pumped later it is expected to be dropped without an "Async preloaded" line,
    // leaving the synchronous PCM in place.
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
    // The new bank reuses the name CUE0 for an 8 kHz mono WAV of three samples, so a stored CUE0
    // can be told apart by length: 3 frames for the new file against 480 from any old job.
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
    // The bank is loaded before the file is removed, so the request is accepted and the failure
    // surfaces only in the worker's decode.
    fs::remove(file);
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    const test::LogCapture log;
    // A failed cue never becomes preloaded, so the wait is on stderr instead; the expected message
    // chains the manager's prefix, the decoder's, the path and FFmpeg's error -2 with its text.
    ASSERT_TRUE(test::pump_until(audio, [&] { return !log.err().empty(); }, 20.0));
    EXPECT_EQ(log.err(), "Async runtime audio preload failed for CUE0: FFmpeg failed to decode runtime audio: " +
                             file.string() + ": Open FLAC with FFmpeg failed (-2: No such file or directory)\n");
    EXPECT_FALSE(audio.is_cue_preloaded("CUE0"));

    // Writing bank B again restores cue0.flac with other samples; the second request being
    // accepted and stored shows a failed job does not block a later request for the same cue.
    test::write_bank(root, "B", {{"CUE0", "cue0.flac", 48000, 1, test::constant_pcm(480, {9})}});
    ASSERT_TRUE(audio.preload_cue_async("CUE0"));
    ASSERT_TRUE(collect({"CUE0"}));
}

TEST_F(AudioDecodeWorkerTest, DamagedCuesAreNamedOnceEachWhileTwoThreadsDecode) {
    const auto pcm = test::counting_pcm(96000, 2, 1);
    const auto bank = test::write_bank(root, "B", {{"ON_WORKER", "worker.opus", 48000, 2, pcm},
                                                   {"ON_MAIN", "main.flac", 48000, 2, pcm}});
    for (const char* file : {"worker.opus", "main.flac"}) {
        // Each file is read back from the bank, its sound bytes changed, and rewritten in place
        // under GAME_DATA/B, so the manifest still lists both cues at full length.
        root.write(fs::path("GAME_DATA/B") / file, test::with_changed_sound_bytes(test::read_bytes(bank / file)));
    }
    ASSERT_TRUE(audio.load_audio_bank(bank));
    const test::LogCapture log;
    ASSERT_TRUE(audio.preload_cue_async("ON_WORKER"));
    // ON_WORKER decodes on the worker while ON_MAIN is decoded synchronously on this thread, so
    // both decoders can run at the same time.
    ASSERT_TRUE(audio.preload_cue("ON_MAIN"));
    ASSERT_TRUE(collect({"ON_WORKER"}));

    // Damaged, both still play at their full length; FFmpeg's messages went to the right file.
    EXPECT_EQ(audio.cue_length_frames("ON_WORKER"), 96000);
    EXPECT_EQ(audio.cue_length_frames("ON_MAIN"), 96000);
    const std::string err = log.err();
    // Exactly two lines, one per damaged file, each with its own path and matching demuxer name
    // (ogg for the Opus file, flac for the FLAC one), show the decoder messages were neither
    // swapped nor repeated between threads.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("[Kest Runtime] Damaged audio cue " + (bank / "worker.opus").string() +
                       ": FFmpeg (ogg): CRC mismatch!"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[Kest Runtime] Damaged audio cue " + (bank / "main.flac").string() + ": FFmpeg (flac): "),
              std::string::npos)
        << err;
}

TEST_F(AudioDecodeWorkerTest, StoppingTheWorkerEndsADecodeThatNeverFindsAFrame) {
    // A FLAC header and then, for 64 GiB, nothing but zeros (a sparse file that takes no disk):
    // the decoder reads on, searching for a frame that never comes.
    const auto bank = write_huge_cue();
    ASSERT_TRUE(audio.load_audio_bank(bank));
    ASSERT_TRUE(audio.preload_cue_async("HUGE"));
    // Not a timing requirement: the pause only lets the worker start reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // stop_decode_worker runs on another thread so the test can give up after 60 seconds instead
    // of hanging if the worker never stops reading.
    auto stopped = std::async(std::launch::async, [this] { audio.stop_decode_worker(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the worker is still reading the file";
    audio.pump_async_preloads();
    EXPECT_FALSE(audio.is_cue_preloaded("HUGE"));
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
    // The test passes if reset returns: this manager is destroyed with two jobs queued and no
    // shutdown call, and TearDown only shuts down the fixture's own manager.
    auto manager = std::make_unique<AudioManager>();
    manager->set_root_dir(root.path());
    ASSERT_TRUE(manager->load_audio_bank(flac_bank(2)));
    ASSERT_TRUE(manager->preload_cue_async("CUE0"));
    ASSERT_TRUE(manager->preload_cue_async("CUE1"));
    manager.reset();  // no shutdown: the destructor stops and joins the worker
}

}  // namespace
}  // namespace kest
