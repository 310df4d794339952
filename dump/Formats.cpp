/*
 * Keeps one constant table of what is known about the planes of each pixel format, and derives
 * names and sizes from it. A plane is described by a group of samples that repeats along its row
 * and by the pixels that group covers. Callers look a row up by its code or walk the table, count
 * the planes filled in, then turn a picture's width and height into rows and bytes per row. Empty
 * plane and sample slots end the counts, so a row without planes is a format whose picture layout
 * is not described here.
 */
#include <mmutils/dump/Formats.h>

#include <system/graphics.h>

namespace mmutils::dump {

namespace {

// The allocator's own camera format, named by the library.
constexpr int32_t kFormatCameraOpaque = 0x111;
// Formats the platform has no HAL code for, by the four-character codes V4L2 and DRM give them.
constexpr int32_t kFormatNv12 = 0x3231564E;  // 'NV12'
constexpr int32_t kFormatI420 = 0x32315559;  // 'YU12'

using enum Component;

// Samples are listed in the order they lie in memory. Slots left out are zero, and that has to be
// kNone for sampleCount to stop there.
constexpr PlaneFacts kLuma = {.samples = {kY}};
// One Cb and Cr pair serves two pixels across and two rows down, so a 4x4 picture has 2 rows of 4
// bytes here.
constexpr PlaneFacts kCbCr420 = {
    .samples = {kCb, kCr}, .horizontalDivisor = 2, .verticalDivisor = 2};
// 10 bits in the high bits of a 16-bit little-endian word.
constexpr PlaneFacts kLuma10 = {
    .samples = {kY}, .bytesPerSample = 2, .bitsPerSample = 10, .shiftBits = 6};
// A group is two 16-bit words, 4 bytes for two pixels across, so a row is as long in bytes as a
// row of kLuma10 when the width is even.
constexpr PlaneFacts kCbCr420Of10 = {.samples = {kCb, kCr},
                                     .horizontalDivisor = 2,
                                     .verticalDivisor = 2,
                                     .bytesPerSample = 2,
                                     .bitsPerSample = 10,
                                     .shiftBits = 6};

// Codes must stay unique, since findFormatFacts stops at the first match. RAW10 and RAW12 repeat
// kRaw once for each sample of a group, because sampleCount, and groupBytes through it, counts the
// slots.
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
    {.format = HAL_PIXEL_FORMAT_YCBCR_422_SP,
     .aliases = {"NV16"},
     .planes = {kLuma, {.samples = {kCb, kCr}, .horizontalDivisor = 2}},
     .describedOnly = true,
     .note = "plane 1 interleaves Cb and Cr, Cb first, at half the width and the full height"},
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
    {.format = HAL_PIXEL_FORMAT_RAW10,
     .name = "RAW10",
     .planes = {{.samples = {kRaw, kRaw, kRaw, kRaw},
                 .horizontalDivisor = 4,
                 .bitsPerSample = 10,
                 .packedLowBits = 2}},
     .describedOnly = true,
     .note = "one plane: four 10-bit sensor samples in five bytes, their high bits a byte each, "
             "then a byte of their two low bits"},
    {.format = HAL_PIXEL_FORMAT_RAW12,
     .name = "RAW12",
     .planes = {{.samples = {kRaw, kRaw},
                 .horizontalDivisor = 2,
                 .bitsPerSample = 12,
                 .packedLowBits = 4}},
     .describedOnly = true,
     .note = "one plane: two 12-bit sensor samples in three bytes, their high bits a byte each, "
             "then a byte of their four low bits"},
    {.format = HAL_PIXEL_FORMAT_YCBCR_P010,
     .name = "YCBCR_P010",
     .aliases = {"P010"},
     .planes = {kLuma10, kCbCr420Of10},
     .describedOnly = true,
     .note = "10-bit samples in the high bits of 16-bit little-endian words; plane 1 interleaves "
             "Cb and Cr, Cb first, at half the width and height"},
    {.format = kFormatCameraOpaque,
     .note = "a ten-bit packed camera layout of the allocator's own"},
    {.format = HAL_PIXEL_FORMAT_Y8,
     .aliases = {"GREY", "Y800"},
     .planes = {kLuma},
     .note = "one plane: a luma byte per pixel"},
    {.format = HAL_PIXEL_FORMAT_Y16,
     .planes = {{.samples = {kY}, .bytesPerSample = 2, .bitsPerSample = 16}},
     .describedOnly = true,
     .note = "one plane: a 16-bit little-endian luma sample per pixel"},
    {.format = kFormatI420,
     .name = "I420",
     .aliases = {"YU12"},
     .planes = {kLuma,
                {.samples = {kCb}, .horizontalDivisor = 2, .verticalDivisor = 2},
                {.samples = {kCr}, .horizontalDivisor = 2, .verticalDivisor = 2}},
     .describedOnly = true,
     .note = "plane 1 is Cb and plane 2 Cr, each at half the width and height"},
    {.format = kFormatNv12,
     .name = "NV12",
     .planes = {kLuma, kCbCr420},
     .describedOnly = true,
     .note = "plane 1 interleaves Cb and Cr, Cb first, at half the width and height"},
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
// A component without a row here is left out of componentsText with no error.
constexpr ComponentName kComponentNames[] = {
    {.component = kY, .name = "Y"},   {.component = kCb, .name = "Cb"},
    {.component = kCr, .name = "Cr"}, {.component = kR, .name = "R"},
    {.component = kG, .name = "G"},   {.component = kB, .name = "B"},
    {.component = kA, .name = "A"},   {.component = kRaw, .name = "RAW"},
};

// Gives an empty string rather than null for a component without a row, so that the result can be
// appended as it is.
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

// The pointer leads into the constant table and stays valid for the whole run. It is null for a
// code without a row, so test it before use.
const FormatFacts* findFormatFacts(int32_t format) {
    for (const FormatFacts& facts : kFormatFacts) {
        if (facts.format == format)
            return &facts;
    }
    return nullptr;
}

// Stops at the first plane without samples, so a row must fill its planes from index 0 without
// gaps. The result is 0 for formats such as HAL_PIXEL_FORMAT_BLOB, which guessLayouts then passes
// over.
size_t factPlaneCount(const FormatFacts& facts) {
    size_t count = 0;
    while (count < kMaxPlanes && sampleCount(facts.planes[count]) != 0)
        ++count;
    return count;
}

size_t sampleCount(const PlaneFacts& facts) {
    size_t count = 0;
    // A group that fills every slot has no kNone after it, so the bound ends the count and has to
    // be tested before the slot is read.
    while (count < kMaxGroupSamples && facts.samples[count] != kNone)
        ++count;
    return count;
}

// Adds the bytes that belong to one sample each and the shared bytes that hold the packed low
// bits. RAW10 gives 4 * 1 + 4 * 2 / 8 = 5, RAW12 gives 2 * 1 + 2 * 4 / 8 = 3. The division rounds
// down, so a group must hold enough samples for their low bits to fill whole bytes.
uint64_t groupBytes(const PlaneFacts& facts) {
    const uint64_t samples = sampleCount(facts);
    return samples * facts.bytesPerSample + samples * facts.packedLowBits / 8;
}

// Joins the names in memory order, then adds the sample width where it is not 8 bits: RGBA,
// YCbYCr, CbCr10.
std::string componentsText(const PlaneFacts& facts) {
    std::string text;
    for (size_t i = 0; i < sampleCount(facts); ++i) {
        // A run of kRaw is named once: the four samples of RAW10 give "RAW", and the width makes
        // it "RAW10".
        if (facts.samples[i] != kRaw || i == 0 || facts.samples[i - 1] != kRaw)
            text += gComponentName(facts.samples[i]);
    }
    // Raw samples show their width even at 8 bits. The count is tested before samples[0] is looked
    // at, so a plane without samples is not taken for a raw one.
    if (facts.bitsPerSample != 8 || (sampleCount(facts) != 0 && facts.samples[0] == kRaw))
        text += std::to_string(facts.bitsPerSample);
    return text;
}

// Gives the picture's own bytes, without row padding. A group covered only in part still takes its
// full bytes: a 5x5 picture has 3 rows of 3 * 2 = 6 bytes in kCbCr420, and a RAW10 row of 6 pixels
// takes 2 groups, 10 bytes.
PlanePicture planePicture(const PlaneFacts& facts, int32_t width, int32_t height) {
    const auto divideRoundingUp = [](int32_t value, uint32_t divisor) {
        // Widened before the addition, so a value near the top of int32_t cannot overflow. The
        // value must not be negative, as the cast would make it huge, and the divisor must not be
        // 0.
        return (static_cast<uint64_t>(value) + divisor - 1) / divisor;
    };
    return {.rows = divideRoundingUp(height, facts.verticalDivisor),
            .bytesPerRow = divideRoundingUp(width, facts.horizontalDivisor) * groupBytes(facts)};
}

}  // namespace mmutils::dump
