/*
 * Where camera HALs lean on how the platform behaves, the kit behaves the same: a lock with the
 * buffer's hardware usage alone gives CPU access, YCbCr_420_888 is YUV 4:2:0 whatever the usage,
 * a YCbCr lock of a buffer that is not YUV fails and leaves it as it was, sizes of no pixels and
 * sizes whose bytes overflow get the platform's answers; and PixelFormat's names and sizes.
 */
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <GrallocExtra.h>
#include <gtest/gtest.h>
#include <hardware/gralloc.h>
#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>
#include <ui/GraphicBuffer.h>
#include <ui/GraphicBufferAllocator.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/PixelFormat.h>

#include "CleanAllocatorTest.h"

namespace {

using android::BAD_VALUE;
using android::GraphicBuffer;
using android::GraphicBufferAllocator;
using android::GraphicBufferMapper;
using android::NO_ERROR;
using android::NO_MEMORY;
using android::Rect;
using android::sp;
using android::status_t;
using simgralloc::Call;
using simgralloc::CallRecord;

using PlatformBehaviour = CleanAllocatorTest;

// The format the allocator made of the request, as the extension library reports it.
int32_t gAllocatedFormat(buffer_handle_t handle) {
    // The query stores four bytes for this attribute, so an int32_t is all the room it needs. The
    // zero is what the caller gets when the query fails without writing; the EXPECT then marks the
    // test failed but lets it go on.
    int32_t format = 0;
    EXPECT_EQ(gralloc_extra_query(handle, mmutils::kGrallocExtraFormat, &format), 0);
    return format;
}

// The first byte of the buffer's memory, read through its descriptor.
uint8_t gFirstByte(buffer_handle_t handle) {
    uint8_t first = 0;
    // pread takes its own offset and leaves the descriptor's file position where it was, so the
    // same handle can be read again after another write and the answer is again byte 0.
    EXPECT_EQ(pread(simgralloc::ionFdOf(handle), &first, 1, 0), 1);
    return first;
}

// ---- locks with hardware usage ----

// How the emulator's HAL locks its stream buffers: with the stream's usage, no CPU bit in it.
TEST_F(PlatformBehaviour, HardwareUsageAloneGivesCpuAccess) {
    // None of these usages has a software read or write bit, so a lock that insisted on one would
    // fail for each of them.
    const uint32_t usages[] = {GRALLOC_USAGE_HW_CAMERA_WRITE, GRALLOC_USAGE_HW_CAMERA_READ,
                               GRALLOC_USAGE_HW_CAMERA_ZSL, GRALLOC_USAGE_HW_TEXTURE,
                               GRALLOC_USAGE_HW_VIDEO_ENCODER};
    for (const uint32_t usage : usages) {
        SCOPED_TRACE(usage);
        // A new buffer for each usage: the format may be served differently by usage, and no byte
        // written for one usage can satisfy the check of the next.
        sp<GraphicBuffer> buffer =
            new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_YCrCb_420_SP, 1, usage, "stream");
        ASSERT_EQ(buffer->initCheck(), NO_ERROR);

        android_ycbcr ycbcr{};
        ASSERT_EQ(buffer->lockYCbCr(usage, &ycbcr), NO_ERROR);
        // The two locks write different values, 0x61 through the luma pointer and then 0x62
        // through the plain address, so the second check cannot pass on what the first lock left
        // behind.
        static_cast<uint8_t*>(ycbcr.y)[0] = 0x61;
        ASSERT_EQ(buffer->unlock(), NO_ERROR);
        // Reading through the descriptor, not through the locked pointer, shows that the lock gave
        // an address in the buffer's own memory and not in a copy.
        EXPECT_EQ(gFirstByte(buffer->handle), 0x61);

        void* vaddr = nullptr;
        // This lock goes to the mapper directly, with the whole buffer as its rectangle, so both
        // the YCbCr and the plain lock are tried with the hardware usage alone.
        ASSERT_EQ(
            GraphicBufferMapper::get().lock(buffer->handle, usage, buffer->getBounds(), &vaddr),
            NO_ERROR);
        static_cast<uint8_t*>(vaddr)[0] = 0x62;
        ASSERT_EQ(GraphicBufferMapper::get().unlock(buffer->handle), NO_ERROR);
        EXPECT_EQ(gFirstByte(buffer->handle), 0x62);
    }
}

