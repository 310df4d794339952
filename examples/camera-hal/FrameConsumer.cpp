/*
 * Turns a stream buffer handed over by handle into samples in plain vectors. Both readers build a
 * LockedImport on the stack, whose constructor waits, imports, queries and locks in that order and
 * keeps the first failure as its status. They then check the reported format and plane count, read
 * the locked memory into a local frame and move that to the caller's on success. The lock and the
 * import last as long as the LockedImport, so the reading has to end before it goes out of scope.
 */
#include "FrameConsumer.h"

#include <string.h>

#include <utility>

#include <hardware/gralloc.h>
#include <mmutils/IGrallocHelper.h>
#include <system/graphics.h>
#include <ui/Fence.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>

#include "Jpeg.h"
#include "Sensor.h"

namespace camerahal {
namespace {

using android::GraphicBufferMapper;
using android::NO_ERROR;
using android::status_t;

// A plane of the locked buffer: where the library says it starts, and its row stride.
struct Plane {
    // Points into the locked memory, so it is valid only while the LockedImport that made it
    // lives.
    const uint8_t* data;
    size_t rowStrideInBytes;
    size_t sizeInBytes;
};

// One imported, locked buffer and the library's layout of it, released with the scope.
class LockedImport {
  public:
    // After a failed step the later ones are skipped. The constructor still completes, so the
    // destructor runs then too and undoes just what was reached.
    LockedImport(buffer_handle_t rawHandle, const BufferDescription& description,
                 int releaseFenceFd) {
        // The Fence owns the descriptor and closes it when the constructor ends, even if the wait
        // fails. The wait comes before the lock because the producer may be writing until the
        // fence signals.
        const android::sp<android::Fence> release = new android::Fence(releaseFenceFd);
        mStatus = release->wait(kReleaseTimeoutMs);
        GraphicBufferMapper& mapper = GraphicBufferMapper::get();
        if (mStatus == NO_ERROR) {
            mStatus = mapper.importBuffer(rawHandle, description.width, description.height, 1,
                                          description.format, description.usage, description.stride,
                                          &mHandle);
        }
        if (mStatus == NO_ERROR) {
            mStatus = mmutils::IGrallocHelper::singleton()->query(mHandle, &mInfo, nullptr);
        }
        void* vaddr = nullptr;
        if (mStatus == NO_ERROR) {
            mStatus = mapper.lock(mHandle, GRALLOC_USAGE_SW_READ_OFTEN,
                                  android::Rect(description.width, description.height), &vaddr);
            // Kept apart from mHandle: when the lock fails after a good import, the buffer must be
            // freed but not unlocked.
            mLocked = mStatus == NO_ERROR;
        }
        // The planes lie back to back from the start of the buffer's memory.
        size_t offsetInBytes = 0;
        // Without a lock no plane is made. If the first plane takes 76800 bytes, the second starts
        // at offset 76800.
        for (size_t i = 0; mLocked && i < mInfo.planes.size(); ++i) {
            const mmutils::GrallocStaticInfo::Plane& plane = mInfo.planes[i];
            mPlanes.push_back({.data = static_cast<const uint8_t*>(vaddr) + offsetInBytes,
                               .rowStrideInBytes = plane.rowStrideInBytes,
                               .sizeInBytes = plane.sizeInBytes});
            offsetInBytes += plane.sizeInBytes;
        }
    }
    ~LockedImport() {
        GraphicBufferMapper& mapper = GraphicBufferMapper::get();
        // Unlocked before it is freed, since the mapper unlocks by the imported handle.
        if (mLocked) {
            mapper.unlock(mHandle);
        }
        if (mHandle != nullptr) {
            mapper.freeBuffer(mHandle);
        }
    }
    LockedImport(const LockedImport&) = delete;
    LockedImport& operator=(const LockedImport&) = delete;

    status_t status() const { return mStatus; }
    int32_t format() const { return mInfo.format; }
    const std::vector<Plane>& planes() const { return mPlanes; }

