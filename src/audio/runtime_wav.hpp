#pragma once
// Reads the WAV files of converted audio banks (and FFmpeg's decodes of FLAC and Opus cues).

#include <filesystem>

#include "audio/pcm_buffer.hpp"

namespace kest {

// Reads a RIFF WAVE file whole; only signed 16-bit PCM is accepted (plain or extensible).
// Throws std::runtime_error whose text ends with the path.
PcmBuffer read_runtime_wav(const std::filesystem::path& path);

}  // namespace kest