// ---- YCbCr_420_888 ----

// A flexible YUV request gets YUV 4:2:0, so a test learns what a device gives: chroma planes at
// half the width and height, behind the luma plane. The library sees the same.
TEST_F(PlatformBehaviour, FlexibleYuvIsYuv420WhateverTheUsage) {
    // Odd sizes make the rounding visible: 641 pixels need (641 + 1) / 2 = 321 chroma samples a
    // row, where plain halving would give 320.
    constexpr uint32_t kWidth = 641;
    constexpr uint32_t kHeight = 479;
    // The list runs from no usage at all, over single hardware users, to all the hardware bits
    // together with a software one, because the usage may choose between the 4:2:0 layouts but
    // must not lead out of them.
    const uint32_t usages[] = {0,
                               GRALLOC_USAGE_SW_READ_OFTEN,
                               GRALLOC_USAGE_HW_TEXTURE,
                               GRALLOC_USAGE_HW_RENDER,
                               GRALLOC_USAGE_HW_2D,
                               GRALLOC_USAGE_HW_COMPOSER,
                               GRALLOC_USAGE_HW_CAMERA_WRITE,
                               GRALLOC_USAGE_HW_CAMERA_ZSL,
                               GRALLOC_USAGE_HW_CAMERA_ZSL | GRALLOC_USAGE_HW_TEXTURE,
                               GRALLOC_USAGE_HW_VIDEO_ENCODER,
                               GRALLOC_USAGE_HW_MASK | GRALLOC_USAGE_SW_WRITE_OFTEN};
    mmutils::IGrallocHelper* helper = mmutils::IGrallocHelper::singleton();
    for (const uint32_t usage : usages) {
        SCOPED_TRACE(usage);
        sp<GraphicBuffer> buffer =
            new GraphicBuffer(kWidth, kHeight, HAL_PIXEL_FORMAT_YCBCR_420_888, 1, usage, "yuv");
        ASSERT_EQ(buffer->initCheck(), NO_ERROR);
        const int32_t format = gAllocatedFormat(buffer->handle);
        // Either 4:2:0 format will do, since the usage decides between them: in SimGrallocTest's
        // layout table 0x23 becomes YV12 for texture, render and composer, and YCrCb_420_SP for no
        // usage.
        EXPECT_TRUE(format == HAL_PIXEL_FORMAT_YCrCb_420_SP || format == HAL_PIXEL_FORMAT_YV12)
            << "format " << format;

        android_ycbcr ycbcr{};
        // The addresses are only compared after the unlock, not read through, so the lock need not
        // be held while the planes are checked.
        ASSERT_EQ(buffer->lockYCbCr(GRALLOC_USAGE_SW_READ_OFTEN, &ycbcr), NO_ERROR);
        ASSERT_EQ(buffer->unlock(), NO_ERROR);
        const uint8_t* y = static_cast<const uint8_t*>(ycbcr.y);
        const uint8_t* cb = static_cast<const uint8_t*>(ycbcr.cb);
        const uint8_t* cr = static_cast<const uint8_t*>(ycbcr.cr);
        const size_t chromaWidth = (kWidth + 1) / 2;
        // The chroma order differs by format, so the lower of the two addresses is taken as the
        // start of the chroma. It must lie behind all 479 luma rows; rows added by padding may
        // push it further. With a stride of 672 that is at least 672 * 479 = 321888 bytes.
        EXPECT_GE(static_cast<size_t>(std::min(cb, cr) - y), ycbcr.ystride * kHeight);
        EXPECT_NE(cb, cr);
        // With a chroma step of 2 one row holds both Cb and Cr samples and needs 2 * 321 = 642
        // bytes; with a step of 1 each plane has its own rows and 321 are enough.
        EXPECT_GE(ycbcr.cstride, ycbcr.chroma_step == 2 ? 2 * chromaWidth : chromaWidth);
        EXPECT_TRUE(ycbcr.chroma_step == 1 || ycbcr.chroma_step == 2);

        // The same request goes through the library, which has to arrive at a 4:2:0 format as
        // well.
        mmutils::GrallocAllocRequest request;
        request.format = HAL_PIXEL_FORMAT_YCBCR_420_888;
        request.usage = static_cast<int32_t>(usage);
        request.width = kWidth;
        request.height = kHeight;
        mmutils::GrallocStaticInfo info;
        ASSERT_EQ(helper->query(&request, &info), NO_ERROR);
        EXPECT_TRUE(info.format == HAL_PIXEL_FORMAT_YCrCb_420_SP ||
                    info.format == HAL_PIXEL_FORMAT_YV12)
            << "the library's answer " << info.format;
        // Two planes are enough for interleaved chroma and three are used when Cb and Cr are
        // apart, so only the lower bound holds for both formats.
        EXPECT_GE(info.planes.size(), 2u);
    }
}

