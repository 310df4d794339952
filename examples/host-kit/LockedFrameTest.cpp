// Host tests of a camera project's frame code, on real buffers of the simulated allocator.
//
// A picture is converted with libyuv into a buffer at the planes LockedFrame finds, and out of it
// again; both must match, bit for bit, the same conversions into and out of a buffer libyuv lays
// out itself. Faults injected through the kit's controls drive the code's failure paths.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GrallocExtra.h>
#include <libyuv.h>
#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>
#include <ui/GraphicBuffer.h>
#include <ui/GraphicBufferMapper.h>

#include "LockedFrame.h"

namespace {

using android::GraphicBuffer;
using android::sp;
using camera::LockedFrame;
using camera::PlaneView;

constexpr uint32_t kCpuReadWrite = 0x33;  // SW_READ_OFTEN | SW_WRITE_OFTEN

constexpr int32_t kRgba8888 = 0x1;
constexpr int32_t kRgbx8888 = 0x2;
constexpr int32_t kRgb888 = 0x3;
constexpr int32_t kBgra8888 = 0x5;
constexpr int32_t kYCrCb420Sp = 0x11;
constexpr int32_t kYCbCr422I = 0x14;
constexpr int32_t kY8 = 0x20203859;
constexpr int32_t kYv12 = 0x32315659;

// A plane as libyuv addresses it.
struct Plane {
    uint8_t* data;
    int stride;
};

// The bytes of one row, and the rows, of a plane of a w x h picture: what a conversion writes.
struct PlaneExtent {
    int (*rowBytes)(int width);
    int (*rows)(int height);
};

int gFull(int n) {
    return n;
}
int gHalf(int n) {
    return (n + 1) / 2;
}

// How a format's planes are written from an ARGB picture and read back into one. Planes are in
// memory order, as the library reports them; for a format of several planes the pointers say
// where the mapper's YCbCr lock puts each plane's start.
struct Conversion {
    const char* name;
    int32_t format;
    size_t planeCount;
    PlaneExtent extents[3];
    void* android_ycbcr::*starts[3] = {};
    int (*into)(const uint8_t* argb, int argbStride, const Plane* planes, int width, int height);
    int (*outOf)(const Plane* planes, uint8_t* argb, int argbStride, int width, int height);
};

// libyuv's ARGB is B, G, R, A in memory (BGRA_8888); its ABGR is R, G, B, A (RGBA_8888); its RAW
// is R, G, B (RGB_888). YV12 keeps Cr before Cb: I420's V plane first.
const Conversion kConversions[] = {
    {.name = "RGBA_8888",
     .format = kRgba8888,
     .planeCount = 1,
     .extents = {{[](int w) { return 4 * w; }, gFull}},
     .into = [](const uint8_t* argb, int stride, const Plane* p, int w,
                int h) { return libyuv::ARGBToABGR(argb, stride, p[0].data, p[0].stride, w, h); },
     .outOf = [](const Plane* p, uint8_t* argb, int stride, int w,
                 int h) { return libyuv::ABGRToARGB(p[0].data, p[0].stride, argb, stride, w, h); }},
    {.name = "BGRA_8888",
     .format = kBgra8888,
     .planeCount = 1,
     .extents = {{[](int w) { return 4 * w; }, gFull}},
     .into = [](const uint8_t* argb, int stride, const Plane* p, int w,
                int h) { return libyuv::ARGBCopy(argb, stride, p[0].data, p[0].stride, w, h); },
     .outOf = [](const Plane* p, uint8_t* argb, int stride, int w,
                 int h) { return libyuv::ARGBCopy(p[0].data, p[0].stride, argb, stride, w, h); }},
    {.name = "RGB_888",
     .format = kRgb888,
     .planeCount = 1,
     .extents = {{[](int w) { return 3 * w; }, gFull}},
     .into = [](const uint8_t* argb, int stride, const Plane* p, int w,
                int h) { return libyuv::ARGBToRAW(argb, stride, p[0].data, p[0].stride, w, h); },
     .outOf = [](const Plane* p, uint8_t* argb, int stride, int w,
                 int h) { return libyuv::RAWToARGB(p[0].data, p[0].stride, argb, stride, w, h); }},
    {.name = "YCrCb_420_SP",
     .format = kYCrCb420Sp,
     .planeCount = 2,
     .extents = {{gFull, gFull}, {[](int w) { return 2 * gHalf(w); }, gHalf}},
     .starts = {&android_ycbcr::y, &android_ycbcr::cr},
     .into =
         [](const uint8_t* argb, int stride, const Plane* p, int w, int h) {
             return libyuv::ARGBToNV21(argb, stride, p[0].data, p[0].stride, p[1].data, p[1].stride,
                                       w, h);
         },
     .outOf =
         [](const Plane* p, uint8_t* argb, int stride, int w, int h) {
             return libyuv::NV21ToARGB(p[0].data, p[0].stride, p[1].data, p[1].stride, argb, stride,
                                       w, h);
         }},
    {.name = "YV12",
     .format = kYv12,
     .planeCount = 3,
     .extents = {{gFull, gFull}, {gHalf, gHalf}, {gHalf, gHalf}},
     .starts = {&android_ycbcr::y, &android_ycbcr::cr, &android_ycbcr::cb},
     .into =
         [](const uint8_t* argb, int stride, const Plane* p, int w, int h) {
             return libyuv::ARGBToI420(argb, stride, p[0].data, p[0].stride, p[2].data, p[2].stride,
                                       p[1].data, p[1].stride, w, h);
         },
     .outOf =
         [](const Plane* p, uint8_t* argb, int stride, int w, int h) {
             return libyuv::I420ToARGB(p[0].data, p[0].stride, p[2].data, p[2].stride, p[1].data,
                                       p[1].stride, argb, stride, w, h);
         }},
    {.name = "YCbCr_422_I",
     .format = kYCbCr422I,
     .planeCount = 1,
     .extents = {{[](int w) { return 4 * gHalf(w); }, gFull}},
     .into = [](const uint8_t* argb, int stride, const Plane* p, int w,
                int h) { return libyuv::ARGBToYUY2(argb, stride, p[0].data, p[0].stride, w, h); },
     .outOf = [](const Plane* p, uint8_t* argb, int stride, int w,
                 int h) { return libyuv::YUY2ToARGB(p[0].data, p[0].stride, argb, stride, w, h); }},
    {.name = "Y8",
     .format = kY8,
     .planeCount = 1,
     .extents = {{gFull, gFull}},
     .into = [](const uint8_t* argb, int stride, const Plane* p, int w,
                int h) { return libyuv::ARGBToI400(argb, stride, p[0].data, p[0].stride, w, h); },
     .outOf = [](const Plane* p, uint8_t* argb, int stride, int w,
                 int h) { return libyuv::I400ToARGB(p[0].data, p[0].stride, argb, stride, w, h); }},
};

struct Size {
    int width;
    int height;
};

// Failures name the case, not its bytes.
void PrintTo(const Conversion& c, std::ostream* os) {
    *os << c.name;
}
void PrintTo(const Size& size, std::ostream* os) {
    *os << size.width << "x" << size.height;
}

// Common camera and video sizes, and odd ones that no alignment rounds evenly.
const Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {1001, 999}, {33, 17}};