  private:
    status_t mStatus = NO_ERROR;
    buffer_handle_t mHandle = nullptr;
    bool mLocked = false;
    mmutils::GrallocStaticInfo mInfo;
    std::vector<Plane> mPlanes;
};

// Samples of a plane whose samples lie step bytes apart, from its first sample on.
void gCopySamples(const Plane& plane, size_t firstInBytes, size_t step, uint32_t width,
                  uint32_t height, std::vector<uint8_t>* pOut) {
    // Rows start a stride apart, so padding is skipped. With firstInBytes 1 and step 2 a row gives
    // its bytes 1, 3, 5 and so on.
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = plane.data + y * plane.rowStrideInBytes + firstInBytes;
        for (uint32_t x = 0; x < width; ++x) {
            pOut->push_back(row[x * step]);
        }
    }
}

}  // namespace

status_t readYuvFrame(buffer_handle_t rawHandle, const BufferDescription& description,
                      int releaseFenceFd, YuvFrame* pOut) {
    const LockedImport buffer(rawHandle, description, releaseFenceFd);
    if (buffer.status() != NO_ERROR) {
        return buffer.status();
    }
    const std::vector<Plane>& planes = buffer.planes();
    const uint32_t chromaWidth = (description.width + 1) / 2;
    const uint32_t chromaHeight = (description.height + 1) / 2;
    YuvFrame frame;
    frame.format = buffer.format();
    // The plane count is checked with the format, so the indexes below stay in range.
    if (frame.format == HAL_PIXEL_FORMAT_YCrCb_420_SP && planes.size() == 2) {
        // Cr and Cb interleaved, Cr first.
        gCopySamples(planes[1], 1, 2, chromaWidth, chromaHeight, &frame.cb);
        gCopySamples(planes[1], 0, 2, chromaWidth, chromaHeight, &frame.cr);
    } else if (frame.format == HAL_PIXEL_FORMAT_YV12 && planes.size() == 3) {
        // YV12 stores Cr before Cb, so Cb is the third plane.
        gCopySamples(planes[2], 0, 1, chromaWidth, chromaHeight, &frame.cb);
        gCopySamples(planes[1], 0, 1, chromaWidth, chromaHeight, &frame.cr);
    } else {
        return android::NAME_NOT_FOUND;
    }
    gCopySamples(planes[0], 0, 1, description.width, description.height, &frame.y);
    *pOut = std::move(frame);
    return NO_ERROR;
}

status_t readJpegFrame(buffer_handle_t rawHandle, const BufferDescription& description,
                       int releaseFenceFd, JpegFrame* pOut) {
    const LockedImport buffer(rawHandle, description, releaseFenceFd);
    if (buffer.status() != NO_ERROR) {
        return buffer.status();
    }
    if (buffer.format() != HAL_PIXEL_FORMAT_BLOB || buffer.planes().size() != 1) {
        return android::NAME_NOT_FOUND;
    }
    // The trailer ends the buffer, the whole of its one plane.
    const Plane& bytes = buffer.planes()[0];
    CameraBlob blob;
    // Tested first because the subtractions below are unsigned and would wrap round for a smaller
    // plane.
    if (bytes.sizeInBytes < sizeof(blob)) {
        return android::BAD_VALUE;
    }
    // Copied out because the trailer's address need not be aligned for CameraBlob.
    memcpy(&blob, bytes.data + bytes.sizeInBytes - sizeof(blob), sizeof(blob));
    // If the plane had 1000 bytes and the trailer 8, a stream of up to 992 would be accepted. A
    // size of 0 passes here, and libjpeg then refuses the empty input.
    if (blob.blobId != kCameraBlobId || blob.blobSizeInBytes > bytes.sizeInBytes - sizeof(blob)) {
        return android::BAD_VALUE;
    }
    JpegFrame frame;
    frame.streamSizeInBytes = blob.blobSizeInBytes;
    const status_t status = decompressJpeg(bytes.data, blob.blobSizeInBytes, &frame.pixels,
                                           &frame.width, &frame.height);
    if (status == NO_ERROR) {
        *pOut = std::move(frame);
    }
    return status;
}

}  // namespace camerahal
