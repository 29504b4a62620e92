#pragma once
// The handheld edition's striped sound files: one to three RIFF WAVE streams coded as
// ATRAC3, cut into 10240-byte stripes and interleaved in one file. Each file becomes one cue
// with two channels per stream; FFmpeg decodes the streams (one task per stream) and the
// PCM encoder writes the cue. The folder gets the short form of "audio.json".

#include "convert/audio_manifest.hpp"
#include "core/audio_compression.hpp"
#include "core/byte_span.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::convert {

struct PspAudioSource {
    std::string name;
    std::vector<std::uint8_t> bytes;  // the whole sound file
};

// Converts every source in order into `out_dir` (created; files already there stay) and
// writes its manifest. The first failure ends the conversion (no manifest is written); cue
// files of earlier sources stay. Throws std::runtime_error or filesystem_error.
std::vector<ConvertedAudioCue> convert_psp_atrac_audio(const std::vector<PspAudioSource>& sources,
                                                       const std::filesystem::path& out_dir,
                                                       AudioCompression compression,
                                                       const std::filesystem::path& ffmpeg);

namespace psp_atrac {

inline constexpr std::size_t stripe_size = 10240;
inline constexpr std::size_t max_streams = 3;
inline constexpr std::uint16_t atrac3_format_tag = 0x0270;
inline constexpr std::uint32_t decode_sample_rate = 48000;

struct Pcm16Stereo {
    std::uint32_t sample_rate = 0;
    std::vector<std::int16_t> samples;  // left and right interleaved
};

// The RIFF streams of a striped file, in order, each cut to the length its header gives.
std::vector<std::vector<std::uint8_t>> split_striped_riff(ByteSpan file);

// Writes the stream to work_dir/"stream_<k>.at3" and has FFmpeg decode it to 48 kHz 16-bit
// PCM in "stream_<k>.wav". Both files stay until the caller removes the work folder.
Pcm16Stereo decode_stream(ByteSpan stream, const std::filesystem::path& ffmpeg, const std::filesystem::path& work_dir,
                          std::uint64_t stream_index);

// Reads FFmpeg's decoded stream: stereo 16-bit PCM only.
Pcm16Stereo read_decoded_atrac_wav(const std::filesystem::path& wav);

// Stream k's left and right in channels 2k and 2k + 1; a shorter stream is padded with zeros.
std::vector<std::int16_t> merge_streams(const std::vector<Pcm16Stereo>& streams);

// The same stems as cue_file_stem.
std::string cue_stem(std::string name, std::uint32_t index);

// The short manifest form, written through "<manifest>.tmp" and a rename like the IMC form.
void write_audio_manifest(const std::filesystem::path& manifest, const std::vector<ConvertedAudioCue>& cues,
                          AudioCompression compression);

}  // namespace psp_atrac
}  // namespace kest::convert
