#pragma once
// Pauses LeakSanitizer's bookkeeping for the lifetime of the object in sanitized builds.
// The GL driver (Mesa's llvmpipe) allocates state it never frees, partly from JIT code that
// no suppression pattern can name; allocations made while paused are not reported.

#if defined(__SANITIZE_ADDRESS__)
#define KEST_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEST_HAS_LSAN 1
#endif
#endif

#if defined(KEST_HAS_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace kest::test {

class LeakCheckPause {
public:
#if defined(KEST_HAS_LSAN)
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
#else
    LeakCheckPause() {}  // user-provided, so the unused-variable warning sees a purpose
#endif
    LeakCheckPause(const LeakCheckPause&) = delete;
    LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

}  // namespace kest::test
