/*
 * Turns GLSL text into a linked GL program. compile_shader and link_program each run one GL step
 * and turn a failed status into an error text built from the driver's log. create_shader_program
 * chains them and deletes the intermediate shader objects on every path. create_program_from_files
 * reads both sources before any GL object is touched.
 */
#include "render/shader_program.hpp"

#include "core/text.hpp"
#include "render/gl_functions.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace kest {
namespace {

// The driver's log up to its first zero byte, read into a zero-filled buffer because some
// drivers report a length that does not include (or exceeds) the text they write. Its lines are
// joined with "; ": the error is logged as one line.
template <typename GetIv, typename GetLog>
std::string read_info_log(std::uint32_t object, GetIv get_iv, GetLog get_log) {
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    // A reported length of zero or less still gets a one-byte buffer, so get_log always has room
    // for the terminating zero and data() is never empty.
    std::vector<char> log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    get_log(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    std::string joined;
    // The separator goes only between lines, so a two-line log "a" then "b" becomes "a; b".
    for (const std::string& line : split_lines(log.data())) joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

}  // namespace

bool read_text_file(const std::filesystem::path& path, std::string& text, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error) *error = "Could not open shader file: " + path_to_generic_utf8(path);
        return false;
    }
    // Binary mode keeps every byte and line ending as stored; an empty file gives an empty text
    // and still returns true.
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool compile_shader(std::uint32_t shader, const std::string& source, std::string* error) {
    const auto& gl = gl_functions();
    const GLchar* sources[] = {source.c_str()};
    // The explicit length makes the driver take exactly source.size() bytes instead of scanning
    // for a terminator.
    const GLint lengths[] = {static_cast<GLint>(source.size())};
    gl.ShaderSource(shader, 1, sources, lengths);
    gl.CompileShader(shader);
    GLint status = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return true;
    if (error) {
        *error = "Shader compilation failed: " +
                 read_info_log(shader, gl.GetShaderiv, gl.GetShaderInfoLog);
    }
    return false;
}

bool link_program(std::uint32_t program, std::string* error) {
    const auto& gl = gl_functions();
    gl.LinkProgram(program);
    GLint status = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) return true;
    if (error) {
        *error = "Shader link failed: " +
                 read_info_log(program, gl.GetProgramiv, gl.GetProgramInfoLog);
    }
    return false;
}

bool create_shader_program(std::uint32_t& program, const std::string& vertex_source,
                           const std::string& fragment_source, std::string* error) {
    const auto& gl = gl_functions();
    // The old program is deleted before anything is built, so every failure below leaves program
    // at 0.
    if (program != 0) {
        gl.DeleteProgram(program);
        program = 0;
    }

    const GLuint vertex = gl.CreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = gl.CreateShader(GL_FRAGMENT_SHADER);
    // Either creation can fail on its own; whichever object was made is deleted so none leaks.
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) gl.DeleteShader(vertex);
        if (fragment != 0) gl.DeleteShader(fragment);
        if (error) *error = "Failed to create shader objects.";
        return false;
    }

    // The || short-circuits: a vertex failure skips the fragment compile, so error holds the log
    // of the first stage that failed.
    if (!compile_shader(vertex, vertex_source, error) ||
        !compile_shader(fragment, fragment_source, error)) {
        gl.DeleteShader(vertex);
        gl.DeleteShader(fragment);
        return false;
    }

    const GLuint created = gl.CreateProgram();
    if (created == 0) {
        gl.DeleteShader(vertex);
        gl.DeleteShader(fragment);
        if (error) *error = "Failed to create shader program.";
        return false;
    }

    gl.AttachShader(created, vertex);
    gl.AttachShader(created, fragment);
    // Detaching and deleting the shaders happens whether or not the link succeeded: a linked
    // program no longer needs them, and after a failed link they must be freed as well.
    const bool linked = link_program(created, error);
    gl.DetachShader(created, vertex);
    gl.DetachShader(created, fragment);
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);

    if (!linked) {
        gl.DeleteProgram(created);
        return false;
    }
    program = created;
    return true;
}

bool create_program_from_files(std::uint32_t& program, const std::filesystem::path& vertex_path,
                               const std::filesystem::path& fragment_path, std::string* error) {
    std::string vertex_source;
    std::string fragment_source;
    // The vertex file is read first; if it cannot be opened, the fragment file is never opened and
    // error names the vertex path.
    if (!read_text_file(vertex_path, vertex_source, error)) return false;
    if (!read_text_file(fragment_path, fragment_source, error)) return false;
    return create_shader_program(program, vertex_source, fragment_source, error);
}

}  // namespace kest
