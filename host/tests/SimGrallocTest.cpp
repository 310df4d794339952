/*
 * Tests of the host stand-ins: the simulated allocator's layouts and refusals, the extension
 * calls, YCbCr locks, the test controls, the GraphicBuffer and mapper stand-ins and the property
 * file.
 */
#include <simgralloc/SimGralloc.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <GrallocExtra.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <ui/GraphicBuffer.h>
#include <ui/GraphicBufferMapper.h>

#include "CleanAllocatorTest.h"
#include "FormatCodes.h"
#include "support/ScratchFolder.h"

namespace {

using simgralloc::BufferAttributes;
using simgralloc::Call;
using simgralloc::CallRecord;
using simgralloc::YCbCrLayout;

constexpr uint32_t kSwReadOften = 0x3;
// Two bits, 0x20000 and 0x40000. Both must be set for the ZSL layout: the rows of kLayoutCases
// with only one of them get RGBA_8888.
constexpr uint32_t kCameraZsl = 0x60000;
constexpr uint32_t kVideoEncoder = 0x10000;

// gQueryLayout answers in this order and gLayoutOf lists its fields in the same one. The two
// vectors are compared by position, so a change here needs the same change there.
constexpr uint32_t kQueriedAttributes[] = {
    mmutils::kGrallocExtraFormat,   mmutils::kGrallocExtraUsage,
    mmutils::kGrallocExtraWidth,    mmutils::kGrallocExtraHeight,
    mmutils::kGrallocExtraStride,   mmutils::kGrallocExtraVerticalStride,
    mmutils::kGrallocExtraAllocSize};

using SimGrallocTest = CleanAllocatorTest;

// Owns one allocation for the length of a test.
class Allocation {
  public:
    // The allocation may be refused, which leaves a null handle; a test checks handle() before it
    // uses the buffer.
    Allocation(uint32_t width, uint32_t height, int32_t format, uint32_t usage = kSwReadOften)
        : mHandle(simgralloc::allocate(width, height, format, usage, "SimGrallocTest")) {}
    // Sets mCreated, because a buffer made from given attributes has to be returned by another
    // call than an allocated one.
    explicit Allocation(const BufferAttributes& attributes)
        : mHandle(simgralloc::createBuffer(attributes)), mCreated(true) {}
    // Gives the handle back the way it came: destroyBuffer for a created buffer, release for an
    // allocated one, and nothing for a refused request.
    ~Allocation() {
        if (mHandle != nullptr && mCreated) {
            simgralloc::destroyBuffer(mHandle);
        } else if (mHandle != nullptr) {
            simgralloc::release(mHandle);
        }
    }
    // A copy would hold the same handle, and the second destructor would release a buffer that is
    // already gone.
    Allocation(const Allocation&) = delete;
    Allocation& operator=(const Allocation&) = delete;

    buffer_handle_t handle() const { return mHandle; }

