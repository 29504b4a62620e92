#pragma once
// Builds RIFF WAVE bytes chunk by chunk, so tests can make well-formed and broken files alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kest::test {

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct WavChunk {
    std::string id;    // four characters
    std::string body;
    std::optional<std::uint32_t> declared_size = std::nullopt;  // a lie about the size, for broken files
    bool pad = true;   // add the pad byte after an odd body
};

// The 16-byte body of a plain "fmt " chunk.
inline std::string wav_fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                std::uint16_t block_align, std::uint16_t bits) {
    std::string body;
    put_le(body, tag, 2);
    put_le(body, channels, 2);
    put_le(body, rate, 4);
    put_le(body, std::uint64_t(rate) * block_align, 4);
    put_le(body, block_align, 2);
    put_le(body, bits, 2);
    return body;
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE body whose sub-format GUID starts with `subformat_tag`.
inline std::string wav_extensible_fmt_body(std::uint16_t subformat_tag, std::uint16_t channels,
                                           std::uint32_t rate, std::uint16_t bits,
                                           std::uint16_t extension_size = 22) {
    std::string body = wav_fmt_body(0xFFFE, channels, rate, std::uint16_t(channels * bits / 8), bits);
    put_le(body, extension_size, 2);
    put_le(body, bits, 2);
    put_le(body, 0, 4);  // channel mask
    put_le(body, subformat_tag, 4);
    body += std::string("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    return body;
}

inline std::string pcm16_bytes(const std::vector<std::int16_t>& samples) {
    std::string out;
    for (const auto sample : samples) put_le(out, static_cast<std::uint16_t>(sample), 2);
    return out;
}

// "RIFF" <size> "WAVE" and the chunks in order.
inline std::string build_riff_wave(const std::vector<WavChunk>& chunks) {
    std::string body = "WAVE";
    for (const auto& chunk : chunks) {
        body += chunk.id;
        put_le(body, chunk.declared_size.value_or(static_cast<std::uint32_t>(chunk.body.size())), 4);
        body += chunk.body;
        if (chunk.pad && chunk.body.size() % 2 != 0) body.push_back('\0');
    }
    std::string out = "RIFF";
    put_le(out, body.size(), 4);
    return out + body;
}

// A plain signed 16-bit PCM WAV.
inline std::string pcm16_wav(std::uint32_t rate, std::uint16_t channels, const std::vector<std::int16_t>& samples) {
    return build_riff_wave({{"fmt ", wav_fmt_body(1, channels, rate, std::uint16_t(channels * 2), 16)},
                            {"data", pcm16_bytes(samples)}});
}

}  // namespace kest::test
