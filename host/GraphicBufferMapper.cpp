/*
 * Host stand-in of libui's GraphicBufferMapper: locks are kept by the simulated allocator.
 */
#include <ui/GraphicBufferMapper.h>

#include "SimGrallocCalls.h"

namespace android {

static simgralloc::LockBounds gLockBounds(const Rect& bounds) {
    return {.left = bounds.left, .top = bounds.top, .right = bounds.right, .bottom = bounds.bottom};
}

// The mapper instance and its creation lock live here, once for every library that uses it.
ANDROID_SINGLETON_STATIC_INSTANCE(GraphicBufferMapper)

status_t GraphicBufferMapper::lockYCbCr(buffer_handle_t handle, uint32_t usage, const Rect& bounds,
                                        android_ycbcr* ycbcr) {
    return simgralloc::lockYCbCr(handle, usage, gLockBounds(bounds), ycbcr);
}

status_t GraphicBufferMapper::lock(buffer_handle_t handle, uint32_t usage, const Rect& bounds,
                                   void** vaddr) {
    return simgralloc::lock(handle, usage, gLockBounds(bounds), vaddr);
}

status_t GraphicBufferMapper::unlock(buffer_handle_t handle) {
    return simgralloc::unlock(handle);
}

}  // namespace android
