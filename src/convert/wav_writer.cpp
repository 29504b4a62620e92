/*
 * Writes PCM samples as a RIFF WAVE file. write_wav_file checks the format and size limits, builds
 * the whole header in a LittleEndianBuffer, then writes header, samples and an optional pad byte.
 * With more than two channels, and when the format allows it, the file gets a 40-byte
 * WAVE_FORMAT_EXTENSIBLE format chunk with the real tag moved into the sub-format GUID. Otherwise
 * it gets the plain 16-byte chunk.
 */
#include "convert/wav_writer.hpp"

#include "convert/wav_format_tags.hpp"

#include <array>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace kest::convert {

namespace {

// RIFF size fields and the byte rate are 32-bit.
constexpr std::uint64_t riff_limit = std::numeric_limits<std::uint32_t>::max();

// The tail every KSDATAFORMAT_SUBTYPE_* GUID shares after its leading format tag.
constexpr std::array<std::uint8_t, 12> subformat_guid_tail = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                              0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Appends values least significant byte first, the byte order RIFF uses.
class LittleEndianBuffer {
public:
    void text(const char (&four)[5]) { bytes_.append(four, 4); }
    // Only the low 16 bits of value are written; u32 likewise keeps only the low 32 bits.
    void u16(std::uint32_t value) {
        for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void u32(std::uint64_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    void raw(const std::uint8_t* data, std::size_t size) {
        bytes_.append(reinterpret_cast<const char*>(data), size);
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

}  // namespace

void write_wav_file(const std::filesystem::path& path, const WavFormat& format, ByteSpan data) {
    if (format.channels == 0) throw std::runtime_error("WAV channel count cannot be zero");
    if (format.sample_rate == 0) throw std::runtime_error("WAV sample rate cannot be zero");
    if (format.bits_per_sample == 0 || format.bits_per_sample % 8 != 0) {
        throw std::runtime_error("WAV bits per sample must be a nonzero multiple of 8");
    }
    const bool extensible = format.allow_extensible && format.channels > 2;
    const std::uint64_t data_size = data.size;
    const std::uint64_t pad = data_size % 2;
    // The bytes between the RIFF size field and the samples: "WAVE" (4), fmt header (8), fmt body
    // (16 or 40) and data header (8), giving 36 or 60.
    const std::uint64_t header_after_riff = extensible ? 60 : 36;
    // The RIFF size field holds the headers and the pad byte too; it must fit as well.
    if (data_size > riff_limit || data_size + header_after_riff + pad > riff_limit) {
        throw std::runtime_error("WAV sample data exceeds RIFF size limits");
    }
    // Example: 2 channels of 16 bits give 4 bytes per frame, and at 48000 Hz a byte rate of
    // 192000.
    const std::uint64_t block_align = std::uint64_t(format.channels) * format.bits_per_sample / 8;
    if (block_align > 0xFFFF) throw std::runtime_error("WAV block alignment exceeds format limits");
    // block_align cannot be zero here, because channels and bits were checked to be nonzero.
    if (data_size % block_align != 0) throw std::runtime_error("WAV sample data is not frame aligned");
    const std::uint64_t byte_rate = block_align * format.sample_rate;
    if (byte_rate > riff_limit) throw std::runtime_error("WAV byte rate exceeds format limits");

    LittleEndianBuffer header;
    header.text("RIFF");
    header.u32(data_size + header_after_riff + pad);
    header.text("WAVE");
    header.text("fmt ");
    header.u32(extensible ? 40 : 16);
    header.u16(extensible ? wav_extensible_tag : format.format_tag);
    header.u16(format.channels);
    header.u32(format.sample_rate);
    header.u32(byte_rate);
    // The cast cannot lose bits after the 0xFFFF check above.
    header.u16(static_cast<std::uint32_t>(block_align));
    header.u16(format.bits_per_sample);
    if (extensible) {
        // cbSize 22 covers the valid-bits field (2), the channel mask (4) and the GUID (16).
        header.u16(22);
        // The valid bits equal the container size.
        header.u16(format.bits_per_sample);
        header.u32(format.channel_mask);
        // Written as 32 bits, this forms the GUID's first four bytes; the shared tail completes
        // it.
        header.u32(format.format_tag);
        header.raw(subformat_guid_tail.data(), subformat_guid_tail.size());
    }
    header.text("data");
    // The data chunk's size excludes the pad byte, which the RIFF size counts.
    header.u32(data_size);

    // Creating the folders may throw std::filesystem::filesystem_error rather than runtime_error.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not create WAV file: " + path.string());
    out.write(header.bytes().data(), static_cast<std::streamsize>(header.bytes().size()));
    if (data.size > 0) out.write(reinterpret_cast<const char*>(data.data), static_cast<std::streamsize>(data.size));
    if (pad != 0) out.put('\0');
    out.flush();
    // The flush lets this single stream check cover every write above.
    if (!out) throw std::runtime_error("Could not write WAV file: " + path.string());
}

}  // namespace kest::convert
