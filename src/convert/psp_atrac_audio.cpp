/*
 * Converts the handheld edition's striped ATRAC3 sound files into cue files. Each source is split
 * into its RIFF streams by stripe. Every stream is written into a per-source temporary work folder
 * and decoded by FFmpeg to 48 kHz stereo WAV on its own thread. The decoded streams are then
 * interleaved into one multichannel PCM buffer, which is encoded to a numbered cue file. Cue names
 * are the file stems claimed through one CueFileNames shared by all sources, and the manifest is
 * written only after every source has converted.
 */
#include "convert/psp_atrac_audio.hpp"

#include "convert/ffmpeg_tools.hpp"
#include "convert/wav_reader.hpp"
#include "convert/work_folder.hpp"
#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/process_runner.hpp"

#include <algorithm>
#include <exception>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace kest::convert {
namespace psp_atrac {
namespace {

namespace fs = std::filesystem;

bool riff_wave_at(ByteSpan file, std::uint64_t offset) {
    // The 12-byte check runs before is_riff_wave sees the rest of the file, so an offset at or
    // near the end gives false instead of a read past the data.
    return file.fits(offset, 12) && is_riff_wave(file.subspan(static_cast<std::size_t>(offset)));
}

}  // namespace

std::vector<std::vector<std::uint8_t>> split_striped_riff(ByteSpan file) {
    if (!riff_wave_at(file, 0)) {
        throw std::runtime_error("PSP audio file has no striped RIFF streams");
    }
    // Stream k's header opens stripe k; a header at stripe S would be a fourth stream.
    std::size_t stream_count = 1;
    // Stream k's header sits at offset k × 10240, and counting stops at the first stripe without
    // one. The loop may look one stripe past max_streams so that a fourth header is caught. For
    // example, headers at 0 and 10240 but none at 20480 give two streams.
    while (stream_count <= max_streams && riff_wave_at(file, stream_count * stripe_size)) {
        ++stream_count;
    }
    if (stream_count > max_streams) {
        throw std::runtime_error("PSP audio file contains more than three streams");
    }

    std::vector<std::vector<std::uint8_t>> streams(stream_count);
    for (std::size_t k = 0; k < stream_count; ++k) {
        const std::uint64_t start = std::uint64_t{k} * stripe_size;
        if (!file.fits(start, 8)) {
            throw std::runtime_error("Unexpected end of audio data");
        }
        // The RIFF size field at offset 4 counts everything after the first 8 bytes, so the full
        // stream length adds those 8 back.
        const std::uint64_t length = std::uint64_t{load_u32_le(file, static_cast<std::size_t>(start) + 4)} + 8;
        auto& stream = streams[k];
        // The stream cannot hold more than the file does, whatever its header claims.
        stream.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, file.size)));
        // Stream k owns every stream_count-th stripe from stripe k on. With two streams, stream 1
        // takes bytes 10240–20479, then 30720–40959, and so on. The last piece is cut to whatever
        // the header length still needs or the file still has.
        for (std::uint64_t p = start; p < file.size && stream.size() < length; p += stream_count * stripe_size) {
            const std::uint64_t take = std::min<std::uint64_t>({stripe_size, file.size - p, length - stream.size()});
            stream.insert(stream.end(), file.data + p, file.data + p + take);
        }
        if (stream.size() < length) {
            throw std::runtime_error("PSP striped RIFF stream is truncated");
        }
        // The tag is read at offset 20, which is where it lies when the fmt chunk follows the
        // 12-byte RIFF header directly. Adding its 8-byte chunk header and the 2-byte tag, 22
        // bytes is the least that holds it.
        if (length < 22) {
            throw std::runtime_error("Unexpected end of audio data");
        }
        if (load_u16_le(ByteSpan(stream), 20) != atrac3_format_tag) {
            throw std::runtime_error("PSP RIFF stream is not ATRAC3");
        }
    }
    return streams;
}