// ---- YCbCr locks of buffers that are not YUV ----

struct YCbCrLockCase {
    const char* name;
    int32_t format;
    // Added to the CPU usage when the buffer is allocated. It matters for format 0x22, which is
    // YUV here only in the row for the encoder.
    uint32_t usage;
    // The expected outcome: true means the YCbCr lock succeeds, false that it is refused with
    // BAD_VALUE.
    bool yuv;
};

// clang-format off
constexpr YCbCrLockCase kYCbCrLockCases[] = {
    {.name = "RGBA_8888", .format = HAL_PIXEL_FORMAT_RGBA_8888, .usage = 0, .yuv = false},
    {.name = "RGBX_8888", .format = HAL_PIXEL_FORMAT_RGBX_8888, .usage = 0, .yuv = false},
    {.name = "BGRA_8888", .format = HAL_PIXEL_FORMAT_BGRA_8888, .usage = 0, .yuv = false},
    {.name = "RGB_888", .format = HAL_PIXEL_FORMAT_RGB_888, .usage = 0, .yuv = false},
    {.name = "RGB_565", .format = HAL_PIXEL_FORMAT_RGB_565, .usage = 0, .yuv = false},
    {.name = "RAW16", .format = HAL_PIXEL_FORMAT_RAW16, .usage = 0, .yuv = false},
    {.name = "RAW_OPAQUE", .format = HAL_PIXEL_FORMAT_RAW_OPAQUE, .usage = 0, .yuv = false},
    {.name = "BLOB", .format = HAL_PIXEL_FORMAT_BLOB, .usage = 0, .yuv = false},
    {.name = "Y8", .format = HAL_PIXEL_FORMAT_Y8, .usage = 0, .yuv = false},
    {.name = "Y16", .format = HAL_PIXEL_FORMAT_Y16, .usage = 0, .yuv = false},
    {.name = "YCbCr_422_I, packed", .format = HAL_PIXEL_FORMAT_YCbCr_422_I, .usage = 0, .yuv = false},
    {.name = "CAMERA_OPAQUE", .format = 0x111, .usage = 0, .yuv = false},
    {.name = "0x22 for texture", .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED, .usage = GRALLOC_USAGE_HW_TEXTURE, .yuv = false},
    {.name = "0x22 for ZSL", .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED, .usage = GRALLOC_USAGE_HW_CAMERA_ZSL, .yuv = false},
    {.name = "YCrCb_420_SP", .format = HAL_PIXEL_FORMAT_YCrCb_420_SP, .usage = 0, .yuv = true},
    {.name = "YCbCr_422_SP", .format = HAL_PIXEL_FORMAT_YCbCr_422_SP, .usage = 0, .yuv = true},
    {.name = "YV12", .format = HAL_PIXEL_FORMAT_YV12, .usage = 0, .yuv = true},
    {.name = "YCbCr_420_888", .format = HAL_PIXEL_FORMAT_YCBCR_420_888, .usage = 0, .yuv = true},
    {.name = "0x22 for the encoder", .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED, .usage = GRALLOC_USAGE_HW_VIDEO_ENCODER, .yuv = true},
};
// clang-format on

