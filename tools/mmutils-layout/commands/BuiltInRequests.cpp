/*
 * Keeps a fixed table of allocation requests and returns it as a new vector in table order, so a
 * caller can change its copy without touching the table.
 */
#include "BuiltInRequests.h"

#include <system/graphics.h>

namespace mmutils::layout {
namespace {

constexpr int32_t kUsageCameraZsl = 0x60000;
constexpr int32_t kUsageVideoEncoder = 0x10000;

// Usage is 0 except in the two IMPLEMENTATION_DEFINED rows: that format leaves the pixel layout
// open, so the usage bits are all that tells those two apart. The BLOB row gives its length as the
// width, with height 1.
constexpr GrallocAllocRequest kBuiltInRequests[] = {
    {.usage = 0, .format = HAL_PIXEL_FORMAT_RGBA_8888, .width = 1920, .height = 1080},
    {.usage = 0, .format = HAL_PIXEL_FORMAT_YV12, .width = 640, .height = 480},
    {.usage = 0, .format = HAL_PIXEL_FORMAT_YCRCB_420_SP, .width = 1920, .height = 1080},
    {.usage = kUsageCameraZsl,
     .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .width = 1920,
     .height = 1080},
    {.usage = kUsageVideoEncoder,
     .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .width = 1920,
     .height = 1080},
    {.usage = 0, .format = HAL_PIXEL_FORMAT_YCBCR_420_888, .width = 1280, .height = 720},
    {.usage = 0, .format = HAL_PIXEL_FORMAT_RAW16, .width = 4000, .height = 3000},
    {.usage = 0, .format = HAL_PIXEL_FORMAT_BLOB, .width = 1048576, .height = 1},
};

}  // namespace

std::vector<GrallocAllocRequest> builtInRequests() {
    return {std::begin(kBuiltInRequests), std::end(kBuiltInRequests)};
}

}  // namespace mmutils::layout
