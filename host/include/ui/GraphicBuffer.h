/*
 * Host stand-in for libui's GraphicBuffer over the simulated allocator: a native window buffer
 * (handle, width, height, stride, format, usage and layerCount are public fields), reference
 * counted, that owns the memory it allocated or imported and frees it with its last reference.
 * A refused allocation or import leaves every field zero, the handle null and the status in
 * initCheck(), as on a device.
 */
#pragma once

#include <stdint.h>

#include <string>

#include <hardware/gralloc.h>
#include <nativebase/nativebase.h>
#include <system/graphics.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/PixelFormat.h>
#include <ui/Rect.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class GraphicBuffer : public ANativeWindowBuffer, public RefBase {
  public:
    enum {
        USAGE_SW_READ_NEVER = GRALLOC_USAGE_SW_READ_NEVER,
        USAGE_SW_READ_RARELY = GRALLOC_USAGE_SW_READ_RARELY,
        USAGE_SW_READ_OFTEN = GRALLOC_USAGE_SW_READ_OFTEN,
        USAGE_SW_READ_MASK = GRALLOC_USAGE_SW_READ_MASK,

        USAGE_SW_WRITE_NEVER = GRALLOC_USAGE_SW_WRITE_NEVER,
        USAGE_SW_WRITE_RARELY = GRALLOC_USAGE_SW_WRITE_RARELY,
        USAGE_SW_WRITE_OFTEN = GRALLOC_USAGE_SW_WRITE_OFTEN,
        USAGE_SW_WRITE_MASK = GRALLOC_USAGE_SW_WRITE_MASK,

        USAGE_SOFTWARE_MASK = USAGE_SW_READ_MASK | USAGE_SW_WRITE_MASK,

        USAGE_PROTECTED = GRALLOC_USAGE_PROTECTED,

        USAGE_HW_TEXTURE = GRALLOC_USAGE_HW_TEXTURE,
        USAGE_HW_RENDER = GRALLOC_USAGE_HW_RENDER,
        USAGE_HW_2D = GRALLOC_USAGE_HW_2D,
        USAGE_HW_COMPOSER = GRALLOC_USAGE_HW_COMPOSER,
        USAGE_HW_VIDEO_ENCODER = GRALLOC_USAGE_HW_VIDEO_ENCODER,
        USAGE_HW_MASK = GRALLOC_USAGE_HW_MASK,

        USAGE_CURSOR = GRALLOC_USAGE_CURSOR,
    };

    // How the handle-wrapping constructor treats the handle it is given. WRAP_HANDLE: used as it
    // is, never freed. TAKE_HANDLE: an imported handle, freed with the buffer. CLONE_HANDLE:
    // imported anew, the given handle stays the caller's. TAKE_UNREGISTERED_HANDLE: imported
    // anew, and the given handle closed and deleted once the import succeeded.
    enum HandleWrapMethod : uint8_t {
        WRAP_HANDLE,
        TAKE_HANDLE,
        TAKE_UNREGISTERED_HANDLE,
        CLONE_HANDLE,
    };

    // No memory: every field zero, initCheck() NO_ERROR.
    GraphicBuffer();

    // Allocates through GraphicBufferAllocator; initCheck() BAD_VALUE for a size whose bytes
    // overflow, NO_MEMORY when it refuses otherwise. Unlike allocate(), a zero width or height is
    // refused (NO_MEMORY): the library's trial allocations are GraphicBuffers, and its answer to a
    // request of no size is NO_MEMORY.
    GraphicBuffer(uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat, uint32_t inLayerCount,
                  uint64_t inUsage, std::string requestorName = "<Unknown>");

    GraphicBuffer(const native_handle_t* inHandle, HandleWrapMethod method, uint32_t inWidth,
                  uint32_t inHeight, PixelFormat inFormat, uint32_t inLayerCount, uint64_t inUsage,
                  uint32_t inStride);

    // Deprecated on the platform: one layer, 32-bit usage.
    GraphicBuffer(uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat, uint32_t inUsage,
                  std::string requestorName = "<Unknown>");

    GraphicBuffer(const GraphicBuffer&) = delete;
    GraphicBuffer& operator=(const GraphicBuffer&) = delete;

    status_t initCheck() const { return mInitCheck; }

    uint32_t getWidth() const { return static_cast<uint32_t>(width); }
    uint32_t getHeight() const { return static_cast<uint32_t>(height); }
    uint32_t getStride() const { return static_cast<uint32_t>(stride); }
    uint64_t getUsage() const { return usage; }
    PixelFormat getPixelFormat() const { return format; }
    uint32_t getLayerCount() const { return static_cast<uint32_t>(layerCount); }
    Rect getBounds() const { return Rect(width, height); }
    uint64_t getId() const { return mId; }

    // The whole-buffer overloads lock getBounds(). A rectangle not inside the bounds is BAD_VALUE
    // before the mapper is asked; otherwise the mapper's status (GraphicBufferMapper.h). The
    // bytes per pixel and per stride are -1 where unknown or not one figure.
    status_t lock(uint32_t inUsage, void** vaddr, int32_t* outBytesPerPixel = nullptr,
                  int32_t* outBytesPerStride = nullptr);
    status_t lock(uint32_t inUsage, const Rect& rect, void** vaddr,
                  int32_t* outBytesPerPixel = nullptr, int32_t* outBytesPerStride = nullptr);
    status_t lockYCbCr(uint32_t inUsage, android_ycbcr* ycbcr);
    status_t lockYCbCr(uint32_t inUsage, const Rect& rect, android_ycbcr* ycbcr);
    status_t unlock();

    ANativeWindowBuffer* getNativeBuffer() const;

  protected:
    ~GraphicBuffer() override;

  private:
    // Who frees the handle: nobody (wrapped), the mapper (imported) or the allocator.
    enum class Owner { None, Mapper, Allocator };

    // Fills the native buffer's fields and takes the handle on.
    void adopt(buffer_handle_t inHandle, Owner owner, uint32_t inWidth, uint32_t inHeight,
               PixelFormat inFormat, uint32_t inLayerCount, uint64_t inUsage, uint32_t inStride);
    bool isInside(const Rect& rect) const;

    Owner mOwner = Owner::None;
    status_t mInitCheck = NO_ERROR;
    uint64_t mId;
};

}  // namespace android
