#pragma once
// Whole audio files decoded in this process to interleaved signed 16-bit samples, the way the
// FFmpeg program writes them with "-c:a pcm_s16le": the decoder's own rate, channel count and
// channel order, its float output rounded to the nearest integer and clipped, wider integers
// cut to their top 16 bits. Runs on any thread; nothing is shared between calls.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "media/media_stream.hpp"

namespace kest::media {

struct Pcm16Audio {
    std::int32_t sample_rate = 0;
    std::int32_t channels = 0;
    std::vector<std::int16_t> samples;  // interleaved frames, channel 0 first
    // Empty for a clean file. Otherwise what FFmpeg reported inside the stream (a frame that
    // failed to decode or its checksum, a page that could not be read): the samples are then
    // what could be decoded around it.
    std::string damage;
};

// Decodes the best audio stream of `path`, read as `demuxer` ("flac", "ogg") and never probed.
// Throws std::runtime_error (texts as MediaStream's, naming `container`, with FFmpeg's own
// account) when the file cannot be opened, holds no audio or changes its format midway, and
// DecodeCancelled as soon as `cancel` (when given) is set, so a thread decoding a long file, or
// stuck probing one that never ends, can be stopped at its next read.
Pcm16Audio decode_pcm16(const std::filesystem::path& path, std::string_view container, const char* demuxer,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace kest::media
