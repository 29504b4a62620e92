/*
 * Fills the process-wide GL entry-point table. Each lookup goes into a local table first, and only
 * a complete one replaces the shared table and marks it loaded.
 */
#include "render/gl_functions.hpp"

#include <SDL3/SDL.h>

namespace kest {
namespace {

// The shared table. All its entries stay null until some load finds every entry.
GlFunctions g_functions;
// Only ever set to true here, so once a load succeeds it stays true.
bool g_loaded = false;

}  // namespace

bool load_gl_functions() {
    GlFunctions loaded;
    bool complete = true;
// The name is pasted after "gl" as a string: ActiveTexture is looked up as "glActiveTexture".
#define KEST_GL_RESOLVE(name, type)                                                \
    loaded.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));       \
    if (loaded.name == nullptr) complete = false;
    KEST_GL_FUNCTIONS(KEST_GL_RESOLVE)
#undef KEST_GL_RESOLVE
    if (!complete) return false;
    g_functions = loaded;
    g_loaded = true;
    return true;
}

bool gl_functions_loaded() { return g_loaded; }

const GlFunctions& gl_functions() { return g_functions; }

}  // namespace kest