  private:
    buffer_handle_t mHandle;
    // Stays false for the allocating constructor, which does not set it.
    bool mCreated = false;
};

// The seven layout attributes as the extension library answers them, widened to 64 bits.
std::vector<uint64_t> gQueryLayout(buffer_handle_t handle) {
    std::vector<uint64_t> values;
    for (uint32_t attribute : kQueriedAttributes) {
        // Cleared for each attribute, since format and usage store only four of the eight bytes
        // and the rest would otherwise keep the previous answer.
        uint64_t value = 0;
        EXPECT_EQ(gralloc_extra_query(handle, attribute, &value), 0) << "attribute " << attribute;
        // Format and usage are 32-bit attributes. Only their low half is kept, as an unsigned
        // number, which is the form gLayoutOf gives them.
        const bool narrow =
            attribute == mmutils::kGrallocExtraFormat || attribute == mmutils::kGrallocExtraUsage;
        values.push_back(narrow ? static_cast<uint32_t>(value) : value);
    }
    return values;
}

std::vector<uint64_t> gLayoutOf(const BufferAttributes& attributes) {
    // Format and usage go through uint32_t so that they are not sign-extended: a usage of
    // 0x80000003 held in an int32_t would otherwise become 0xFFFFFFFF80000003 and differ from the
    // queried value.
    return {static_cast<uint32_t>(attributes.format),
            static_cast<uint32_t>(attributes.usage),
            attributes.width,
            attributes.height,
            attributes.stride,
            attributes.vstride,
            attributes.allocSizeInBytes};
}

// The size of the file behind a buffer's descriptor is the size of the memory that backs it. If
// fstat fails, the zeroed structure gives 0 and the test is marked as failed.
off_t gFileSizeOf(int fd) {
    struct stat status = {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return status.st_size;
}

// Compares field by field, so that a failure names the offset or stride that is wrong.
void gExpectYCbCr(const YCbCrLayout& actual, const YCbCrLayout& expected) {
    EXPECT_EQ(actual.yOffset, expected.yOffset);
    EXPECT_EQ(actual.cbOffset, expected.cbOffset);
    EXPECT_EQ(actual.crOffset, expected.crOffset);
    EXPECT_EQ(actual.ystride, expected.ystride);
    EXPECT_EQ(actual.cstride, expected.cstride);
    EXPECT_EQ(actual.chromaStep, expected.chromaStep);
}

// ---- layout table ----

struct Request {
    // Sizes are unsigned as in the allocator's interface; a negative size is written as its bit
    // pattern, such as 0x80000000.
    uint32_t width;
    uint32_t height;
    int32_t format;
    uint32_t usage;
};

// The expected allocation. The format is the one chosen for the request, the stride counts pixels,
// vstride counts rows and the size is in bytes. For RGBA_8888 at a width of 1000 the stride is
// 1008, while ystride in the YCbCr part is 1008 * 4 = 4032.
struct Layout {
    int32_t format;
    uint64_t stride;
    uint64_t vstride;
    uint64_t allocSizeInBytes;
};

// One request with its full answer. For formats that are not YUV the last part still gives the
// bytes of a row as ystride, and its other fields are zero.
struct LayoutCase {
    const char* name;
    Request request;
    Layout layout;
    YCbCrLayout ycbcr;  // y, cb, cr, ystride, cstride, chroma step
};

// For 1920x1080 YCrCb_420_SP, 1080 rows pad to 1088, so luma takes 1920 * 1088 = 2088960 bytes. Cr
// starts there, Cb one byte later, and half as much again for chroma makes 3133440. YV12 at 100x10
// pads to 128x16: Cr at 2048, 64 * 8 = 512 bytes of it, Cb at 2560, 3072 in all. Ten-bit ZSL at
// 4000 pads to 4032 pixels, 4032 * 10 / 8 = 5040 bytes a row, times 3000 rows is 15120000.
const LayoutCase kLayoutCases[] = {
    {"YCrCb_420_SP 1080p",
     {1920, 1080, kYCrCb420Sp, 0},
     {kYCrCb420Sp, 1920, 1088, 3133440},
     {0, 2088961, 2088960, 1920, 1920, 2}},
    {"YV12 VGA", {640, 480, kYv12, 0}, {kYv12, 640, 480, 460800}, {0, 384000, 307200, 640, 320, 1}},
    {"YV12 padded", {100, 10, kYv12, 0}, {kYv12, 128, 16, 3072}, {0, 2560, 2048, 128, 64, 1}},
    {"YCbCr_422_SP",
     {100, 10, kYCbCr422Sp, 0},
     {kYCbCr422Sp, 128, 16, 4096},
     {0, 2048, 2049, 128, 128, 2}},
    {"RGBA_8888", {1000, 10, kRgba8888, 0}, {kRgba8888, 1008, 10, 40320}, {0, 0, 0, 4032, 0, 0}},
    {"RGBX_8888", {1, 1, kRgbx8888, 0}, {kRgbx8888, 16, 1, 64}, {0, 0, 0, 64, 0, 0}},
    {"BGRA_8888",
     {1920, 1080, kBgra8888, 0},
     {kBgra8888, 1920, 1080, 8294400},
     {0, 0, 0, 7680, 0, 0}},
    {"RGB_888", {17, 3, kRgb888, 0}, {kRgb888, 32, 3, 288}, {0, 0, 0, 96, 0, 0}},
    {"RGB_565", {17, 3, kRgb565, 0}, {kRgb565, 32, 3, 192}, {0, 0, 0, 64, 0, 0}},
    {"YCbCr_422_I", {360, 8, kYCbCr422I, 0}, {kYCbCr422I, 368, 8, 5888}, {0, 0, 0, 736, 0, 0}},
    {"RAW16", {4000, 3000, kRaw16, 0}, {kRaw16, 4000, 3000, 24000000}, {0, 0, 0, 8000, 0, 0}},
    {"Y8", {100, 7, kY8, 0}, {kY8, 112, 7, 784}, {0, 0, 0, 112, 0, 0}},
    {"Y16", {100, 7, kY16, 0}, {kY16, 112, 7, 1568}, {0, 0, 0, 224, 0, 0}},
    {"RAW_OPAQUE", {100, 7, kRawOpaque, 0}, {kRawOpaque, 112, 7, 784}, {0, 0, 0, 112, 0, 0}},
    {"BLOB", {1000, 1, kBlob, 0}, {kBlob, 1000, 1, 1000}, {0, 0, 0, 1000, 0, 0}},
    {"CAMERA_OPAQUE",
     {100, 10, kCameraOpaque, 0},
     {kCameraOpaque, 128, 10, 1600},
     {0, 0, 0, 160, 0, 0}},
    {"0x22 for ZSL stays ten-bit",
     {4000, 3000, kImplementationDefined, kCameraZsl | kSwReadOften},
     {kImplementationDefined, 4032, 3000, 15120000},
     {0, 0, 0, 5040, 0, 0}},
    {"0x22 ZSL ignores bit 31",
     {64, 64, kImplementationDefined, 0x80000000u | kCameraZsl},
     {kImplementationDefined, 64, 64, 5120},
     {0, 0, 0, 80, 0, 0}},
    {"0x22 for the video encoder",
     {1920, 1080, kImplementationDefined, kVideoEncoder | 0x3},
     {kYCrCb420Sp, 1920, 1088, 3133440},
     {0, 2088961, 2088960, 1920, 1920, 2}},
    {"0x22 encoder wins over ZSL",
     {64, 64, kImplementationDefined, kVideoEncoder | kCameraZsl},
     {kYCrCb420Sp, 64, 64, 6144},
     {0, 4097, 4096, 64, 64, 2}},
    {"0x22 for texture",
     {64, 64, kImplementationDefined, 0x100},
     {kRgba8888, 64, 64, 16384},
     {0, 0, 0, 256, 0, 0}},
    {"0x22 camera write alone is not ZSL",
     {64, 64, kImplementationDefined, 0x20000},
     {kRgba8888, 64, 64, 16384},
     {0, 0, 0, 256, 0, 0}},
    {"0x22 camera read alone is not ZSL",
     {64, 64, kImplementationDefined, 0x40000},
     {kRgba8888, 64, 64, 16384},
     {0, 0, 0, 256, 0, 0}},
    {"0x22 bit 31 alone",
     {64, 64, kImplementationDefined, 0x80000000u},
     {kRgba8888, 64, 64, 16384},
     {0, 0, 0, 256, 0, 0}},
    {"0x23 plain",
     {64, 64, kYCbCr420Flexible, 0},
     {kYCrCb420Sp, 64, 64, 6144},
     {0, 4097, 4096, 64, 64, 2}},
    {"0x23 ZSL is still YUV",
     {64, 64, kYCbCr420Flexible, kCameraZsl},
     {kYCrCb420Sp, 64, 64, 6144},
     {0, 4097, 4096, 64, 64, 2}},
    // ZSL leaves 0x23 to the rows after it. For the GPU 0x23 is YV12: still YUV 4:2:0.
    {"0x23 ZSL with texture",
     {64, 64, kYCbCr420Flexible, kCameraZsl | 0x100},
     {kYv12, 64, 64, 6144},
     {0, 5120, 4096, 64, 32, 1}},
    {"0x23 for texture",
     {64, 64, kYCbCr420Flexible, 0x100},
     {kYv12, 64, 64, 6144},
     {0, 5120, 4096, 64, 32, 1}},
    {"0x23 for render",
     {64, 64, kYCbCr420Flexible, 0x200},
     {kYv12, 64, 64, 6144},
     {0, 5120, 4096, 64, 32, 1}},
    {"0x23 for 2D is still YUV",
     {64, 64, kYCbCr420Flexible, 0x400},
     {kYCrCb420Sp, 64, 64, 6144},
     {0, 4097, 4096, 64, 64, 2}},
    {"0x23 for the composer",
     {64, 64, kYCbCr420Flexible, 0x800},
     {kYv12, 64, 64, 6144},
     {0, 5120, 4096, 64, 32, 1}},
    // Sizes at which each rule's alignments give other answers than their neighbours: 40 pixels
    // pad to 48 at 16 (40 at 8, 64 at 32), 80 to 96 at 32 (80 at 16, 128 at 64), 8 to 64 at 64
    // (32 at 32, 128 at 128); 40 rows pad to 48 at 16 (40 at 8, 64 at 32); 3 rows stay 3 (4 at 2).
    {"RGBA_8888 alignments apart",
     {40, 3, kRgba8888, 0},
     {kRgba8888, 48, 3, 576},
     {0, 0, 0, 192, 0, 0}},
    {"RGBX_8888 alignments apart",
     {40, 3, kRgbx8888, 0},
     {kRgbx8888, 48, 3, 576},
     {0, 0, 0, 192, 0, 0}},
    {"BGRA_8888 alignments apart",
     {40, 3, kBgra8888, 0},
     {kBgra8888, 48, 3, 576},
     {0, 0, 0, 192, 0, 0}},
    {"RGB_888 alignments apart", {40, 3, kRgb888, 0}, {kRgb888, 48, 3, 432}, {0, 0, 0, 144, 0, 0}},
    {"RGB_565 alignments apart", {40, 3, kRgb565, 0}, {kRgb565, 48, 3, 288}, {0, 0, 0, 96, 0, 0}},
    {"YCbCr_422_I alignments apart",
     {40, 3, kYCbCr422I, 0},
     {kYCbCr422I, 48, 3, 288},
     {0, 0, 0, 96, 0, 0}},
    {"RAW16 alignments apart", {40, 3, kRaw16, 0}, {kRaw16, 48, 3, 288}, {0, 0, 0, 96, 0, 0}},
    {"Y16 alignments apart", {40, 3, kY16, 0}, {kY16, 48, 3, 288}, {0, 0, 0, 96, 0, 0}},
    {"Y8 alignments apart", {40, 3, kY8, 0}, {kY8, 48, 3, 144}, {0, 0, 0, 48, 0, 0}},
    {"RAW_OPAQUE alignments apart",
     {40, 3, kRawOpaque, 0},
     {kRawOpaque, 48, 3, 144},
     {0, 0, 0, 48, 0, 0}},
    {"BLOB odd width", {41, 3, kBlob, 0}, {kBlob, 41, 3, 123}, {0, 0, 0, 41, 0, 0}},
    {"YCrCb_420_SP alignments apart",
     {80, 40, kYCrCb420Sp, 0},
     {kYCrCb420Sp, 96, 48, 6912},
     {0, 4609, 4608, 96, 96, 2}},
    {"YCbCr_422_SP alignments apart",
     {80, 40, kYCbCr422Sp, 0},
     {kYCbCr422Sp, 96, 48, 9216},
     {0, 4608, 4609, 96, 96, 2}},
    // Half of 96 is 48, a multiple of 16 but not of 32. (Half a stride aligned to 32 is always a
    // multiple of 16, so no request tells a chroma alignment of 16 from one of 8.)
    {"YV12 alignments apart",
     {80, 40, kYv12, 0},
     {kYv12, 96, 48, 6912},
     {0, 5760, 4608, 96, 48, 1}},
    {"0x22 for ZSL alignments apart",
     {8, 3, kImplementationDefined, kCameraZsl},
     {kImplementationDefined, 64, 3, 240},
     {0, 0, 0, 80, 0, 0}},
    {"CAMERA_OPAQUE alignments apart",
     {8, 3, kCameraOpaque, 0},
     {kCameraOpaque, 64, 3, 240},
     {0, 0, 0, 80, 0, 0}},
};

// Passes the table's request on unchanged, so that the accepted and the refused cases go through
// the same call.
bool gComputeLayout(const Request& request, BufferAttributes* pOut) {
    return simgralloc::computeLayout(request.width, request.height, request.format, request.usage,
                                     pOut);
}

TEST_F(SimGrallocTest, LayoutFollowsTheFormatTable) {
    for (const LayoutCase& row : kLayoutCases) {
        SCOPED_TRACE(row.name);
        BufferAttributes attributes;
        ASSERT_TRUE(gComputeLayout(row.request, &attributes));
        // The format may differ from the request: 0x22 with the encoder's usage is answered as
        // YCrCb_420_SP.
        EXPECT_EQ(attributes.format, row.layout.format);
        // The usage comes back as it was requested, even where it served to choose the format. The
        // cast lets rows with bit 31 set compare as unsigned.
        EXPECT_EQ(static_cast<uint32_t>(attributes.usage), row.request.usage);
        // Width and height stay the requested ones. Padding shows only in stride and vstride, as
        // with a height of 1080 and a vstride of 1088.
        EXPECT_EQ(attributes.width, row.request.width);
        EXPECT_EQ(attributes.height, row.request.height);
        EXPECT_EQ(attributes.stride, row.layout.stride);
        EXPECT_EQ(attributes.vstride, row.layout.vstride);
        EXPECT_EQ(attributes.allocSizeInBytes, row.layout.allocSizeInBytes);
        gExpectYCbCr(attributes.ycbcr, row.ycbcr);
    }
}

// Checks a real allocation against computeLayout, whose numbers LayoutFollowsTheFormatTable
// compares with the table. The extension library's answers and the memory behind the descriptor
// must both agree with that layout.
TEST_F(SimGrallocTest, AllocatedBufferAnswersItsLayoutAndIsBackedByItsSize) {
    for (const LayoutCase& row : kLayoutCases) {
        SCOPED_TRACE(row.name);
        BufferAttributes expected;
        ASSERT_TRUE(gComputeLayout(row.request, &expected));
        const Request& request = row.request;
        Allocation buffer(request.width, request.height, request.format, request.usage);
        ASSERT_NE(buffer.handle(), nullptr);
        EXPECT_EQ(gQueryLayout(buffer.handle()), gLayoutOf(expected));

        int32_t ionFd = -1;
        ASSERT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraIonFd, &ionFd), 0);
        // There are three ways to the same descriptor: the extension query, ionFdOf and the first
        // data word of the native handle.
        EXPECT_EQ(ionFd, simgralloc::ionFdOf(buffer.handle()));
        EXPECT_EQ(buffer.handle()->numFds, 1);
        EXPECT_EQ(buffer.handle()->data[0], ionFd);
        // An allocated buffer's file has exactly the size of the layout, without rounding to a
        // page: RGBX_8888 at 1x1 is backed by 64 bytes. Buffers from createBuffer are sized by
        // another rule.
        EXPECT_EQ(static_cast<uint64_t>(gFileSizeOf(ionFd)), row.layout.allocSizeInBytes);
    }
}