// A picture with detail in every channel, alpha included, so that no plane is uniform and a
// misplaced row or plane shows.
std::vector<uint8_t> gPicture(int width, int height) {
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint8_t* pixel = &argb[(static_cast<size_t>(y) * width + x) * 4];
            pixel[0] = static_cast<uint8_t>(x * 255 / width);
            pixel[1] = static_cast<uint8_t>(y * 255 / height);
            pixel[2] = static_cast<uint8_t>(noise >> 24);
            pixel[3] = static_cast<uint8_t>((x + y) * 7);
        }
    }
    return argb;
}

// Planes of the same picture as libyuv lays them out for itself: rows packed, planes apart.
struct PackedPlanes {
    std::vector<std::vector<uint8_t>> storage;
    std::vector<Plane> planes;
};

PackedPlanes gPackedPlanes(const Conversion& c, Size size) {
    PackedPlanes packed;
    packed.storage.resize(c.planeCount);
    for (size_t i = 0; i < c.planeCount; ++i) {
        const PlaneExtent& extent = c.extents[i];
        packed.storage[i].resize(static_cast<size_t>(extent.rowBytes(size.width)) *
                                 extent.rows(size.height));
        packed.planes.push_back({packed.storage[i].data(), extent.rowBytes(size.width)});
    }
    return packed;
}

