#pragma once
// One cue of a loaded audio bank, as its manifest "audio.json" describes it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kest {

struct AudioCue {
    std::filesystem::path file;  // the bank folder joined with the manifest's "file", normalised
    std::string codec;           // "wav", "flac" or "opus"
    std::int64_t frames = 0;
    std::int64_t loop_start_frame = -1;
    std::int64_t loop_end_frame = -1;
    std::int32_t sample_rate = 0;
    std::int32_t channels = 0;
};

}  // namespace kest
