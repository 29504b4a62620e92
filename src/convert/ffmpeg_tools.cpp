/*
 * Runs FFmpeg as a child process to decode audio to 16-bit WAV and to encode interleaved 16-bit
 * samples to FLAC or Opus. Each command is built from common_arguments, and every path handed to
 * FFmpeg passes through ffmpeg_path_argument. encode_pcm16 writes the samples to a WAV in a
 * scratch folder beside the output and runs FFmpeg on it. For Opus it then decodes the new file
 * with decode_audio_to_wav to report what the file really holds. WorkFolderGuard deletes the
 * scratch folder on any early exit, while a normal return deletes it through remove_now so that a
 * failed deletion is reported.
 */
#include "convert/ffmpeg_tools.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "convert/wav_reader.hpp"
#include "convert/wav_writer.hpp"
#include "convert/work_folder.hpp"
#include "core/process_runner.hpp"

namespace kest::convert {

namespace {

namespace fs = std::filesystem;

// This is the shared head of every command. -y overwrites without prompting, -map_metadata -1
// drops the input's tags, and -vn drops any video or cover-art stream, so only audio is written.
std::vector<std::string> common_arguments(const fs::path& input) {
    return {"-y", "-hide_banner", "-loglevel", "error", "-i", ffmpeg_path_argument(input),
            "-map_metadata", "-1", "-vn"};
}

// A bare file name has no parent, so nothing is created; create_directories also does nothing when
// the folder already exists.
void create_parent_folder(const fs::path& file) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
}

// A file that is already absent counts as removed, and any other failure throws. Callers run this
// before FFmpeg so that a stale file cannot pass the is_regular_output check afterwards.
void remove_if_present(const fs::path& file) {
    std::error_code error;
    fs::remove(file, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("cannot remove file", file, error);
    }
}

// A missing file gives false rather than an error. A run that exits with 0 but writes nothing is
// therefore still caught by the callers.
bool is_regular_output(const fs::path& file) {
    std::error_code error;
    const auto status = fs::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("cannot query file", file, error);
    }
    return fs::is_regular_file(status);
}

// Removes the scratch folder when an encode fails; success removes it explicitly so that a
// failing removal is reported.
class WorkFolderGuard {
public:
    explicit WorkFolderGuard(fs::path folder) : folder_(std::move(folder)) {}
    // Errors are swallowed because this runs while an encode failure unwinds, and the caller
    // should see the original exception.
    ~WorkFolderGuard() {
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    WorkFolderGuard(const WorkFolderGuard&) = delete;
    WorkFolderGuard& operator=(const WorkFolderGuard&) = delete;

    const fs::path& path() const { return folder_; }
    // Clearing the path stops the destructor from removing the folder again. If remove_all throws,
    // the path stays set and the destructor retries quietly.
    void remove_now() {
        fs::remove_all(folder_);
        folder_.clear();
    }

private:
    fs::path folder_;
};

}  // namespace

std::string ffmpeg_path_argument(const fs::path& path) { return fs::absolute(path).string(); }

// Candidates are tried in order, so a copy under root wins over one on PATH. Any result other than
// 0 moves on to the next candidate.
fs::path find_ffmpeg(const fs::path& root) {
    const fs::path candidates[] = {root / "ffmpeg" / "ffmpeg", root / "ffmpeg", fs::path("ffmpeg")};
    for (const auto& candidate : candidates) {
        if (run_process(candidate, {"-version"}, true) == 0) return candidate;
    }
    throw std::runtime_error(
        "Game data import requires FFmpeg. Restore the ffmpeg folder from the Kest release download.");
}

// The order matters. The parent is created and the old output removed before the run, so the check
// afterwards passes only for a file this run wrote. pcm_s16le forces 16-bit little-endian PCM
// whatever the input holds.
void decode_audio_to_wav(const fs::path& input, const fs::path& output, const fs::path& ffmpeg) {
    create_parent_folder(output);
    remove_if_present(output);
    auto arguments = common_arguments(input);
    arguments.insert(arguments.end(), {"-c:a", "pcm_s16le", ffmpeg_path_argument(output)});
    if (run_process(ffmpeg, arguments, true) != 0 || !is_regular_output(output)) {
        throw std::runtime_error("FFmpeg failed to decode runtime audio: " + input.string());
    }
}

EncodedAudioInfo encode_pcm16(const fs::path& output, int sample_rate, unsigned channels,
                              std::span<const std::int16_t> samples, AudioCompression compression,
                              const fs::path& ffmpeg) {
    // channels must fit the WAV header's 16-bit field, which the cast below relies on.
    if (sample_rate <= 0 || channels == 0 || channels > 0xFFFF) {
        throw std::runtime_error("Cannot encode audio with an invalid format");
    }
    // For example, 10 samples in 3 channels leave one sample over and are refused, while 12
    // samples make 4 frames.
    if (samples.size() % channels != 0) {
        throw std::runtime_error("Cannot encode audio with incomplete sample frames");
    }
    const std::uint64_t frames = samples.size() / channels;

    // From here the guard owns the scratch folder, so any throw below removes it.
    WorkFolderGuard work(make_temp_work_dir(output.parent_path()));
    create_parent_folder(output);
    const fs::path source = work.path() / "source.wav";
    WavFormat format;
    format.sample_rate = static_cast<std::uint32_t>(sample_rate);
    format.channels = static_cast<std::uint16_t>(channels);
    format.bits_per_sample = 16;
    format.format_tag = 1;
    format.channel_mask = 0;
    format.allow_extensible = true;
    // The samples are handed over as raw bytes. That matches WAV's little-endian layout only on a
    // little-endian host, and the assertion stops the build anywhere else.
    static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
    write_wav_file(source, format,
                   ByteSpan(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size_bytes()));

    auto arguments = common_arguments(source);
    if (compression == AudioCompression::opus) {
        // The bitrate is 64 kbit/s per channel with a floor of 160. Mono and stereo get 160k, 3
        // channels 192k and 6 channels 384k.
        const unsigned kilobits = std::max(64u * channels, 160u);
        arguments.insert(arguments.end(), {"-c:a", "libopus", "-application", "audio", "-vbr", "on",
                                           "-compression_level", "10", "-b:a", std::to_string(kilobits) + "k"});
        // Family 255 lets Opus carry any channel count without assuming a speaker layout.
        if (channels > 2) arguments.insert(arguments.end(), {"-mapping_family", "255"});
    } else {
        arguments.insert(arguments.end(), {"-c:a", "flac", "-compression_level", "8"});
    }
    arguments.push_back(ffmpeg_path_argument(output));

    // The output is removed right before the run so that the existence check after it cannot pass
    // on an older file.
    remove_if_present(output);
    if (run_process(ffmpeg, arguments, false) != 0 || !is_regular_output(output)) {
        throw std::runtime_error("FFmpeg failed to encode " + std::string(audio_compression_name(compression)) +
                                 " audio: " + output.string());
    }

    // For FLAC this is the input's own format. Opus replaces it below with what decoding the
    // written file yields, which need not match the input.
    EncodedAudioInfo result{format.sample_rate, format.channels, 16, frames};
    if (compression == AudioCompression::opus) {
        const fs::path verification = work.path() / "verification.wav";
        decode_audio_to_wav(output, verification, ffmpeg);
        const AudioStreamInfo decoded = read_decoded_wav(verification);
        result = EncodedAudioInfo{decoded.sample_rate, decoded.channels, 16, decoded.frames};
    }
    work.remove_now();
    return result;
}

}  // namespace kest::convert
