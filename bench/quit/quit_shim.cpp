// Loaded into the program by the quit benchmark (LD_PRELOAD), never linked into one. It asks the
// program to quit at a chosen moment, the way a player or the desktop would, notes that moment
// in the file named by KEST_QUIT_STAMP ("<seconds> <nanoseconds>" of the monotonic clock) and
// otherwise leaves the program alone:
//
//   KEST_QUIT_WHEN=context   while the program creates its OpenGL context (start-up, before
//                            the first frame), just before the driver is asked for it
//   KEST_QUIT_WHEN=<ms>      at the first frame presented <ms> milliseconds or more after the
//                            first one
//   KEST_QUIT_HOW=signal     SIGTERM to the process (the default)
//   KEST_QUIT_HOW=close      the window manager's close request to the program's X11 window
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

timespec now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

void write_stamp(const timespec& time) {
    const char* file = std::getenv("KEST_QUIT_STAMP");
    if (file == nullptr) return;
    const int out = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) return;
    char text[64];
    const int size = std::snprintf(text, sizeof text, "%lld %ld\n", static_cast<long long>(time.tv_sec), time.tv_nsec);
    if (size > 0 && write(out, text, static_cast<size_t>(size)) < 0) _exit(3);
    close(out);
}

bool by_close() {
    const char* how = std::getenv("KEST_QUIT_HOW");
    return how != nullptr && std::strcmp(how, "close") == 0;
}

// What a window manager sends when the player clicks the window's close button.
bool send_close_request(SDL_Window* window) {
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display = static_cast<Display*>(SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto target = static_cast<::Window>(SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (display == nullptr || target == 0) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, target, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

bool asked = false;

void ask_to_quit(SDL_Window* window) {
    if (asked) return;
    asked = true;
    const timespec at = now();
    if (by_close()) {
        if (window == nullptr || !send_close_request(window)) _exit(4);
    } else {
        kill(getpid(), SIGTERM);
    }
    write_stamp(at);
}

double seconds_between(const timespec& from, const timespec& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_nsec - from.tv_nsec) * 1e-9;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    using Create = SDL_GLContext (*)(SDL_Window*);
    const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "SDL_GL_CreateContext"));
    const char* when = std::getenv("KEST_QUIT_WHEN");
    if (when != nullptr && std::strcmp(when, "context") == 0) ask_to_quit(window);
    return real != nullptr ? real(window) : nullptr;
}

extern "C" __attribute__((visibility("default"))) bool SDL_GL_SwapWindow(SDL_Window* window) {
    using Swap = bool (*)(SDL_Window*);
    const auto real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    const bool presented = real != nullptr && real(window);
    static timespec first{};
    static bool seen = false;
    const timespec time = now();
    if (!seen) {
        seen = true;
        first = time;
    }
    const char* when = std::getenv("KEST_QUIT_WHEN");
    if (when != nullptr && std::strcmp(when, "context") != 0 &&
        seconds_between(first, time) * 1e3 >= std::atof(when))
        ask_to_quit(window);
    return presented;
}
