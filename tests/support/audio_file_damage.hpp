#pragma once
// Where the parts of a FLAC or Ogg file lie, so tests can damage the sound itself rather than
// the headers, and small FLAC streams built from the format's tables.
//
// FLAC: "fLaC", then metadata blocks, each a 4-byte header {bit 7: last block, bits 0-6: type;
// 24-bit big-endian length} and its body; the audio frames follow the last block. A frame is a
// header (sync code, block size, rate, channels, sample size, frame number, CRC-8), one
// subframe per channel and a CRC-16.
// Ogg: pages, each "OggS", version, flags, 64-bit granule, serial, sequence, CRC (27 bytes in
// all, the segment count last), the segment table (one length byte per segment) and the body.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kest::test {

// The offset of the first audio frame of a FLAC file.
inline std::size_t flac_audio_start(const std::string& bytes) {
    if (bytes.compare(0, 4, "fLaC") != 0) throw std::runtime_error("not a FLAC file");
    std::size_t at = 4;
    for (;;) {
        if (at + 4 > bytes.size()) throw std::runtime_error("FLAC metadata runs past the end");
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
        const bool last = (byte(0) & 0x80) != 0;
        at += 4 + ((std::size_t(byte(1)) << 16) | (std::size_t(byte(2)) << 8) | byte(3));
        if (last) return at;
    }
}

struct OggPage {
    std::size_t offset = 0;       // of "OggS"
    std::size_t body_offset = 0;  // after the segment table
    std::size_t body_size = 0;
};

inline std::vector<OggPage> ogg_pages(const std::string& bytes) {
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (bytes.compare(at, 4, "OggS") != 0) throw std::runtime_error("no Ogg page at " + std::to_string(at));
        const std::size_t segments = static_cast<std::uint8_t>(bytes[at + 26]);
        OggPage page{at, at + 27 + segments, 0};
        for (std::size_t s = 0; s < segments; ++s) page.body_size += static_cast<std::uint8_t>(bytes[at + 27 + s]);
        pages.push_back(page);
        at = page.body_offset + page.body_size;
    }
    return pages;
}

// Inverts `count` bytes spread evenly over [from, to).
inline void invert_bytes(std::string& bytes, std::size_t from, std::size_t to, int count) {
    for (int i = 0; i < count; ++i) bytes[from + (to - from) * std::size_t(i) / std::size_t(count)] ^= '\xFF';
}

// The file with 8 bytes of its sound inverted: spread over the second half of a FLAC file's
// frames, or inside the body of an Ogg file's last page. The headers stay intact, so the file
// still opens and what lies before the damage decodes as before.
inline std::string with_changed_sound_bytes(std::string bytes) {
    if (bytes.compare(0, 4, "fLaC") == 0) {
        const std::size_t start = flac_audio_start(bytes);
        invert_bytes(bytes, start + (bytes.size() - start) / 2, bytes.size(), 8);
    } else {
        const OggPage last = ogg_pages(bytes).back();
        invert_bytes(bytes, last.body_offset, last.body_offset + last.body_size, 8);
    }
    return bytes;
}

// The FLAC file with one bit flipped in the middle of one audio frame, the first whose sync code
// (0xFFF8, or 0xFFF9 for variable block sizes) lies past the middle of its frames. Headers and
// checksums stay as they were; the bit lands in coded samples, which still decode, to other
// values, so only the frame's CRC-16 tells. A sync code can also occur by chance inside a
// frame's data, so the frame chosen may begin before the one found: halfway to the next sync
// code is still far from any header and CRC-16.
inline std::string with_flipped_frame_bit(std::string bytes) {
    const auto sync_at = [&](std::size_t at) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
        return byte(at) == 0xFF && (byte(at + 1) & 0xFE) == 0xF8;
    };
    const std::size_t start = flac_audio_start(bytes);
    std::size_t frame = start + (bytes.size() - start) / 2;
    while (frame + 1 < bytes.size() && !sync_at(frame)) ++frame;
    std::size_t next = frame + 2;
    while (next + 1 < bytes.size() && !sync_at(next)) ++next;
    if (next + 1 >= bytes.size()) next = bytes.size();
    // 16 bytes of frame header at most, 2 of CRC-16: a span this long keeps the bit clear of both.
    if (next - frame < 64) throw std::runtime_error("no whole FLAC frame past the middle of the file");
    bytes[frame + (next - frame) / 2] ^= '\x10';
    return bytes;
}