TEST_F(PlatformBehaviour, YCbCrLockOfABufferThatIsNotYuvFailsAndLeavesItAsItWas) {
    // The buffer is allocated with these bits and locked with them, so the usage gives no reason
    // for a refusal and the format alone decides.
    constexpr uint32_t kCpuUsage = GRALLOC_USAGE_SW_READ_OFTEN | GRALLOC_USAGE_SW_WRITE_OFTEN;
    for (const YCbCrLockCase& row : kYCbCrLockCases) {
        SCOPED_TRACE(row.name);
        sp<GraphicBuffer> buffer =
            new GraphicBuffer(64, 48, row.format, 1, row.usage | kCpuUsage, "ycbcr");
        ASSERT_EQ(buffer->initCheck(), NO_ERROR);
        // Drops the allocation from the log, so that the YCbCr lock is record 0 when the log is
        // checked below.
        simgralloc::clearCalls();
        android_ycbcr ycbcr;
        // A known byte in the whole structure makes any write to it visible: an untouched 64-bit
        // ystride reads as eight times 0x5A.
        memset(&ycbcr, 0x5A, sizeof(ycbcr));
        const status_t status = buffer->lockYCbCr(kCpuUsage, &ycbcr);
        if (row.yuv) {
            EXPECT_EQ(status, NO_ERROR);
            // The lock was granted, so it has to be given back before the buffer goes at the end
            // of the iteration.
            EXPECT_EQ(buffer->unlock(), NO_ERROR);
            continue;
        }
        EXPECT_EQ(status, BAD_VALUE);
        EXPECT_EQ(ycbcr.ystride, 0x5A5A5A5A5A5A5A5Au) << "the description was written";
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
        // Unlocking a buffer that holds no lock is BAD_VALUE, so this answer shows that the
        // refused lock was not counted either.
        EXPECT_EQ(buffer->unlock(), BAD_VALUE) << "a lock was taken";
        // As it was: the same buffer locks for its memory as before.
        void* vaddr = nullptr;
        EXPECT_EQ(buffer->lock(kCpuUsage, &vaddr), NO_ERROR);
        EXPECT_EQ(buffer->unlock(), NO_ERROR);
        // A refused lock is logged like a granted one, with its error as the result. The plain
        // lock and the unlocks come after it.
        const std::vector<CallRecord> calls = simgralloc::calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].call, Call::LockYCbCr);
        EXPECT_EQ(calls[0].result, BAD_VALUE);
    }
}

// The allocator's layout says whether a buffer is YUV; a test buffer says it in its attributes.
TEST_F(PlatformBehaviour, TestBufferRefusesAYCbCrLockOnlyWhenItsAttributesSaySo) {
    simgralloc::BufferAttributes rgba;
    ASSERT_TRUE(simgralloc::computeLayout(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 0, &rgba));
    EXPECT_TRUE(rgba.ycbcr.refused);
    // The copy differs from the first layout in this one flag and keeps the RGBA format, so a
    // different answer to the lock can only come from the flag.
    simgralloc::BufferAttributes written = rgba;
    written.ycbcr.refused = false;  // a test's own layout, whatever its format
    for (const simgralloc::BufferAttributes& attributes : {rgba, written}) {
        SCOPED_TRACE(attributes.ycbcr.refused);
        // createBuffer takes the attributes as they are given and does not work the layout out
        // again from the format, which is why the cleared flag survives.
        const buffer_handle_t handle = simgralloc::createBuffer(attributes);
        ASSERT_NE(handle, nullptr);
        android_ycbcr ycbcr{};
        EXPECT_EQ(GraphicBufferMapper::get().lockYCbCr(handle, GRALLOC_USAGE_SW_READ_OFTEN,
                                                       Rect(64, 48), &ycbcr),
                  attributes.ycbcr.refused ? BAD_VALUE : NO_ERROR);
        // Only a granted lock may be unlocked; after a refusal the unlock would itself answer
        // BAD_VALUE.
        if (!attributes.ycbcr.refused) {
            EXPECT_EQ(GraphicBufferMapper::get().unlock(handle), NO_ERROR);
        }
        // A buffer made by createBuffer goes back through destroyBuffer, not through the
        // allocator's free.
        simgralloc::destroyBuffer(handle);
    }
}

// ---- sizes ----

struct ZeroSizeCase {
    uint32_t width;
    uint32_t height;
};

