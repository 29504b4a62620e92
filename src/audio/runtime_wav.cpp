#include "audio/runtime_wav.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/byte_span.hpp"

namespace kest {

namespace {

std::uint16_t u16_at(ByteSpan bytes, std::uint64_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t u32_at(ByteSpan bytes, std::uint64_t offset) {
    return std::uint32_t(bytes[offset]) | (std::uint32_t(bytes[offset + 1]) << 8) |
           (std::uint32_t(bytes[offset + 2]) << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
}

bool id_at(ByteSpan bytes, std::uint64_t offset, const char (&id)[5]) {
    return std::memcmp(bytes.data + offset, id, 4) == 0;
}

[[noreturn]] void fail(const char* message, const std::filesystem::path& path) {
    throw std::runtime_error(message + path.string());
}

constexpr std::uint16_t pcm_tag = 1;
constexpr std::uint16_t extensible_tag = 0xFFFE;

}  // namespace

PcmBuffer read_runtime_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) fail("Could not open runtime WAV: ", path);
    const std::streamoff size = in.tellg();
    if (size < 0) fail("Could not read runtime WAV: ", path);
    if (size < 12) fail("Runtime WAV is too small: ", path);
    std::string file(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(file.data(), size)) fail("Could not read runtime WAV: ", path);
    const ByteSpan bytes(file);

    if (!id_at(bytes, 0, "RIFF") || !id_at(bytes, 8, "WAVE")) fail("Runtime audio file is not a RIFF WAV: ", path);

    bool have_format = false;
    bool have_data = false;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_size = 0;

    if (bytes.size >= 20) {
        std::uint64_t offset = 12;
        while (bytes.fits(offset, 8)) {
            const std::uint32_t chunk_size = u32_at(bytes, offset + 4);
            const std::uint64_t body = offset + 8;
            if (!bytes.fits(body, chunk_size)) fail("Runtime WAV contains a truncated chunk: ", path);
            if (id_at(bytes, offset, "fmt ")) {
                if (chunk_size < 16) fail("Runtime WAV has an invalid format chunk: ", path);
                format_tag = u16_at(bytes, body);
                channels = u16_at(bytes, body + 2);
                sample_rate = u32_at(bytes, body + 4);
                block_align = u16_at(bytes, body + 12);
                bits_per_sample = u16_at(bytes, body + 14);
                if (format_tag == extensible_tag) {
                    if (chunk_size < 40 || u16_at(bytes, body + 16) < 22) {
                        fail("Runtime WAV has an invalid extensible format: ", path);
                    }
                    // WAVE_FORMAT_EXTENSIBLE keeps the real tag at the start of the sub-format GUID.
                    format_tag = u16_at(bytes, body + 24);
                }
                have_format = true;
            } else if (id_at(bytes, offset, "data") && !have_data) {
                data_offset = body;
                data_size = chunk_size;
                have_data = true;
            }
            // A last odd-sized chunk may lack its pad byte: the walk simply ends there.
            const std::uint64_t padded = std::uint64_t(chunk_size) + (chunk_size % 2);
            if (!bytes.fits(body, padded)) break;
            offset = body + padded;
        }
    }

    if (!have_format || !have_data) fail("Runtime WAV is missing its format or sample data: ", path);
    if (format_tag != pcm_tag || bits_per_sample != 16) fail("Runtime WAV is not signed 16-bit PCM: ", path);
    if (channels == 0 || sample_rate == 0 || block_align != 2u * channels) {
        fail("Runtime WAV has an invalid channel layout: ", path);
    }
    if (data_size % block_align != 0) fail("Runtime WAV sample data is not frame aligned: ", path);

    PcmBuffer pcm;
    pcm.sample_rate = static_cast<std::int32_t>(sample_rate);
    pcm.channels = channels;
    pcm.samples.resize(static_cast<std::size_t>(data_size / 2));
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        pcm.samples[i] = static_cast<std::int16_t>(u16_at(bytes, data_offset + 2 * i));
    }
    return pcm;
}

}  // namespace kest
