/*
 * Tests the global log functions and their replaceable sink. By default each line goes to
 * std::cout or std::cerr with a newline added. A LogCapture installs a collecting sink and puts
 * the previous one back when it goes out of scope, and set_log_sink returns the sink it replaces,
 * with an empty sink restoring the default. Every sink, the default included, receives lines with
 * control characters and bytes that are not valid UTF-8 turned into '?', and lines logged from
 * many threads at once arrive whole.
 */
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
        // An empty line still produces its newline.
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
    // The sink is global, so the one it replaces is kept and put back at the end for the tests
    // that follow.
    LogSink previous = set_log_sink([&seen](LogStream, std::string_view line) { seen.emplace_back(line); });
    log_err("kept");
    // Setting an empty sink returns the custom one, which stays callable; the call below reaches
    // it directly, bypassing the logging functions.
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

// Seen in the warnings of an import of a damaged disc copy: the terminal would act on them.
TEST(LogTest, EverySinkReceivesPrintableText) {
    // Each control byte, ESC included, becomes one '?' while the rest of an escape sequence stays
    // as plain text. A lone 0xFF gives one '?', the overlong pair C0 AF gives two, and the C1
    // control encoded as C2 9B gives one. Valid 2-, 3- and 4-byte UTF-8 passes unchanged.
    const struct {
        std::string line;
        std::string received;
    } cases[] = {
        {"[Kest Import] PROJECTS/\x03T\x0f\x1b[31mX\x1d.IMX: bad", "[Kest Import] PROJECTS/?T??[31mX?.IMX: bad"},
        {"stray \xff overlong \xc0\xaf C1 \xc2\x9b" "2J", "stray ? overlong ?? C1 ?2J"},
        // A line feed or tab from a disc name must not forge a second line or a column.
        {"name\n[Kest Import] Done\tok\r", "name?[Kest Import] Done?ok?"},
        {"\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb8", "\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb8"},
    };
    for (const auto& c : cases) {
        {
            const test::LogCapture log;
            log_err(c.line);
            log_out(c.line);
            EXPECT_EQ(log.err(), c.received + "\n") << c.line;
            EXPECT_EQ(log.out(), c.received + "\n") << c.line;
        }
        // The same line goes through the default sink to std::cerr, which must sanitise it in the
        // same way.
        const test::CaptureStream err(std::cerr);
        log_line(LogStream::err, c.line);
        EXPECT_EQ(err.text(), c.received + "\n") << "the default sink";
    }
}

TEST(LogTest, LinesFromManyThreadsArriveWhole) {
    const test::LogCapture log;
    constexpr int threads = 8;
    constexpr int lines = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            // Each thread repeats its own letter, so a line mixing letters would show an
            // interleaving.
            const std::string line(64, static_cast<char>('a' + t));
            for (int i = 0; i < lines; ++i) log_out(line);
        });
    }
    for (std::thread& worker : workers) worker.join();

    std::vector<int> per_thread(threads, 0);
    std::istringstream text(log.out());
    for (std::string line; std::getline(text, line);) {
        // A line of 64 copies of its first character proves it arrived whole; the per-thread
        // counts then prove no line was lost. at() throws if the first character is outside the
        // eight letters.
        ASSERT_EQ(line, std::string(64, line.front()));
        ++per_thread.at(static_cast<std::size_t>(line.front() - 'a'));
    }
    EXPECT_EQ(per_thread, std::vector<int>(threads, lines));
}

}  // namespace
}  // namespace kest