// One size with each dimension zero and one with both. A single zero is enough to make the whole
// size 1x1: {0, 48} does not become 1x48.
constexpr ZeroSizeCase kZeroSizes[] = {{0, 48}, {64, 0}, {0, 0}};

// The allocator serves a size of no pixels as 1x1, as on the platform. GraphicBuffer's allocating
// constructors refuse it as before: the library's trial allocations are GraphicBuffers, and a
// request of no size stays NO_MEMORY, never cached.
TEST_F(PlatformBehaviour, ZeroSizeIsOnePixelForTheAllocatorAndRefusedByGraphicBuffer) {
    for (const ZeroSizeCase& row : kZeroSizes) {
        SCOPED_TRACE(testing::Message() << row.width << "x" << row.height);
        buffer_handle_t handle = nullptr;
        uint32_t stride = 0;
        ASSERT_EQ(GraphicBufferAllocator::get().allocate(row.width, row.height,
                                                         HAL_PIXEL_FORMAT_RGBA_8888, 1, 0, &handle,
                                                         &stride, 0, "no pixels"),
                  NO_ERROR);
        simgralloc::BufferAttributes attributes;
        ASSERT_TRUE(simgralloc::attributesOf(handle, &attributes));
        EXPECT_EQ(attributes.width, 1u);
        EXPECT_EQ(attributes.height, 1u);
        // The stride handed to the caller is the padded one from the buffer's layout and not the
        // width of 1.
        EXPECT_EQ(stride, attributes.stride);
        EXPECT_EQ(GraphicBufferAllocator::get().free(handle), NO_ERROR);

        sp<GraphicBuffer> buffer =
            new GraphicBuffer(row.width, row.height, HAL_PIXEL_FORMAT_RGBA_8888, 1, 0);
        // The same size that the allocator has just served is refused here, and the object is left
        // with a null handle and zeros in its fields, not with the values that were requested.
        EXPECT_EQ(buffer->initCheck(), NO_MEMORY);
        EXPECT_EQ(buffer->handle, nullptr);
        EXPECT_EQ(buffer->width, 0);
        EXPECT_EQ(buffer->stride, 0);
        EXPECT_EQ(buffer->format, 0);
        EXPECT_EQ(buffer->usage, 0u);
        EXPECT_EQ(buffer->layerCount, 0u);

        mmutils::GrallocAllocRequest request;
        request.format = HAL_PIXEL_FORMAT_RGBA_8888;
        request.width = static_cast<int32_t>(row.width);
        request.height = static_cast<int32_t>(row.height);
        mmutils::GrallocStaticInfo info;
        // The library reports the refusal of its trial allocation as it is. Each row has to get
        // NO_MEMORY anew, also after earlier failures.
        EXPECT_EQ(mmutils::IGrallocHelper::singleton()->query(&request, &info), NO_MEMORY);
    }
}

// Bytes that cannot be counted are a bad request; a size that can be counted but not served is
// one the allocator has no memory for.
TEST_F(PlatformBehaviour, SizeWhoseBytesOverflowIsBadValue) {
    struct SizeCase {
        const char* name;
        uint32_t width;
        uint32_t height;
        status_t expected;
    };
    // UINT32_MAX squared times 4 bytes is close to 2^66 and does not fit 64 bits. 2^20 * 129 * 4 =
    // 541065216 does fit, but is one row of 4 MiB above the 512 MiB limit.
    const SizeCase cases[] = {
        {"bytes overflow", UINT32_MAX, UINT32_MAX, BAD_VALUE},
        {"beyond the largest allocation", 1u << 20, 129, NO_MEMORY},
    };
    for (const SizeCase& row : cases) {
        SCOPED_TRACE(row.name);
        // The address of the row is only a non-null bit pattern that the allocator cannot have
        // produced. It is compared and not used as a handle, and it would show if a failing call
        // set the output to null.
        const buffer_handle_t untouched = reinterpret_cast<buffer_handle_t>(&row);
        buffer_handle_t handle = untouched;
        uint32_t stride = 77;
        EXPECT_EQ(GraphicBufferAllocator::get().allocate(row.width, row.height,
                                                         HAL_PIXEL_FORMAT_RGBA_8888, 1, 0, &handle,
                                                         &stride, 0, "too large"),
                  row.expected);
        EXPECT_EQ(handle, untouched);
        EXPECT_EQ(stride, 77u);

        // Forgets the direct allocation above, so that the log holds only what the constructor
        // does.
        simgralloc::clearCalls();
        sp<GraphicBuffer> buffer =
            new GraphicBuffer(row.width, row.height, HAL_PIXEL_FORMAT_RGBA_8888, 1, 0);
        EXPECT_EQ(buffer->initCheck(), row.expected);
        EXPECT_EQ(buffer->handle, nullptr);
        const std::vector<CallRecord> calls = simgralloc::calls();
        // Exactly one record: the constructor asks the allocator once and does not try again after
        // a failure.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].call, Call::Allocate);
        EXPECT_EQ(calls[0].result, row.expected);
    }
}