TEST_F(SimGrallocTest, LargestServedRequestsAreAccepted) {
    BufferAttributes attributes;
    // 2^20 x 128 x 4 bytes is exactly the largest allocation.
    EXPECT_TRUE(gComputeLayout({1u << 20, 128, kRgba8888, 0}, &attributes));
    EXPECT_EQ(attributes.allocSizeInBytes, simgralloc::kMaxAllocSizeInBytes);
    EXPECT_TRUE(gComputeLayout({1u << 20, 1, kBlob, 0}, &attributes));
    // The height's own maximum, 2^20 rows. BLOB adds no padding, so the buffer is only 2^20 bytes
    // and the size limit plays no part.
    EXPECT_TRUE(gComputeLayout({1, 1u << 20, kBlob, 0}, &attributes));
    // A camera's JPEG buffer: one row of 32 MiB, and one as wide as the largest allocation.
    EXPECT_TRUE(gComputeLayout({32u << 20, 1, kBlob, 0}, &attributes));
    EXPECT_EQ(attributes.allocSizeInBytes, 32u << 20);
    // BLOB's width is bounded by the size limit alone, 512 * 2^20 bytes, and not by the 2^20 that
    // holds for the width of other formats.
    EXPECT_TRUE(gComputeLayout({512u << 20, 1, kBlob, 0}, &attributes));
    EXPECT_EQ(attributes.allocSizeInBytes, simgralloc::kMaxAllocSizeInBytes);
    // The chroma planes count towards the limit: 2^20 x 256 x 2 bytes is exactly the largest.
    EXPECT_TRUE(gComputeLayout({1u << 20, 256, kYCbCr422Sp, 0}, &attributes));
    EXPECT_EQ(attributes.allocSizeInBytes, simgralloc::kMaxAllocSizeInBytes);
}

// ---- refusals ----

struct RefusalCase {
    const char* name;
    Request request;
};

// The rows sit just past a limit where there is one. Two BLOB rows of 2^28 + 1 bytes make 2^29 +
// 2, so each row fits but the sum does not. The 2^20 x 2^20 YUV request has sizes that are each
// allowed, while its bytes run to 1.5 * 2^40.
const RefusalCase kRefusalCases[] = {
    {"zero width", {0, 10, kRgba8888, 0}},
    {"zero height", {10, 0, kYCrCb420Sp, 0}},
    {"negative width", {0x80000000u, 10, kRgba8888, 0}},
    {"negative height", {10, 0xFFFFFFFFu, kYv12, 0}},
    {"width above the maximum", {(1u << 20) + 1, 1, kY8, 0}},
    {"height above the maximum", {1, (1u << 20) + 1, kY8, 0}},
    // BLOB's width goes to the largest allocation, and its height no further than any other.
    {"BLOB one byte past the largest allocation", {(512u << 20) + 1, 1, kBlob, 0}},
    {"BLOB of two rows of half the largest allocation and a byte", {(256u << 20) + 1, 2, kBlob, 0}},
    {"BLOB height above the maximum", {1, (1u << 20) + 1, kBlob, 0}},
    {"size above the maximum", {1u << 20, 129, kRgba8888, 0}},
    {"largest YUV request", {1u << 20, 1u << 20, kYCrCb420Sp, 0}},
    // 257 rows pad to 272: the smallest step past the largest YCbCr_422_SP allocation.
    {"YUV one step past the maximum", {1u << 20, 257, kYCbCr422Sp, 0}},
    // The luma plane alone (352 MiB) fits; with its chroma (528 MiB) it does not.
    {"YUV whose chroma passes the maximum", {1u << 20, 352, kYCrCb420Sp, 0}},
    {"unnamed format 0x25", {64, 64, 0x25, 0}},
    {"format 0", {64, 64, 0, 0}},
    {"format 6", {64, 64, 6, 0}},
    {"negative format", {64, 64, -1, 0}},
    {"0x22 with the sign bit", {64, 64, static_cast<int32_t>(0x80000022u), 0}},
};

TEST_F(SimGrallocTest, RefusedRequestsYieldNoBufferAndLeaveTheOutputAlone) {
    for (const RefusalCase& row : kRefusalCases) {
        SCOPED_TRACE(row.name);
        BufferAttributes attributes;
        // A value no layout here would give, to show that a refusal leaves the caller's structure
        // alone.
        attributes.stride = 12345;
        // The rows with a zero size fail here, though GraphicBufferAllocator serves such sizes as
        // 1x1. The rounding up therefore belongs to that class and not to computeLayout or
        // allocate.
        EXPECT_FALSE(gComputeLayout(row.request, &attributes));
        EXPECT_EQ(attributes.stride, 12345u);

        simgralloc::clearCalls();
        // Compared with the count after the call rather than with zero, so only a buffer leaked by
        // this request would show.
        const size_t live = simgralloc::liveBuffers();
        const Request& request = row.request;
        EXPECT_EQ(simgralloc::allocate(request.width, request.height, request.format, request.usage,
                                       "refused"),
                  nullptr);
        EXPECT_EQ(simgralloc::liveBuffers(), live);
        const std::vector<CallRecord> calls = simgralloc::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].call, Call::Allocate);
        EXPECT_EQ(calls[0].handle, nullptr);
        // A refused allocation is logged as well, with no handle and -12, which is -ENOMEM, as its
        // result.
        EXPECT_EQ(calls[0].result, -12);
    }
}

TEST_F(SimGrallocTest, ReleaseFreesTheDescriptorAndForgetsTheHandle) {
    buffer_handle_t handle = simgralloc::allocate(64, 64, kRgba8888, kSwReadOften, "release");
    ASSERT_NE(handle, nullptr);
    // The descriptor has to be fetched before the release, since ionFdOf answers -1 for a handle
    // the allocator has forgotten.
    const int ionFd = simgralloc::ionFdOf(handle);
    ASSERT_GE(ionFd, 0);
    simgralloc::release(handle);
    // F_GETFD fails on a closed descriptor. The check has to follow the release at once: a file
    // opened in between could get the same number and make the descriptor look open.
    EXPECT_EQ(fcntl(ionFd, F_GETFD), -1) << "descriptor left open";
    EXPECT_EQ(simgralloc::ionFdOf(handle), -1);

    // A second release of the same handle is refused, not a double free.
    simgralloc::clearCalls();
    // The handle now serves only as a value to look up. The allocator no longer knows it, and
    // reports -22, which is -EINVAL, in the log because release returns nothing to check here.
    simgralloc::release(handle);
    ASSERT_EQ(simgralloc::calls().size(), 1u);
    EXPECT_EQ(simgralloc::calls()[0].result, -22);
}

// ---- extension queries ----

TEST_F(SimGrallocTest, QueryWritesExactlyTheAttributesStorage) {
    // Pairs an attribute with the number of bytes its answer may fill.
    struct StorageCase {
        uint32_t attribute;
        size_t widthInBytes;
    };
    const StorageCase cases[] = {
        {mmutils::kGrallocExtraIonFd, 4},          {mmutils::kGrallocExtraWidth, 8},
        {mmutils::kGrallocExtraHeight, 8},         {mmutils::kGrallocExtraStride, 8},
        {mmutils::kGrallocExtraVerticalStride, 8}, {mmutils::kGrallocExtraAllocSize, 8},
        {mmutils::kGrallocExtraFormat, 4},         {mmutils::kGrallocExtraUsage, 4},
        {mmutils::kGrallocExtraSfInfo, 64},
    };
    Allocation buffer(64, 64, kRgba8888);
    ASSERT_NE(buffer.handle(), nullptr);
    for (const StorageCase& row : cases) {
        SCOPED_TRACE(row.attribute);
        // The largest answer is the 64-byte status record, so even that one leaves 16 bytes behind
        // it to watch.
        unsigned char storage[80];
        memset(storage, 0xA5, sizeof(storage));
        ASSERT_EQ(gralloc_extra_query(buffer.handle(), row.attribute, storage), 0);
        // Looks only at the bytes behind the answer. For a four-byte attribute these are bytes 4
        // to 79, so an answer stored as 64 bits would be caught at once.
        for (size_t i = row.widthInBytes; i < sizeof(storage); ++i) {
            ASSERT_EQ(storage[i], 0xA5) << "byte " << i << " written";
        }
    }
}

