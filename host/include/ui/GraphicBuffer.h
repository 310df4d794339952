/*
 * Host stand-in for libui's GraphicBuffer: constructing one allocates a buffer from the simulated
 * allocator; the last strong reference frees it. A refused allocation leaves the object with a
 * null handle, as on a device.
 */
#pragma once

#include <stdint.h>

#include <string>

#include <nativebase/nativebase.h>
#include <ui/PixelFormat.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>

namespace android {

class GraphicBuffer : public RefBase {
  public:
    GraphicBuffer(uint32_t inWidth, uint32_t inHeight, PixelFormat inFormat, uint32_t inUsage,
                  std::string requestorName = "<Unknown>");

    GraphicBuffer(const GraphicBuffer&) = delete;
    GraphicBuffer& operator=(const GraphicBuffer&) = delete;

    // NO_ERROR when the buffer was allocated, NO_MEMORY otherwise.
    status_t initCheck() const;
    ANativeWindowBuffer* getNativeBuffer() const;
    buffer_handle_t getHandle() const { return mNative.handle; }

    // Locks the whole buffer for CPU access with the given usage and sets *vaddr to the start of
    // its memory; unlock() ends one lock. Through GraphicBufferMapper, so BAD_VALUE as there.
    status_t lock(uint32_t inUsage, void** vaddr);
    status_t unlock();

  protected:
    ~GraphicBuffer() override;

  private:
    mutable ANativeWindowBuffer mNative;
};

}  // namespace android
