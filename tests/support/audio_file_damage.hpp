#pragma once
// Where the parts of a FLAC or Ogg file lie, so tests can damage the sound itself rather than
// the headers, and the header of a FLAC stream built from the format's tables.
//
// FLAC: "fLaC", then metadata blocks, each a 4-byte header {bit 7: last block, bits 0-6: type;
// 24-bit big-endian length} and its body; the audio frames follow the last block.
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

}  // namespace kest::test
