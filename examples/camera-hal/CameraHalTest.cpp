// Host tests of the capture pipeline: frames the sensor thread draws once the framework lets go
// of its buffers must reach the framework's side, in another process's way (handles copied and
// imported), sample for sample at the library's layout and as the JPEG its trailer names; a frame
// the sensor cannot capture leaves its buffers as they were and releases them all the same.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <cutils/native_handle.h>
#include <hardware/gralloc.h>
#include <simgralloc/SimGralloc.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>

#include "FrameConsumer.h"
#include "Sensor.h"
#include "TestPattern.h"

namespace {

using android::GraphicBuffer;
using android::NO_ERROR;
using android::sp;
using camerahal::BufferDescription;
using camerahal::CaptureRequest;
using camerahal::CaptureResult;
using camerahal::JpegFrame;
using camerahal::Sensor;
using camerahal::YuvFrame;

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
constexpr uint32_t kJpegBufferSizeInBytes = 256 * 1024;
// Long enough for any machine: the framework signals within the test's next lines.
constexpr int kAcquireTimeoutMs = 10000;

class CameraHal : public ::testing::Test {
  protected:
    void SetUp() override { simgralloc::reset(); }
    void TearDown() override {
        simgralloc::reset();
        EXPECT_EQ(simgralloc::liveBuffers(), 0u) << "a handle was left alive";
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "a lock was left held";
    }
};

// A stream buffer as the framework allocates it, and the acquire fence it signals once its own
// use of the buffer ends.
class FrameworkBuffer {
  public:
    FrameworkBuffer(uint32_t width, uint32_t height, int32_t format, uint64_t usage)
        : mBuffer(new GraphicBuffer(width, height, format, 1, usage, "stream")),
          mAcquire(eventfd(0, EFD_CLOEXEC)) {}
    ~FrameworkBuffer() { close(mAcquire); }
    FrameworkBuffer(const FrameworkBuffer&) = delete;
    FrameworkBuffer& operator=(const FrameworkBuffer&) = delete;

    const sp<GraphicBuffer>& buffer() const { return mBuffer; }

    // The HAL's view: the handle and a descriptor of the acquire fence for it to take on.
    camerahal::StreamBuffer forHal() const {
        return {.handle = mBuffer->handle,
                .width = mBuffer->getWidth(),
                .height = mBuffer->getHeight(),
                .acquireFenceFd = dup(mAcquire)};
    }
    void releaseToHal() const {
        const uint64_t one = 1;
        ASSERT_EQ(write(mAcquire, &one, sizeof(one)), 8);
    }
    BufferDescription description() const {
        return {.width = mBuffer->getWidth(),
                .height = mBuffer->getHeight(),
                .stride = mBuffer->getStride(),
                .format = mBuffer->getPixelFormat(),
                .usage = mBuffer->getUsage()};
    }

  private:
    sp<GraphicBuffer> mBuffer;
    int mAcquire;
};

// What a transport delivers in the receiving process: a copy of the handle with descriptors of
// its own, closed once the receiver has imported it.
class Delivered {
  public:
    explicit Delivered(buffer_handle_t handle) : mRaw(native_handle_clone(handle)) {}
    ~Delivered() {
        native_handle_close(mRaw);
        native_handle_delete(mRaw);
    }
    Delivered(const Delivered&) = delete;
    Delivered& operator=(const Delivered&) = delete;
    buffer_handle_t get() const { return mRaw; }

  private:
    native_handle_t* mRaw;
};

// The pattern's samples in YuvFrame's order.
YuvFrame gExpectedFrame(uint32_t frameNumber) {
    YuvFrame frame;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            frame.y.push_back(camerahal::patternY(x, y, kWidth, kHeight, frameNumber));
        }
    }
    for (uint32_t y = 0; y < (kHeight + 1) / 2; ++y) {
        for (uint32_t x = 0; x < (kWidth + 1) / 2; ++x) {
            frame.cb.push_back(camerahal::patternCb(x, y, kWidth, frameNumber));
            frame.cr.push_back(camerahal::patternCr(x, y, kHeight, frameNumber));
        }
    }
    return frame;
}

// The largest difference between a decoded pixel and the pattern's: a JPEG keeps the smooth
// picture within a few steps.
int gLargestJpegError(const JpegFrame& jpeg, uint32_t frameNumber) {
    int largest = 0;
    for (uint32_t y = 0; y < jpeg.height; ++y) {
        for (uint32_t x = 0; x < jpeg.width; ++x) {
            const uint8_t* pixel = &jpeg.pixels[(static_cast<size_t>(y) * jpeg.width + x) * 3];
            const int expected[] = {camerahal::patternY(x, y, kWidth, kHeight, frameNumber),
                                    camerahal::patternCb(x / 2, y / 2, kWidth, frameNumber),
                                    camerahal::patternCr(x / 2, y / 2, kHeight, frameNumber)};
            for (int c = 0; c < 3; ++c) {
                largest = std::max(largest, abs(pixel[c] - expected[c]));
            }
        }
    }
    return largest;
}

struct StreamCase {
    const char* name;
    uint64_t usage;  // the preview stream's, beside the sensor's own
};

// The flexible format may be any YUV 4:2:0 layout: on the host it is NV21 for an encoder and
// YV12 for the GPU, and the consumer reads what the library reports.
constexpr StreamCase kStreams[] = {
    {.name = "for the video encoder", .usage = GRALLOC_USAGE_HW_VIDEO_ENCODER},
    {.name = "for the GPU", .usage = GRALLOC_USAGE_HW_TEXTURE},
};

