/*
 * Host stand-in for libui's GraphicBufferMapper: imports handles of the simulated allocator and
 * locks them for CPU access. One process-wide instance, created on first use under the platform
 * Singleton's lock.
 */
#pragma once

#include <stdint.h>

#include <memory>  // as on the platform, whose code leans on it

#include <cutils/native_handle.h>
#include <system/graphics.h>
#include <ui/PixelFormat.h>
#include <ui/Rect.h>
#include <utils/Errors.h>
#include <utils/Singleton.h>

namespace android {

class GraphicBufferMapper : public Singleton<GraphicBufferMapper> {
  public:
    static inline GraphicBufferMapper& get() { return getInstance(); }

    // A new handle (*outHandle) to the memory of rawHandle, to be released with freeBuffer; the
    // raw handle stays the caller's. The description must match the buffer (width, height,
    // stride, one layer). BAD_VALUE for a raw handle of no buffer or a description that does not
    // match, NO_MEMORY when no handle can be made; *outHandle is then left as it was.
    status_t importBuffer(buffer_handle_t rawHandle, uint32_t width, uint32_t height,
                          uint32_t layerCount, PixelFormat format, uint64_t usage, uint32_t stride,
                          buffer_handle_t* outHandle);
    // NO_ERROR, or BAD_VALUE for a handle of no buffer (unknown, or already freed).
    status_t freeBuffer(buffer_handle_t handle);

    // The descriptors and ints a transport of the handle carries; 0 and 0 for a handle of no
    // buffer.
    void getTransportSize(buffer_handle_t handle, uint32_t* outTransportNumFds,
                          uint32_t* outTransportNumInts);

    // Locks the buffer for the given usage over bounds and sets *vaddr to the start of its memory
    // (where plane 0 begins, whatever the bounds). Any usage gives CPU access, the buffer's
    // hardware usage alone (GRALLOC_USAGE_HW_CAMERA_WRITE) too, as on the platform. The bytes per
    // pixel and per stride are the buffer's when one figure holds for its one plane, else -1.
    // NO_ERROR, or BAD_VALUE for an unknown handle, bounds that are empty or not within the
    // buffer, or a usage of 0; a refused lock writes nothing and takes no lock.
    status_t lock(buffer_handle_t handle, uint32_t usage, const Rect& bounds, void** vaddr,
                  int32_t* outBytesPerPixel = nullptr, int32_t* outBytesPerStride = nullptr);
    // Locks the buffer as lock() does and fills *ycbcr with the addresses and strides of its
    // planes. BAD_VALUE, with nothing written and no lock taken, for a buffer that is not YUV
    // (one without chroma planes of its own: RGB, raw, BLOB, Y8, YCbCr_422_I).
    status_t lockYCbCr(buffer_handle_t handle, uint32_t usage, const Rect& bounds,
                       android_ycbcr* ycbcr);
    // Ends one lock. NO_ERROR, or BAD_VALUE for a buffer that is not locked.
    status_t unlock(buffer_handle_t handle);

  private:
    friend class Singleton<GraphicBufferMapper>;
    GraphicBufferMapper() = default;
};

}  // namespace android
