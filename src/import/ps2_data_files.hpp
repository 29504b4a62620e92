#pragma once
// One data file of a PS2 disc (chart, audio bank, stage sequence, image or model package)
// converted into its place in a language output folder. The file's extension picks the
// converter and its path below the content prefix picks the folder: the first part of that
// path (the "top" folder) keeps the disc's grouping, so STAGE03/ST03.CHC becomes
// STAGE03/CHARTS/PS2/ST03.json.
//
// A file that does not convert is one warning of the build and never ends the import.

#include <filesystem>
#include <string_view>

#include "core/audio_compression.hpp"
#include "core/byte_span.hpp"
#include "import/build_options.hpp"

namespace kest::convert {

struct Ps2FileTargets {
    std::filesystem::path language_folder;  // the build's output folder
    std::filesystem::path battle_centre_folder;  // where battle-interface sprites cut from images go
    std::filesystem::path ffmpeg;
    AudioCompression audio_compression = AudioCompression::flac;
};

// Converts the file at slash path `path` (its whole content in `bytes`) and appends a warning
// to `result` for every part of it that failed. True when the file was converted (perhaps with
// warnings for some of its parts); false when it failed or nothing converts it. Never throws
// a std::exception.
bool convert_ps2_file(std::string_view path, ByteSpan bytes, std::string_view content_prefix,
                      const Ps2FileTargets& targets, BuildRuntimeResult& result);

}  // namespace kest::convert
