#include "support/HeapControl.h"

#include <errno.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MMUTILS_HEAP_CONTROL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MMUTILS_HEAP_CONTROL 0
#endif
#endif
#ifndef MMUTILS_HEAP_CONTROL
#define MMUTILS_HEAP_CONTROL 1
#endif

namespace {
// Plain thread-locals of the executable live in static TLS: reading them never allocates.
thread_local size_t gAllocations = 0;
thread_local size_t gSkip = 0;
thread_local size_t gFailures = 0;

[[maybe_unused]] bool gShouldFail() {
    ++gAllocations;
    if (gFailures == 0)
        return false;
    if (gSkip > 0) {
        --gSkip;
        return false;
    }
    --gFailures;
    return true;
}
}  // namespace

#if MMUTILS_HEAP_CONTROL
// Exported whatever the build's default visibility, so that the shared libraries' calls bind to
// these and not to the C library's.
#define MMUTILS_HEAP_EXPORT __attribute__((visibility("default")))
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);

MMUTILS_HEAP_EXPORT void* malloc(size_t size) {
    if (gShouldFail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

MMUTILS_HEAP_EXPORT void* calloc(size_t count, size_t size) {
    if (gShouldFail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

MMUTILS_HEAP_EXPORT void* realloc(void* pointer, size_t size) {
    if (gShouldFail()) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, size);
}
}  // extern "C"
#endif

namespace mmutils::testing {

bool heapControlAvailable() {
    return MMUTILS_HEAP_CONTROL != 0;
}

size_t threadAllocationCount() {
    return gAllocations;
}

void failThreadAllocations(size_t count, size_t skip) {
    gSkip = skip;
    gFailures = count;
}

size_t pendingAllocationFailures() {
    return gFailures;
}

}  // namespace mmutils::testing
