// Every test program runs headless: SDL draws offscreen and plays to a dummy device unless
// the caller chose otherwise (for example SDL_AUDIO_DRIVER=disk to capture what was mixed).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

// Mesa's drivers are unloaded when SDL closes its video subsystem; LeakSanitizer then meets
// the drivers' own allocations without a module to name them by, so it cannot suppress
// them. Keeping the drivers loaded for the whole run lets tests/lsan.supp match them.
void keep_gl_drivers_loaded() {
    for (const char* library : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libGL.so.1", "libEGL.so.1",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    keep_gl_drivers_loaded();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
