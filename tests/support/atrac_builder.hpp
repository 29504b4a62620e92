#pragma once
// Builds the handheld edition's striped sound files: RIFF WAVE streams (the format tag at
// offset 20 says ATRAC3, 0x0270) cut into 10240-byte stripes, stripe s belonging to stream
// s mod S. The audio itself is filler: FFmpeg is replaced by a script in these tests.

#include <cstdint>
#include <vector>

namespace kest::test {

// A RIFF WAVE stream of exactly `total_size` bytes (at least 48): a 20-byte "fmt " chunk with
// `format_tag`, then a "data" chunk of filler bytes derived from `seed`.
std::vector<std::uint8_t> riff_stream(std::uint32_t total_size, std::uint16_t format_tag = 0x0270, std::uint8_t seed = 1);

// The streams interleaved stripe by stripe; a stream that has run out leaves zero-filled
// stripes while a later stream still has data, and the file ends with the last real bytes.
std::vector<std::uint8_t> stripe_streams(const std::vector<std::vector<std::uint8_t>>& streams);

}  // namespace kest::test
