#include "core/log.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/capture_stream.hpp"
#include "support/log_capture.hpp"

namespace kest {
namespace {

TEST(LogTest, DefaultSinkWritesEachLineToItsStandardStreamWithANewline) {
    const test::CaptureStream out(std::cout);
    const test::CaptureStream err(std::cerr);
    log_out("loaded 3 cues");
    log_err("[Kest Runtime] no bank");
    EXPECT_EQ(out.text(), "loaded 3 cues\n");
    EXPECT_EQ(err.text(), "[Kest Runtime] no bank\n");
}

TEST(LogTest, CaptureKeepsTheLinesAndRestoresThePreviousSink) {
    {
        const test::LogCapture log;
        log_out("first");
        log_line(LogStream::err, "second");
        log_out("");
        EXPECT_EQ(log.out(), "first\n\n");
        EXPECT_EQ(log.err(), "second\n");
    }
    const test::CaptureStream out(std::cout);
    log_out("after");
    EXPECT_EQ(out.text(), "after\n");
}

TEST(LogTest, SetReturnsTheReplacedSinkAndAnEmptySinkRestoresTheDefault) {
    std::vector<std::string> seen;
    LogSink previous = set_log_sink([&seen](LogStream, std::string_view line) { seen.emplace_back(line); });
    log_err("kept");
    const LogSink mine = set_log_sink(nullptr);
    ASSERT_TRUE(mine);
    mine(LogStream::out, "called directly");
    EXPECT_EQ(seen, (std::vector<std::string>{"kept", "called directly"}));
    {
        const test::CaptureStream err(std::cerr);
        log_err("default again");
        EXPECT_EQ(err.text(), "default again\n");
    }
    set_log_sink(std::move(previous));
}

TEST(LogTest, LinesFromManyThreadsArriveWhole) {
    const test::LogCapture log;
    constexpr int threads = 8;
    constexpr int lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            const std::string line(64, static_cast<char>('a' + t));
            for (int i = 0; i < lines; ++i) log_out(line);
        });
    }
    for (std::thread& worker : workers) worker.join();

    std::vector<int> per_thread(threads, 0);
    std::istringstream text(log.out());
    for (std::string line; std::getline(text, line);) {
        ASSERT_EQ(line, std::string(64, line.front()));
        ++per_thread.at(static_cast<std::size_t>(line.front() - 'a'));
    }
    EXPECT_EQ(per_thread, std::vector<int>(threads, lines));
}

}  // namespace
}  // namespace kest