class FrameConversion : public ::testing::TestWithParam<std::tuple<Conversion, Size>> {
  protected:
    void SetUp() override { simgralloc::reset(); }
    void TearDown() override {
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "the frame left its lock held";
    }
};

TEST_P(FrameConversion, PlanesMatchLibyuvsOwnLayoutBitForBit) {
    const auto& [c, size] = GetParam();
    sp<GraphicBuffer> buffer = new GraphicBuffer(size.width, size.height, c.format, kCpuReadWrite);
    ASSERT_EQ(buffer->initCheck(), android::NO_ERROR);
    const std::vector<uint8_t> picture = gPicture(size.width, size.height);
    const int pictureStride = 4 * size.width;

    // The reference: in and out of libyuv's own planes.
    PackedPlanes reference = gPackedPlanes(c, size);
    ASSERT_EQ(
        c.into(picture.data(), pictureStride, reference.planes.data(), size.width, size.height), 0);
    std::vector<uint8_t> referenceOut(picture.size());
    ASSERT_EQ(c.outOf(reference.planes.data(), referenceOut.data(), pictureStride, size.width,
                      size.height),
              0);

    std::vector<uint8_t> bufferOut(picture.size());
    {
        LockedFrame frame(buffer, kCpuReadWrite);
        ASSERT_EQ(frame.status(), android::NO_ERROR);
        ASSERT_EQ(frame.planeCount(), c.planeCount);
        std::vector<Plane> planes;
        for (size_t i = 0; i < c.planeCount; ++i) {
            const PlaneView view = frame.plane(i);
            const PlaneExtent& extent = c.extents[i];
            // Every row of the plane lies within the plane's own bytes.
            ASSERT_GE(view.rowStrideInBytes, static_cast<size_t>(extent.rowBytes(size.width)));
            ASSERT_GE(view.sizeInBytes, view.rowStrideInBytes * (extent.rows(size.height) - 1) +
                                            extent.rowBytes(size.width))
                << "plane " << i;
            planes.push_back({view.data, static_cast<int>(view.rowStrideInBytes)});
        }
        // The planes start where the platform's mapper says they do: checked before anything is
        // written there. A YUV format's planes are where its YCbCr lock puts them; the one plane
        // of any other format starts the buffer's memory, where a plain lock puts it (a YCbCr
        // lock of a buffer that is not YUV fails, as on a device).
        android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
        const android::Rect bounds(0, 0, size.width, size.height);
        if (c.planeCount > 1) {
            android_ycbcr ycbcr{};
            ASSERT_EQ(mapper.lockYCbCr(buffer->handle, kCpuReadWrite, bounds, &ycbcr),
                      android::NO_ERROR);
            for (size_t i = 0; i < c.planeCount; ++i) {
                EXPECT_EQ(static_cast<void*>(planes[i].data), ycbcr.*(c.starts[i]))
                    << "plane " << i;
                EXPECT_EQ(static_cast<size_t>(planes[i].stride),
                          i == 0 ? ycbcr.ystride : ycbcr.cstride)
                    << "plane " << i;
            }
        } else {
            void* vaddr = nullptr;
            int32_t bytesPerPixel = 0;
            int32_t bytesPerStride = 0;
            ASSERT_EQ(mapper.lock(buffer->handle, kCpuReadWrite, bounds, &vaddr, &bytesPerPixel,
                                  &bytesPerStride),
                      android::NO_ERROR);
            EXPECT_EQ(static_cast<void*>(planes[0].data), vaddr);
            EXPECT_EQ(planes[0].stride, bytesPerStride);
        }
        mapper.unlock(buffer->handle);
        ASSERT_FALSE(HasFailure()) << "planes misplaced: nothing is written";
        ASSERT_EQ(c.into(picture.data(), pictureStride, planes.data(), size.width, size.height), 0);

        for (size_t i = 0; i < c.planeCount; ++i) {
            const PlaneExtent& extent = c.extents[i];
            const size_t rowBytes = extent.rowBytes(size.width);
            for (int row = 0; row < extent.rows(size.height); ++row) {
                ASSERT_EQ(memcmp(planes[i].data + static_cast<size_t>(row) * planes[i].stride,
                                 reference.planes[i].data + row * rowBytes, rowBytes),
                          0)
                    << "plane " << i << ", row " << row;
            }
        }
        ASSERT_EQ(c.outOf(planes.data(), bufferOut.data(), pictureStride, size.width, size.height),
                  0);
    }
    EXPECT_EQ(bufferOut, referenceOut);
}

