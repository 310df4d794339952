/*
 * The camera side of a frame hand-off, written as a camera HAL writes it against the platform's
 * libui: a preview buffer allocated with gralloc usage bits, an NV21 frame drawn into it through
 * a YCbCr lock, and the buffer's handle handed on. On a workstation the host kit stands in for
 * libui; FrameHandoffTest.cpp runs it there.
 */
#pragma once

#include <stdint.h>

#include <hardware/gralloc.h>
#include <ui/GraphicBuffer.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace camera {

// The picture every frame carries: a value per luma sample and per chroma sample pair, so that
// the reading side can check every byte it finds.
uint8_t lumaAt(uint32_t x, uint32_t y, uint32_t frameNumber);
uint8_t crAt(uint32_t x, uint32_t y, uint32_t frameNumber);  // x, y: chroma sample coordinates
uint8_t cbAt(uint32_t x, uint32_t y, uint32_t frameNumber);

class FrameProducer {
  public:
    static constexpr uint32_t kUsage =
        GRALLOC_USAGE_HW_CAMERA_WRITE | GRALLOC_USAGE_SW_WRITE_OFTEN | GRALLOC_USAGE_SW_READ_RARELY;

    FrameProducer(uint32_t width, uint32_t height);

    // NO_ERROR once the buffer is allocated; the allocator's status otherwise.
    android::status_t initCheck() const { return mBuffer->initCheck(); }
    const android::sp<android::GraphicBuffer>& buffer() const { return mBuffer; }

    // Draws frame frameNumber through a YCbCr lock, as the sensor pipeline would.
    android::status_t produce(uint32_t frameNumber);

  private:
    android::sp<android::GraphicBuffer> mBuffer;
};

}  // namespace camera
