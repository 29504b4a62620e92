/*
 * Formats numbers and strings for the model writers' JSON text. It also writes finished model
 * files through write_file_atomically and turns that function's failure results into exceptions
 * carrying the caller's messages.
 */
#include "convert/gltf_text.hpp"

#include "core/atomic_file.hpp"
#include "core/json_escape.hpp"

#include <charconv>
#include <stdexcept>

namespace kest::convert {

std::string gltf_number(double value) { return gltf_number(value, 9); }

// to_chars ignores the locale, so a decimal-comma setting cannot leak into the JSON. For example,
// 1.0 prints as 1, and 0.1f widened to double prints as 0.100000001 at 9 digits.
std::string gltf_number(double value, int digits) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
    return std::string(text, result.ptr);
}

std::string gltf_string(std::string_view text) {
    return '"' + escape_json_string(text, JsonEscapeMode::ascii) + '"';
}

void write_model_file(const std::filesystem::path& path, ByteSpan bytes, const std::string& create_message,
                      const std::string& write_message) {
    switch (write_file_atomically(path, bytes)) {
    case AtomicWriteResult::written: return;
    case AtomicWriteResult::create_failed: throw std::runtime_error(create_message);
    case AtomicWriteResult::write_failed: throw std::runtime_error(write_message);
    }
}

}  // namespace kest::convert
