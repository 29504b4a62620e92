// Every test program runs headless: SDL draws offscreen and plays to a dummy device unless
// the caller chose otherwise (for example SDL_AUDIO_DRIVER=disk to capture what was mixed).
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
