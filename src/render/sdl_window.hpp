#pragma once
// Owners of the window and of its OpenGL context. Both are unique_ptrs with SDL's destroy
// functions, so whoever holds them releases them in member order (the context, declared after
// the window, goes first) or earlier by reset().

#include <SDL3/SDL_video.h>

#include <memory>

namespace kest {

struct SdlWindowDeleter {
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};

struct SdlGlContextDeleter {
    void operator()(SDL_GLContext context) const noexcept { SDL_GL_DestroyContext(context); }
};

using SdlWindow = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlGlContext = std::unique_ptr<SDL_GLContextState, SdlGlContextDeleter>;

}  // namespace kest
