#pragma once
// Visual-profile files: the playfield's look carried out of the settings and back in (the
// interface styles, the gameplay-visual block, the aim snap angles, two input and chart
// options and the view-cone colours), laid out exactly like those parts of the settings file.

#include "core/settings.hpp"

#include <filesystem>
#include <string>

namespace kest {

// Creates the file's folder when missing and writes the profile through "<file>.tmp", so an
// existing profile is never left half-written. False with the message in `error` (when not
// null) on failure; the previous profile then stays in place.
bool save_visual_profile(const Settings& settings, const std::filesystem::path& file, std::string* error = nullptr);

// Reads the profile into a copy of `settings` and assigns the copy only when the whole file
// was accepted. Settings the profile does not carry keep their values. When the file is
// missing because a save was cut off in its backup swap, the save's data is put back first.
bool load_visual_profile(Settings& settings, const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace kest
