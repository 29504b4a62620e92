#pragma once
// Keeps the lines logged through the core log sink for the life of the object, then puts the
// previous sink back. Each stream's text is its lines, each followed by "\n", as the default
// sink would have printed them.

#include "core/log.hpp"

#include <mutex>
#include <string>
#include <string_view>

namespace kest::test {

class LogCapture {
public:
    LogCapture()
        : previous_(set_log_sink([this](LogStream stream, std::string_view line) {
              const std::lock_guard lock(mutex_);
              std::string& text = stream == LogStream::err ? err_ : out_;
              text.append(line);
              text += '\n';
          })) {}
    ~LogCapture() { set_log_sink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string out() const {
        const std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        const std::lock_guard lock(mutex_);
        return err_;
    }

private:
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    LogSink previous_;
};

// How many times `part` occurs in `text`: a line logged once, not twice.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    if (part.empty()) return count;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace kest::test
