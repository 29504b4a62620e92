#pragma once
// The text pieces both model writers share: numbers as printf's "%.9g" gives them (enough
// digits to read a float back exactly), names escaped to plain ASCII, and writing a finished
// file so that a failure never leaves a half-written file under its final name.

#include "core/byte_span.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kest::convert {

// 9 significant digits, shortest general form, independent of the C locale: 1, 0.5, 1e-07.
std::string gltf_number(double value);
// The number with `digits` significant digits in the same form ("frame_7.5").
std::string gltf_number(double value, int digits);
// The text in double quotes, every byte outside printable ASCII escaped.
std::string gltf_string(std::string_view text);
// "true" or "false".
inline std::string gltf_bool(bool value) { return value ? "true" : "false"; }

// Writes `bytes` through "<name>.tmp" and a rename. Throws std::runtime_error with
// `create_message` when the file cannot be created and `write_message` when writing,
// flushing, closing or renaming fails.
void write_model_file(const std::filesystem::path& path, ByteSpan bytes, const std::string& create_message,
                      const std::string& write_message);

}  // namespace kest::convert
