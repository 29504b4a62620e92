#pragma once
// How the import stores converted audio; kept in the settings and passed to the encoder.

#include <string_view>

namespace kest::convert {

enum class AudioCompression : int {
    flac = 0,  // lossless
    opus = 1,  // lossy
};

// "opus" for Opus, "flac" for anything else.
constexpr std::string_view audio_compression_name(AudioCompression compression) {
    return compression == AudioCompression::opus ? "opus" : "flac";
}

}  // namespace kest::convert
