/*
 * Parses RIFF WAVE files held in memory. walk_wav_chunks steps over the chunks after the 12-byte
 * RIFF header, recording the format fields and where the chosen data chunk lies. read_decoded_wav
 * loads a whole file, runs that walk and accepts only 16-bit integer PCM, returning sample rate,
 * channels and frame count.
 */
#include "convert/wav_reader.hpp"

#include "convert/wav_format_tags.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kest::convert {

namespace {

// No bounds check: callers must make sure four bytes exist at offset.
bool id_at(ByteSpan bytes, std::uint64_t offset, const char (&id)[5]) {
    return std::memcmp(bytes.data + offset, id, 4) == 0;
}

}  // namespace

bool is_riff_wave(ByteSpan file) { return file.size >= 12 && id_at(file, 0, "RIFF") && id_at(file, 8, "WAVE"); }

WavChunkLayout walk_wav_chunks(ByteSpan file, const WavChunkErrors& errors, WavDataChunk data_chunk) {
    WavChunkLayout layout;
    // Starts after "RIFF", the size field and "WAVE"; the RIFF size field is never read.
    std::uint64_t offset = 12;
    // Stops when fewer than 8 bytes remain, so stray bytes after the last chunk are ignored.
    while (file.fits(offset, 8)) {
        const std::uint32_t size = load_u32_le(file, offset + 4);
        const std::uint64_t body = offset + 8;
        // A declared size past the end throws rather than being clamped.
        if (!file.fits(body, size)) throw std::runtime_error(errors.truncated_chunk);
        // A later "fmt " chunk overwrites the fields of an earlier one.
        if (id_at(file, offset, "fmt ")) {
            if (size < 16) throw std::runtime_error(errors.small_format);
            layout.format_tag = load_u16_le(file, body);
            layout.channels = load_u16_le(file, body + 2);
            layout.sample_rate = load_u32_le(file, body + 4);
            layout.block_align = load_u16_le(file, body + 12);
            layout.bits_per_sample = load_u16_le(file, body + 14);
            if (layout.format_tag == wav_extensible_tag) {
                // The extension size is read only when the chunk is long enough to hold it;
                // otherwise 0 marks it malformed below.
                const std::uint16_t extension = size >= 18 ? load_u16_le(file, body + 16) : 0;
                if (size < 40 || extension < 22) layout.malformed_extensible = true;
                // WAVE_FORMAT_EXTENSIBLE keeps the real tag at the start of the sub-format GUID.
                if (size >= 40) layout.format_tag = load_u16_le(file, body + 24);
            }
            layout.has_format = true;
        } else if (id_at(file, offset, "data") && (!layout.has_data || data_chunk == WavDataChunk::last)) {
            layout.data_offset = body;
            layout.data_size = size;
            layout.has_data = true;
        }
        // Bodies are padded to even length. Example: a 7-byte body at offset 12 puts the next
        // header at 12 + 8 + 7 + 1 = 28.
        offset = body + size + (size % 2);
    }
    return layout;
}

AudioStreamInfo read_decoded_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Could not read decoded WAV: " + path.string());
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Could not read decoded WAV: " + path.string());
    const ByteSpan bytes(file);
    if (bytes.size < 12) throw std::runtime_error("Decoded WAV is too small: " + path.string());
    if (!is_riff_wave(bytes)) throw std::runtime_error("Decoded audio is not a WAV file");
    const std::runtime_error unsupported("Decoded WAV has an unsupported PCM format");
    // Fewer than 20 bytes cannot hold a chunk header after the 12-byte RIFF header.
    if (bytes.size < 20) throw unsupported;

    const WavChunkLayout wav =
        walk_wav_chunks(bytes, {"Decoded WAV contains a truncated chunk", "Decoded WAV format chunk is too small"});
    // For extensible files format_tag is already the sub-format's, so extensible PCM also passes.
    // Example: stereo needs block_align 4, and 4000 data bytes make 1000 frames.
    if (!wav.has_format || !wav.has_data || wav.format_tag != 1 || wav.bits_per_sample != 16 || wav.channels == 0 ||
        wav.sample_rate == 0 || wav.block_align != 2u * wav.channels || wav.data_size % wav.block_align != 0) {
        throw unsupported;
    }
    return AudioStreamInfo{wav.sample_rate, wav.channels, wav.data_size / wav.block_align};
}

}  // namespace kest::convert
