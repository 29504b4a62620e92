/*
 * Writes and reads the stage-sequence document: a root object holding the format name, its version
 * and the converted scene. Writing sanitizes the numbers before dumping; reading checks format and
 * version before the scene is decoded through the record hooks.
 */
#include "filetypes/ssq/sequence_json.hpp"

#include "core/atomic_file.hpp"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kest::filetypes::ssq {

namespace {

constexpr const char* format_name = "kest-stage-sequence";
constexpr int format_version = 1;

}  // namespace

void sanitize_json_numbers(nlohmann::json& value) {
    if (value.is_number_float()) {
        // The library would print these as null, which would not read back into a float field.
        if (!std::isfinite(value.get<double>())) value = 0.0;
    } else if (value.is_array() || value.is_object()) {
        for (nlohmann::json& element : value) sanitize_json_numbers(element);
    }
}

void write_stage_sequence_json(const StageSequence& sequence, const std::filesystem::path& path) {
    if (path.has_parent_path()) create_folders(path.parent_path());

    nlohmann::json root = {{"format", format_name}, {"version", format_version}, {"scene", sequence}};
    sanitize_json_numbers(root);
    const std::string text = root.dump(2) + "\n";
    switch (write_file_atomically(path, std::string_view(text))) {
    case AtomicWriteResult::written: return;
    case AtomicWriteResult::create_failed: throw std::runtime_error("Could not create sequence JSON: " + path.string());
    case AtomicWriteResult::write_failed: throw std::runtime_error("Could not write sequence JSON: " + path.string());
    }
}

StageSequence read_stage_sequence_json(const std::filesystem::path& path) {
    std::error_code ignored;
    std::ifstream file(path, std::ios::binary);
    // The error code keeps is_directory from throwing; a directory can open as a stream on some
    // systems, so it is refused here.
    if (!file || std::filesystem::is_directory(path, ignored))
        throw std::runtime_error("Could not open sequence JSON: " + path.string());

    // One value from the start of the file; the stream operator stops after it, so whatever
    // follows is not read.
    nlohmann::json root;
    file >> root;

    const auto format = root.find("format");
    if (format == root.end() || !format->is_string() || format->get_ref<const std::string&>() != format_name)
        throw std::runtime_error("Unsupported sequence JSON format: " + path.string());
    const auto version = root.find("version");
    // The integer test refuses 1.0 or "1" before any comparison is made.
    if (version == root.end() || !version->is_number_integer() || *version != format_version)
        throw std::runtime_error("Unsupported sequence JSON version: " + path.string());

    // A missing scene throws the library's out-of-range error; get default-constructs the sequence
    // and fills it through from_json.
    return root.at("scene").get<StageSequence>();
}

}  // namespace kest::filetypes::ssq
