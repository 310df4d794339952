/*
 * A camera pipeline's view of a gralloc buffer it fills or reads on the CPU: the buffer locked,
 * and each plane's address and row stride where the layout library says they are. This is the
 * project's own code; LockedFrameTest.cpp tests it on a workstation with the host kit.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mmutils/IGrallocHelper.h>
#include <ui/GraphicBuffer.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

namespace camera {

struct PlaneView {
    uint8_t* data;
    size_t rowStrideInBytes;
    size_t sizeInBytes;
};

class LockedFrame {
  public:
    // Asks the library for the buffer's layout, then locks it for usage. Check status() first:
    // on any failure the frame has no planes and holds no lock.
    LockedFrame(const android::sp<android::GraphicBuffer>& buffer, uint32_t usage);
    ~LockedFrame();

    LockedFrame(const LockedFrame&) = delete;
    LockedFrame& operator=(const LockedFrame&) = delete;

    android::status_t status() const { return mStatus; }
    const mmutils::GrallocStaticInfo& layout() const { return mLayout; }
    size_t planeCount() const { return mStatus == android::NO_ERROR ? mLayout.planes.size() : 0; }
    // Planes follow one another in memory: each starts where the sizes before it end.
    PlaneView plane(size_t index) const;

  private:
    android::sp<android::GraphicBuffer> mBuffer;
    mmutils::GrallocStaticInfo mLayout;
    uint8_t* mBase = nullptr;
    android::status_t mStatus = android::NO_INIT;
};

}  // namespace camera
