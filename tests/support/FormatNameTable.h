// The seventeen pixel format codes that have a name, with their texts.
#pragma once

#include <stdint.h>

namespace mmutils::testing {

struct FormatNameRow {
    int32_t format;
    const char* text;
};

constexpr FormatNameRow kNamedFormats[] = {
    {.format = 0x1, .text = "RGBA_8888"},
    {.format = 0x2, .text = "RGBX_8888"},
    {.format = 0x3, .text = "RGB_888"},
    {.format = 0x4, .text = "RGB_565"},
    {.format = 0x5, .text = "BGRA_8888"},
    {.format = 0x10, .text = "YCbCr_422_SP"},
    {.format = 0x11, .text = "YCrCb_420_SP"},
    {.format = 0x14, .text = "YCbCr_422_I"},
    {.format = 0x20, .text = "RAW16"},
    {.format = 0x21, .text = "BLOB"},
    {.format = 0x22, .text = "IMPLEMENTATION_DEFINED"},
    {.format = 0x23, .text = "YCbCr_420_888"},
    {.format = 0x24, .text = "RAW_OPAQUE"},
    {.format = 0x111, .text = "CAMERA_OPAQUE"},
    // Four-character codes: the letters, blank-filled, read little-endian.
    {.format = 0x20203859, .text = "Y8"},
    {.format = 0x20363159, .text = "Y16"},
    {.format = 0x32315659, .text = "YV12"},
};

}  // namespace mmutils::testing