TEST_F(SimGrallocTest, QueryOfAnUnknownHandleOrAttributeFailsWithoutWriting) {
    // A well-formed native handle without descriptors or integers, which the allocator did not
    // make. It tells a lookup by known handles from a mere check for null.
    native_handle_t* pStranger = native_handle_create(0, 0);
    Allocation buffer(64, 64, kRgba8888);
    ASSERT_NE(buffer.handle(), nullptr);
    struct ErrorCase {
        const char* name;
        buffer_handle_t handle;
        uint32_t attribute;
    };
    // Each row has one thing wrong and the rest valid, so a failure can be put down to that one
    // thing.
    const ErrorCase cases[] = {
        {"null handle", nullptr, mmutils::kGrallocExtraStride},
        {"handle of no buffer", pStranger, mmutils::kGrallocExtraStride},
        {"unknown attribute", buffer.handle(), 2},
        {"attribute 17", buffer.handle(), 17},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Must still be there after the failed query: an error may not come with a changed output.
        uint64_t value = 0x1234;
        EXPECT_NE(gralloc_extra_query(row.handle, row.attribute, &value), 0);
        EXPECT_EQ(value, 0x1234u);
    }
    EXPECT_NE(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraStride, nullptr), 0);
    // The handle came from native_handle_create, so it is freed by its counterpart and not by the
    // allocator.
    native_handle_delete(pStranger);
}

// ---- status record ----

TEST_F(SimGrallocTest, SetStatusChangesOnlyTheMaskedBitsOfTheFirstWord) {
    // The expected word is (initial & ~mask) | (value & mask).
    struct MaskCase {
        uint32_t initial;
        uint32_t mask;
        uint32_t value;
        uint32_t expected;
    };
    // For 0xFFFFFFFF with mask 0xE0000000 and value 0x40000000, 0x1FFFFFFF stays and 0x40000000 is
    // added, giving 0x5FFFFFFF. A mask of 0 changes nothing whatever the value, and bits of the
    // value outside the mask are dropped: 0xFF under mask 0xF gives 0xF.
    const MaskCase cases[] = {
        {0x00000000, 0x00000C03, 0x00000C03, 0x00000C03},
        {0x00000000, 0xE0000000, 0x40000000, 0x40000000},
        {0xFFFFFFFF, 0x00000C03, 0x00000C03, 0xFFFFFFFF},
        {0xFFFFFFFF, 0xE0000000, 0x40000000, 0x5FFFFFFF},
        {0x12345678, 0x00000000, 0xFFFFFFFF, 0x12345678},
        {0x00000000, 0x0000000F, 0x000000FF, 0x0000000F},
    };
    Allocation buffer(64, 64, kRgba8888);
    ASSERT_NE(buffer.handle(), nullptr);
    for (const MaskCase& row : cases) {
        SCOPED_TRACE(row.initial);
        SCOPED_TRACE(row.mask);
        // Puts the starting word straight into the buffer, because the same buffer serves all the
        // rows and still holds the result of the row before.
        simgralloc::setStatusWord(buffer.handle(), row.initial);
        SfInfoRecord record = {};
        // Changing the status takes three steps: query the record, change the word in this local
        // copy, and store the record back. gralloc_extra_sf_set_status has no handle, so without
        // the perform call the buffer would keep its old word.
        ASSERT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraSfInfo, &record), 0);
        ASSERT_EQ(gralloc_extra_sf_set_status(&record, row.mask, row.value), 0);
        ASSERT_EQ(gralloc_extra_perform(buffer.handle(), mmutils::kGrallocExtraSfInfo, &record), 0);
        EXPECT_EQ(simgralloc::statusWord(buffer.handle()), row.expected);
    }
}

TEST_F(SimGrallocTest, StatusRecordRoundTripsWholeWithTheWordInItsFirstFourBytes) {
    Allocation buffer(64, 64, kYCrCb420Sp);
    ASSERT_NE(buffer.handle(), nullptr);
    SfInfoRecord fresh;
    // Filled with a non-zero byte, so that the zeros found below must have been written by the
    // query.
    memset(&fresh, 0xEE, sizeof(fresh));
    ASSERT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraSfInfo, &fresh), 0);
    EXPECT_EQ(fresh.opaque[0] | fresh.opaque[37] | fresh.opaque[63], 0) << "zero at creation";

    SfInfoRecord stored;
    // The bytes are 1 to 64, all different, so a record that is cut short, shifted or swapped does
    // not compare equal.
    for (size_t i = 0; i < sizeof(stored.opaque); ++i) {
        stored.opaque[i] = static_cast<unsigned char>(i + 1);
    }
    ASSERT_EQ(gralloc_extra_perform(buffer.handle(), mmutils::kGrallocExtraSfInfo, &stored), 0);
    EXPECT_EQ(simgralloc::statusWord(buffer.handle()), 0x04030201u);  // host order, little end

    SfInfoRecord readBack = {};
    ASSERT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraSfInfo, &readBack), 0);
    EXPECT_EQ(memcmp(&readBack, &stored, sizeof(stored)), 0);
}

TEST_F(SimGrallocTest, PerformAndSetStatusRejectWhatTheyCannotApply) {
    Allocation buffer(64, 64, kRgba8888);
    ASSERT_NE(buffer.handle(), nullptr);
    // A non-zero word, so that the zeroed record would be noticed if one of the rejected calls
    // stored it.
    simgralloc::setStatusWord(buffer.handle(), 0x55);
    SfInfoRecord record = {};
    // The stride can be queried but not set. Here perform takes only the status record, even when
    // handle and storage are valid.
    EXPECT_NE(gralloc_extra_perform(buffer.handle(), mmutils::kGrallocExtraStride, &record), 0);
    EXPECT_NE(gralloc_extra_perform(nullptr, mmutils::kGrallocExtraSfInfo, &record), 0);
    EXPECT_NE(gralloc_extra_perform(buffer.handle(), mmutils::kGrallocExtraSfInfo, nullptr), 0);
    EXPECT_EQ(simgralloc::statusWord(buffer.handle()), 0x55u);
    EXPECT_NE(gralloc_extra_sf_set_status(nullptr, 1, 1), 0);
}

// ---- YCbCr locks ----

TEST_F(SimGrallocTest, LockedPlanesAreAddressesInsideTheBuffersMemory) {
    Allocation buffer(640, 480, kYv12);
    ASSERT_NE(buffer.handle(), nullptr);
    android_ycbcr ycbcr;
    // Set to ones so that the zeros expected in the reserved words have to come from the lock.
    memset(&ycbcr, 0xFF, sizeof(ycbcr));
    ASSERT_EQ(android::GraphicBufferMapper::get().lockYCbCr(buffer.handle(), kSwReadOften,
                                                            android::Rect(0, 0, 640, 480), &ycbcr),
              android::NO_ERROR);
    EXPECT_EQ(simgralloc::lockedBuffers(), 1u);
    unsigned char* pY = static_cast<unsigned char*>(ycbcr.y);
    unsigned char* pCb = static_cast<unsigned char*>(ycbcr.cb);
    unsigned char* pCr = static_cast<unsigned char*>(ycbcr.cr);
    // 640x480 needs no padding: luma takes 640 * 480 = 307200 bytes and each chroma plane 320 *
    // 240 = 76800. In YV12 Cr comes before Cb, hence the order of the subtractions.
    EXPECT_EQ(pCr - pY, 307200);
    EXPECT_EQ(pCb - pCr, 76800);
    EXPECT_EQ(ycbcr.ystride, 640u);
    EXPECT_EQ(ycbcr.cstride, 320u);
    EXPECT_EQ(ycbcr.chroma_step, 1u);
    for (uint32_t word : ycbcr.reserved) {
        EXPECT_EQ(word, 0u);
    }

    // What is written through the lock is what the ION descriptor's memory holds.
    pY[0] = 0x11;
    pCr[0] = 0x22;
    pCb[0] = 0x33;
    // The last byte of the last plane, at 384000 + 76799 = 460799, which is also the last byte of
    // the buffer.
    pCb[76800 - 1] = 0x44;
    const int ionFd = simgralloc::ionFdOf(buffer.handle());
    // A second mapping of its own, made from the descriptor. It must be MAP_SHARED to show what
    // was written through the other address.
    void* pView = mmap(nullptr, 460800, PROT_READ, MAP_SHARED, ionFd, 0);
    ASSERT_NE(pView, MAP_FAILED);
    const unsigned char* pBytes = static_cast<const unsigned char*>(pView);
    EXPECT_EQ(pBytes[0], 0x11);
    EXPECT_EQ(pBytes[307200], 0x22);
    EXPECT_EQ(pBytes[384000], 0x33);
    EXPECT_EQ(pBytes[460799], 0x44);
    munmap(pView, 460800);
    EXPECT_EQ(android::GraphicBufferMapper::get().unlock(buffer.handle()), android::NO_ERROR);
}

