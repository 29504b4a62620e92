#pragma once
// Private-stream-1 packets of an MPEG program stream (start code 00 00 01 BD, a big-endian
// length, a packet header, the payload) as PS2 movies use them to carry ADS audio, and the
// splicing of such packets into a program stream that FFmpeg wrote.

#include <cstdint>
#include <vector>

namespace kest::test {

// MPEG-2 packet header: 0x81, flags 0x00, the header-data length, then that many bytes of
// header data (0xFF stuffing).
std::vector<std::uint8_t> private_stream_packet(const std::vector<std::uint8_t>& payload,
                                                std::uint8_t header_data_length = 0);

// MPEG-1 packet header: `stuffing` bytes of 0xFF, an optional buffer-size field (0x40 ..),
// then `marker` and the rest of its time-stamp field (0x2X: 5 bytes, 0x3X: 10, 0x0F: 1).
std::vector<std::uint8_t> private_stream_packet_mpeg1(const std::vector<std::uint8_t>& payload, std::uint8_t marker,
                                                      int stuffing = 0, bool buffer_size = false);

// The ADS block cut into packets of at most `chunk` bytes, each payload starting with the
// sub-stream id and three more bytes (so the block starts 4 bytes into the first payload).
std::vector<std::vector<std::uint8_t>> ads_packets(const std::vector<std::uint8_t>& ads, std::size_t chunk,
                                                   std::uint8_t id = 0xA0);

// The packets spliced into `program_stream` one before each pack header (00 00 01 BA) after the
// first; what is left goes at the end.
std::vector<std::uint8_t> splice_packets(const std::vector<std::uint8_t>& program_stream,
                                         const std::vector<std::vector<std::uint8_t>>& packets);

}  // namespace kest::test
