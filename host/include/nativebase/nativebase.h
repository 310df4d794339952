/*
 * Host stand-in for the platform's native window buffer, the C struct GraphicBuffer derives from:
 * the fields code reads straight off a buffer, in the platform's order. The platform's leading
 * reference-count header and trailing reserved words are left out: code does not touch them.
 */
#pragma once

#include <stdint.h>

#include <cutils/native_handle.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ANativeWindowBuffer {
    int width;
    int height;
    int stride;  // in pixels
    int format;
    int usage_deprecated;  // the low 32 bits of usage, for code written before usage grew
    uintptr_t layerCount;
    const native_handle_t* handle;  // null when the allocation was refused
    uint64_t usage;
} ANativeWindowBuffer;

#ifdef __cplusplus
}
#endif
