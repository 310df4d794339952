/* Host stand-in for libui's PixelFormat. */
#pragma once

#include <stdint.h>

namespace android {
using PixelFormat = int32_t;
}  // namespace android
