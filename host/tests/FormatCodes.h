// The platform's pixel format codes the allocator's tests use, by their numbers: a test states
// the platform's value, not the header's name for it.
#pragma once

#include <stdint.h>

inline constexpr int32_t kRgba8888 = 0x1;
inline constexpr int32_t kRgbx8888 = 0x2;
inline constexpr int32_t kRgb888 = 0x3;
inline constexpr int32_t kRgb565 = 0x4;
inline constexpr int32_t kBgra8888 = 0x5;
inline constexpr int32_t kYCbCr422Sp = 0x10;
inline constexpr int32_t kYCrCb420Sp = 0x11;
inline constexpr int32_t kYCbCr422I = 0x14;
inline constexpr int32_t kRaw16 = 0x20;
inline constexpr int32_t kBlob = 0x21;
inline constexpr int32_t kImplementationDefined = 0x22;
inline constexpr int32_t kYCbCr420Flexible = 0x23;
inline constexpr int32_t kRawOpaque = 0x24;
inline constexpr int32_t kCameraOpaque = 0x111;
inline constexpr int32_t kY8 = 0x20203859;
inline constexpr int32_t kY16 = 0x20363159;
inline constexpr int32_t kYv12 = 0x32315659;