// ---- PixelFormat ----

struct PixelFormatCase {
    // The value the header gives to the name, checked against the literal in code, so that a
    // changed header cannot change both sides of the comparison.
    int32_t format;
    int32_t code;  // the platform's value of the name
    // Zero stands for formats without a whole number of bytes for each pixel, and for codes
    // bytesPerPixel does not know.
    uint32_t bytesPerPixel;
};

// clang-format off
constexpr PixelFormatCase kPixelFormats[] = {
    {.format = android::PIXEL_FORMAT_UNKNOWN, .code = 0, .bytesPerPixel = 0},
    {.format = android::PIXEL_FORMAT_NONE, .code = 0, .bytesPerPixel = 0},
    {.format = android::PIXEL_FORMAT_CUSTOM, .code = -4, .bytesPerPixel = 0},
    {.format = android::PIXEL_FORMAT_TRANSLUCENT, .code = -3, .bytesPerPixel = 0},
    {.format = android::PIXEL_FORMAT_TRANSPARENT, .code = -2, .bytesPerPixel = 0},
    {.format = android::PIXEL_FORMAT_OPAQUE, .code = -1, .bytesPerPixel = 0},
    {.format = android::PIXEL_FORMAT_RGBA_8888, .code = 1, .bytesPerPixel = 4},
    {.format = android::PIXEL_FORMAT_RGBX_8888, .code = 2, .bytesPerPixel = 4},
    {.format = android::PIXEL_FORMAT_RGB_888, .code = 3, .bytesPerPixel = 3},
    {.format = android::PIXEL_FORMAT_RGB_565, .code = 4, .bytesPerPixel = 2},
    {.format = android::PIXEL_FORMAT_BGRA_8888, .code = 5, .bytesPerPixel = 4},
    {.format = android::PIXEL_FORMAT_RGBA_5551, .code = 6, .bytesPerPixel = 2},
    {.format = android::PIXEL_FORMAT_RGBA_4444, .code = 7, .bytesPerPixel = 2},
    {.format = android::PIXEL_FORMAT_RGBA_FP16, .code = 0x16, .bytesPerPixel = 8},
    {.format = android::PIXEL_FORMAT_RGBA_1010102, .code = 0x2B, .bytesPerPixel = 4},
    // No name of PixelFormat's: YUV, raw and unknown codes take no whole bytes a pixel.
    {.format = HAL_PIXEL_FORMAT_YCrCb_420_SP, .code = 0x11, .bytesPerPixel = 0},
    {.format = HAL_PIXEL_FORMAT_YCBCR_420_888, .code = 0x23, .bytesPerPixel = 0},
    {.format = HAL_PIXEL_FORMAT_YV12, .code = 0x32315659, .bytesPerPixel = 0},
    {.format = HAL_PIXEL_FORMAT_BLOB, .code = 0x21, .bytesPerPixel = 0},
    {.format = 0x25, .code = 0x25, .bytesPerPixel = 0},
};
// clang-format on

TEST(PixelFormat, NamesHaveThePlatformsCodesAndBytesPerPixel) {
    for (const PixelFormatCase& row : kPixelFormats) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(row.format, row.code);
        EXPECT_EQ(android::bytesPerPixel(row.format), row.bytesPerPixel);
    }
}

}  // namespace
