#pragma once
// PS2 movies (PSS): MPEG program streams whose audio, when there is any, is Sony ADS audio in
// private stream 1. FFmpeg does not take that audio out of the program stream itself, so the
// converter gathers it into a separate ".ads" file and hands both to FFmpeg, which writes an
// MP4 (H.264 or MPEG-4 video, AAC audio at 48 kHz).

#include "core/byte_span.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kest::convert {

// Where the ADS sub-stream sits in the payload of its private-stream-1 packets.
struct AdsStreamLocation {
    std::uint8_t id = 0;              // the sub-stream's id byte, 0xA0 to 0xA7
    std::size_t header_offset = 0;    // "SShd" from the payload start in the first packet
    std::size_t id_offset = 0;        // the id byte from the payload start
    bool found = false;
};

// Converts one movie to `output_path`. Throws std::runtime_error (or filesystem_error for the
// output folder); temporary files beside the output are removed in every case.
void convert_pss_movie(ByteSpan pss, const std::filesystem::path& output_path,
                       const std::filesystem::path& ffmpeg_path);

// folder/"kest_pss_<steady clock in nanoseconds>_<process-wide counter><extension>".
std::filesystem::path make_pss_temp_path(const std::filesystem::path& folder, const std::string& extension);

// Writes the bytes to a new file, replacing an old one. Throws std::runtime_error.
void write_pss_temp_file(const std::filesystem::path& path, ByteSpan bytes);

AdsStreamLocation find_ads_stream(ByteSpan bytes);

// The ADS block ("SShd" header, "SSbd" and its data) gathered from every packet of the
// sub-stream, or nothing when there is no usable ADS audio.
std::vector<std::uint8_t> extract_ads_audio(ByteSpan bytes);

// An empty ads_path means there is no separate audio file.
std::vector<std::string> build_pss_ffmpeg_arguments(const std::filesystem::path& pss_path,
                                                    const std::filesystem::path& ads_path,
                                                    const std::filesystem::path& output_path, bool force_mpeg_demuxer,
                                                    bool use_libx264);

}  // namespace kest::convert
