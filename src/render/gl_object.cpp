/*
 * Gives each GL object kind its create and destroy through the shared function table. Creation
 * asks GL for one new name. Deletion goes through only while gl_functions_loaded() is true, so a
 * handle destroyed without a loaded table drops its name without calling into GL.
 */
#include "render/gl_object.hpp"

#include "render/gl_functions.hpp"

namespace kest {

namespace {

// Asks for a single name. If the call writes nothing, the 0 it started with comes back, which
// handles read as "no object".
template <typename Generate>
std::uint32_t generate(Generate gen) {
    GLuint name = 0;
    gen(1, &name);
    return name;
}

// Skipped entirely when no table has been loaded, because there is no delete function to call.
template <typename Delete>
void delete_one(Delete remove, std::uint32_t name) {
    if (gl_functions_loaded()) remove(1, &name);
}

}  // namespace

std::uint32_t GlBufferKind::create() { return generate(gl_functions().GenBuffers); }
void GlBufferKind::destroy(std::uint32_t name) noexcept { delete_one(gl_functions().DeleteBuffers, name); }

std::uint32_t GlVertexArrayKind::create() { return generate(gl_functions().GenVertexArrays); }
void GlVertexArrayKind::destroy(std::uint32_t name) noexcept { delete_one(gl_functions().DeleteVertexArrays, name); }

// Programs come straight from glCreateProgram's return value rather than from a count-and-array
// glGen call.
std::uint32_t GlProgramKind::create() { return gl_functions().CreateProgram(); }
// glDeleteProgram takes one name, not a count and an array, so this kind does its own loaded check
// instead of going through delete_one.
void GlProgramKind::destroy(std::uint32_t name) noexcept {
    if (gl_functions_loaded()) gl_functions().DeleteProgram(name);
}

std::uint32_t GlFramebufferKind::create() { return generate(gl_functions().GenFramebuffers); }
void GlFramebufferKind::destroy(std::uint32_t name) noexcept { delete_one(gl_functions().DeleteFramebuffers, name); }

std::uint32_t GlRenderbufferKind::create() { return generate(gl_functions().GenRenderbuffers); }
void GlRenderbufferKind::destroy(std::uint32_t name) noexcept {
    delete_one(gl_functions().DeleteRenderbuffers, name);
}

std::uint32_t GlTextureKind::create() { return generate(gl_functions().GenTextures); }
void GlTextureKind::destroy(std::uint32_t name) noexcept { delete_one(gl_functions().DeleteTextures, name); }

}  // namespace kest
