/*
 * Builds private-stream packets in MPEG program stream form and splices them into an existing
 * stream. private_stream_packet and private_stream_packet_mpeg1 each build a header and hand it to
 * packet, which prepends the start code and length. ads_packets cuts an ADS block into such
 * packets, and splice_packets weaves them between the packs of a stream.
 */
#include "support/pss_builder.hpp"

#include <algorithm>

namespace kest::test {
namespace {

std::vector<std::uint8_t> packet(const std::vector<std::uint8_t>& header, const std::vector<std::uint8_t>& payload) {
    // The length field counts the header and payload, the bytes after it: a 3-byte header and a
    // 10-byte payload give 00 0D.
    const std::size_t length = header.size() + payload.size();
    std::vector<std::uint8_t> out = {0x00, 0x00, 0x01, 0xBD, static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length)};
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace

std::vector<std::uint8_t> private_stream_packet(const std::vector<std::uint8_t>& payload,
                                                std::uint8_t header_data_length) {
    std::vector<std::uint8_t> header = {0x81, 0x00, header_data_length};
    header.insert(header.end(), header_data_length, 0xFF);
    return packet(header, payload);
}

std::vector<std::uint8_t> private_stream_packet_mpeg1(const std::vector<std::uint8_t>& payload, std::uint8_t marker,
                                                      int stuffing, bool buffer_size) {
    std::vector<std::uint8_t> header(static_cast<std::size_t>(stuffing), 0xFF);
    if (buffer_size) header.insert(header.end(), {0x60, 0x10});
    header.push_back(marker);
    // Bytes that follow the marker: 4 for a 0x2X marker, 9 for 0x3X and none otherwise.
    const int rest = (marker & 0xF0) == 0x20 ? 4 : (marker & 0xF0) == 0x30 ? 9 : 0;
    header.insert(header.end(), static_cast<std::size_t>(rest), 0x01);
    return packet(header, payload);
}

std::vector<std::vector<std::uint8_t>> ads_packets(const std::vector<std::uint8_t>& ads, std::size_t chunk,
                                                   std::uint8_t id) {
    std::vector<std::vector<std::uint8_t>> packets;
    // Ten bytes with a chunk of 4 give payloads carrying 4, 4 and 2 block bytes.
    for (std::size_t at = 0; at < ads.size(); at += chunk) {
        std::vector<std::uint8_t> payload = {id, 0x00, 0x00, 0x00};
        payload.insert(payload.end(), ads.begin() + at, ads.begin() + std::min(ads.size(), at + chunk));
        // Five bytes of header data, all stuffing.
        packets.push_back(private_stream_packet(payload, 5));
    }
    return packets;
}

std::vector<std::uint8_t> splice_packets(const std::vector<std::uint8_t>& program_stream,
                                         const std::vector<std::vector<std::uint8_t>>& packets) {
    std::vector<std::uint8_t> out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < program_stream.size(); ++i) {
        // Offset 0 is never a splice point, so the stream's first pack header stays at the start.
        const bool pack_header = i > 0 && i + 4 <= program_stream.size() && program_stream[i] == 0x00 &&
                                 program_stream[i + 1] == 0x00 && program_stream[i + 2] == 0x01 &&
                                 program_stream[i + 3] == 0xBA;
        if (pack_header && next < packets.size()) {
            out.insert(out.end(), packets[next].begin(), packets[next].end());
            ++next;
        }
        out.push_back(program_stream[i]);
    }
    // Packets beyond the number of pack headers go after the last byte of the stream.
    for (; next < packets.size(); ++next) out.insert(out.end(), packets[next].begin(), packets[next].end());
    return out;
}

}  // namespace kest::test
