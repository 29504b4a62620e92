/*
 * Turns an IMC bank into cue files and a manifest. The subsong table is read, the output folder is
 * emptied and recreated, and each subsong is decoded to PCM and encoded to its own file. Each
 * subsong is then described by a cue whose loop points are moved to the encoded rate. A subsong
 * whose conversion throws is recorded with its error and its partial file is deleted, while the
 * other subsongs go on. Only a bank with no converted cue throws, and then no manifest is written.
 */
#include "convert/imc_audio.hpp"

#include "convert/ffmpeg_tools.hpp"
#include "core/atomic_file.hpp"
#include "filetypes/imc/imc_bank.hpp"

#include <exception>
#include <stdexcept>
#include <system_error>

namespace kest::convert {
namespace {

namespace fs = std::filesystem;
namespace imc = kest::filetypes::imc;

// Loop points are found in the subsong's own frames; Opus always comes back at 48 kHz, so
// they are moved to the encoded file's rate to land on the same sound.
std::int64_t rescale_frame(std::int64_t frame, std::uint32_t from_rate, std::uint32_t to_rate) {
    // A negative frame passes through unchanged. So does any frame when the rates already match,
    // or when the source rate is zero, which would otherwise divide by zero.
    if (frame < 0 || from_rate == to_rate || from_rate == 0) return frame;
    // Rounds to the nearest frame. Frame 44100 at 44100 Hz moved to 48000 Hz gives (44100 × 48000
    // + 22050) / 44100 = 48000.
    return (frame * std::int64_t{to_rate} + std::int64_t{from_rate} / 2) / std::int64_t{from_rate};
}

ConvertedAudioCue convert_subsong(const imc::Subsong& subsong, const std::string& name, const std::string& file,
                                  const fs::path& out_dir, AudioCompression compression, const fs::path& ffmpeg) {
    const imc::DecodedSubsong decoded = imc::decode_subsong(subsong.bytes);
    // The loop frames come from the raw subsong bytes in the decoded rate; they are rescaled only
    // after the encoder reports the rate it actually used.
    const auto [loop_start, loop_end] = imc::find_loop_frames(subsong.bytes);
    const EncodedAudioInfo encoded =
        encode_pcm16(out_dir / file, static_cast<int>(decoded.sample_rate), decoded.channels, decoded.samples,
                     compression, ffmpeg);

    ConvertedAudioCue cue;
    cue.index = subsong.index;
    cue.name = name;
    cue.file = file;
    cue.sample_rate = encoded.sample_rate;
    cue.channels = encoded.channels;
    cue.frames = encoded.frames;
    cue.loop_start_frame = rescale_frame(loop_start, decoded.sample_rate, encoded.sample_rate);
    cue.loop_end_frame = rescale_frame(loop_end, decoded.sample_rate, encoded.sample_rate);
    cue.load_mode = subsong.param_3;
    cue.unknown_1 = subsong.param_1;
    cue.unknown_2 = subsong.param_2;
    return cue;
}

}  // namespace

ImcAudioConversion convert_imc_audio(ByteSpan bank, const fs::path& out_dir, AudioCompression compression,
                                     const fs::path& ffmpeg) {
    const std::vector<imc::Subsong> subsongs = imc::read_table(bank);
    // Emptying the folder first means no cue file or manifest from an earlier conversion stays
    // beside the new ones.
    fs::remove_all(out_dir);
    create_folders(out_dir);

    ImcAudioConversion conversion;
    CueFileNames file_names;
    const std::string extension = cue_file_extension(compression);
    for (const auto& subsong : subsongs) {
        // One CueFileNames serves the whole bank, so each claim is made against the names already
        // handed out for this bank.
        const std::string file = file_names.claim(cue_file_stem(subsong.name, subsong.index), extension);
        // The audio manager refuses a cue without a name, so a nameless subsong takes its
        // file's stem rather than making the whole bank unloadable.
        const std::string name = subsong.name.empty() ? fs::path(file).stem().string() : subsong.name;
        std::string error;
        try {
            conversion.cues.push_back(convert_subsong(subsong, name, file, out_dir, compression, ffmpeg));
            // On success this skips the failure bookkeeping below, which is reached only after one
            // of the catches has filled in the error.
            continue;
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "Unknown audio conversion error";
        }
        std::error_code ignored;
        // Deletes whatever the failed encoder left under the cue's file name. A missing file or a
        // failed removal is ignored.
        fs::remove(out_dir / file, ignored);
        conversion.failed_cues.push_back(FailedAudioCue{subsong.index, name, error});
    }

    // When no cue survived, the message carries the first failed cue's error, or a note that the
    // table held no subsongs at all.
    if (conversion.cues.empty()) {
        throw std::runtime_error("IMC conversion produced no playable cues: " +
                                 (conversion.failed_cues.empty() ? std::string("IMC contained no audio cues")
                                                                 : conversion.failed_cues.front().error));
    }
    write_audio_manifest(out_dir / "audio.json", conversion, compression);
    return conversion;
}

}  // namespace kest::convert
