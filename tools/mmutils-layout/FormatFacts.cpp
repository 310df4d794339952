#include "FormatFacts.h"

#include <system/graphics.h>

namespace mmutils::layout {

namespace {

// The allocator's own camera format, named by the library.
constexpr int32_t kFormatCameraOpaque = 0x111;

constexpr PlaneFacts kLuma = {.components = "Y"};

constexpr FormatFacts kFormatFacts[] = {
    {.format = HAL_PIXEL_FORMAT_RGBA_8888,
     .hasPlaneRule = true,
     .planeCount = 1,
     .planes = {{.components = "RGBA", .bytesPerSample = 4}},
     .note = "one plane: R, G, B, A bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_RGBX_8888, .note = "no plane rule"},
    {.format = HAL_PIXEL_FORMAT_RGB_888,
     .hasPlaneRule = true,
     .planeCount = 1,
     .planes = {{.components = "RGB", .bytesPerSample = 3}},
     .note = "one plane: R, G, B bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_RGB_565, .note = "no plane rule"},
    {.format = HAL_PIXEL_FORMAT_BGRA_8888,
     .hasPlaneRule = true,
     .planeCount = 1,
     .planes = {{.components = "BGRA", .bytesPerSample = 4}},
     .note = "one plane: B, G, R, A bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_SP, .aliases = {"NV16"}, .note = "no plane rule"},
    {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .aliases = {"NV21"},
     .hasPlaneRule = true,
     .planeCount = 2,
     .planes = {kLuma,
                {.components = "CrCb",
                 .horizontalDivisor = 2,
                 .verticalDivisor = 2,
                 .bytesPerSample = 2}},
     .note = "plane 1 interleaves Cr and Cb, Cr first, at half the width and height"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .aliases = {"YUY2", "YUYV"},
     .hasPlaneRule = true,
     .planeCount = 1,
     .planes = {{.components = "YCbYCr", .horizontalDivisor = 2, .bytesPerSample = 4}},
     .note = "one plane: Y Cb Y Cr for each two pixels"},
    {.format = HAL_PIXEL_FORMAT_RAW16,
     .aliases = {"RAW_SENSOR"},
     .hasPlaneRule = true,
     .planeCount = 1,
     .planes = {{.components = "RAW16", .bytesPerSample = 2}},
     .note = "one plane: a 16-bit sensor sample per pixel"},
    {.format = HAL_PIXEL_FORMAT_BLOB,
     .hasPlaneRule = true,
     .note = "bytes without rows or components of their own (a JPEG stream, say)"},
    {.format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .aliases = {"PRIVATE"},
     .hasPlaneRule = true,
     .note = "as the allocator reports it (camera ZSL usage): a ten-bit packed layout of its own"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_420_888,
     .aliases = {"YUV_420_888"},
     .hasPlaneRule = true,
     .note = "flexible: answered as the format the allocator resolves it to"},
    {.format = HAL_PIXEL_FORMAT_RAW_OPAQUE,
     .aliases = {"RAW_PRIVATE"},
     .hasPlaneRule = true,
     .note = "sensor data in a layout of the camera's own"},
    {.format = kFormatCameraOpaque,
     .hasPlaneRule = true,
     .note = "a ten-bit packed camera layout of the allocator's own"},
    {.format = HAL_PIXEL_FORMAT_Y8,
     .aliases = {"GREY", "Y800"},
     .hasPlaneRule = true,
     .planeCount = 1,
     .planes = {kLuma},
     .note = "one plane: a luma byte per pixel"},
    {.format = HAL_PIXEL_FORMAT_Y16, .note = "no plane rule"},
    {.format = HAL_PIXEL_FORMAT_YV12,
     .hasPlaneRule = true,
     .planeCount = 3,
     .planes = {kLuma,
                {.components = "Cr", .horizontalDivisor = 2, .verticalDivisor = 2},
                {.components = "Cb", .horizontalDivisor = 2, .verticalDivisor = 2}},
     .note = "plane 1 is Cr and plane 2 Cb, each at half the width and height"},
};

uint64_t gDivideRoundingUp(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

}  // namespace

std::span<const FormatFacts> allFormatFacts() {
    return kFormatFacts;
}

const FormatFacts* findFormatFacts(int32_t format) {
    for (const FormatFacts& facts : kFormatFacts) {
        if (facts.format == format)
            return &facts;
    }
    return nullptr;
}

const FormatFacts* factsForPlanes(int32_t format, size_t planeCount) {
    const FormatFacts* facts = findFormatFacts(format);
    return facts != nullptr && facts->planeCount != 0 && facts->planeCount == planeCount ? facts
                                                                                         : nullptr;
}

PlaneReading readPlane(const FormatFacts* format, size_t index, uint64_t sizeInBytes,
                       uint64_t rowStrideInBytes, int32_t width, int32_t height) {
    PlaneReading reading;
    if (rowStrideInBytes != 0) {
        reading.rows = sizeInBytes / rowStrideInBytes;
        reading.remainderInBytes = sizeInBytes % rowStrideInBytes;
    }
    if (format == nullptr || index >= format->planeCount || width <= 0 || height <= 0)
        return reading;
    reading.facts = &format->planes[index];
    reading.pictureRows =
        gDivideRoundingUp(static_cast<uint64_t>(height), reading.facts->verticalDivisor);
    reading.pictureBytesPerRow =
        gDivideRoundingUp(static_cast<uint64_t>(width), reading.facts->horizontalDivisor) *
        reading.facts->bytesPerSample;
    return reading;
}

}  // namespace mmutils::layout
