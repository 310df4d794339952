/*
 * Turns a handle from elsewhere into readable planes: import, layout query, then lock, each step
 * running only if the one before succeeded. The constructor's failure path and the destructor
 * share release(), which undoes only the steps that were completed.
 */
#include "FrameReader.h"

#include <hardware/gralloc.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>

namespace camera {

FrameReader::FrameReader(buffer_handle_t rawHandle, const BufferDescription& description) {
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    mStatus =
        mapper.importBuffer(rawHandle, description.width, description.height, 1, description.format,
                            description.usage, description.stride, &mHandle);
    if (mStatus != android::NO_ERROR) {
        // With no import there is nothing to free, so the destructor's release() must find null
        // here.
        mHandle = nullptr;
        return;
    }
    mStatus = mmutils::IGrallocHelper::singleton()->query(mHandle, &mLayout, nullptr);
    if (mStatus == android::NO_ERROR) {
        void* vaddr = nullptr;
        const android::Rect bounds(static_cast<int32_t>(description.width),
                                   static_cast<int32_t>(description.height));
        mStatus = mapper.lock(mHandle, GRALLOC_USAGE_SW_READ_OFTEN, bounds, &vaddr);
        mLocked = mStatus == android::NO_ERROR;
        mBase = static_cast<const uint8_t*>(vaddr);
    }
    if (mStatus != android::NO_ERROR)
        release();
}

FrameReader::~FrameReader() {
    release();
}

void FrameReader::release() {
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    // Unlocking needs the imported handle, so it comes before freeBuffer().
    if (mLocked)
        mapper.unlock(mHandle);
    if (mHandle != nullptr)
        mapper.freeBuffer(mHandle);
    // Cleared so that the destructor's call does nothing after a failed constructor has already
    // released.
    mLocked = false;
    mHandle = nullptr;
}

PlaneSpan FrameReader::plane(size_t index) const {
    // With plane sizes 100, 50 and 50, index 2 starts at 150. The index must be below the layout's
    // plane count.
    size_t offset = 0;
    for (size_t i = 0; i < index; ++i)
        offset += mLayout.planes[i].sizeInBytes;
    return {.data = mBase + offset,
            .rowStrideInBytes = mLayout.planes[index].rowStrideInBytes,
            .sizeInBytes = mLayout.planes[index].sizeInBytes};
}

}  // namespace camera