TEST_F(SimGrallocTest, LockRefusesBadUsageBoundsAndHandles) {
    struct LockCase {
        const char* name;
        uint32_t usage;
        android::Rect bounds;
    };
    // The buffer is 64x32, so a right edge of 64 and a bottom of 32 are the largest allowed. A
    // rectangle must also contain at least one pixel: equal edges are refused like inverted ones.
    const LockCase cases[] = {
        {"no usage", 0, android::Rect(0, 0, 64, 32)},
        {"too wide", kSwReadOften, android::Rect(0, 0, 65, 32)},
        {"too tall", kSwReadOften, android::Rect(0, 0, 64, 33)},
        {"negative left", kSwReadOften, android::Rect(-1, 0, 64, 32)},
        {"negative top", kSwReadOften, android::Rect(0, -1, 64, 32)},
        {"empty", kSwReadOften, android::Rect(10, 0, 10, 32)},
        {"inverted", kSwReadOften, android::Rect(0, 20, 64, 10)},
    };
    Allocation buffer(64, 32, kYCrCb420Sp);
    ASSERT_NE(buffer.handle(), nullptr);
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    for (const LockCase& row : cases) {
        SCOPED_TRACE(row.name);
        android_ycbcr ycbcr;
        memset(&ycbcr, 0x5A, sizeof(ycbcr));
        EXPECT_EQ(mapper.lockYCbCr(buffer.handle(), row.usage, row.bounds, &ycbcr),
                  android::BAD_VALUE);
        // Neither a lock nor a part of the description may remain from a refused call, so the next
        // row starts from an unlocked buffer.
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
        EXPECT_EQ(ycbcr.ystride, 0x5A5A5A5A5A5A5A5Au) << "description written";
    }
    android_ycbcr ycbcr = {};
    EXPECT_EQ(mapper.lockYCbCr(nullptr, kSwReadOften, android::Rect(0, 0, 1, 1), &ycbcr),
              android::BAD_VALUE);
    // A rectangle need not cover the whole buffer or start at its corner. This also shows that the
    // same buffer can still be locked after all the refusals above.
    EXPECT_EQ(mapper.lockYCbCr(buffer.handle(), 0x30, android::Rect(5, 5, 6, 6), &ycbcr),
              android::NO_ERROR)
        << "write usage and a one-pixel rectangle are fine";
    EXPECT_EQ(mapper.unlock(buffer.handle()), android::NO_ERROR);
}

TEST_F(SimGrallocTest, LocksAreCountedAndUnlockNeedsALock) {
    Allocation buffer(64, 64, kYCrCb420Sp);
    ASSERT_NE(buffer.handle(), nullptr);
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    // Each call of get() returns the same object, so a reference to the mapper can be kept.
    EXPECT_EQ(&mapper, &android::GraphicBufferMapper::get());
    EXPECT_EQ(mapper.unlock(buffer.handle()), android::BAD_VALUE);
    android_ycbcr ycbcr = {};
    const android::Rect bounds(0, 0, 64, 64);
    ASSERT_EQ(mapper.lockYCbCr(buffer.handle(), kSwReadOften, bounds, &ycbcr), android::NO_ERROR);
    ASSERT_EQ(mapper.lockYCbCr(buffer.handle(), kSwReadOften, bounds, &ycbcr), android::NO_ERROR);
    // lockedBuffers counts buffers and not locks: two locks on one buffer still count as 1.
    EXPECT_EQ(simgralloc::lockedBuffers(), 1u);
    EXPECT_EQ(mapper.unlock(buffer.handle()), android::NO_ERROR);
    // The first unlock takes back one of the two locks, so the buffer stays locked until the
    // second.
    EXPECT_EQ(simgralloc::lockedBuffers(), 1u);
    EXPECT_EQ(mapper.unlock(buffer.handle()), android::NO_ERROR);
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    // The count does not go below zero: one unlock too many is refused, just like the one before
    // the first lock.
    EXPECT_EQ(mapper.unlock(buffer.handle()), android::BAD_VALUE);
    EXPECT_EQ(mapper.unlock(nullptr), android::BAD_VALUE);
}

// ---- test buffers ----

TEST_F(SimGrallocTest, CreatedBufferReportsExactlyItsAttributes) {
    BufferAttributes attributes;
    attributes.format = kYCrCb420Sp;
    // Bit 31 makes the stored value negative, which would show if it were sign-extended on its way
    // through the query.
    attributes.usage = static_cast<int32_t>(0x80000003u);
    attributes.width = 1920;
    attributes.height = 1080;
    attributes.stride = 2048;  // not what the allocator would choose
    attributes.vstride = 1080;
    attributes.allocSizeInBytes = 7;  // inconsistent on purpose
    // In the order y, cb, cr, ystride, cstride, chroma step. The offsets are a negative one, one
    // that is nearly zero and one of 2^40, none of which a 7-byte buffer could hold.
    attributes.ycbcr = {-4096, 1, (1ll << 40), 2048, 1024, 2};
    Allocation buffer(attributes);
    ASSERT_NE(buffer.handle(), nullptr);
    EXPECT_EQ(gQueryLayout(buffer.handle()), gLayoutOf(attributes));

    // Plane offsets outside the mapping still give addresses; nothing reads them.
    android_ycbcr ycbcr = {};
    ASSERT_EQ(android::GraphicBufferMapper::get().lockYCbCr(
                  buffer.handle(), kSwReadOften, android::Rect(0, 0, 1920, 1080), &ycbcr),
              android::NO_ERROR);
    // The addresses are subtracted as integers, because pointers that do not point into the same
    // object may not be subtracted.
    const uintptr_t y = reinterpret_cast<uintptr_t>(ycbcr.y);
    // The planes keep their distances although they lie outside the memory: 2^40 - (-4096) for Cr,
    // and 1 - (-4096) = 4097 for Cb.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ycbcr.cr) - y, (1ull << 40) + 4096);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ycbcr.cb) - y, 4097u);
    EXPECT_EQ(ycbcr.cstride, 1024u);
    EXPECT_EQ(android::GraphicBufferMapper::get().unlock(buffer.handle()), android::NO_ERROR);
}

TEST_F(SimGrallocTest, CreatedBufferMapsItsSizeWithinBounds) {
    // Asked of the system, since the page size depends on the machine.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    struct MappingCase {
        uint64_t allocSizeInBytes;
        uint64_t mappingSizeInBytes;
    };
    // A size of 0 still gets one page, because an empty file could not be mapped. Anything above
    // kMaxTestMappingInBytes is cut to it, so a test can claim a size of 2^40 without taking that
    // much memory.
    const MappingCase cases[] = {
        {0, page},
        {100, page},
        {8ull << 20, 8ull << 20},
        {simgralloc::kMaxTestMappingInBytes + 1, simgralloc::kMaxTestMappingInBytes},
        {1ull << 40, simgralloc::kMaxTestMappingInBytes},
    };
    for (const MappingCase& row : cases) {
        SCOPED_TRACE(row.allocSizeInBytes);
        BufferAttributes attributes;
        attributes.format = kBlob;
        attributes.allocSizeInBytes = row.allocSizeInBytes;
        Allocation buffer(attributes);
        ASSERT_NE(buffer.handle(), nullptr);
        EXPECT_EQ(static_cast<uint64_t>(gFileSizeOf(simgralloc::ionFdOf(buffer.handle()))),
                  row.mappingSizeInBytes);
        uint64_t reported = 0;
        ASSERT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraAllocSize, &reported),
                  0);
        // The query reports the claimed size even where the memory is smaller, so the reported
        // size of a created buffer is no bound for reading it.
        EXPECT_EQ(reported, row.allocSizeInBytes);
    }
}

// ---- faults ----

TEST_F(SimGrallocTest, QueryFaultsFailOnlyTheirAttributeUntilReset) {
    Allocation buffer(64, 64, kRgba8888);
    ASSERT_NE(buffer.handle(), nullptr);
    simgralloc::failQuery(mmutils::kGrallocExtraStride, 7);
    uint64_t value = 99;
    // The code given to failQuery comes back unchanged, and the storage is left as it was.
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraStride, &value), 7);
    EXPECT_EQ(value, 99u);
    // The fault belongs to one attribute; the vertical stride of the same buffer is still
    // answered, here the 64 rows of the request.
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraVerticalStride, &value),
              0);
    EXPECT_EQ(value, 64u);
    simgralloc::reset();
    // reset() removed the fault but not the buffer, which was allocated before it and still
    // answers.
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraStride, &value), 0);
    EXPECT_EQ(value, 64u);
}

TEST_F(SimGrallocTest, WritingQueryFaultsStoreTheValueInTheAttributesType) {
    Allocation buffer(64, 64, kRgba8888);
    ASSERT_NE(buffer.handle(), nullptr);

    // The query reports success, 0, and yet stores -1. This lets a test try a caller that looks
    // only at the result.
    simgralloc::failQueryWritingValue(mmutils::kGrallocExtraIonFd, 0, -1);
    // The second element guards the four bytes behind the answer.
    int32_t fdPair[2] = {5, 5};
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraIonFd, fdPair), 0);
    EXPECT_EQ(fdPair[0], -1);
    EXPECT_EQ(fdPair[1], 5) << "an int32 attribute writes four bytes";

    // The opposite mix: the query fails with 5 and still writes its value, here in all eight
    // bytes.
    simgralloc::failQueryWritingValue(mmutils::kGrallocExtraAllocSize, 5, 0x1122334455667788);
    uint64_t size = 0;
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraAllocSize, &size), 5);
    EXPECT_EQ(size, 0x1122334455667788u);

    // For the status record the value goes into the first word and the rest is set to zero, which
    // the two bytes sampled below confirm over the 0xFF fill.
    simgralloc::failQueryWritingValue(mmutils::kGrallocExtraSfInfo, 0, 0xC03);
    SfInfoRecord record;
    memset(&record, 0xFF, sizeof(record));
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraSfInfo, &record), 0);
    uint32_t status = 0;
    memcpy(&status, record.opaque, sizeof(status));
    EXPECT_EQ(status, 0xC03u);
    EXPECT_EQ(record.opaque[4] | record.opaque[63], 0);
}

