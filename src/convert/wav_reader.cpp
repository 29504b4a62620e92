#include "convert/wav_reader.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "core/byte_span.hpp"

namespace kest::convert {

namespace {

std::uint16_t u16_at(ByteSpan bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t u32_at(ByteSpan bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) |
           (std::uint32_t(bytes[offset + 2]) << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
}

bool id_at(ByteSpan bytes, std::size_t offset, const char (&id)[5]) {
    return std::memcmp(bytes.data + offset, id, 4) == 0;
}

}  // namespace

AudioStreamInfo read_decoded_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Could not read decoded WAV: " + path.string());
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Could not read decoded WAV: " + path.string());
    const ByteSpan bytes(file);
    if (bytes.size < 12) throw std::runtime_error("Decoded WAV is too small: " + path.string());
    if (!id_at(bytes, 0, "RIFF") || !id_at(bytes, 8, "WAVE")) {
        throw std::runtime_error("Decoded audio is not a WAV file");
    }
    const std::runtime_error unsupported("Decoded WAV has an unsupported PCM format");
    if (bytes.size < 20) throw unsupported;

    bool have_format = false;
    bool have_data = false;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t data_size = 0;

    std::uint64_t offset = 12;
    while (bytes.fits(offset, 8)) {
        const std::size_t header = static_cast<std::size_t>(offset);
        const std::uint32_t size = u32_at(bytes, header + 4);
        if (!bytes.fits(offset + 8, size)) throw std::runtime_error("Decoded WAV contains a truncated chunk");
        const std::size_t body = header + 8;
        if (id_at(bytes, header, "fmt ")) {
            if (size < 16) throw std::runtime_error("Decoded WAV format chunk is too small");
            format_tag = u16_at(bytes, body);
            channels = u16_at(bytes, body + 2);
            sample_rate = u32_at(bytes, body + 4);
            block_align = u16_at(bytes, body + 12);
            bits_per_sample = u16_at(bytes, body + 14);
            // WAVE_FORMAT_EXTENSIBLE keeps the real tag at the start of the sub-format GUID.
            if (format_tag == 0xFFFE && size >= 40) format_tag = u16_at(bytes, body + 24);
            have_format = true;
        } else if (id_at(bytes, header, "data") && !have_data) {
            data_size = size;
            have_data = true;
        }
        offset = body + std::uint64_t(size) + (size % 2);
    }

    if (!have_format || !have_data || format_tag != 1 || bits_per_sample != 16 || channels == 0 ||
        sample_rate == 0 || block_align != 2u * channels || data_size % block_align != 0) {
        throw unsupported;
    }
    return AudioStreamInfo{sample_rate, channels, data_size / block_align};
}

}  // namespace kest::convert
