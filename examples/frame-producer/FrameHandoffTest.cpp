// Host tests of the frame hand-off: a frame drawn by the camera side through its YCbCr lock must
// be found, byte for byte, by the consumer side at the planes the library reports for the
// imported handle, after the camera side has let its buffer go. The kit's fault controls drive
// the failure paths.
#include <stddef.h>
#include <stdint.h>

#include <memory>

#include <gtest/gtest.h>

#include <cutils/native_handle.h>
#include <simgralloc/SimGralloc.h>
#include <system/graphics.h>

#include "FrameProducer.h"
#include "FrameReader.h"

namespace {

using camera::FrameProducer;
using camera::FrameReader;
using camera::PlaneSpan;

class FrameHandoff : public ::testing::Test {
  protected:
    void SetUp() override { simgralloc::reset(); }
    void TearDown() override {
        simgralloc::reset();
        EXPECT_EQ(simgralloc::liveBuffers(), 0u) << "a handle was left alive";
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "a lock was left held";
    }
};

// What a transport delivers in the receiving process: a copy of the handle with descriptors of
// its own, freed by the receiver once it has imported it.
struct TransportedHandle {
    explicit TransportedHandle(buffer_handle_t handle) : raw(native_handle_clone(handle)) {}
    ~TransportedHandle() {
        native_handle_close(raw);
        native_handle_delete(raw);
    }
    native_handle_t* raw;
};

camera::BufferDescription gDescriptionOf(const android::GraphicBuffer& buffer) {
    return {.width = buffer.getWidth(),
            .height = buffer.getHeight(),
            .stride = buffer.getStride(),
            .format = buffer.getPixelFormat(),
            .usage = buffer.getUsage()};
}

struct FrameSize {
    uint32_t width;
    uint32_t height;
};

// Aligned sizes, and sizes off the allocator's stride and row alignments.
constexpr FrameSize kSizes[] = {{176, 144}, {640, 480}, {641, 479}, {1920, 1080}};

TEST_F(FrameHandoff, ConsumerFindsTheFrameAtTheLibrarysPlanes) {
    for (const FrameSize size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        constexpr uint32_t kFrame = 42;
        auto producer = std::make_unique<FrameProducer>(size.width, size.height);
        ASSERT_EQ(producer->initCheck(), android::NO_ERROR);
        ASSERT_EQ(producer->produce(kFrame), android::NO_ERROR);

        std::unique_ptr<FrameReader> reader;
        {
            TransportedHandle delivered(producer->buffer()->handle);
            reader =
                std::make_unique<FrameReader>(delivered.raw, gDescriptionOf(*producer->buffer()));
        }
        producer.reset();  // the camera side lets its buffer go; the import keeps the memory
        ASSERT_EQ(reader->status(), android::NO_ERROR);

        const mmutils::GrallocStaticInfo& layout = reader->layout();
        EXPECT_EQ(layout.format, HAL_PIXEL_FORMAT_YCrCb_420_SP);
        EXPECT_EQ(layout.width, static_cast<int32_t>(size.width));
        EXPECT_EQ(layout.height, static_cast<int32_t>(size.height));
        ASSERT_EQ(layout.planes.size(), 2u) << "luma, then interleaved Cr and Cb";

        const PlaneSpan luma = reader->plane(0);
        ASSERT_GE(luma.rowStrideInBytes, size.width);
        ASSERT_GE(luma.sizeInBytes, luma.rowStrideInBytes * size.height);
        size_t wrongLuma = 0;
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x)
                wrongLuma +=
                    luma.data[y * luma.rowStrideInBytes + x] != camera::lumaAt(x, y, kFrame);
        EXPECT_EQ(wrongLuma, 0u);

        const PlaneSpan chroma = reader->plane(1);
        const uint32_t chromaWidth = (size.width + 1) / 2;
        const uint32_t chromaHeight = (size.height + 1) / 2;
        ASSERT_GE(chroma.rowStrideInBytes, 2 * chromaWidth);
        ASSERT_GE(chroma.sizeInBytes, chroma.rowStrideInBytes * chromaHeight);
        size_t wrongChroma = 0;
        for (uint32_t y = 0; y < chromaHeight; ++y) {
            const uint8_t* row = chroma.data + y * chroma.rowStrideInBytes;
            for (uint32_t x = 0; x < chromaWidth; ++x) {
                wrongChroma += row[2 * x] != camera::crAt(x, y, kFrame);
                wrongChroma += row[2 * x + 1] != camera::cbAt(x, y, kFrame);
            }
        }
        EXPECT_EQ(wrongChroma, 0u);
    }
}

TEST_F(FrameHandoff, RefusedAllocationIsReportedAndNothingIsDrawn) {
    simgralloc::failAllocations(1);
    FrameProducer producer(640, 480);
    EXPECT_EQ(producer.initCheck(), android::NO_MEMORY);
    EXPECT_EQ(producer.buffer()->handle, nullptr);
    EXPECT_EQ(producer.produce(1), android::BAD_VALUE);
}

struct RefusedImportCase {
    const char* name;
    int injectedStatus;  // 0: no fault
    uint32_t strideError;
    android::status_t expected;
};

// clang-format off
constexpr RefusedImportCase kRefusedImports[] = {
    {.name = "allocator fault", .injectedStatus = android::NO_MEMORY, .strideError = 0, .expected = android::NO_MEMORY},
    {.name = "stride not the buffer's", .injectedStatus = 0, .strideError = 16, .expected = android::BAD_VALUE},
};
// clang-format on

TEST_F(FrameHandoff, RefusedImportLeavesTheReaderHoldingNothing) {
    FrameProducer producer(640, 480);
    ASSERT_EQ(producer.initCheck(), android::NO_ERROR);
    ASSERT_EQ(producer.produce(7), android::NO_ERROR);
    for (const RefusedImportCase& row : kRefusedImports) {
        SCOPED_TRACE(row.name);
        simgralloc::reset();
        if (row.injectedStatus != 0)
            simgralloc::failImport(row.injectedStatus);
        camera::BufferDescription description = gDescriptionOf(*producer.buffer());
        description.stride += row.strideError;
        TransportedHandle delivered(producer.buffer()->handle);
        FrameReader reader(delivered.raw, description);
        EXPECT_EQ(reader.status(), row.expected);
        EXPECT_EQ(reader.handle(), nullptr);
        EXPECT_EQ(simgralloc::liveBuffers(), 1u) << "only the camera side's buffer";
    }
}

}  // namespace
