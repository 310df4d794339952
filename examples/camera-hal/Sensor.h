/*
 * A camera HAL's capture pipeline, written as a HAL is written against the platform's libui: the
 * framework hands in stream buffers with acquire fences; a sensor thread waits on each acquire
 * fence, locks the YCbCr_420_888 stream buffer with the stream's hardware usage alone, draws the
 * frame through its YCbCr lock, compresses it into the BLOB stream buffer as a JPEG with the
 * camera blob trailer, and signals each buffer's release fence. On a workstation the host kit
 * stands in for libui; CameraHalTest.cpp runs it there.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <hardware/gralloc.h>
#include <utils/Errors.h>

namespace camerahal {

// The usage every stream buffer is allocated and locked with: the sensor writes it.
constexpr uint32_t kStreamUsage = GRALLOC_USAGE_HW_CAMERA_WRITE;

// What ends a BLOB buffer: the JPEG's size, so a reader finds the stream in a buffer larger
// than it. Its id says the trailer is one.
struct CameraBlob {
    uint16_t blobId;
    uint32_t blobSizeInBytes;
};
constexpr uint16_t kCameraBlobId = 0x00FF;

// A buffer of one stream, as the framework hands it in: the HAL may write it once the acquire
// fence has signalled (-1: at once), and takes the fence's descriptor on.
struct StreamBuffer {
    buffer_handle_t handle = nullptr;
    uint32_t width = 0;  // BLOB: its size in bytes; height 1
    uint32_t height = 0;
    int acquireFenceFd = -1;
};

struct CaptureRequest {
    uint32_t frameNumber = 0;
    StreamBuffer yuv;   // YCbCr_420_888
    StreamBuffer jpeg;  // BLOB
};

// What the HAL hands back at once: a release fence for each buffer, signalled once the sensor is
// done with it (the caller owns the descriptors), and the frame's status once both are.
struct CaptureResult {
    int yuvReleaseFenceFd = -1;
    int jpegReleaseFenceFd = -1;
    std::future<android::status_t> status;
};

class Sensor {
  public:
    // acquireTimeoutMs: how long a frame waits on an acquire fence before it is given up.
    explicit Sensor(int acquireTimeoutMs);
    // Finishes the frames already submitted.
    ~Sensor();
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // Queues the request for the sensor thread. NO_ERROR and *pResult, or NO_MEMORY when no
    // release fence can be made (the acquire fences are then closed).
    android::status_t submit(CaptureRequest request, CaptureResult* pResult);

  private:
    struct Frame {
        CaptureRequest request;
        android::base::unique_fd yuvRelease;  // eventfds the sensor thread writes once done
        android::base::unique_fd jpegRelease;
        std::promise<android::status_t> status;
    };

    void run();
    android::status_t capture(const CaptureRequest& request);

    const int mAcquireTimeoutMs;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Frame> mFrames;
    bool mStopping = false;
    std::thread mThread;
};

}  // namespace camerahal
