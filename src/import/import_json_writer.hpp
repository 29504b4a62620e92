#pragma once
// The fixed layout of the JSON files the import writes by hand (manifests, content index,
// interface atlases): LF line ends, two spaces per level, one member per line, arrays of
// strings on one line, and every string through the shared escaper, so that control bytes and
// invalid UTF-8 taken from a disc still give a file that strict readers accept.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest::convert {

class ImportJsonWriter {
public:
    ImportJsonWriter();

    void string(std::string_view key, std::string_view value);
    void number(std::string_view key, std::uint64_t value);
    void string_array(std::string_view key, const std::vector<std::string>& values);
    // A member whose value is already JSON text (a rectangle "[1, 2, 3, 4]").
    void raw(std::string_view key, std::string_view json);
    // Opens an object member ("key": {); its members follow until end_object.
    void begin_object(std::string_view key);
    void end_object();

    // The document, closed with "}" and a newline.
    std::string finish();

private:
    void begin_member(std::string_view key);

    std::string text_;
    std::vector<bool> level_has_member_;  // one entry per open object, the document first
};

// A JSON string literal with its quotes.
std::string json_string_literal(std::string_view text);

// Writes `text` to `path` through "<name>.tmp", creating the parent folder (a failure there
// throws the file-system error of "create_directories"). Throws `create_error` when the file
// cannot be created and `write_error` when writing, syncing, closing or the final rename
// fails; the old file then stays as it was.
void write_import_json(const std::filesystem::path& path, std::string_view text, const std::string& create_error,
                       const std::string& write_error);

// As write_import_json, into a folder that must exist already: a missing one throws
// `create_error` and nothing is written.
void write_import_json_in_place(const std::filesystem::path& path, std::string_view text,
                                const std::string& create_error, const std::string& write_error);

}  // namespace kest::convert
