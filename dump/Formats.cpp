#include <mmutils/dump/Formats.h>

#include <system/graphics.h>

namespace mmutils::dump {

namespace {

// The allocator's own camera format, named by the library.
constexpr int32_t kFormatCameraOpaque = 0x111;

using enum Component;

constexpr PlaneFacts kLuma = {.samples = {kY}};

constexpr FormatFacts kFormatFacts[] = {
    {.format = HAL_PIXEL_FORMAT_RGBA_8888,
     .planes = {{.samples = {kR, kG, kB, kA}}},
     .note = "one plane: R, G, B, A bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_RGBX_8888},
    {.format = HAL_PIXEL_FORMAT_RGB_888,
     .planes = {{.samples = {kR, kG, kB}}},
     .note = "one plane: R, G, B bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_RGB_565},
    {.format = HAL_PIXEL_FORMAT_BGRA_8888,
     .planes = {{.samples = {kB, kG, kR, kA}}},
     .note = "one plane: B, G, R, A bytes per pixel"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_SP, .aliases = {"NV16"}},
    {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .aliases = {"NV21"},
     .planes = {kLuma, {.samples = {kCr, kCb}, .horizontalDivisor = 2, .verticalDivisor = 2}},
     .note = "plane 1 interleaves Cr and Cb, Cr first, at half the width and height"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .aliases = {"YUY2", "YUYV"},
     .planes = {{.samples = {kY, kCb, kY, kCr}, .horizontalDivisor = 2}},
     .note = "one plane: Y Cb Y Cr for each two pixels"},
    {.format = HAL_PIXEL_FORMAT_RAW16,
     .aliases = {"RAW_SENSOR"},
     .planes = {{.samples = {kRaw}, .bytesPerSample = 2, .bitsPerSample = 16}},
     .note = "one plane: a 16-bit sensor sample per pixel"},
    {.format = HAL_PIXEL_FORMAT_BLOB,
     .byteStream = true,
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
     .note = "one plane: a luma byte per pixel"},
    {.format = HAL_PIXEL_FORMAT_Y16},
    {.format = HAL_PIXEL_FORMAT_YV12,
     .planes = {kLuma,
                {.samples = {kCr}, .horizontalDivisor = 2, .verticalDivisor = 2},
                {.samples = {kCb}, .horizontalDivisor = 2, .verticalDivisor = 2}},
     .note = "plane 1 is Cr and plane 2 Cb, each at half the width and height"},
};

// How componentsText names each component.
struct ComponentName {
    Component component;
    const char* name;
};
constexpr ComponentName kComponentNames[] = {
    {.component = kY, .name = "Y"},   {.component = kCb, .name = "Cb"},
    {.component = kCr, .name = "Cr"}, {.component = kR, .name = "R"},
    {.component = kG, .name = "G"},   {.component = kB, .name = "B"},
    {.component = kA, .name = "A"},   {.component = kRaw, .name = "RAW"},
};

const char* gComponentName(Component component) {
    for (const ComponentName& row : kComponentNames) {
        if (row.component == component)
            return row.name;
    }
    return "";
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

size_t factPlaneCount(const FormatFacts& facts) {
    size_t count = 0;
    while (count < kMaxPlanes && sampleCount(facts.planes[count]) != 0)
        ++count;
    return count;
}

size_t sampleCount(const PlaneFacts& facts) {
    size_t count = 0;
    while (count < kMaxGroupSamples && facts.samples[count] != kNone)
        ++count;
    return count;
}

std::string componentsText(const PlaneFacts& facts) {
    std::string text;
    for (size_t i = 0; i < sampleCount(facts); ++i) {
        text += gComponentName(facts.samples[i]);
        if (facts.samples[i] == kRaw)
            text += std::to_string(facts.bitsPerSample);
    }
    return text;
}

PlanePicture planePicture(const PlaneFacts& facts, int32_t width, int32_t height) {
    const auto divideRoundingUp = [](int32_t value, uint32_t divisor) {
        return (static_cast<uint64_t>(value) + divisor - 1) / divisor;
    };
    return {.rows = divideRoundingUp(height, facts.verticalDivisor),
            .bytesPerRow = divideRoundingUp(width, facts.horizontalDivisor) * sampleCount(facts) *
                           facts.bytesPerSample};
}

}  // namespace mmutils::dump