TEST_F(SimGrallocTest, PerformAndLockFaultsChangeNothing) {
    Allocation buffer(64, 64, kYCrCb420Sp);
    ASSERT_NE(buffer.handle(), nullptr);
    simgralloc::failPerform(mmutils::kGrallocExtraSfInfo, -99);
    SfInfoRecord record;
    memset(&record, 0xFF, sizeof(record));
    EXPECT_EQ(gralloc_extra_perform(buffer.handle(), mmutils::kGrallocExtraSfInfo, &record), -99);
    // The word is still the zero from the buffer's creation, so the failing call did not store the
    // record of ones.
    EXPECT_EQ(simgralloc::statusWord(buffer.handle()), 0u);

    simgralloc::failLock(-38);
    android_ycbcr ycbcr;
    memset(&ycbcr, 0x5A, sizeof(ycbcr));
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    // The code set by failLock reaches the caller as it is and is not turned into BAD_VALUE.
    EXPECT_EQ(mapper.lockYCbCr(buffer.handle(), kSwReadOften, android::Rect(0, 0, 64, 64), &ycbcr),
              -38);
    EXPECT_EQ(ycbcr.cstride, 0x5A5A5A5A5A5A5A5Au);
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    // The failed lock was not counted, so there is nothing to unlock.
    EXPECT_EQ(mapper.unlock(buffer.handle()), android::BAD_VALUE);
}

TEST_F(SimGrallocTest, FailedAllocationsAreCountedDown) {
    simgralloc::failAllocations(2);
    EXPECT_EQ(simgralloc::allocate(64, 64, kRgba8888, 0, "first"), nullptr);
    EXPECT_EQ(simgralloc::allocate(64, 64, kRgba8888, 0, "second"), nullptr);
    // The same request as the two before it, with another usage and name: it succeeds because the
    // counter has run out.
    Allocation third(64, 64, kRgba8888);
    EXPECT_NE(third.handle(), nullptr);
    const std::vector<CallRecord> calls = simgralloc::calls();
    // The log counts from the start of the test and has the refused allocations in it too.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].result, -12);
    EXPECT_EQ(calls[1].result, -12);
    EXPECT_EQ(calls[2].result, 0);
}

TEST_F(SimGrallocTest, AllocationHookShapesTheBufferUntilReset) {
    // The hook changes the finished layout before the buffer is made from it, so the allocator
    // does not check the result: the format becomes one it would not give to this request, and the
    // stride grows from 64 to 128.
    simgralloc::setAllocationHook([](BufferAttributes& attributes) {
        attributes.format = kYCbCr420Flexible;
        attributes.stride += 64;
    });
    {
        // The inner block drops this buffer before reset() is called.
        android::sp<android::GraphicBuffer> graphicBuffer =
            new android::GraphicBuffer(64, 64, kRgba8888, kSwReadOften);
        ASSERT_EQ(graphicBuffer->initCheck(), android::NO_ERROR);
        // GraphicBuffer takes its stride from the allocation, so the hook's 128 arrives here as
        // well.
        EXPECT_EQ(graphicBuffer->getNativeBuffer()->stride, 128);
        int32_t format = 0;
        ASSERT_EQ(gralloc_extra_query(graphicBuffer->handle, mmutils::kGrallocExtraFormat, &format),
                  0);
        EXPECT_EQ(format, kYCbCr420Flexible);
    }
    simgralloc::reset();
    // The same request without the hook gets the ordinary layout again.
    Allocation plain(64, 64, kRgba8888);
    BufferAttributes attributes;
    ASSERT_TRUE(simgralloc::attributesOf(plain.handle(), &attributes));
    EXPECT_EQ(attributes.format, kRgba8888);
    EXPECT_EQ(attributes.stride, 64u);
}

// ---- call log ----

TEST_F(SimGrallocTest, CallLogRecordsEveryCallInOrder) {
    buffer_handle_t handle = simgralloc::allocate(32, 16, kYCrCb420Sp, 0x33, "logged");
    ASSERT_NE(handle, nullptr);
    uint64_t stride = 0;
    SfInfoRecord record = {};
    android_ycbcr ycbcr = {};
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    // The results are not looked at here, since each is in the log and the loop at the end of the
    // test checks them together.
    gralloc_extra_query(handle, mmutils::kGrallocExtraStride, &stride);
    gralloc_extra_sf_set_status(&record, 0xC03, 0x401);
    gralloc_extra_perform(handle, mmutils::kGrallocExtraSfInfo, &record);
    mapper.lockYCbCr(handle, kSwReadOften, android::Rect(1, 2, 30, 15), &ycbcr);
    mapper.unlock(handle);
    // Released by hand and not through Allocation, so that the release is logged before the log is
    // read.
    simgralloc::release(handle);

    const std::vector<CallRecord> calls = simgralloc::calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].call, Call::Allocate);
    EXPECT_EQ(calls[0].handle, handle);
    EXPECT_EQ(calls[0].result, 0);
    EXPECT_EQ(calls[0].width, 32u);
    EXPECT_EQ(calls[0].height, 16u);
    EXPECT_EQ(calls[0].format, kYCrCb420Sp);
    EXPECT_EQ(calls[0].usage, 0x33u);
    EXPECT_EQ(calls[0].requestorName, "logged");

    EXPECT_EQ(calls[1].call, Call::Query);
    EXPECT_EQ(calls[1].handle, handle);
    EXPECT_EQ(calls[1].attribute, mmutils::kGrallocExtraStride);
    // The log keeps the address the caller passed, which lets a test tell which variable a query
    // was meant to fill.
    EXPECT_EQ(calls[1].storage, &stride);

    EXPECT_EQ(calls[2].call, Call::SetStatus);
    // gralloc_extra_sf_set_status works on a record alone, so its entry has no buffer.
    EXPECT_EQ(calls[2].handle, nullptr);
    EXPECT_EQ(calls[2].storage, &record);
    EXPECT_EQ(calls[2].mask, 0xC03u);
    EXPECT_EQ(calls[2].value, 0x401u);

    EXPECT_EQ(calls[3].call, Call::Perform);
    EXPECT_EQ(calls[3].attribute, mmutils::kGrallocExtraSfInfo);
    EXPECT_EQ(calls[3].storage, &record);

    EXPECT_EQ(calls[4].call, Call::LockYCbCr);
    EXPECT_EQ(calls[4].usage, kSwReadOften);
    EXPECT_EQ(calls[4].left, 1);
    EXPECT_EQ(calls[4].top, 2);
    EXPECT_EQ(calls[4].right, 30);
    EXPECT_EQ(calls[4].bottom, 15);
    EXPECT_EQ(calls[4].result, 0);

    EXPECT_EQ(calls[5].call, Call::Unlock);
    EXPECT_EQ(calls[6].call, Call::Release);
    EXPECT_EQ(calls[6].handle, handle);
    for (const CallRecord& call : calls) {
        EXPECT_EQ(call.result, 0);
    }
}

TEST_F(SimGrallocTest, CallLogCanBeTurnedOffAndCleared) {
    Allocation buffer(64, 64, kRgba8888);
    simgralloc::setCallRecording(false);
    uint64_t value = 0;
    // Recording affects the log only: the query is still answered while it is off.
    EXPECT_EQ(gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraWidth, &value), 0);
    EXPECT_EQ(simgralloc::calls().size(), 1u) << "only the allocation, made while recording";
    simgralloc::setCallRecording(true);
    gralloc_extra_query(buffer.handle(), mmutils::kGrallocExtraWidth, &value);
    // Turning recording on again keeps the older entries: the allocation and this query make two.
    EXPECT_EQ(simgralloc::calls().size(), 2u);
    simgralloc::clearCalls();
    EXPECT_TRUE(simgralloc::calls().empty());
}

// The hook sees each call answered (the query's storage already written) while the call log is
// off; it may call back into the allocator, and what it throws reaches no caller.
TEST_F(SimGrallocTest, CallHookSeesEveryAnsweredCallUntilReset) {
    simgralloc::setCallRecording(false);
    const size_t liveBefore = simgralloc::liveBuffers();
    std::vector<Call> seen;
    uint64_t stride = 0;
    uint64_t strideSeen = 0;
    size_t liveSeen = 0;
    // The hook holds references to the locals above. reset() further down removes it before they
    // go out of scope, which matters because the last buffer of the test is released while they
    // are being torn down.
    simgralloc::setCallHook([&](const CallRecord& record) {
        seen.push_back(record.call);
        if (record.call == Call::Query) {
            // Copies what the query has stored so far. If the hook ran before the answer was
            // written, this would still be the initial 0.
            strideSeen = stride;
            // A call back into the allocator from within the hook. It would hang if the hook ran
            // while a non-recursive lock needed by liveBuffers was held.
            liveSeen = simgralloc::liveBuffers();
        }
        if (record.call == Call::Unlock) {
            throw std::runtime_error("from the hook");
        }
    });
    buffer_handle_t handle = simgralloc::allocate(32, 16, kYCrCb420Sp, 0x33, "hooked");
    ASSERT_NE(handle, nullptr);
    SfInfoRecord record = {};
    android_ycbcr ycbcr = {};
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    EXPECT_EQ(gralloc_extra_query(handle, mmutils::kGrallocExtraStride, &stride), 0);
    EXPECT_EQ(gralloc_extra_sf_set_status(&record, 0xC03, 0x401), 0);
    EXPECT_EQ(gralloc_extra_perform(handle, mmutils::kGrallocExtraSfInfo, &record), 0);
    EXPECT_EQ(mapper.lockYCbCr(handle, kSwReadOften, android::Rect(0, 0, 32, 16), &ycbcr), 0);
    // The hook throws during this call, yet the caller gets the ordinary result and the lock is
    // really given back.
    EXPECT_EQ(mapper.unlock(handle), 0);
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    simgralloc::release(handle);

    EXPECT_EQ(seen, (std::vector<Call>{Call::Allocate, Call::Query, Call::SetStatus, Call::Perform,
                                       Call::LockYCbCr, Call::Unlock, Call::Release}));
    EXPECT_NE(strideSeen, 0u);
    EXPECT_EQ(strideSeen, stride);
    // The buffer allocated above is already counted when the hook looks.
    EXPECT_EQ(liveSeen, liveBefore + 1);
    EXPECT_TRUE(simgralloc::calls().empty());

    simgralloc::reset();
    // Emptied after the reset, so that an entry could only come from the allocation that follows.
    seen.clear();
    Allocation after(64, 64, kRgba8888);
    EXPECT_TRUE(seen.empty());
}

