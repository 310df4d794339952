/* Host stand-in of libui's PixelFormat: bytes per pixel of the platform's named formats. */
#include <ui/PixelFormat.h>

namespace android {
namespace {

struct PixelSize {
    PixelFormat format;
    uint32_t bytesPerPixel;
};

// clang-format off
constexpr PixelSize kPixelSizes[] = {
    {.format = PIXEL_FORMAT_RGBA_FP16,    .bytesPerPixel = 8},
    {.format = PIXEL_FORMAT_RGBA_8888,    .bytesPerPixel = 4},
    {.format = PIXEL_FORMAT_RGBX_8888,    .bytesPerPixel = 4},
    {.format = PIXEL_FORMAT_BGRA_8888,    .bytesPerPixel = 4},
    {.format = PIXEL_FORMAT_RGBA_1010102, .bytesPerPixel = 4},
    {.format = PIXEL_FORMAT_RGB_888,      .bytesPerPixel = 3},
    {.format = PIXEL_FORMAT_RGB_565,      .bytesPerPixel = 2},
    {.format = PIXEL_FORMAT_RGBA_5551,    .bytesPerPixel = 2},
    {.format = PIXEL_FORMAT_RGBA_4444,    .bytesPerPixel = 2},
};
// clang-format on

}  // namespace

uint32_t bytesPerPixel(PixelFormat format) {
    for (const PixelSize& row : kPixelSizes) {
        if (row.format == format) {
            return row.bytesPerPixel;
        }
    }
    return 0;
}

}  // namespace android
