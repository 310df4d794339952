/*
 * Host stand-in for the native window buffer that GraphicBuffer exposes: the fields a client
 * reads, handle among them (null when the allocation failed).
 */
#pragma once

#include <stdint.h>

#include <cutils/native_handle.h>

struct ANativeWindowBuffer {
    int width;
    int height;
    int stride;
    int format;
    uint64_t usage;
    buffer_handle_t handle;
};
