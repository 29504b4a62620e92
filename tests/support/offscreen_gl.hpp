#pragma once
// A hidden SDL window with an OpenGL 3.3 core context (double buffer, depth 24, stencil 8, and
// the given samples, none by default), as the program creates it, for tests that draw or that
// ask what the driver opens. Under SDL_VIDEO_DRIVER=offscreen this is a real context on Mesa's
// software rasterizer.

#include <SDL3/SDL.h>

#include <string>

namespace kest::test {

class OffscreenGl {
public:
    OffscreenGl(int width = 64, int height = 64, int msaa_samples = 0);
    ~OffscreenGl();
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;

    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    SDL_Window* window() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::string error_;
    int width_;
    int height_;
};

}  // namespace kest::test