// ---- GraphicBuffer ----

TEST_F(SimGrallocTest, GraphicBufferOwnsOneAllocation) {
    const size_t live = simgralloc::liveBuffers();
    android::sp<android::GraphicBuffer> graphicBuffer =
        new android::GraphicBuffer(1920, 1080, kImplementationDefined, kVideoEncoder, "encoder");
    ASSERT_EQ(graphicBuffer->initCheck(), android::NO_ERROR);
    const ANativeWindowBuffer* pNative = graphicBuffer->getNativeBuffer();
    EXPECT_EQ(pNative->width, 1920);
    EXPECT_EQ(pNative->height, 1080);
    EXPECT_EQ(pNative->stride, 1920);
    EXPECT_EQ(pNative->format, kImplementationDefined) << "the requested format, as on a device";
    // The usage is kept as requested, like the format, while the stride is the one of the
    // allocated YCrCb_420_SP layout.
    EXPECT_EQ(pNative->usage, kVideoEncoder);
    EXPECT_EQ(pNative->handle, graphicBuffer->handle);
    EXPECT_EQ(simgralloc::liveBuffers(), live + 1);
    ASSERT_FALSE(simgralloc::calls().empty());
    EXPECT_EQ(simgralloc::calls()[0].requestorName, "encoder");

    // Kept for the comparison with the log; after clear() it must not be used as a buffer any
    // more.
    const buffer_handle_t handle = graphicBuffer->handle;
    // Drops the only strong reference, so the destructor runs here and releases the allocation.
    graphicBuffer.clear();
    EXPECT_EQ(simgralloc::liveBuffers(), live);
    const std::vector<CallRecord> calls = simgralloc::calls();
    EXPECT_EQ(calls.back().call, Call::Release);
    EXPECT_EQ(calls.back().handle, handle);
}

TEST_F(SimGrallocTest, RefusedGraphicBufferHasNoHandleAndReleasesNothing) {
    {
        android::sp<android::GraphicBuffer> graphicBuffer =
            new android::GraphicBuffer(64, 64, 0x25, kSwReadOften);
        EXPECT_EQ(graphicBuffer->initCheck(), android::NO_MEMORY);
        EXPECT_EQ(graphicBuffer->handle, nullptr);
        EXPECT_EQ(graphicBuffer->getNativeBuffer()->stride, 0);
    }
    const std::vector<CallRecord> calls = simgralloc::calls();
    // The object has already been destroyed at this point. One record means that its destructor
    // did not call release for the missing handle.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, Call::Allocate);
    // The name the allocator receives when the constructor is given none.
    EXPECT_EQ(calls[0].requestorName, "<Unknown>");
}

// ---- concurrency ----

