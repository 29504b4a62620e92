#pragma once
// Converts one IMC audio bank of the PS2 edition into a folder the audio manager plays: one
// Opus or FLAC file per subsong (each subsong is a cue) and the manifest "audio.json".

#include "convert/audio_manifest.hpp"
#include "core/audio_compression.hpp"
#include "core/byte_span.hpp"

#include <filesystem>

namespace kest::convert {

// Replaces `out_dir` with the bank's cue files and manifest. A subsong that cannot be
// converted is listed among the failed cues; the bank fails (and no manifest is written) only
// when no cue at all could be converted. Throws std::runtime_error or filesystem_error.
ImcAudioConversion convert_imc_audio(ByteSpan bank, const std::filesystem::path& out_dir,
                                     AudioCompression compression, const std::filesystem::path& ffmpeg);

}  // namespace kest::convert
