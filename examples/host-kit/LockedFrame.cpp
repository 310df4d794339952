/*
 * Checks the allocation, queries the layout and locks the buffer, stopping at the first failure;
 * plane() then adds offsets to the locked address.
 */
#include "LockedFrame.h"

namespace camera {

LockedFrame::LockedFrame(const android::sp<android::GraphicBuffer>& buffer, uint32_t usage)
    : mBuffer(buffer) {
    mStatus = mBuffer->initCheck();
    if (mStatus != android::NO_ERROR)
        return;
    mStatus = mmutils::IGrallocHelper::singleton()->query(mBuffer->handle, &mLayout, nullptr);
    if (mStatus != android::NO_ERROR)
        return;
    void* vaddr = nullptr;
    mStatus = mBuffer->lock(usage, &vaddr);
    mBase = static_cast<uint8_t*>(vaddr);
}

LockedFrame::~LockedFrame() {
    // The lock is the constructor's last step, so NO_ERROR here also means that it is held.
    if (mStatus == android::NO_ERROR)
        mBuffer->unlock();
}

PlaneView LockedFrame::plane(size_t index) const {
    // Index 0 adds nothing; index 1 starts after planes[0].sizeInBytes bytes.
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i)
        offset += mLayout.planes[i].sizeInBytes;
    const mmutils::GrallocStaticInfo::Plane& plane = mLayout.planes[index];
    return {.data = mBase + offset,
            .rowStrideInBytes = plane.rowStrideInBytes,
            .sizeInBytes = plane.sizeInBytes};
}

}  // namespace camera
