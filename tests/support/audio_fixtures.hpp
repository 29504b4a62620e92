#pragma once
// Shared by the audio tests: audio banks written into a temporary program folder, and an SDL
// audio subsystem on the disk driver, whose output file holds exactly what the device mixed.

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_manager.hpp"
#include "convert/ffmpeg_tools.hpp"
#include "support/temp_root.hpp"
#include "support/wav_builder.hpp"

namespace kest::test {

// Interleaved frames where every sample tells its frame: channel c of frame f holds
// sign * (f * step + c + 1), never 0, so silence in the device output is never mistaken for it.
inline std::vector<std::int16_t> counting_pcm(std::int64_t frames, int channels, int step = 2) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<std::size_t>(f * channels + c)] = static_cast<std::int16_t>((f * step) % 30000 + c + 1);
        }
    }
    return samples;
}

inline std::vector<std::int16_t> constant_pcm(std::int64_t frames, const std::vector<std::int16_t>& frame) {
    std::vector<std::int16_t> samples;
    samples.reserve(static_cast<std::size_t>(frames) * frame.size());
    for (std::int64_t f = 0; f < frames; ++f) samples.insert(samples.end(), frame.begin(), frame.end());
    return samples;
}

struct BankCue {
    std::string name;
    std::string file;
    std::uint32_t rate = 48000;
    std::uint16_t channels = 2;
    std::vector<std::int16_t> samples;
    std::string extra = "";  // more manifest members, e.g. "\"loop_start_frame\": 10"
    bool write_file = true;
};

// Writes the cue files (WAV directly, FLAC and Opus through FFmpeg) and "audio.json".
inline std::filesystem::path write_bank(const TempRoot& root, const std::string& folder,
                                        const std::vector<BankCue>& cues) {
    const auto bank = root.game_data() / folder;
    std::filesystem::create_directories(bank);
    std::string manifest = "{\"format\": \"kest-audio\", \"version\": 1, \"cues\": [";
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const BankCue& cue = cues[i];
        const auto frames = cue.samples.size() / cue.channels;
        if (cue.write_file) {
            const auto path = bank / cue.file;
            const auto extension = path.extension().string();
            if (extension == ".flac" || extension == ".opus") {
                convert::encode_pcm16(path, int(cue.rate), cue.channels, cue.samples,
                                      extension == ".opus" ? convert::AudioCompression::opus
                                                           : convert::AudioCompression::flac,
                                      "ffmpeg");
            } else {
                root.write(std::filesystem::relative(path, root.path()), pcm16_wav(cue.rate, cue.channels, cue.samples));
            }
        }
        manifest += std::string(i ? ", " : "") + "{\"name\": \"" + cue.name + "\", \"file\": \"" + cue.file +
                    "\", \"frames\": " + std::to_string(frames) + ", \"sample_rate\": " + std::to_string(cue.rate) +
                    ", \"channels\": " + std::to_string(cue.channels) + (cue.extra.empty() ? "" : ", " + cue.extra) +
                    "}";
    }
    root.write(std::filesystem::relative(bank / "audio.json", root.path()), manifest + "]}");
    return bank;
}

// SDL audio on the disk driver for one test: the device writes its mixed output, raw signed
// 16-bit stereo, to a file that `captured_frames` reads back once the device is closed.
class DiskAudio {
public:
    explicit DiskAudio(const TempRoot& root, double timescale = 1.0) : file_(root.path() / "device-output.raw") {
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "disk", SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, file_.c_str(), SDL_HINT_OVERRIDE);
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DISK_TIMESCALE, std::to_string(timescale).c_str(), SDL_HINT_OVERRIDE);
        ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    ~DiskAudio() {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        SDL_ResetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE);
        SDL_ResetHint(SDL_HINT_AUDIO_DISK_TIMESCALE);
    }
    DiskAudio(const DiskAudio&) = delete;
    DiskAudio& operator=(const DiskAudio&) = delete;

    bool ok() const { return ok_; }

    // Stereo frames as the device wrote them. Call after the manager's shutdown.
    std::vector<std::pair<std::int16_t, std::int16_t>> captured_frames() const {
        const std::string bytes = read_bytes(file_);
        std::vector<std::pair<std::int16_t, std::int16_t>> frames(bytes.size() / 4);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto at = [&](std::size_t o) {
                return static_cast<std::int16_t>(std::uint8_t(bytes[o]) | (std::uint8_t(bytes[o + 1]) << 8));
            };
            frames[i] = {at(4 * i), at(4 * i + 2)};
        }
        return frames;
    }

    // The frames that are not silent, in order: underruns insert silence between pushes, so
    // only the order of the sounding frames is ours to check.
    std::vector<std::pair<std::int16_t, std::int16_t>> sounding_frames() const {
        std::vector<std::pair<std::int16_t, std::int16_t>> out;
        for (const auto& frame : captured_frames()) {
            if (frame.first != 0 || frame.second != 0) out.push_back(frame);
        }
        return out;
    }

private:
    std::filesystem::path file_;
    bool ok_ = false;
};

// Pumps like the App's frame loop until `done` holds or `seconds` pass.
template <typename Done>
bool pump_until(AudioManager& audio, Done done, double seconds = 5.0) {
    const std::uint64_t until = SDL_GetTicks() + static_cast<std::uint64_t>(seconds * 1000);
    while (!done()) {
        if (SDL_GetTicks() > until) return false;
        audio.pump_frame();
        SDL_Delay(2);
    }
    return true;
}

}  // namespace kest::test
