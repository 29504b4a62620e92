/*
 * Builds JSON text by appending to one string. Each member call writes its own separator,
 * indentation and key through begin_member, and a stack of flags, one per open object, records
 * whether a comma is needed. begin_object pushes a flag and end_object pops it. finish closes any
 * objects still open and then the document, and moves the text out. The file helpers hand that
 * text to an atomic write and turn its result into the caller's error messages.
 */
#include "import/import_json_writer.hpp"

#include <stdexcept>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/json_escape.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

std::string json_string_literal(std::string_view text) {
    return '"' + escape_json_string(text, JsonEscapeMode::full) + '"';
}

ImportJsonWriter::ImportJsonWriter() : text_("{"), level_has_member_{false} {}

void ImportJsonWriter::begin_member(std::string_view key) {
    // The first member of a level gets only a newline, and later ones get a comma first.
    // Indentation is two spaces per open level, so a top-level member gets two.
    text_ += level_has_member_.back() ? ",\n" : "\n";
    level_has_member_.back() = true;
    text_.append(2 * level_has_member_.size(), ' ');
    text_ += json_string_literal(key);
    text_ += ": ";
}

void ImportJsonWriter::string(std::string_view key, std::string_view value) {
    begin_member(key);
    text_ += json_string_literal(value);
}

void ImportJsonWriter::number(std::string_view key, std::uint64_t value) {
    begin_member(key);
    text_ += std::to_string(value);
}

void ImportJsonWriter::string_array(std::string_view key, const std::vector<std::string>& values) {
    begin_member(key);
    text_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text_ += ", ";
        text_ += json_string_literal(values[i]);
    }
    text_ += ']';
}

void ImportJsonWriter::raw(std::string_view key, std::string_view json) {
    begin_member(key);
    text_ += json;
}

void ImportJsonWriter::begin_object(std::string_view key) {
    begin_member(key);
    text_ += '{';
    level_has_member_.push_back(false);
}

void ImportJsonWriter::end_object() {
    // The flag is popped before indenting, so the closing brace lines up with the member that
    // opened the object.
    level_has_member_.pop_back();
    text_ += '\n';
    text_.append(2 * level_has_member_.size(), ' ');
    text_ += '}';
}

std::string ImportJsonWriter::finish() {
    while (level_has_member_.size() > 1) end_object();
    text_ += "\n}\n";
    return std::move(text_);
}

void write_import_json(const fs::path& path, std::string_view text, const std::string& create_error,
                       const std::string& write_error) {
    if (path.has_parent_path()) {
        std::error_code error;
        create_folders(path.parent_path(), error);
        if (error) throw fs::filesystem_error("create_directories", path.parent_path(), error);
    }
    write_import_json_in_place(path, text, create_error, write_error);
}

void write_import_json_in_place(const fs::path& path, std::string_view text, const std::string& create_error,
                                const std::string& write_error) {
    // Every result but written throws: write_failed leaves the switch and reaches the throw of
    // write_error after it.
    switch (write_file_atomically(path, ByteSpan(text))) {
    case AtomicWriteResult::written:
        return;
    case AtomicWriteResult::create_failed:
        throw std::runtime_error(create_error);
    case AtomicWriteResult::write_failed:
        break;
    }
    throw std::runtime_error(write_error);
}

}  // namespace kest::convert
