/*
 * Routes the stage's diagnostic lines to the standard error and output streams.
 */
#include "stage/stage_log.hpp"

#include <iostream>

namespace kest::stage {

void log_transition_line(std::string_view line) { std::cerr << line; }
void log_audio_line(std::string_view line) { std::cout << line; }

}  // namespace kest::stage