TEST_F(SimGrallocTest, ManyThreadsAllocateQueryLockAndRelease) {
    constexpr int kThreads = 8;
    constexpr int kIterations = 150;
    const int32_t formats[] = {kYCrCb420Sp, kYv12, kRgba8888, kImplementationDefined, kBlob};
    // Locked by all the workers at once. That works because locks are counted, so each worker
    // takes back only its own.
    Allocation shared(256, 128, kYCrCb420Sp);
    ASSERT_NE(shared.handle(), nullptr);
    std::atomic<int> failures{0};
    // The observer reads the log and the counts once for each iteration a worker finishes, and
    // blocks in between: it never takes a core the workers need.
    std::counting_semaphore<> iterationsDone(0);
    std::atomic<bool> done{false};

    auto worker = [&](int index) {
        android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
        for (int i = 0; i < kIterations; ++i) {
            // The offset by index lets the workers ask for different formats at the same time and
            // sends each through all five.
            const int32_t format = formats[(index + i) % 5];
            android::sp<android::GraphicBuffer> graphicBuffer = new android::GraphicBuffer(
                64 + i, 32 + index, format, kSwReadOften | kCameraZsl, "worker");
            const buffer_handle_t handle = graphicBuffer->handle;
            uint64_t value = 0;
            SfInfoRecord record = {};
            android_ycbcr ycbcr = {};
            void* vaddr = nullptr;
            const android::Rect bounds(0, 0, 64 + i, 32 + index);
            // Starts at 1 if the allocation failed. Any non-zero result is then or-ed in, and the
            // iteration counts as one failure however many calls went wrong.
            int result = handle == nullptr;
            for (uint32_t attribute : kQueriedAttributes) {
                result |= gralloc_extra_query(handle, attribute, &value);
            }
            result |= gralloc_extra_query(handle, mmutils::kGrallocExtraSfInfo, &record);
            // Each worker sets a bit of its own, 1 for worker 0 up to 128 for worker 7, in the
            // record of its own buffer. If records were mixed up between threads, the status word
            // read below would differ.
            result |= gralloc_extra_sf_set_status(&record, 1u << index, 1u << index);
            result |= gralloc_extra_perform(handle, mmutils::kGrallocExtraSfInfo, &record);
            // Not every format here is YUV: a YCbCr lock is only the shared buffer's.
            result |= mapper.lock(handle, kSwReadOften, bounds, &vaddr);
            result |= mapper.unlock(handle);
            result |= mapper.lockYCbCr(shared.handle(), kSwReadOften, android::Rect(0, 0, 256, 128),
                                       &ycbcr);
            result |= mapper.unlock(shared.handle());
            result |= simgralloc::statusWord(handle) != (1u << index);
            failures += result != 0;
            // One permit for each finished iteration, which wakes the observer once.
            iterationsDone.release();
        }
    };
    std::thread observer([&] {
        // Reads and clears the log while the workers write to it. The results are not used: what
        // counts is that the calls run beside the others. The flag is looked at after each
        // acquire, before any more work.
        for (iterationsDone.acquire(); !done.load(); iterationsDone.acquire()) {
            simgralloc::calls();
            simgralloc::clearCalls();
            simgralloc::liveBuffers();
            simgralloc::lockedBuffers();
        }
    });
    std::vector<std::thread> workers;
    for (int index = 0; index < kThreads; ++index) {
        workers.emplace_back(worker, index);
    }
    for (std::thread& thread : workers) {
        thread.join();
    }
    // The flag has to be set before the last release. In the other order the observer could take
    // that permit, still see false, and then wait for a permit that never comes. Permits left over
    // when it stops do no harm.
    done = true;
    iterationsDone.release();
    observer.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- properties ----

class PropertyFileTest : public ::testing::Test {
  protected:
    // Gives each test an empty property file of its own and points the environment variable at it,
    // replacing any value from outside.
    void SetUp() override {
        mPath = mmutils::test::scratchPath("properties");
        std::ofstream(mPath).flush();
        ASSERT_TRUE(std::ifstream(mPath).good());
        setenv("MMUTILS_PROPERTY_FILE", mPath.c_str(), 1);
    }
    // Unsets the variable so that later tests do not read this path. unlink merely fails if the
    // test has removed the file itself.
    void TearDown() override {
        unsetenv("MMUTILS_PROPERTY_FILE");
        unlink(mPath.c_str());
    }
    // Replaces the whole content, since opening with "w" empties the file first. An ASSERT in here
    // ends only this function and not the calling test.
    void write(const std::string& text) {
        FILE* pFile = fopen(mPath.c_str(), "w");
        ASSERT_NE(pFile, nullptr);
        fputs(text.c_str(), pFile);
        fclose(pFile);
    }
    std::string read() const {
        std::string text;
        FILE* pFile = fopen(mPath.c_str(), "r");
        if (pFile == nullptr) {
            // Not an empty string, so that a missing file can be told from an empty one.
            return "(no file)";
        }
        // An int, so that EOF stays apart from a byte of 0xFF.
        int c = 0;
        while ((c = fgetc(pFile)) != EOF) {
            text.push_back(static_cast<char>(c));
        }
        fclose(pFile);
        return text;
    }

    std::string mPath;
};

TEST_F(PropertyFileTest, ValuesAreReadVerbatimWithDefaultsForMissingAndEmpty) {
    // Longer than a property value can be, for both a value in the file and a default.
    const std::string longValue(100, 'v');
    write(
        "# debug.commented=1\n"
        "debug.a=1\n"
        "\n"
        "debug.spaced= 7\n"
        "debug.empty=\n"
        "debug.twice=first\n"
        "debug.twice=second\n"
        "debug.equals=x=y\n"
        "debug.long=" +
        longValue +
        "\n"
        "debug.ab=prefix\n"
        "debug.cleared=5\n"
        "debug.cleared=\n"
        "#debug.hidden=5\n"
        "debug.last=end");
    struct PropertyCase {
        const char* key;
        const char* defaultValue;
        std::string expected;
    };
    // The last definition counts: debug.twice gives "second", and debug.cleared, set to 5 and then
    // to nothing, gives the default. Keys match as a whole, so "debug" does not find "debug.a",
    // nor does debug.ab answer for debug.a. A line splits at its first '=', which makes "x=y" a
    // value. Overlong values and overlong defaults are both cut to PROPERTY_VALUE_MAX - 1
    // characters, and a null default gives an empty string.
    const PropertyCase cases[] = {
        {"debug.a", "d", "1"},
        {"debug.spaced", "d", " 7"},
        {"debug.empty", "d", "d"},
        {"debug.twice", "d", "second"},
        {"debug.equals", "d", "x=y"},
        {"debug.long", "d", std::string(PROPERTY_VALUE_MAX - 1, 'v')},
        {"debug", "d", "d"},
        {"debug.a=1", "d", "d"},
        {"debug.cleared", "d", "d"},
        {"debug.hidden", "d", "d"},
        {"#debug.hidden", "d", "d"},
        {"debug.last", "d", "end"},
        {"debug.missing", nullptr, ""},
        {"debug.missing", "", ""},
        {"debug.missing", longValue.c_str(), std::string(PROPERTY_VALUE_MAX - 1, 'v')},
    };
    for (const PropertyCase& row : cases) {
        SCOPED_TRACE(row.key);
        char value[PROPERTY_VALUE_MAX];
        // Leaves no zero byte in the buffer, so the terminator must come from property_get.
        memset(value, 'X', sizeof(value));
        const int length = property_get(row.key, value, row.defaultValue);
        EXPECT_EQ(std::string(value), row.expected);
        // The return value is the length of what was stored, after cutting and without the
        // terminator.
        EXPECT_EQ(length, static_cast<int>(row.expected.size()));
    }
}

TEST_F(PropertyFileTest, FileIsReadAgainOnEveryCall) {
    char value[PROPERTY_VALUE_MAX];
    write("debug.level=1\n");
    EXPECT_EQ(property_get("debug.level", value, "0"), 1);
    EXPECT_STREQ(value, "1");
    write("debug.level=23\n");
    // The new value must be seen within the same process, so nothing may be cached between calls.
    EXPECT_EQ(property_get("debug.level", value, "0"), 2);
    EXPECT_STREQ(value, "23");
}

TEST_F(PropertyFileTest, NoFileMeansEveryPropertyIsMissing) {
    char value[PROPERTY_VALUE_MAX];
    write("debug.level=1\n");
    // The file is still there and defines the key, so the default can only mean that it is not
    // consulted without the variable.
    unsetenv("MMUTILS_PROPERTY_FILE");
    EXPECT_EQ(property_get("debug.level", value, "0"), 1);
    EXPECT_STREQ(value, "0");
    setenv("MMUTILS_PROPERTY_FILE", "/nonexistent/mmutils.properties", 1);
    // Without a default the result is an empty string of length 0, not an error.
    EXPECT_EQ(property_get("debug.level", value, nullptr), 0);
    EXPECT_STREQ(value, "");
}

TEST_F(PropertyFileTest, SetRewritesTheKeysDefinitionAndKeepsTheOtherLines) {
    // One character too many, because the terminator has to fit into PROPERTY_VALUE_MAX as well.
    const std::string tooLong(PROPERTY_VALUE_MAX, 'v');
    struct SetCase {
        const char* label;
        std::string before;
        const char* key;
        const char* value;
        int result;
        std::string after;
    };
    // A set drops each definition of the key and appends the new one at the end, with a newline
    // added first if the last line has none. Comments, blank lines and longer keys stay in their
    // order. Refused are texts that would be read back as something else: a newline in the value
    // would define b too, and a '=' in the key would end the key early. The file then stays as it
    // was.
    const SetCase cases[] = {
        {"new key", "a=1\n", "debug.level", "2", 0, "a=1\ndebug.level=2\n"},
        {"replaced, moved last", "debug.level=1\nb=x\n", "debug.level", "3", 0,
         "b=x\ndebug.level=3\n"},
        {"every definition dropped", "debug.level=1\n#c\n\ndebug.level=2\n", "debug.level", "4", 0,
         "#c\n\ndebug.level=4\n"},
        {"longer key kept", "debug.levels=1\n", "debug.level", "5", 0,
         "debug.levels=1\ndebug.level=5\n"},
        {"commented definition kept", "#debug.level=1\n", "debug.level", "6", 0,
         "#debug.level=1\ndebug.level=6\n"},
        {"empty value undefines", "a=1\ndebug.level=1\n", "debug.level", "", 0, "a=1\n"},
        {"null value undefines", "debug.level=1\n", "debug.level", nullptr, 0, ""},
        {"last line without newline", "a=1", "debug.level", "7", 0, "a=1\ndebug.level=7\n"},
        {"value too long", "a=1\n", "debug.level", tooLong.c_str(), -EINVAL, "a=1\n"},
        {"newline in value", "a=1\n", "debug.level", "1\nb=2", -EINVAL, "a=1\n"},
        {"empty key", "a=1\n", "", "1", -EINVAL, "a=1\n"},
        {"null key", "a=1\n", nullptr, "1", -EINVAL, "a=1\n"},
        {"'=' in key", "a=1\n", "a=1", "2", -EINVAL, "a=1\n"},
    };
    for (const SetCase& row : cases) {
        SCOPED_TRACE(row.label);
        // Written anew for each row, so no row depends on what the one before it left.
        write(row.before);
        EXPECT_EQ(property_set(row.key, row.value), row.result);
        EXPECT_EQ(read(), row.after);
    }
}

TEST_F(PropertyFileTest, SetValueIsWhatGetReadsAndAnEmptyOneRestoresTheDefault) {
    // Removes the file made by SetUp: property_set has to create it when it is missing.
    unlink(mPath.c_str());
    char value[PROPERTY_VALUE_MAX];
    ASSERT_EQ(property_set("debug.level", "12"), 0);
    EXPECT_EQ(property_get("debug.level", value, "0"), 2);
    EXPECT_STREQ(value, "12");
    ASSERT_EQ(property_set("debug.level", ""), 0);
    // The empty value has removed the definition, so the default is back, with its length of 1.
    EXPECT_EQ(property_get("debug.level", value, "0"), 1);
    EXPECT_STREQ(value, "0");

    unsetenv("MMUTILS_PROPERTY_FILE");
    // Without the variable there is no file to write to, so the set fails instead of losing the
    // value silently.
    EXPECT_EQ(property_set("debug.level", "1"), -EINVAL);
}

// A path that is not a regular file, or a file above 64 KiB, is ignored with one line on stderr:
// reads give the default (and return, where /dev/zero would never end), writes fail and change
// nothing.
TEST_F(PropertyFileTest, FilesThatAreNotRegularOrTooLargeAreIgnored) {
    // 14 + 65536 + 1 = 65551 bytes. The definition is in the first line, so reading only the start
    // of the file would find 1 and not the default.
    const std::string large = "debug.level=1\n" + std::string(64 * 1024, '#') + "\n";
    // A pipe without a writer: simply opening it for reading would block the test.
    const std::string fifo = mPath + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct IgnoredCase {
        std::string path;
        const char* reason;
    };
    const IgnoredCase cases[] = {
        {"/dev/zero", "not a regular file"},
        {mmutils::test::scratchFolder(), "not a regular file"},
        {fifo, "not a regular file"},
        {mPath, "larger than 64 KiB"},
    };
    for (const IgnoredCase& row : cases) {
        SCOPED_TRACE(row.path);
        // The regular file is filled for each row, also when the variable points elsewhere, so
        // that the last check can show that it was left alone.
        write(large);
        setenv("MMUTILS_PROPERTY_FILE", row.path.c_str(), 1);
        char value[PROPERTY_VALUE_MAX];
        ::testing::internal::CaptureStderr();
        const int length = property_get("debug.level", value, "0");
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(length, 1);
        EXPECT_STREQ(value, "0");
        // The whole output is compared, so a second line or another reason for the same path would
        // fail.
        EXPECT_EQ(logged, "properties_host: ignoring MMUTILS_PROPERTY_FILE=" + row.path + ": " +
                              row.reason + "\n");

        ::testing::internal::CaptureStderr();
        // Its message is captured too, only to keep it out of the test's output.
        EXPECT_EQ(property_set("debug.level", "2"), -EINVAL);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(read(), large);
    }
    // TearDown removes only mPath, so the pipe has to be removed here.
    unlink(fifo.c_str());

    // At the bound the file is still read.
    write("debug.level=3\n" + std::string(64 * 1024 - 15, '#') + "\n");
    // The file now has 14 + (65536 - 15) + 1 = 65536 bytes, exactly 64 KiB, so the limit itself is
    // still accepted.
    setenv("MMUTILS_PROPERTY_FILE", mPath.c_str(), 1);
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("debug.level", value, "0"), 1);
    EXPECT_STREQ(value, "3");
}

}  // namespace
