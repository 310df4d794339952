/*
 * Host stand-in for libui's GraphicBufferMapper: locks buffers of the simulated allocator for CPU
 * access. One process-wide instance, created on first use under the platform Singleton's lock.
 */
#pragma once

#include <stdint.h>

#include <cutils/native_handle.h>
#include <system/graphics.h>
#include <ui/Rect.h>
#include <utils/Errors.h>
#include <utils/Singleton.h>

namespace android {

class GraphicBufferMapper : public Singleton<GraphicBufferMapper> {
  public:
    static inline GraphicBufferMapper& get() { return getInstance(); }

    // Locks the buffer for the given usage over bounds and fills *ycbcr with the addresses and
    // strides of its planes. NO_ERROR, or BAD_VALUE for an unknown handle, a bounds rectangle
    // outside the buffer or a usage without CPU access.
    status_t lockYCbCr(buffer_handle_t handle, uint32_t usage, const Rect& bounds,
                       android_ycbcr* ycbcr);
    // Locks the buffer as lockYCbCr does and sets *vaddr to the start of its memory.
    status_t lock(buffer_handle_t handle, uint32_t usage, const Rect& bounds, void** vaddr);
    // Releases a lock. NO_ERROR, or BAD_VALUE for a buffer that is not locked.
    status_t unlock(buffer_handle_t handle);

  private:
    friend class Singleton<GraphicBufferMapper>;
    GraphicBufferMapper() = default;
};

}  // namespace android
