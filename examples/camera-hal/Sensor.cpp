#include "Sensor.h"

#include <fcntl.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include <ui/Fence.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>

#include "Jpeg.h"
#include "TestPattern.h"

namespace camerahal {
namespace {

using android::Fence;
using android::GraphicBufferMapper;
using android::NO_ERROR;
using android::Rect;
using android::sp;
using android::status_t;

constexpr int kJpegQuality = 95;

// Waits on the buffer's acquire fence, which closes with it.
status_t gAcquire(const StreamBuffer& buffer, int timeoutMs) {
    const sp<Fence> acquire = new Fence(buffer.acquireFenceFd);
    return acquire->wait(timeoutMs);
}

// Runs work on the planes of the whole stream buffer, locked with the stream's usage alone, and
// unlocks it.
template <typename Work>
status_t gWithYCbCr(const StreamBuffer& buffer, Work&& work) {
    GraphicBufferMapper& mapper = GraphicBufferMapper::get();
    android_ycbcr ycbcr{};
    const status_t status =
        mapper.lockYCbCr(buffer.handle, kStreamUsage, Rect(buffer.width, buffer.height), &ycbcr);
    if (status != NO_ERROR) {
        return status;
    }
    work(ycbcr);
    return mapper.unlock(buffer.handle);
}

// The frame drawn through the buffer's YCbCr lock, whatever the order and interleave of the
// planes the allocator chose for the flexible format.
status_t gDraw(const StreamBuffer& buffer, uint32_t frameNumber) {
    return gWithYCbCr(buffer, [&](const android_ycbcr& ycbcr) {
        for (uint32_t y = 0; y < buffer.height; ++y) {
            uint8_t* row = static_cast<uint8_t*>(ycbcr.y) + y * ycbcr.ystride;
            for (uint32_t x = 0; x < buffer.width; ++x) {
                row[x] = patternY(x, y, buffer.width, buffer.height, frameNumber);
            }
        }
        for (uint32_t y = 0; y < (buffer.height + 1) / 2; ++y) {
            uint8_t* cbRow = static_cast<uint8_t*>(ycbcr.cb) + y * ycbcr.cstride;
            uint8_t* crRow = static_cast<uint8_t*>(ycbcr.cr) + y * ycbcr.cstride;
            for (uint32_t x = 0; x < (buffer.width + 1) / 2; ++x) {
                cbRow[x * ycbcr.chroma_step] = patternCb(x, y, buffer.width, frameNumber);
                crRow[x * ycbcr.chroma_step] = patternCr(x, y, buffer.height, frameNumber);
            }
        }
    });
}

// The YUV frame as the JPEG stage takes it: Y, Cb, Cr for every pixel.
status_t gReadPixels(const StreamBuffer& buffer, std::vector<uint8_t>* pPixels) {
    return gWithYCbCr(buffer, [&](const android_ycbcr& ycbcr) {
        pPixels->clear();
        for (uint32_t y = 0; y < buffer.height; ++y) {
            const uint8_t* luma = static_cast<const uint8_t*>(ycbcr.y) + y * ycbcr.ystride;
            const size_t chromaRow = (y / 2) * ycbcr.cstride;
            for (uint32_t x = 0; x < buffer.width; ++x) {
                const size_t chroma = chromaRow + (x / 2) * ycbcr.chroma_step;
                pPixels->push_back(luma[x]);
                pPixels->push_back(static_cast<const uint8_t*>(ycbcr.cb)[chroma]);
                pPixels->push_back(static_cast<const uint8_t*>(ycbcr.cr)[chroma]);
            }
        }
    });
}

// The JPEG at the start of the BLOB buffer, the trailer in its last bytes.
status_t gWriteBlob(const StreamBuffer& buffer, const std::vector<uint8_t>& jpeg) {
    if (jpeg.size() + sizeof(CameraBlob) > buffer.width) {
        return android::NO_MEMORY;
    }
    GraphicBufferMapper& mapper = GraphicBufferMapper::get();
    void* vaddr = nullptr;
    const status_t status = mapper.lock(buffer.handle, kStreamUsage, Rect(buffer.width, 1), &vaddr);
    if (status != NO_ERROR) {
        return status;
    }
    uint8_t* bytes = static_cast<uint8_t*>(vaddr);
    memcpy(bytes, jpeg.data(), jpeg.size());
    CameraBlob blob;
    memset(&blob, 0, sizeof(blob));
    blob.blobId = kCameraBlobId;
    blob.blobSizeInBytes = static_cast<uint32_t>(jpeg.size());
    memcpy(bytes + buffer.width - sizeof(blob), &blob, sizeof(blob));
    return mapper.unlock(buffer.handle);
}

// Signals a release fence the sensor kept: its eventfd becomes readable.
void gSignal(const android::base::unique_fd& release) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(release.get(), &one, sizeof(one));
}

// The caller's own descriptor of the sensor's release fence.
int gCopyOf(const android::base::unique_fd& release) {
    return fcntl(release.get(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace

Sensor::Sensor(int acquireTimeoutMs)
    : mAcquireTimeoutMs(acquireTimeoutMs), mThread(&Sensor::run, this) {}

Sensor::~Sensor() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_one();
    mThread.join();
}

status_t Sensor::submit(CaptureRequest request, CaptureResult* pResult) {
    Frame frame;
    frame.request = request;
    frame.yuvRelease.reset(eventfd(0, EFD_CLOEXEC));
    frame.jpegRelease.reset(eventfd(0, EFD_CLOEXEC));
    android::base::unique_fd yuvCopy(gCopyOf(frame.yuvRelease));
    android::base::unique_fd jpegCopy(gCopyOf(frame.jpegRelease));
    if (!yuvCopy.ok() || !jpegCopy.ok()) {
        // The acquire fences are taken on all the same: closed with these.
        const sp<Fence> yuvAcquire = new Fence(request.yuv.acquireFenceFd);
        const sp<Fence> jpegAcquire = new Fence(request.jpeg.acquireFenceFd);
        return android::NO_MEMORY;
    }
    pResult->status = frame.status.get_future();
    pResult->yuvReleaseFenceFd = yuvCopy.release();
    pResult->jpegReleaseFenceFd = jpegCopy.release();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mFrames.push_back(std::move(frame));
    }
    mWake.notify_one();
    return NO_ERROR;
}

void Sensor::run() {
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mFrames.empty(); });
            if (mFrames.empty()) {
                return;
            }
            frame = std::move(mFrames.front());
            mFrames.pop_front();
        }
        const status_t status = capture(frame.request);
        // Released whatever became of the frame: the framework may have the buffers back.
        gSignal(frame.yuvRelease);
        gSignal(frame.jpegRelease);
        frame.status.set_value(status);
    }
}

status_t Sensor::capture(const CaptureRequest& request) {
    // Both fences are waited on, and so closed, whatever the first gives.
    const status_t yuvAcquired = gAcquire(request.yuv, mAcquireTimeoutMs);
    const status_t jpegAcquired = gAcquire(request.jpeg, mAcquireTimeoutMs);
    if (yuvAcquired != NO_ERROR) {
        return yuvAcquired;
    }
    if (jpegAcquired != NO_ERROR) {
        return jpegAcquired;
    }
    status_t status = gDraw(request.yuv, request.frameNumber);
    std::vector<uint8_t> pixels;
    if (status == NO_ERROR) {
        status = gReadPixels(request.yuv, &pixels);
    }
    std::vector<uint8_t> jpeg;
    if (status == NO_ERROR) {
        status = compressJpeg(pixels, request.yuv.width, request.yuv.height, kJpegQuality, &jpeg);
    }
    return status == NO_ERROR ? gWriteBlob(request.jpeg, jpeg) : status;
}

}  // namespace camerahal