// The file cut off after three fifths of what follows its headers (for Ogg Opus, the two pages
// of its identification and comment headers).
inline std::string truncated_sound(std::string bytes) {
    const std::size_t start =
        bytes.compare(0, 4, "fLaC") == 0 ? flac_audio_start(bytes) : ogg_pages(bytes).at(2).offset;
    bytes.resize(start + (bytes.size() - start) * 3 / 5);
    return bytes;
}

// "fLaC" and a last STREAMINFO block: block sizes of 4096 frames, unknown frame sizes, no
// MD5 signature. A demuxer reads frames after it.
inline std::string flac_stream_header(std::uint32_t rate, int channels, int bits, std::uint64_t frames) {
    std::string out = "fLaC";
    out += {'\x80', '\x00', '\x00', '\x22'};  // last block, STREAMINFO, 34 bytes
    out += {'\x10', '\x00', '\x10', '\x00'};  // minimum and maximum block size
    out += std::string(6, '\0');              // minimum and maximum frame size: unknown
    // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of frame count
    const std::uint64_t packed = (std::uint64_t(rate) << 44) | (std::uint64_t(channels - 1) << 41) |
                                 (std::uint64_t(bits - 1) << 36) | (frames & 0xFFFFFFFFFull);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((packed >> shift) & 0xFF));
    out += std::string(16, '\0');  // MD5
    return out;
}

// The checksums of a FLAC frame, both MSB first from zero: CRC-8 (x^8 + x^2 + x + 1) over the
// frame header, CRC-16 (x^16 + x^15 + x^2 + 1) over the whole frame before it.
inline std::uint16_t flac_crc(const std::string& bytes, int width, std::uint16_t polynomial) {
    const std::uint16_t top = std::uint16_t(1u << (width - 1));
    const std::uint16_t mask = std::uint16_t((1u << width) - 1);
    std::uint16_t crc = 0;
    for (const char c : bytes) {
        crc ^= std::uint16_t(static_cast<std::uint8_t>(c) << (width - 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = std::uint16_t(((crc & top) != 0 ? (crc << 1) ^ polynomial : crc << 1) & mask);
        }
    }
    return crc;
}

// Audio frame `number` (below 128) of a stream from `flac_stream_header`: 4096 frames of 16-bit
// samples at the stream's rate, every channel holding `value` (CONSTANT subframes). The first
// subframe's header is at `flac_subframe_offset` in it; its top bit is padding that must be 0.
constexpr std::size_t flac_subframe_offset = 6;
inline std::string flac_constant_frame(int number, int channels, std::int16_t value) {
    if (number < 0 || number >= 128) throw std::runtime_error("FLAC frame number needs more than one byte");
    std::string out = {'\xFF', '\xF8'};                              // sync code, fixed block size
    out.push_back('\xC0');                                           // 4096 frames, rate of STREAMINFO
    out.push_back(static_cast<char>(((channels - 1) << 4) | 0x08));  // independent channels, 16 bits
    out.push_back(static_cast<char>(number));                        // frame number, coded as UTF-8
    out.push_back(static_cast<char>(flac_crc(out, 8, 0x07)));
    for (int c = 0; c < channels; ++c) {
        out.push_back('\0');  // padding, CONSTANT, no wasted bits
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(value) >> 8));
        out.push_back(static_cast<char>(value & 0xFF));
    }
    const std::uint16_t crc = flac_crc(out, 16, 0x8005);
    out.push_back(static_cast<char>(crc >> 8));
    out.push_back(static_cast<char>(crc & 0xFF));
    return out;
}

}  // namespace kest::test
