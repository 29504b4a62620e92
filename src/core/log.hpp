#pragma once
// The one place library code sends its log lines. A line goes to the "out" stream (progress:
// what was loaded, converted, chosen) or to the "err" stream (failures and fallbacks). By
// default the lines reach stdout and stderr, each followed by a newline; tests and tools
// install their own sink to keep or inspect them.
//
// Before any sink sees a line, it is passed through printable_text (core/text.hpp): invalid
// UTF-8 and control characters, tab and line feed included, arrive as "?".
//
// Lines come from several threads (import workers, background audio decoding), so the sink is
// called under one lock: lines never interleave and a sink needs no locking of its own. A
// sink must not log itself.

#include <functional>
#include <string_view>

namespace kest {

enum class LogStream { out, err };

// Receives one line, without its newline.
using LogSink = std::function<void(LogStream stream, std::string_view line)>;

void log_out(std::string_view line);
void log_err(std::string_view line);
void log_line(LogStream stream, std::string_view line);

// Installs `sink` and returns the one it replaces; an empty sink restores the default.
LogSink set_log_sink(LogSink sink);

}  // namespace kest
