/*
 * Maps a pixel format code to the row that tells the converters how to read its picture. The table
 * is constant and searched from the top, which is enough for a handful of rows.
 */
#include "PictureFormats.h"

#include <system/graphics.h>

namespace mmutils::layout {
namespace {

// Fields a row leaves out keep the defaults of PictureFormat: RAW16 names no y4mColourSpace, so it
// is null and the format has no Y4M form. Designated initializers must follow the order in which
// the struct declares its fields.
constexpr PictureFormat kPictureFormats[] = {
    {.format = HAL_PIXEL_FORMAT_RGBA_8888,
     .arrangement = SampleArrangement::kRgba,
     .tightName = "rgba"},
    {.format = HAL_PIXEL_FORMAT_RGB_888,
     .arrangement = SampleArrangement::kRgb,
     .tightName = "rgb24"},
    {.format = HAL_PIXEL_FORMAT_BGRA_8888,
     .arrangement = SampleArrangement::kBgra,
     .tightName = "bgra"},
    {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .arrangement = SampleArrangement::kLumaThenCrCb,
     .y4mColourSpace = "420jpeg",
     .tightName = "nv21",
     .isYuv = true},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .arrangement = SampleArrangement::kLumaChromaPairs,
     .y4mColourSpace = "422",
     .tightName = "yuyv422",
     .isYuv = true},
    {.format = HAL_PIXEL_FORMAT_RAW16,
     .arrangement = SampleArrangement::kLuma16,
     .tightName = "gray16le"},
    {.format = HAL_PIXEL_FORMAT_Y8,
     .arrangement = SampleArrangement::kLuma,
     .y4mColourSpace = "mono",
     .tightName = "gray"},
    // Y, then Cr, then Cb: yuv420p with its two chroma planes swapped.
    {.format = HAL_PIXEL_FORMAT_YV12,
     .arrangement = SampleArrangement::kLumaCrCbPlanes,
     .y4mColourSpace = "420jpeg",
     .tightName = "yv12",
     .isYuv = true},
};

}  // namespace

// The pointer refers to the static table, so it stays valid and the caller must not free it.
const PictureFormat* findPictureFormat(int32_t format) {
    for (const PictureFormat& row : kPictureFormats) {
        if (row.format == format)
            return &row;
    }
    return nullptr;
}

}  // namespace mmutils::layout
