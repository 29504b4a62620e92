// The media layer's own promises: a read can be cancelled from another thread while FFmpeg is
// still probing, FFmpeg's messages reach the log with the file they are about, also when
// several threads decode at once, and a stream that does not read on past damage fails at the
// first frame its decoder rejects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/media_stream.hpp"
#include "media/pcm16_decode.hpp"
#include "support/audio_file_damage.hpp"
#include "support/detached_work.hpp"
#include "support/log_capture.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

namespace kest::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a read on another thread ended with.
template <typename Read>
std::string outcome_of(Read read) {
    try {
        read();
        return "read";
    } catch (const DecodeCancelled&) {
        return "cancelled";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// Feeds a FIFO as a slow source would: `head` at once, then one zero byte every few
// milliseconds until destroyed. FFmpeg never has enough to finish probing, but every read
// returns, so it reaches its checks between reads.
class SlowFifoWriter {
public:
    SlowFifoWriter(fs::path fifo, std::string head)
        : thread_([this, fifo = std::move(fifo), head = std::move(head)] { run(fifo, head); }) {}
    ~SlowFifoWriter() {
        stop_ = true;
        thread_.join();
    }
    SlowFifoWriter(const SlowFifoWriter&) = delete;
    SlowFifoWriter& operator=(const SlowFifoWriter&) = delete;

private:
    void run(const fs::path& fifo, const std::string& head) {
        // Once the reader has gone a write fails with EPIPE; blocked here, the signal that comes
        // with it cannot end the test program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        int fd = -1;
        // Without a reader a non-blocking open fails at once, so a stop is never missed.
        while (!stop_ && (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) std::this_thread::sleep_for(1ms);
        if (fd < 0) return;
        bool open = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
        while (open && !stop_) {
            open = ::write(fd, "", 1) == 1;
            std::this_thread::sleep_for(2ms);
        }
        ::close(fd);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What a read on a detached thread shares with its test, owned by both: a read that outlives a
// failed test touches nothing freed.
struct CancellableRead {
    std::atomic<bool> cancel{false};
    std::string outcome;
};

TEST(MediaStreamCancel, ACancelWhileFfmpegProbesEndsTheOpen) {
    const test::TempRoot root;
    const fs::path fifo = root.path() / "slow.flac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const SlowFifoWriter writer(fifo, test::flac_stream_header(48000, 2, 16, 48000));
    const auto read = std::make_shared<CancellableRead>();
    std::future<void> finished = test::start_detached([read, fifo] {
        read->outcome = outcome_of([&] {
            MediaStream::open(fifo, StreamKind::audio,
                              StreamOptions{.container = "FLAC", .demuxer = "flac", .cancel = &read->cancel});
        });
    });
    // Not a timing requirement: the open is still probing after this pause because the writer
    // never gives it enough to finish.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(finished.wait_for(0s), std::future_status::timeout) << read->outcome;
    read->cancel = true;
    ASSERT_EQ(finished.wait_for(30s), std::future_status::ready) << "the open did not return after the cancel";
    EXPECT_EQ(read->outcome, "cancelled");
}

TEST(MediaStreamCancel, ACancelEndsADecodeThatNeverFindsAFrame) {
    // /dev/zero read as FLAC: the demuxer searches endless zeros for a frame.
    const auto read = std::make_shared<CancellableRead>();
    std::future<void> finished = test::start_detached([read] {
        read->outcome = outcome_of([&] { decode_pcm16("/dev/zero", "FLAC", "flac", &read->cancel); });
    });
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(finished.wait_for(0s), std::future_status::timeout) << read->outcome;
    read->cancel = true;
    ASSERT_EQ(finished.wait_for(30s), std::future_status::ready) << "the decode did not return after the cancel";
    EXPECT_EQ(read->outcome, "cancelled");
}

// An Opus file whose last page has changed bytes: the Ogg demuxer finds its checksum wrong.
fs::path damaged_opus(const test::TempRoot& root, const std::string& name) {
    const fs::path file = root.path() / name;
    const auto made = test::run_program({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=2:sample_rate=48000", "-c:a", "libopus",
                                         file.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    EXPECT_GE(test::ogg_pages(test::read_bytes(file)).size(), 4u);  // two header pages, two of sound
    const std::string bytes = test::with_changed_sound_bytes(test::read_bytes(file));
    return root.write(name, bytes);
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(MediaStreamMessages, FfmpegsMessagesNameTheFileOfTheirOwnThread) {
    if (!test::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const test::TempRoot root;
    const fs::path files[] = {damaged_opus(root, "first.opus"), damaged_opus(root, "second.opus")};
    const auto read_through = [](const fs::path& file, bool keep_reading_damaged) {
        const auto stream = MediaStream::open(
            file, StreamKind::audio,
            StreamOptions{.container = "Opus", .demuxer = "ogg", .keep_reading_damaged = keep_reading_damaged});
        while (stream->next_frame()) {
        }
        return stream->damage().text();
    };

    // One read alone: how many lines FFmpeg writes about one such file.
    std::size_t per_read = 0;
    {
        const test::LogCapture log;
        read_through(files[0], false);
        per_read = count_of(log.err(), "\n");
        ASSERT_GT(per_read, 0u) << "FFmpeg said nothing about the damaged page";
        EXPECT_EQ(count_of(log.err(), "[Kest Runtime] " + files[0].string() + ": FFmpeg (ogg): CRC mismatch!"),
                  per_read)
            << log.err();
    }

    // Two threads at once: every line names the file its own thread reads.
    constexpr int reads = 5;
    const test::LogCapture log;
    std::thread other([&] {
        for (int i = 0; i < reads; ++i) read_through(files[1], false);
    });
    for (int i = 0; i < reads; ++i) read_through(files[0], false);
    other.join();
    for (const fs::path& file : files) {
        EXPECT_EQ(count_of(log.err(), "[Kest Runtime] " + file.string() + ": FFmpeg (ogg)"), per_read * reads)
            << log.err();
    }
    EXPECT_EQ(count_of(log.err(), "\n"), 2 * per_read * reads) << log.err();

    // A stream that reads on past damage keeps FFmpeg's account for its owner instead.
    const test::LogCapture quiet;
    EXPECT_EQ(read_through(files[0], true).rfind("FFmpeg (ogg): CRC mismatch!", 0), 0u);
    EXPECT_EQ(quiet.err(), "");
}

// Six frames of constant sound, 1000 in the first, 2000 in the second and so on; in the fourth
// the padding bit of the first subframe is set. The demuxer still finds every frame, and the
// decoder rejects that one as invalid.
fs::path flac_with_rejected_frame(const test::TempRoot& root) {
    constexpr int frames = 6;
    std::string bytes = test::flac_stream_header(48000, 2, 16, frames * 4096);
    for (int i = 0; i < frames; ++i) {
        std::string frame = test::flac_constant_frame(i, 2, static_cast<std::int16_t>(1000 * (i + 1)));
        if (i == 3) frame[test::flac_subframe_offset] ^= '\x80';
        bytes += frame;
    }
    return root.write("rejected.flac", bytes);
}

TEST(MediaStreamDamage, WithoutReadingOnTheFirstRejectedFrameFailsTheStreamThere) {
    const test::TempRoot root;
    const fs::path file = flac_with_rejected_frame(root);
    const struct {
        bool keep_reading_damaged;
        std::vector<int> values;  // of the frames read, in order
        std::string ending;
    } cases[] = {
        {false, {1000, 2000, 3000}, "Decode FLAC audio failed (-1094995529: Invalid data found when processing input)"},
        // the frames past the damage are there to be read
        {true, {1000, 2000, 3000, 5000, 6000}, "end of stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep_reading_damaged ? "reading on" : "not reading on");
        const test::LogCapture log;
        const auto stream = MediaStream::open(
            file, StreamKind::audio,
            StreamOptions{.container = "FLAC", .demuxer = "flac", .keep_reading_damaged = c.keep_reading_damaged});
        ASSERT_TRUE(stream);
        std::vector<int> values;
        std::string ending = "end of stream";
        try {
            while (stream->next_frame()) {
                const AVFrame& frame = *stream->frame();
                ASSERT_EQ(frame.nb_samples, 4096);
                values.push_back(reinterpret_cast<const std::int16_t*>(frame.extended_data[0])[0]);
            }
        } catch (const DecodeCancelled&) {
            ending = "cancelled";
        } catch (const std::runtime_error& error) {
            ending = error.what();
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(ending, c.ending);
        // FFmpeg's own account of the frame: in the log with the file, or kept for the owner.
        const std::string account = c.keep_reading_damaged ? stream->damage().text() : log.err();
        const std::string source = c.keep_reading_damaged ? "" : "[Kest Runtime] " + file.string() + ": ";
        EXPECT_EQ(account.rfind(source + "FFmpeg (flac): ", 0), 0u) << account;
    }
}

}  // namespace
}  // namespace kest::media