TEST_F(CameraHal, SensorFramesReachTheFrameworkAtTheLibrarysLayout) {
    constexpr uint32_t kFrames = 3;
    for (const StreamCase& stream : kStreams) {
        SCOPED_TRACE(stream.name);
        Sensor sensor(kAcquireTimeoutMs);
        for (uint32_t frameNumber = 0; frameNumber < kFrames; ++frameNumber) {
            SCOPED_TRACE(frameNumber);
            const FrameworkBuffer yuv(kWidth, kHeight, HAL_PIXEL_FORMAT_YCBCR_420_888,
                                      camerahal::kStreamUsage | stream.usage);
            const FrameworkBuffer jpeg(kJpegBufferSizeInBytes, 1, HAL_PIXEL_FORMAT_BLOB,
                                       camerahal::kStreamUsage);
            ASSERT_EQ(yuv.buffer()->initCheck(), NO_ERROR);
            ASSERT_EQ(jpeg.buffer()->initCheck(), NO_ERROR);

            CaptureResult result;
            ASSERT_EQ(sensor.submit(
                          {.frameNumber = frameNumber, .yuv = yuv.forHal(), .jpeg = jpeg.forHal()},
                          &result),
                      NO_ERROR);
            // The sensor waits until the framework lets go of both buffers.
            yuv.releaseToHal();
            jpeg.releaseToHal();

            const Delivered yuvHandle(yuv.buffer()->handle);
            const Delivered jpegHandle(jpeg.buffer()->handle);
            YuvFrame frame;
            ASSERT_EQ(camerahal::readYuvFrame(yuvHandle.get(), yuv.description(),
                                              result.yuvReleaseFenceFd, &frame),
                      NO_ERROR);
            const YuvFrame expected = gExpectedFrame(frameNumber);
            EXPECT_TRUE(frame.y == expected.y) << "luma";
            EXPECT_TRUE(frame.cb == expected.cb) << "Cb";
            EXPECT_TRUE(frame.cr == expected.cr) << "Cr";

            JpegFrame picture;
            ASSERT_EQ(camerahal::readJpegFrame(jpegHandle.get(), jpeg.description(),
                                               result.jpegReleaseFenceFd, &picture),
                      NO_ERROR);
            EXPECT_GT(picture.streamSizeInBytes, 0u);
            EXPECT_EQ(picture.width, kWidth);
            EXPECT_EQ(picture.height, kHeight);
            EXPECT_LE(gLargestJpegError(picture, frameNumber), 6);
            EXPECT_EQ(result.status.get(), NO_ERROR);
        }
    }
}

struct FailedFrameCase {
    const char* name;
    bool acquireSignalled;
    int lockStatus;  // 0: no fault
    android::status_t expected;
};

constexpr FailedFrameCase kFailedFrames[] = {
    {.name = "acquire fence never signalled",
     .acquireSignalled = false,
     .lockStatus = 0,
     .expected = -ETIME},
    {.name = "lock refused", .acquireSignalled = true, .lockStatus = -EIO, .expected = -EIO},
};

TEST_F(CameraHal, FrameTheSensorCannotCaptureLeavesItsBuffersAndReleasesThem) {
    for (const FailedFrameCase& row : kFailedFrames) {
        SCOPED_TRACE(row.name);
        const FrameworkBuffer yuv(kWidth, kHeight, HAL_PIXEL_FORMAT_YCBCR_420_888,
                                  camerahal::kStreamUsage);
        const FrameworkBuffer jpeg(kJpegBufferSizeInBytes, 1, HAL_PIXEL_FORMAT_BLOB,
                                   camerahal::kStreamUsage);
        ASSERT_EQ(yuv.buffer()->initCheck(), NO_ERROR);
        void* vaddr = nullptr;
        ASSERT_EQ(yuv.buffer()->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &vaddr), NO_ERROR);
        memset(vaddr, 0x5A, kWidth * kHeight);
        ASSERT_EQ(yuv.buffer()->unlock(), NO_ERROR);

        // A short wait where the fence is never signalled: the frame is given up.
        Sensor sensor(row.acquireSignalled ? kAcquireTimeoutMs : 10);
        if (row.lockStatus != 0) {
            simgralloc::failLock(row.lockStatus);
        }
        CaptureResult result;
        ASSERT_EQ(
            sensor.submit({.frameNumber = 7, .yuv = yuv.forHal(), .jpeg = jpeg.forHal()}, &result),
            NO_ERROR);
        if (row.acquireSignalled) {
            yuv.releaseToHal();
            jpeg.releaseToHal();
        }
        EXPECT_EQ(result.status.get(), row.expected);
        simgralloc::reset();

        const Delivered yuvHandle(yuv.buffer()->handle);
        YuvFrame frame;
        ASSERT_EQ(camerahal::readYuvFrame(yuvHandle.get(), yuv.description(),
                                          result.yuvReleaseFenceFd, &frame),
                  NO_ERROR)
            << "released";
        EXPECT_EQ(frame.y, std::vector<uint8_t>(kWidth * kHeight, 0x5A)) << "written";
        const Delivered jpegHandle(jpeg.buffer()->handle);
        JpegFrame picture;
        EXPECT_EQ(camerahal::readJpegFrame(jpegHandle.get(), jpeg.description(),
                                           result.jpegReleaseFenceFd, &picture),
                  android::BAD_VALUE)
            << "released, with no trailer";
    }
}

}  // namespace
