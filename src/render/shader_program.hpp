#pragma once
// Building GL programs from GLSL files on disk. The program carries no shader source of its
// own: every program is compiled at run time from a vertex file and a fragment file.
// Nothing here throws or prints; failures are a false result and, when the caller passes
// one, an error text (left untouched on success).

#include <cstdint>
#include <filesystem>
#include <string>

namespace kest {

// The whole file as bytes. "Could not open shader file: <path>" when it cannot be opened.
bool read_text_file(const std::filesystem::path& path, std::string& text, std::string* error);

// Compiles one shader object; "Shader compilation failed: <driver log>" on failure.
bool compile_shader(std::uint32_t shader, const std::string& source, std::string* error);

// Links a program; "Shader link failed: <driver log>" on failure.
bool link_program(std::uint32_t program, std::string* error);

// Replaces `program` with a new program from two sources. An existing program is deleted
// first, so a failed rebuild leaves 0 behind rather than a stale program.
bool create_shader_program(std::uint32_t& program, const std::string& vertex_source,
                           const std::string& fragment_source, std::string* error);

// Reads both files, then create_shader_program. A read failure leaves `program` untouched.
bool create_program_from_files(std::uint32_t& program, const std::filesystem::path& vertex_path,
                               const std::filesystem::path& fragment_path, std::string* error);

}  // namespace kest
