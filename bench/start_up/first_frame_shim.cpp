// Loaded into a program by the start-up benchmark (LD_PRELOAD), never linked into one: the
// first time the program presents a frame, the time is written to the file named by
// KEST_FIRST_FRAME_FILE and the process ends there. The program itself is left unchanged.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

struct SDL_Window;

extern "C" __attribute__((visibility("default"))) bool SDL_GL_SwapWindow(SDL_Window* window) {
    using Swap = bool (*)(SDL_Window*);
    const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    const bool presented = real != nullptr && real(window);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (const char* file = std::getenv("KEST_FIRST_FRAME_FILE")) {
        const int out = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            char text[64];
            const int size = std::snprintf(text, sizeof text, "%lld %ld %d\n", static_cast<long long>(now.tv_sec),
                                           now.tv_nsec, presented ? 1 : 0);
            if (size > 0 && write(out, text, static_cast<size_t>(size)) < 0) _exit(3);
            close(out);
        }
    }
    _exit(0);
}
