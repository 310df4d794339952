/*
 * The simulated allocator's layout rules: how a request (width, height, format, usage) becomes
 * stride, vertical stride, allocation size and YCbCr plane offsets. One table row per format.
 */
#include <simgralloc/SimGralloc.h>

#include "SimGrallocCalls.h"

namespace simgralloc {
namespace {

constexpr int32_t kFormatRgba8888 = 0x1;
constexpr int32_t kFormatRgbx8888 = 0x2;
constexpr int32_t kFormatRgb888 = 0x3;
constexpr int32_t kFormatRgb565 = 0x4;
constexpr int32_t kFormatBgra8888 = 0x5;
constexpr int32_t kFormatYCbCr422Sp = 0x10;
constexpr int32_t kFormatYCrCb420Sp = 0x11;
constexpr int32_t kFormatYCbCr422I = 0x14;
constexpr int32_t kFormatRaw16 = 0x20;
constexpr int32_t kFormatBlob = 0x21;
constexpr int32_t kFormatImplementationDefined = 0x22;
constexpr int32_t kFormatYCbCr420Flexible = 0x23;
constexpr int32_t kFormatRawOpaque = 0x24;
constexpr int32_t kFormatCameraOpaque = 0x111;
constexpr int32_t kFormatY8 = 0x20203859;
constexpr int32_t kFormatY16 = 0x20363159;
constexpr int32_t kFormatYv12 = 0x32315659;

constexpr uint32_t kUsageHwTexture = 0x100;
constexpr uint32_t kUsageHwRender = 0x200;
constexpr uint32_t kUsageHwComposer = 0x800;
constexpr uint32_t kUsageVideoEncoder = 0x10000;
constexpr uint32_t kUsageCameraZsl = 0x60000;

// Chroma after the luma plane of a YUV format: either one plane of alternating samples or two
// planes, of (vstride >> rowShift) rows of align(stride / strideDivisor, strideAlign) bytes each.
struct ChromaRule {
    bool crFirst;
    bool interleaved;
    uint32_t rowShift;
    uint32_t strideDivisor;
    uint32_t strideAlignInBytes;
};

// clang-format off
constexpr ChromaRule kCrCb420Interleaved = {.crFirst = true,  .interleaved = true,  .rowShift = 1, .strideDivisor = 1, .strideAlignInBytes = 1};
constexpr ChromaRule kCbCr422Interleaved = {.crFirst = false, .interleaved = true,  .rowShift = 0, .strideDivisor = 1, .strideAlignInBytes = 1};
// Android's YV12: Cr plane then Cb plane, each half the luma stride rounded up to 16 bytes.
constexpr ChromaRule kCrCb420Planar      = {.crFirst = true,  .interleaved = false, .rowShift = 1, .strideDivisor = 2, .strideAlignInBytes = 16};
// clang-format on

struct FormatRule {
    int32_t format;
    uint32_t strideAlignInPixels;
    uint32_t vstrideAlignInRows;
    uint32_t bitsPerPixel;  // of the luma (or only) plane
    const ChromaRule* pChroma;
    uint64_t maxWidthInPixels = kMaxDimension;
};

// 0x22 appears as itself only once resolved for camera ZSL use: the ten-bit packed row.
// clang-format off
constexpr FormatRule kFormatRules[] = {
    {.format = kFormatRgba8888,              .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 32, .pChroma = nullptr},
    {.format = kFormatRgbx8888,              .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 32, .pChroma = nullptr},
    {.format = kFormatBgra8888,              .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 32, .pChroma = nullptr},
    {.format = kFormatRgb888,                .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 24, .pChroma = nullptr},
    {.format = kFormatRgb565,                .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 16, .pChroma = nullptr},
    {.format = kFormatYCbCr422I,             .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 16, .pChroma = nullptr},
    {.format = kFormatRaw16,                 .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 16, .pChroma = nullptr},
    {.format = kFormatY8,                    .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel =  8, .pChroma = nullptr},
    {.format = kFormatY16,                   .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel = 16, .pChroma = nullptr},
    {.format = kFormatRawOpaque,             .strideAlignInPixels = 16, .vstrideAlignInRows =  1, .bitsPerPixel =  8, .pChroma = nullptr},
    // A camera HAL allocates its JPEG buffers as one row as wide as the largest JPEG of the
    // sensor, tens of MiB: as wide as the largest allocation.
    {.format = kFormatBlob,                  .strideAlignInPixels =  1, .vstrideAlignInRows =  1, .bitsPerPixel =  8, .pChroma = nullptr, .maxWidthInPixels = kMaxAllocSizeInBytes},
    {.format = kFormatYCrCb420Sp,            .strideAlignInPixels = 32, .vstrideAlignInRows = 16, .bitsPerPixel =  8, .pChroma = &kCrCb420Interleaved},
    {.format = kFormatYCbCr422Sp,            .strideAlignInPixels = 32, .vstrideAlignInRows = 16, .bitsPerPixel =  8, .pChroma = &kCbCr422Interleaved},
    {.format = kFormatYv12,                  .strideAlignInPixels = 32, .vstrideAlignInRows = 16, .bitsPerPixel =  8, .pChroma = &kCrCb420Planar},
    {.format = kFormatImplementationDefined, .strideAlignInPixels = 64, .vstrideAlignInRows =  1, .bitsPerPixel = 10, .pChroma = nullptr},
    {.format = kFormatCameraOpaque,          .strideAlignInPixels = 64, .vstrideAlignInRows =  1, .bitsPerPixel = 10, .pChroma = nullptr},
};
// clang-format on

// What 0x22 and 0x23 become for a usage; the first test that holds decides. 0x23 is YUV 4:2:0
// whatever the usage, as on a device: for the GPU it is YV12, the YUV layout GPUs sample.
int32_t gResolveFormat(int32_t format, uint32_t usage) {
    const bool flexibleYuv = format == kFormatYCbCr420Flexible;
    if (format != kFormatImplementationDefined && !flexibleYuv) {
        return format;
    }
    if ((usage & kUsageVideoEncoder) != 0) {
        return kFormatYCrCb420Sp;
    }
    // Only 0x22 has a camera ZSL layout of its own, and only with both bits of the field.
    if (!flexibleYuv && (usage & kUsageCameraZsl) == kUsageCameraZsl) {
        return kFormatImplementationDefined;
    }
    if ((usage & (kUsageHwTexture | kUsageHwRender | kUsageHwComposer)) != 0) {
        return flexibleYuv ? kFormatYv12 : kFormatRgba8888;
    }
    return flexibleYuv ? kFormatYCrCb420Sp : kFormatRgba8888;
}

const FormatRule* gFindRule(int32_t format) {
    for (const FormatRule& rule : kFormatRules) {
        if (rule.format == format) {
            return &rule;
        }
    }
    return nullptr;
}

bool gIsServedDimension(uint32_t pixels, uint64_t maxPixels) {
    return static_cast<int32_t>(pixels) > 0 && pixels <= maxPixels;
}

bool gAlignUp(uint64_t value, uint64_t alignment, uint64_t* pOut) {
    uint64_t padded = 0;
    if (__builtin_add_overflow(value, alignment - 1, &padded)) {
        return false;
    }
    *pOut = padded / alignment * alignment;
    return true;
}

// Chroma offsets, strides and the total size, given the luma plane already in *pOut.
bool gLayOutChroma(const ChromaRule& chroma, uint64_t lumaSizeInBytes, BufferAttributes* pOut) {
    uint64_t cstride = 0;
    if (!gAlignUp(pOut->stride / chroma.strideDivisor, chroma.strideAlignInBytes, &cstride)) {
        return false;
    }
    uint64_t planeSizeInBytes = 0;
    uint64_t chromaSizeInBytes = 0;
    const uint64_t planeCount = chroma.interleaved ? 1 : 2;
    if (__builtin_mul_overflow(cstride, pOut->vstride >> chroma.rowShift, &planeSizeInBytes) ||
        __builtin_mul_overflow(planeSizeInBytes, planeCount, &chromaSizeInBytes) ||
        __builtin_add_overflow(lumaSizeInBytes, chromaSizeInBytes, &pOut->allocSizeInBytes)) {
        return false;
    }
    const int64_t firstOffset = static_cast<int64_t>(lumaSizeInBytes);
    const int64_t secondOffset =
        firstOffset + (chroma.interleaved ? 1 : static_cast<int64_t>(planeSizeInBytes));
    pOut->ycbcr.crOffset = chroma.crFirst ? firstOffset : secondOffset;
    pOut->ycbcr.cbOffset = chroma.crFirst ? secondOffset : firstOffset;
    pOut->ycbcr.cstride = cstride;
    pOut->ycbcr.chromaStep = chroma.interleaved ? 2 : 1;
    return true;
}

// False when a byte count overflows 64 bits.
bool gLayOut(const FormatRule& rule, uint64_t width, uint64_t height, BufferAttributes* pOut) {
    uint64_t rowSizeInBits = 0;
    uint64_t lumaSizeInBytes = 0;
    if (!gAlignUp(width, rule.strideAlignInPixels, &pOut->stride) ||
        !gAlignUp(height, rule.vstrideAlignInRows, &pOut->vstride) ||
        __builtin_mul_overflow(pOut->stride, rule.bitsPerPixel, &rowSizeInBits) ||
        __builtin_mul_overflow(rowSizeInBits / 8, pOut->vstride, &lumaSizeInBytes)) {
        return false;
    }
    pOut->ycbcr = YCbCrLayout{};
    pOut->ycbcr.ystride = rowSizeInBits / 8;
    if (rule.pChroma != nullptr) {
        return gLayOutChroma(*rule.pChroma, lumaSizeInBytes, pOut);
    }
    // Without chroma planes of its own the buffer is not YUV, and a YCbCr lock cannot describe it.
    pOut->ycbcr.refused = true;
    pOut->allocSizeInBytes = lumaSizeInBytes;
    return true;
}

}  // namespace

int layOut(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
           BufferAttributes* pOut) {
    const int32_t resolved = gResolveFormat(format, usage);
    const FormatRule* pRule = gFindRule(resolved);
    if (pRule == nullptr) {
        return kNoMemory;
    }
    BufferAttributes attributes;
    attributes.format = resolved;
    attributes.usage = static_cast<int32_t>(usage);
    attributes.width = width;
    attributes.height = height;
    // Bytes that cannot be counted are a bad request; a size beyond the limits is one the
    // allocator has no memory for.
    if (!gLayOut(*pRule, width, height, &attributes)) {
        return kBadValue;
    }
    if (!gIsServedDimension(width, pRule->maxWidthInPixels) ||
        !gIsServedDimension(height, kMaxDimension) ||
        attributes.allocSizeInBytes > kMaxAllocSizeInBytes) {
        return kNoMemory;
    }
    *pOut = attributes;
    return 0;
}

bool computeLayout(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                   BufferAttributes* pOut) {
    return pOut != nullptr && layOut(width, height, format, usage, pOut) == 0;
}

}  // namespace simgralloc