std::string gConversionName(const ::testing::TestParamInfo<std::tuple<Conversion, Size>>& info) {
    const auto& [c, size] = info.param;
    return std::string(c.name) + "_" + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameConversion,
                         ::testing::Combine(::testing::ValuesIn(kConversions),
                                            ::testing::ValuesIn(kSizes)),
                         gConversionName);

// ---- layouts and failures ----

class Frame : public ::testing::Test {
  protected:
    void SetUp() override { simgralloc::reset(); }
    void TearDown() override {
        simgralloc::reset();
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "the frame left its lock held";
    }
};

// A frame's layout, asked by handle, is the one the library promises for the same request before
// anything is allocated: sizing a pipeline up front gives the buffers it later gets.
TEST_F(Frame, LayoutOfTheBufferIsTheLayoutOfItsRequest) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.name);
        mmutils::GrallocAllocRequest request;
        request.format = c.format;
        request.usage = static_cast<int32_t>(kCpuReadWrite);
        request.width = 1001;
        request.height = 999;
        mmutils::GrallocStaticInfo promised;
        ASSERT_EQ(mmutils::IGrallocHelper::singleton()->query(&request, &promised),
                  android::NO_ERROR);

        sp<GraphicBuffer> buffer = new GraphicBuffer(1001, 999, c.format, kCpuReadWrite);
        LockedFrame frame(buffer, kCpuReadWrite);
        ASSERT_EQ(frame.status(), android::NO_ERROR);
        EXPECT_EQ(frame.layout().format, promised.format);
        EXPECT_EQ(frame.layout().width, promised.width);
        EXPECT_EQ(frame.layout().height, promised.height);
        ASSERT_EQ(frame.planeCount(), promised.planes.size());
        for (size_t i = 0; i < promised.planes.size(); ++i) {
            EXPECT_EQ(frame.plane(i).sizeInBytes, promised.planes[i].sizeInBytes);
            EXPECT_EQ(frame.plane(i).rowStrideInBytes, promised.planes[i].rowStrideInBytes);
        }
    }
}

struct FailureCase {
    const char* name;
    void (*inject)();
    int32_t format;
    android::status_t expected;
};

const FailureCase kFailureCases[] = {
    {.name = "the allocator refuses the buffer",
     .inject = [] { simgralloc::failAllocations(1); },
     .format = kYv12,
     .expected = android::NO_MEMORY},
    {.name = "an attribute query fails",
     .inject = [] { simgralloc::failQuery(mmutils::kGrallocExtraVerticalStride, -22); },
     .format = kYCrCb420Sp,
     .expected = android::UNKNOWN_ERROR},
    {.name = "the YCbCr lock fails",
     .inject = [] { simgralloc::failLock(-22); },
     .format = kYv12,
     .expected = android::UNKNOWN_ERROR},
    {.name = "the lock fails",
     .inject = [] { simgralloc::failLock(-5); },
     .format = kRgba8888,
     .expected = -5},
    {.name = "a format without a plane rule",
     .inject = [] {},
     .format = kRgbx8888,
     .expected = android::NAME_NOT_FOUND},
};

TEST_F(Frame, FailureLeavesNoPlanesAndNoLock) {
    for (const FailureCase& row : kFailureCases) {
        SCOPED_TRACE(row.name);
        simgralloc::reset();
        row.inject();
        sp<GraphicBuffer> buffer = new GraphicBuffer(320, 240, row.format, kCpuReadWrite);
        {
            LockedFrame frame(buffer, kCpuReadWrite);
            EXPECT_EQ(frame.status(), row.expected);
            EXPECT_EQ(frame.planeCount(), 0u);
        }
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    }
}

// The kit also shows what the pipeline did to a buffer: here, the status bits it set.
TEST_F(Frame, StatusBitsSetThroughTheLibraryReachTheBuffer) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(320, 240, kYCrCb420Sp, kCpuReadWrite);
    ASSERT_EQ(buffer->initCheck(), android::NO_ERROR);
    simgralloc::setStatusWord(buffer->handle, 0x00F00000);
    ASSERT_EQ(mmutils::IGrallocHelper::singleton()->setSfStatusPreset1(buffer->handle),
              android::NO_ERROR);
    EXPECT_EQ(simgralloc::statusWord(buffer->handle), 0x00F00C03u);
}

}  // namespace
