#pragma once
// Audio transcoding through the FFmpeg command-line program, run as a child process
// (core/process_runner.hpp). Every call blocks until its child ends and shares no state, so
// several threads may transcode at once.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/audio_compression.hpp"

namespace kest::convert {

struct EncodedAudioInfo {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t frames = 0;
};

// A file path as an FFmpeg argument: made absolute, so it starts with "/" and FFmpeg can never
// mistake a file name for an option ("-...") or a protocol ("concat:...", "http:...").
std::string ffmpeg_path_argument(const std::filesystem::path& path);

// The first FFmpeg that answers "-version" with exit code 0, probing <root>/ffmpeg/ffmpeg,
// <root>/ffmpeg, then "ffmpeg" on PATH. Probes again on every call. Throws std::runtime_error
// when none answers.
std::filesystem::path find_ffmpeg(const std::filesystem::path& root);

// Decodes any audio file FFmpeg understands to a 16-bit PCM WAV at `output` (replaced).
// Throws on failure.
void decode_audio_to_wav(const std::filesystem::path& input, const std::filesystem::path& output,
                         const std::filesystem::path& ffmpeg);

// Encodes interleaved 16-bit PCM to FLAC or Opus at `output` (replaced), going through a WAV in
// a scratch folder beside the output. For Opus the result describes the file as FFmpeg decodes
// it again; for FLAC it is the input's format. Throws on failure.
EncodedAudioInfo encode_pcm16(const std::filesystem::path& output, int sample_rate, unsigned channels,
                              std::span<const std::int16_t> samples, AudioCompression compression,
                              const std::filesystem::path& ffmpeg);

}  // namespace kest::convert
