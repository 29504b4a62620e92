#pragma once
// The audio-bank manifest "audio.json" ("kest-audio" version 1): the cue files of one
// converted bank and how to play them. The IMC conversion writes the full form (loop points
// and the cues that failed); the handheld conversion writes the short form without them.
// The audio manager reads both.

#include "core/audio_compression.hpp"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kest::convert {

struct ConvertedAudioCue {
    std::uint32_t index = 0;  // position in the source's table or list
    std::string name;
    std::string file;  // the cue file's name inside the bank's folder, with its extension
    std::uint32_t sample_rate = 0;  // of the encoded file
    std::uint32_t channels = 0;
    std::uint64_t frames = 0;
    // Loop points in frames at `sample_rate`, or -1.
    std::int64_t loop_start_frame = -1;
    std::int64_t loop_end_frame = -1;
    std::uint32_t load_mode = 0;
    std::uint32_t unknown_1 = 0;
    std::uint32_t unknown_2 = 0;
};

struct FailedAudioCue {
    std::uint32_t index = 0;
    std::string name;
    std::string error;
};

struct ImcAudioConversion {
    std::vector<ConvertedAudioCue> cues;
    std::vector<FailedAudioCue> failed_cues;
};

// ASCII letters and digits upper-cased, "_" and "-" kept, every other byte "_"; "CUE_<index>"
// when nothing is left.
std::string cue_file_stem(std::string name, std::uint32_t index);

// ".opus" for Opus, ".flac" for anything else.
std::string cue_file_extension(AudioCompression compression);

// Hands out cue file names that are unique within one bank: a taken name gets "_1", "_2", ...
// appended to its stem.
class CueFileNames {
public:
    std::string claim(const std::string& stem, const std::string& extension);

private:
    std::set<std::string> used_;
};

enum class AudioManifestForm {
    imc,       // loop points per cue and the failed cues
    handheld,  // neither
};

// The manifest's text, laid out one member per line with two-space indents.
std::string audio_manifest_text(const std::vector<ConvertedAudioCue>& cues,
                                const std::vector<FailedAudioCue>& failed_cues, AudioCompression compression,
                                AudioManifestForm form);

// Writes a manifest's text through "<manifest>.tmp", synced and renamed over the old file, so
// the manifest is never left half-written under its own name. Throws std::runtime_error: for
// the IMC form "Could not create audio manifest: <tmp>", "Could not write audio manifest:
// <tmp>" or "Could not finalize audio manifest: <manifest>: <reason>"; for the handheld form
// "Could not create PSP audio manifest: <manifest>" or "Could not write PSP audio manifest:
// <manifest>".
void write_audio_manifest_file(const std::filesystem::path& manifest, std::string_view text, AudioManifestForm form);

// The IMC form, written as above.
void write_audio_manifest(const std::filesystem::path& manifest, const ImcAudioConversion& conversion,
                          AudioCompression compression);

}  // namespace kest::convert
