/*
 * Host stand-in of libui's GraphicBuffer: allocation through GraphicBufferAllocator, imports,
 * locks and frees through GraphicBufferMapper.
 */
#include <ui/GraphicBuffer.h>

#include <unistd.h>

#include <atomic>
#include <utility>

#include <ui/GraphicBufferAllocator.h>

namespace android {

// Unique in the process, and across processes of one machine at a time.
static uint64_t gNextId() {
    static std::atomic<uint32_t> sNextId{0};
    // The process id fills the high 32 bits and the counter the low 32, so process 5 gives its
    // third buffer the id 0x500000002. Relaxed order is enough because only the increment itself
    // must be atomic. The counter wraps to 0 after 2^32 ids.
    return static_cast<uint64_t>(getpid()) << 32 | sNextId.fetch_add(1, std::memory_order_relaxed);
}

GraphicBuffer::GraphicBuffer() : ANativeWindowBuffer{}, mId(gNextId()) {}

GraphicBuffer::GraphicBuffer(uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat,
                             uint32_t inLayerCount, uint64_t inUsage, std::string requestorName)
    : GraphicBuffer() {
    buffer_handle_t allocated = nullptr;
    uint32_t allocatedStride = 0;
    // Calls allocateAsAsked() rather than allocate(), which would turn a zero width or height into
    // a 1x1 buffer while adopt() recorded the size asked for. On failure adopt() is skipped, and
    // the result stays in mInitCheck.
    mInitCheck = GraphicBufferAllocator::get().allocateAsAsked(
        inWidth, inHeight, inFormat, inLayerCount, inUsage, &allocated, &allocatedStride,
        std::move(requestorName));
    if (mInitCheck == NO_ERROR) {
        adopt(allocated, Owner::Allocator, inWidth, inHeight, inFormat, inLayerCount, inUsage,
              allocatedStride);
    }
}

// Delegates with one layer. The usage is unsigned, so widening it to 64 bits leaves the high half
// zero.
GraphicBuffer::GraphicBuffer(uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat,
                             uint32_t inUsage, std::string requestorName)
    : GraphicBuffer(inWidth, inHeight, inFormat, 1, static_cast<uint64_t>(inUsage),
                    std::move(requestorName)) {}

GraphicBuffer::GraphicBuffer(const native_handle_t* inHandle, HandleWrapMethod method,
                             uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat,
                             uint32_t inLayerCount, uint64_t inUsage, uint32_t inStride)
    : GraphicBuffer() {
    // Stays the caller's own handle unless an import below replaces it.
    buffer_handle_t kept = inHandle;
    if (method == CLONE_HANDLE || method == TAKE_UNREGISTERED_HANDLE) {
        mInitCheck = GraphicBufferMapper::get().importBuffer(
            inHandle, inWidth, inHeight, inLayerCount, inFormat, inUsage, inStride, &kept);
        // A failed import returns before the close below, so the caller still owns inHandle, even
        // with TAKE_UNREGISTERED_HANDLE.
        if (mInitCheck != NO_ERROR) {
            return;
        }
        // The buffer now lives on through the imported handle, so the raw one is disposed of here.
        // Closing comes first because it reads the descriptors out of the structure that the
        // delete frees.
        if (method == TAKE_UNREGISTERED_HANDLE) {
            native_handle_close(inHandle);
            native_handle_delete(const_cast<native_handle_t*>(inHandle));
        }
    }
    // Every method but WRAP_HANDLE makes the mapper the owner, so a handle taken over without an
    // import is also given to freeBuffer() in the end. A wrapped handle must outlive this object,
    // which never frees it.
    adopt(kept, method == WRAP_HANDLE ? Owner::None : Owner::Mapper, inWidth, inHeight, inFormat,
          inLayerCount, inUsage, inStride);
}

void GraphicBuffer::adopt(buffer_handle_t inHandle, Owner owner, uint32_t inWidth,
                          uint32_t inHeight, PixelFormat inFormat, uint32_t inLayerCount,
                          uint64_t inUsage, uint32_t inStride) {
    width = static_cast<int>(inWidth);
    height = static_cast<int>(inHeight);
    stride = static_cast<int>(inStride);
    format = inFormat;
    usage = inUsage;
    // Keeps the low 32 bits only: a usage of 0x100000003 is stored here as 3, while the usage
    // field holds it whole.
    usage_deprecated = static_cast<int>(inUsage);
    layerCount = inLayerCount;
    handle = inHandle;
    mOwner = owner;
}

GraphicBuffer::~GraphicBuffer() {
    if (handle == nullptr) {
        return;
    }
    // The way out must match the way in: the allocator's free() also drops the buffer's entry from
    // the allocation list, which freeBuffer() leaves alone.
    if (mOwner == Owner::Allocator) {
        GraphicBufferAllocator::get().free(handle);
    } else if (mOwner == Owner::Mapper) {
        GraphicBufferMapper::get().freeBuffer(handle);
    }
}

ANativeWindowBuffer* GraphicBuffer::getNativeBuffer() const {
    return const_cast<GraphicBuffer*>(this);
}

bool GraphicBuffer::isInside(const Rect& rect) const {
    // Right and bottom are exclusive edges, so they may equal the size: in a 4x4 buffer (0, 0, 4,
    // 4) is inside and (0, 0, 5, 4) is not.
    return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height;
}

status_t GraphicBuffer::lock(uint32_t inUsage, void** vaddr, int32_t* outBytesPerPixel,
                             int32_t* outBytesPerStride) {
    return lock(inUsage, getBounds(), vaddr, outBytesPerPixel, outBytesPerStride);
}

status_t GraphicBuffer::lock(uint32_t inUsage, const Rect& rect, void** vaddr,
                             int32_t* outBytesPerPixel, int32_t* outBytesPerStride) {
    if (!isInside(rect)) {
        return BAD_VALUE;
    }
    return GraphicBufferMapper::get().lock(handle, inUsage, rect, vaddr, outBytesPerPixel,
                                           outBytesPerStride);
}

status_t GraphicBuffer::lockYCbCr(uint32_t inUsage, android_ycbcr* ycbcr) {
    return lockYCbCr(inUsage, getBounds(), ycbcr);
}

status_t GraphicBuffer::lockYCbCr(uint32_t inUsage, const Rect& rect, android_ycbcr* ycbcr) {
    if (!isInside(rect)) {
        return BAD_VALUE;
    }
    return GraphicBufferMapper::get().lockYCbCr(handle, inUsage, rect, ycbcr);
}

status_t GraphicBuffer::unlock() {
    return GraphicBufferMapper::get().unlock(handle);
}

}  // namespace android
