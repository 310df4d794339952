/*
 * The other side of the hand-off, as a consumer HAL (an encoder, a preview client) writes it: a
 * handle it was given, imported through the mapper, its layout asked of the library by handle,
 * and the buffer locked for reading, each plane where the library says it starts.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cutils/native_handle.h>
#include <mmutils/IGrallocHelper.h>
#include <ui/PixelFormat.h>
#include <utils/Errors.h>

namespace camera {

// What travels with a handle: the description the importer must give the mapper.
struct BufferDescription {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    android::PixelFormat format;
    uint64_t usage;
};

struct PlaneSpan {
    const uint8_t* data;
    size_t rowStrideInBytes;
    size_t sizeInBytes;
};

class FrameReader {
  public:
    // Imports rawHandle (which stays the caller's), asks the library for its layout and locks it
    // for reading. Check status() first: on any failure the reader holds nothing.
    FrameReader(buffer_handle_t rawHandle, const BufferDescription& description);
    ~FrameReader();

    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    android::status_t status() const { return mStatus; }
    const mmutils::GrallocStaticInfo& layout() const { return mLayout; }
    buffer_handle_t handle() const { return mHandle; }
    // Plane index of the library's layout: planes follow one another, each starting where the
    // sizes before it end.
    PlaneSpan plane(size_t index) const;

  private:
    void release();

    buffer_handle_t mHandle = nullptr;
    const uint8_t* mBase = nullptr;
    bool mLocked = false;
    mmutils::GrallocStaticInfo mLayout;
    android::status_t mStatus = android::NO_INIT;
};

}  // namespace camera
