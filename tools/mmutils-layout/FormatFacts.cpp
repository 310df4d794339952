/*
 * Holds a constant table of pixel format facts and the lookups over it. findFormatFacts scans the
 * table by code, and findPictureFacts narrows its result to formats that have a picture.
 * planePicture and factPlaneCount work on a row or plane the caller already has. The pointers and
 * the span handed out refer to the table itself, so they stay valid for the whole run and are not
 * to be freed.
 */
#include "FormatFacts.h"

#include <system/graphics.h>

namespace mmutils::layout {

namespace {

// The allocator's own camera format, named by the library.
constexpr int32_t kFormatCameraOpaque = 0x111;

// Relies on the defaults of PlaneFacts: both divisors 1 and one byte per sample, so a full-size
// plane. Three rows below share it.
constexpr PlaneFacts kLuma = {.components = "Y"};

// Planes are filled from the front, because factPlaneCount stops at the first entry without
// components. For interleaved planes bytesPerSample covers the whole group: 2 for a CrCb pair, 4
// for YCbYCr, which spans two pixels. A row without a picture keeps the arrangement kNone, and
// findPictureFacts then answers null for it.
constexpr FormatFacts kFormatFacts[] = {
    {.format = HAL_PIXEL_FORMAT_RGBA_8888,
     .planes = {{.components = "RGBA", .bytesPerSample = 4}},
     .picture = {.arrangement = SampleArrangement::kRgba, .tightName = "rgba"},
     .note = "one plane: R, G, B, A bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_RGBX_8888},
    {.format = HAL_PIXEL_FORMAT_RGB_888,
     .planes = {{.components = "RGB", .bytesPerSample = 3}},
     .picture = {.arrangement = SampleArrangement::kRgb, .tightName = "rgb24"},
     .note = "one plane: R, G, B bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_RGB_565},
    {.format = HAL_PIXEL_FORMAT_BGRA_8888,
     .planes = {{.components = "BGRA", .bytesPerSample = 4}},
     .picture = {.arrangement = SampleArrangement::kBgra, .tightName = "bgra"},
     .note = "one plane: B, G, R, A bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_SP, .aliases = {"NV16"}},
    {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .aliases = {"NV21"},
     .planes = {kLuma,
                {.components = "CrCb",
                 .horizontalDivisor = 2,
                 .verticalDivisor = 2,
                 .bytesPerSample = 2}},
     .picture = {.arrangement = SampleArrangement::kLumaThenCrCb,
                 .y4mColourSpace = "420jpeg",
                 .tightName = "nv21",
                 .isYuv = true},
     .note = "plane 1 interleaves Cr and Cb, Cr first, at half the width and height"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .aliases = {"YUY2", "YUYV"},
     .planes = {{.components = "YCbYCr", .horizontalDivisor = 2, .bytesPerSample = 4}},
     .picture = {.arrangement = SampleArrangement::kLumaChromaPairs,
                 .y4mColourSpace = "422",
                 .tightName = "yuyv422",
                 .isYuv = true},
     .note = "one plane: Y Cb Y Cr for each two pixels"},
    {.format = HAL_PIXEL_FORMAT_RAW16,
     .aliases = {"RAW_SENSOR"},
     .planes = {{.components = "RAW16", .bytesPerSample = 2}},
     .picture = {.arrangement = SampleArrangement::kLuma16, .tightName = "gray16le"},
     .note = "one plane: a 16-bit sensor sample per pixel"},
    {.format = HAL_PIXEL_FORMAT_BLOB,
     .note = "bytes without rows or components of their own (a JPEG stream, say)"},
    {.format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .aliases = {"PRIVATE"},
     .note = "as the allocator reports it (camera ZSL usage): a ten-bit packed layout of its own"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_420_888,
     .aliases = {"YUV_420_888"},
     .note = "flexible: answered as the format the allocator resolves it to"},
    {.format = HAL_PIXEL_FORMAT_RAW_OPAQUE,
     .aliases = {"RAW_PRIVATE"},
     .note = "sensor data in a layout of the camera's own"},
    {.format = kFormatCameraOpaque,
     .note = "a ten-bit packed camera layout of the allocator's own"},
    {.format = HAL_PIXEL_FORMAT_Y8,
     .aliases = {"GREY", "Y800"},
     .planes = {kLuma},
     .picture = {.arrangement = SampleArrangement::kLuma,
                 .y4mColourSpace = "mono",
                 .tightName = "gray"},
     .note = "one plane: a luma byte per pixel"},
    {.format = HAL_PIXEL_FORMAT_Y16},
    {.format = HAL_PIXEL_FORMAT_YV12,
     .planes = {kLuma,
                {.components = "Cr", .horizontalDivisor = 2, .verticalDivisor = 2},
                {.components = "Cb", .horizontalDivisor = 2, .verticalDivisor = 2}},
     .picture = {.arrangement = SampleArrangement::kLumaCrCbPlanes,
                 .y4mColourSpace = "420jpeg",
                 .tightName = "yv12",
                 .isYuv = true},
     .note = "plane 1 is Cr and plane 2 Cb, each at half the width and height"},
};

}  // namespace

// The span covers the rows in table order, so listings made from it follow the order of the
// entries above.
std::span<const FormatFacts> allFormatFacts() {
    return kFormatFacts;
}

const PictureFacts* findPictureFacts(int32_t format) {
    const FormatFacts* facts = findFormatFacts(format);
    // Null has two causes here: a code without a row, and a row such as BLOB that is known but has
    // no picture.
    if (facts == nullptr || facts->picture.arrangement == SampleArrangement::kNone)
        return nullptr;
    return &facts->picture;
}

const FormatFacts* findFormatFacts(int32_t format) {
    // A linear scan, so a lookup does not depend on the order of the rows; if a code were entered
    // twice, the first row would win.
    for (const FormatFacts& facts : kFormatFacts) {
        if (facts.format == format)
            return &facts;
    }
    return nullptr;
}

// Odd sizes round up, so the last column and row keep their chroma. For the CrCb plane of a
// 641x479 buffer, rows are (479 + 1) / 2 = 240 and bytesPerRow is (641 + 1) / 2 = 321 pairs of 2
// bytes, 642.
PlanePicture planePicture(const PlaneFacts& facts, int32_t width, int32_t height) {
    const auto divideRoundingUp = [](int32_t value, uint32_t divisor) {
        // Widened before the arithmetic so that the later product with bytesPerSample is also
        // 64-bit. A negative value would become a huge unsigned one, hence the precondition that
        // width and height are at least 1.
        return (static_cast<uint64_t>(value) + divisor - 1) / divisor;
    };
    return {.rows = divideRoundingUp(height, facts.verticalDivisor),
            .bytesPerRow = divideRoundingUp(width, facts.horizontalDivisor) * facts.bytesPerSample};
}

size_t factPlaneCount(const FormatFacts& facts) {
    size_t count = 0;
    // The bound is tested first: YV12 fills all three entries, and reading a fourth would run past
    // the array.
    while (count < kMaxFactPlanes && facts.planes[count].components != nullptr)
        ++count;
    return count;
}

}  // namespace mmutils::layout
