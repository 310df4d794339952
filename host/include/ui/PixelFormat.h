/*
 * Host stand-in for libui's PixelFormat: the platform's pixel format names, each the HAL code of
 * the same name where there is one, and the bytes a pixel of each takes.
 */
#pragma once

#include <stdint.h>

#include <hardware/hardware.h>  // as on the platform: the HAL codes and native handles

namespace android {

enum {
    PIXEL_FORMAT_UNKNOWN = 0,
    PIXEL_FORMAT_NONE = 0,

    // Logical formats: what a surface needs, not how its pixels lie.
    PIXEL_FORMAT_CUSTOM = -4,
    PIXEL_FORMAT_TRANSLUCENT = -3,
    PIXEL_FORMAT_TRANSPARENT = -2,
    PIXEL_FORMAT_OPAQUE = -1,

    PIXEL_FORMAT_RGBA_8888 = HAL_PIXEL_FORMAT_RGBA_8888,
    PIXEL_FORMAT_RGBX_8888 = HAL_PIXEL_FORMAT_RGBX_8888,
    PIXEL_FORMAT_RGB_888 = HAL_PIXEL_FORMAT_RGB_888,
    PIXEL_FORMAT_RGB_565 = HAL_PIXEL_FORMAT_RGB_565,
    PIXEL_FORMAT_BGRA_8888 = HAL_PIXEL_FORMAT_BGRA_8888,
    PIXEL_FORMAT_RGBA_5551 = 6,
    PIXEL_FORMAT_RGBA_4444 = 7,
    PIXEL_FORMAT_RGBA_FP16 = HAL_PIXEL_FORMAT_RGBA_FP16,
    PIXEL_FORMAT_RGBA_1010102 = HAL_PIXEL_FORMAT_RGBA_1010102,
};

using PixelFormat = int32_t;

// 8 for RGBA_FP16; 4, 3 or 2 for the RGB formats above; 0 for any other code, YUV formats
// included, whose pixels take no whole number of bytes in one plane.
uint32_t bytesPerPixel(PixelFormat format);

}  // namespace android