Pcm16Stereo decode_stream(ByteSpan stream, const fs::path& ffmpeg, const fs::path& work_dir,
                          std::uint64_t stream_index) {
    const fs::path input = work_dir / ("stream_" + std::to_string(stream_index) + ".at3");
    const fs::path output = work_dir / ("stream_" + std::to_string(stream_index) + ".wav");
    {
        // The close and its check are explicit because a buffered write can report failure only
        // when it is flushed, and FFmpeg must find the whole file.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw std::runtime_error("Could not create temporary ATRAC file: " + input.string());
        }
        out.write(reinterpret_cast<const char*>(stream.data), static_cast<std::streamsize>(stream.size));
        out.close();
        if (!out) {
            throw std::runtime_error("Could not write temporary ATRAC file: " + input.string());
        }
    }
    const std::vector<std::string> arguments = {
        "-nostdin", "-v",  "error", "-y",   "-i", ffmpeg_path_argument(input), "-ar", std::to_string(decode_sample_rate),
        "-c:a",     "pcm_s16le", ffmpeg_path_argument(output)};
    if (run_process(ffmpeg, arguments, false) != 0) {
        throw std::runtime_error("FFmpeg could not decode PSP ATRAC3 audio");
    }
    // The WAV file name comes from stream_index, so the concurrent decodes of one file never write
    // to the same paths.
    return read_decoded_atrac_wav(output);
}

Pcm16Stereo read_decoded_atrac_wav(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    if (!in) throw std::runtime_error("Could not read decoded WAV: " + wav.string());
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a stream error counts as a failed read; reaching the end of the file does not.
    if (in.bad()) throw std::runtime_error("Could not read decoded WAV: " + wav.string());
    const ByteSpan bytes(file);
    if (bytes.size < 12) throw std::runtime_error("Decoded WAV is too small: " + wav.string());
    if (!is_riff_wave(bytes)) throw std::runtime_error("Decoded audio is not a WAV file");
    const std::runtime_error not_stereo("Decoded ATRAC WAV is not stereo PCM16");
    // A file shorter than 20 bytes cannot hold a chunk header after the 12-byte RIFF header.
    if (bytes.size < 20) throw not_stereo;

    // walk_wav_chunks is given the two messages to throw, one for a truncated chunk and one for a
    // format chunk that is too small.
    const WavChunkLayout layout = walk_wav_chunks(
        bytes, {"Decoded WAV contains a truncated chunk", "Decoded WAV format chunk is too small"}, WavDataChunk::last);
    if (layout.format_tag != 1 || layout.channels != 2 || layout.bits_per_sample != 16 || layout.sample_rate == 0 ||
        layout.data_size == 0) {
        throw not_stereo;
    }
    // A stereo 16-bit frame is 4 bytes, and data_size / 2 samples are then read from data_offset.
    // For example, 4800 bytes give 2400 samples, which is 1200 frames.
    if (layout.data_size % 4 != 0) throw std::runtime_error("Decoded ATRAC WAV is not frame aligned");
    Pcm16Stereo pcm;
    pcm.sample_rate = layout.sample_rate;
    pcm.samples.resize(static_cast<std::size_t>(layout.data_size / 2));
    for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        // Each little-endian 16-bit word is cast to signed, so 0xFFFF becomes −1.
        pcm.samples[i] = static_cast<std::int16_t>(load_u16_le(bytes, static_cast<std::size_t>(layout.data_offset) + 2 * i));
    }
    return pcm;
}

std::vector<std::int16_t> merge_streams(const std::vector<Pcm16Stereo>& streams) {
    // Between one and three streams are accepted, the same bound split_striped_riff enforces.
    if (streams.empty() || streams.size() > max_streams) {
        throw std::runtime_error("Unsupported PSP ATRAC stream count");
    }
    std::size_t frames = 0;
    for (const auto& stream : streams) {
        if (stream.sample_rate != streams.front().sample_rate) {
            throw std::runtime_error("Decoded PSP streams use different sample rates");
        }
        // The output is as long as the longest stream. Integer division drops a lone trailing
        // sample.
        frames = std::max(frames, stream.samples.size() / 2);
    }
    // For example, two streams give 4 channels, and frame f of stream 1 lands at merged[4f + 2]
    // and merged[4f + 3]. Slots a shorter stream never reaches keep their initial 0.
    const std::size_t channels = 2 * streams.size();
    std::vector<std::int16_t> merged(frames * channels, 0);
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const auto& samples = streams[k].samples;
        for (std::size_t f = 0; f < samples.size() / 2; ++f) {
            merged[f * channels + 2 * k] = samples[2 * f];
            merged[f * channels + 2 * k + 1] = samples[2 * f + 1];
        }
    }
    return merged;
}

