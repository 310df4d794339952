/*
 * Host stand-in of libui's GraphicBuffer over the simulated allocator.
 */
#include <ui/GraphicBuffer.h>

#include <simgralloc/SimGralloc.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>

namespace android {

// As on a device, a refused allocation leaves every field zero and the handle null.
GraphicBuffer::GraphicBuffer(uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat,
                             uint32_t inUsage, std::string requestorName)
    : mNative{} {
    const buffer_handle_t handle =
        simgralloc::allocate(inWidth, inHeight, inFormat, inUsage, requestorName);
    simgralloc::BufferAttributes attributes;
    if (handle == nullptr || !simgralloc::attributesOf(handle, &attributes)) {
        return;
    }
    mNative.width = static_cast<int>(inWidth);
    mNative.height = static_cast<int>(inHeight);
    mNative.stride = static_cast<int>(attributes.stride);
    mNative.format = inFormat;
    mNative.usage = inUsage;
    mNative.handle = handle;
}

GraphicBuffer::~GraphicBuffer() {
    if (mNative.handle != nullptr) {
        simgralloc::release(mNative.handle);
    }
}

status_t GraphicBuffer::initCheck() const {
    return mNative.handle != nullptr ? NO_ERROR : NO_MEMORY;
}

ANativeWindowBuffer* GraphicBuffer::getNativeBuffer() const {
    return &mNative;
}

status_t GraphicBuffer::lock(uint32_t inUsage, void** vaddr) {
    const Rect bounds(0, 0, mNative.width, mNative.height);
    return GraphicBufferMapper::get().lock(mNative.handle, inUsage, bounds, vaddr);
}

status_t GraphicBuffer::unlock() {
    return GraphicBufferMapper::get().unlock(mNative.handle);
}

}  // namespace android
