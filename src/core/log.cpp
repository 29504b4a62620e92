#include "core/log.hpp"

#include "core/text.hpp"

#include <iostream>
#include <mutex>
#include <utility>

namespace kest {

namespace {

// std::cerr is unit-buffered, so failures reach the terminal even if the program then
// crashes; progress lines on std::cout are left to its buffering.
void write_to_standard_streams(LogStream stream, std::string_view line) {
    std::ostream& out = stream == LogStream::err ? std::cerr : std::cout;
    out << line << '\n';
}

struct SinkState {
    std::mutex mutex;
    LogSink sink = write_to_standard_streams;
};

SinkState& state() {
    static SinkState instance;
    return instance;
}

}  // namespace

void log_line(LogStream stream, std::string_view line) {
    // Lines carry names read from discs and FFmpeg's words about damaged files: whatever bytes
    // they hold, the terminal (and every sink) sees one line of plain text.
    const std::string shown = printable_text(line);
    SinkState& s = state();
    const std::lock_guard lock(s.mutex);
    s.sink(stream, shown);
}

void log_out(std::string_view line) { log_line(LogStream::out, line); }

void log_err(std::string_view line) { log_line(LogStream::err, line); }

LogSink set_log_sink(LogSink sink) {
    SinkState& s = state();
    const std::lock_guard lock(s.mutex);
    LogSink previous = std::move(s.sink);
    s.sink = sink ? std::move(sink) : LogSink(write_to_standard_streams);
    return previous;
}

}  // namespace kest
