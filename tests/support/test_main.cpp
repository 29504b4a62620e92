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

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's AddressSanitizer guesses the bounds of a dynamically allocated TLS block from the
// bytes in front of it whenever the block lands 16 bytes past a page boundary. The GL driver's
// LLVM allocates such a block on the first shader it compiles, and the guess then hands the leak
// checker a bogus range that crashes it at exit ("Tracer caught signal 11"), depending only on
// where the allocator happened to put the block. Without that interception the block is still
// found as an ordinary heap allocation reachable from the thread's TLS, so leaks stay checked.
// ASAN_OPTIONS given to the run are read after these.
extern "C" const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

#if defined(__SANITIZE_THREAD__)
// llvmpipe compiles each shader it meets with LLVM's JIT, and every JIT engine LLVM creates
// opens and closes the program itself (dlopen(NULL)). ThreadSanitizer's dlopen and dlclose
// rescan every loaded library for its ignore lists on each call, mapping and unmapping a page
// per library; with about 200 libraries loaded that was half the time of a screen test.
// Opening the program loads and unloads nothing, so its one handle is kept and handed out
// again; every other library goes through ThreadSanitizer as before. (The test programs
// export these two, see kest_test_options.)
namespace {
void* next_dlopen(const char* file, int mode) {
    static const auto next = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, mode);
}
void* program_handle() {
    static void* const handle = next_dlopen(nullptr, RTLD_LAZY);
    return handle;
}
}  // namespace
extern "C" void* dlopen(const char* file, int mode) {
    return file == nullptr ? program_handle() : next_dlopen(file, mode);
}
extern "C" int dlclose(void* handle) {
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return handle == program_handle() ? 0 : next(handle);
}
#endif

int main(int argc, char** argv) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    keep_gl_drivers_loaded();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // ctest runs one process per suite: a suite whose every test skipped itself (a tool that is
    // not installed, say) is reported as skipped, not as passed.
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count()) {
        return KEST_TEST_SKIP_EXIT_CODE;
    }
    return result;
}
