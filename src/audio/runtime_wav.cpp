/*
 * Loads a RIFF WAVE file whole into memory, reads its chunk layout through
 * convert::walk_wav_chunks and copies the sample data into a PcmBuffer. Each check below throws
 * through fail, so a caller gets either a complete buffer or an exception.
 */
#include "audio/runtime_wav.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include "convert/wav_reader.hpp"
#include "core/byte_span.hpp"

namespace kest {

namespace {

// Appends the path, so every message thrown here ends with the file it names.
[[noreturn]] void fail(const char* message, const std::filesystem::path& path) {
    throw std::runtime_error(message + path.string());
}

}  // namespace

PcmBuffer read_runtime_wav(const std::filesystem::path& path) {
    // Opened at its end so tellg gives the size before the read seeks back to 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) fail("Could not open runtime WAV: ", path);
    const std::streamoff size = in.tellg();
    if (size < 0) fail("Could not read runtime WAV: ", path);
    if (size < 12) fail("Runtime WAV is too small: ", path);
    std::string file(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(file.data(), size)) fail("Could not read runtime WAV: ", path);
    const ByteSpan bytes(file);

    if (!convert::is_riff_wave(bytes)) fail("Runtime audio file is not a RIFF WAV: ", path);
    convert::WavChunkLayout wav;
    // A file of 12 to 19 bytes skips the walk and keeps a default-constructed layout for the
    // checks below.
    if (bytes.size >= 20) {
        wav = convert::walk_wav_chunks(bytes, {"Runtime WAV contains a truncated chunk: " + path.string(),
                                               "Runtime WAV has an invalid format chunk: " + path.string()});
    }
    if (wav.malformed_extensible) fail("Runtime WAV has an invalid extensible format: ", path);
    if (!wav.has_format || !wav.has_data) fail("Runtime WAV is missing its format or sample data: ", path);
    if (wav.format_tag != 1 || wav.bits_per_sample != 16) fail("Runtime WAV is not signed 16-bit PCM: ", path);
    // Each frame must be one 16-bit sample per channel: stereo needs a block_align of 4, which
    // also makes the alignment check below count whole frames.
    if (wav.channels == 0 || wav.sample_rate == 0 || wav.block_align != 2u * wav.channels) {
        fail("Runtime WAV has an invalid channel layout: ", path);
    }
    if (wav.data_size % wav.block_align != 0) fail("Runtime WAV sample data is not frame aligned: ", path);

    PcmBuffer pcm;
    pcm.sample_rate = static_cast<std::int32_t>(wav.sample_rate);
    pcm.channels = wav.channels;
    // Two bytes per sample: 4000 data bytes of stereo give 2000 samples, or 1000 frames.
    pcm.samples.resize(static_cast<std::size_t>(wav.data_size / 2));
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        pcm.samples[i] = static_cast<std::int16_t>(load_u16_le(bytes, wav.data_offset + 2 * i));
    }
    return pcm;
}

}  // namespace kest
