#pragma once
// Where the stage's diagnostic lines go: the section crossings to the error stream, the stage
// audio's queue points to the output stream. One place, so they move to the program's log
// sink together.

#include <string_view>

namespace kest::stage {

void log_transition_line(std::string_view line);
void log_audio_line(std::string_view line);

}  // namespace kest::stage