std::string cue_stem(std::string name, std::uint32_t index) {
    return cue_file_stem(std::move(name), index);
}

void write_audio_manifest(const fs::path& manifest, const std::vector<ConvertedAudioCue>& cues,
                          AudioCompression compression) {
    // The empty braces pass no failed cues, because any failure stops the handheld conversion
    // before the manifest is reached.
    write_audio_manifest_file(manifest, audio_manifest_text(cues, {}, compression, AudioManifestForm::handheld),
                              AudioManifestForm::handheld);
}

}  // namespace psp_atrac

namespace {

namespace fs = std::filesystem;
using psp_atrac::Pcm16Stereo;

// Decodes every stream of one file at once, one task each, and returns the results in stream
// order. A failed task's error is rethrown only after every task has ended, so no task still
// writes into the work folder when the caller removes it.
std::vector<Pcm16Stereo> decode_streams(const std::vector<std::vector<std::uint8_t>>& streams, const fs::path& ffmpeg,
                                        const fs::path& work_dir) {
    std::vector<std::future<Pcm16Stereo>> tasks;
    tasks.reserve(streams.size());
    for (std::size_t k = 0; k < streams.size(); ++k) {
        // std::launch::async starts a thread per stream, so up to three FFmpeg runs overlap. The
        // captures by reference stay valid because every future is waited on below before the
        // function returns.
        tasks.push_back(std::async(std::launch::async, [&, k] {
            return psp_atrac::decode_stream(ByteSpan(streams[k]), ffmpeg, work_dir, k);
        }));
    }
    std::vector<Pcm16Stereo> decoded;
    std::exception_ptr failure;
    for (auto& task : tasks) {
        try {
            decoded.push_back(task.get());
        } catch (...) {
            // Only the first failure in stream order is kept; any later ones are dropped.
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    return decoded;
}

ConvertedAudioCue convert_source(const PspAudioSource& source, std::uint32_t index, const fs::path& out_dir,
                                 AudioCompression compression, const fs::path& ffmpeg, CueFileNames& file_names) {
    // The file is split before the work folder is made, so a malformed source leaves no folder
    // behind.
    const auto streams = psp_atrac::split_striped_riff(source.bytes);
    const fs::path work_dir = make_temp_work_dir(out_dir);
    try {
        const std::vector<std::int16_t> merged = psp_atrac::merge_streams(decode_streams(streams, ffmpeg, work_dir));
        // Names repeat across a disc's sound files; numbering keeps one cue from replacing
        // another, and the cue takes its file's stem as its name so names stay unique too.
        const std::string file =
            file_names.claim(psp_atrac::cue_stem(source.name, index), cue_file_extension(compression));
        const EncodedAudioInfo encoded =
            encode_pcm16(out_dir / file, static_cast<int>(psp_atrac::decode_sample_rate),
                         static_cast<unsigned>(2 * streams.size()), merged, compression, ffmpeg);
        ConvertedAudioCue cue;
        cue.index = index;
        cue.name = fs::path(file).stem().string();
        cue.file = file;
        cue.sample_rate = encoded.sample_rate;
        cue.channels = encoded.channels;
        cue.frames = encoded.frames;
        // The work folder is removed both here on success and in the catch before rethrowing, so
        // it never outlives a source.
        fs::remove_all(work_dir);
        return cue;
    } catch (...) {
        fs::remove_all(work_dir);
        throw;
    }
}

}  // namespace

std::vector<ConvertedAudioCue> convert_psp_atrac_audio(const std::vector<PspAudioSource>& sources,
                                                       const fs::path& out_dir, AudioCompression compression,
                                                       const fs::path& ffmpeg) {
    // Unlike the IMC path, the folder is not emptied first.
    create_folders(out_dir);
    std::vector<ConvertedAudioCue> cues;
    CueFileNames file_names;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        log_out("converting PSP audio " + sources[i].name + " (" + std::to_string(i + 1) + "/" +
                std::to_string(sources.size()) + ")");
        // The source's position in the list is both the cue index and the number given to its
        // stem.
        cues.push_back(convert_source(sources[i], static_cast<std::uint32_t>(i), out_dir, compression, ffmpeg, file_names));
    }
    psp_atrac::write_audio_manifest(out_dir / "audio.json", cues, compression);
    return cues;
}

}  // namespace kest::convert
