/*
 * Host stand-in of libui's GraphicBufferMapper: imports and locks are kept by the simulated
 * allocator.
 */
#include <ui/GraphicBufferMapper.h>

#include <simgralloc/SimGralloc.h>

#include "SimGrallocCalls.h"

namespace android {

// Copies the edges one by one into the simulated allocator's own rectangle type, without checking
// or reordering them.
static simgralloc::LockBounds gLockBounds(const Rect& bounds) {
    return {.left = bounds.left, .top = bounds.top, .right = bounds.right, .bottom = bounds.bottom};
}

// The allocator's failures, -22 and -12, are BAD_VALUE and NO_MEMORY; injected ones pass as they
// are.

// The mapper instance and its creation lock live here, once for every library that uses it.
ANDROID_SINGLETON_STATIC_INSTANCE(GraphicBufferMapper)

status_t GraphicBufferMapper::importBuffer(buffer_handle_t rawHandle, uint32_t width,
                                           uint32_t height, uint32_t layerCount, PixelFormat format,
                                           uint64_t usage, uint32_t stride,
                                           buffer_handle_t* outHandle) {
    // Gathers what the caller states about the buffer, with the usage at its full 64 bits.
    // GraphicBuffer passes the same values to adopt() once the import succeeds.
    const simgralloc::ImportDescription description = {.width = width,
                                                       .height = height,
                                                       .layerCount = layerCount,
                                                       .format = format,
                                                       .usage = usage,
                                                       .stride = stride};
    return simgralloc::importBuffer(rawHandle, description, outHandle);
}

status_t GraphicBufferMapper::freeBuffer(buffer_handle_t handle) {
    // The same release that GraphicBufferAllocator::free() ends in, but the allocation list is not
    // touched. A buffer listed there should therefore go back through the allocator, or dump() and
    // getTotalSize() keep counting it.
    return simgralloc::release(handle);
}

void GraphicBufferMapper::getTransportSize(buffer_handle_t handle, uint32_t* outTransportNumFds,
                                           uint32_t* outTransportNumInts) {
    // Starting from zero gives both outputs a defined value even if the call leaves these
    // untouched, since its outcome is not passed on.
    uint32_t numFds = 0;
    uint32_t numInts = 0;
    simgralloc::transportSize(handle, &numFds, &numInts);
    *outTransportNumFds = numFds;
    *outTransportNumInts = numInts;
}

status_t GraphicBufferMapper::lock(buffer_handle_t handle, uint32_t usage, const Rect& bounds,
                                   void** vaddr, int32_t* outBytesPerPixel,
                                   int32_t* outBytesPerStride) {
    // The bounds are not compared with the buffer's size here. GraphicBuffer does that before
    // calling, so a direct caller depends on the simulated allocator's own answer.
    return simgralloc::lock(handle, usage, gLockBounds(bounds), vaddr, outBytesPerPixel,
                            outBytesPerStride);
}

status_t GraphicBufferMapper::lockYCbCr(buffer_handle_t handle, uint32_t usage, const Rect& bounds,
                                        android_ycbcr* ycbcr) {
    return simgralloc::lockYCbCr(handle, usage, gLockBounds(bounds), ycbcr);
}

status_t GraphicBufferMapper::unlock(buffer_handle_t handle) {
    // Takes no bounds or usage: the handle alone identifies what to unlock, whether lock() or
    // lockYCbCr() was used.
    return simgralloc::unlock(handle);
}

}  // namespace android
