// Proves the GL path headless: an OpenGL 3.3 core context with the program's attributes,
// a clear, and the pixel read back.
#include "support/offscreen_gl.hpp"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

namespace {

// Casts whatever SDL_GL_GetProcAddress returns to the GL function pointer type F. A name SDL
// cannot resolve comes back null, and the assertion after the four loads catches that before any
// call.
template <typename F>
F load(const char* name) {
    return reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
}

TEST(OffscreenGl, ClearsAndReadsBackAPixel) {
    kest::test::OffscreenGl gl(32, 32);
    ASSERT_TRUE(gl.ok()) << gl.error();

    int major = 0, minor = 0, profile = 0, depth = 0, stencil = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    // Folds the version into one number so it compares as a whole: 3.3 gives 33 and 4.1 gives 41,
    // so any context at 3.3 or above passes.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    EXPECT_GE(depth, 24);
    EXPECT_GE(stencil, 8);

    auto clear_color = load<PFNGLCLEARCOLORPROC>("glClearColor");
    auto clear = load<PFNGLCLEARPROC>("glClear");
    auto read_pixels = load<PFNGLREADPIXELSPROC>("glReadPixels");
    auto finish = load<PFNGLFINISHPROC>("glFinish");
    ASSERT_TRUE(clear_color && clear && read_pixels && finish);

    clear_color(1.0f, 0.5f, 0.25f, 1.0f);
    clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // glFinish returns only once the clear has run, so the read below sees the cleared colour.
    finish();
    unsigned char pixel[4] = {};
    read_pixels(5, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    // 0.5 x 255 = 127.5 and 0.25 x 255 = 63.75 can round either way, so these two channels get one
    // step of slack; 1.0 maps exactly to 255.
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 64, 1);
    EXPECT_EQ(pixel[3], 255);
}

}  // namespace
