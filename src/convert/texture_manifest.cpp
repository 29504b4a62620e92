/*
 * Writes the texture manifest. texture_manifest_text builds the JSON by hand with a fixed field
 * order and indentation, escaping only the two free-text fields. write_texture_manifest writes
 * that text atomically and turns each failure result into a runtime_error naming the path.
 */
#include "convert/texture_manifest.hpp"

#include "core/atomic_file.hpp"
#include "core/text.hpp"

#include <stdexcept>

namespace kest::convert {

namespace {

// The manifest's own escaping: quote, backslash, tab, LF and CR only; every other byte,
// including other control bytes and non-ASCII bytes, is written as it is.
void append_escaped(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
}

}  // namespace

std::string texture_manifest_text(const std::vector<TextureEntry>& entries) {
    std::string out = "{\n  \"format\": \"kest-textures\",\n  \"version\": 1,\n  \"textures\": [\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TextureEntry& e = entries[i];
        out += "    {\n      \"index\": " + std::to_string(e.index) + ",\n      \"source_name\": \"";
        append_escaped(out, e.source_name);
        out += "\",\n      \"file\": \"";
        append_escaped(out, e.file);
        // Numbers are written with to_string, and storage goes in unescaped.
        out += "\",\n      \"width\": " + std::to_string(e.width) + ",\n      \"height\": " + std::to_string(e.height) +
               ",\n      \"storage\": \"" + e.storage + "\",\n      \"usage_hint\": " + std::to_string(e.usage_hint) +
               "\n    }";
        // Every entry but the last takes a comma. An empty list gives an empty array whose
        // brackets sit on separate lines.
        out += i + 1 < entries.size() ? ",\n" : "\n";
    }
    out += "  ]\n}\n";
    return out;
}

void write_texture_manifest(const std::filesystem::path& path, const std::vector<TextureEntry>& entries) {
    const std::string text = texture_manifest_text(entries);
    // Both failure results name the path in generic UTF-8 form.
    switch (write_file_atomically(path, std::string_view(text))) {
        case AtomicWriteResult::written:
            return;
        case AtomicWriteResult::create_failed:
            throw std::runtime_error("Could not create texture manifest: " + path_to_generic_utf8(path));
        case AtomicWriteResult::write_failed:
            throw std::runtime_error("Could not write texture manifest: " + path_to_generic_utf8(path));
    }
}

}  // namespace kest::convert
