/*
 * Host stand-in for libui's GraphicBufferAllocator: allocates buffers of the simulated allocator
 * and keeps a list of those it made, for dump(). One process-wide instance, created on first use
 * under the platform Singleton's lock.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <cutils/native_handle.h>
#include <ui/PixelFormat.h>
#include <utils/Errors.h>
#include <utils/Singleton.h>

namespace android {

class GraphicBuffer;

class GraphicBufferAllocator : public Singleton<GraphicBufferAllocator> {
  public:
    static inline GraphicBufferAllocator& get() { return getInstance(); }

    // Sets *handle and *stride (in pixels). A width or height of 0 allocates 1x1, as on the
    // platform. A layer count of 0 counts as 1; the simulated allocator serves one layer and the
    // low 32 bits of usage. BAD_VALUE for a size whose bytes overflow or a null output, NO_MEMORY
    // when the allocator refuses otherwise (see the layout rules); the outputs are then left as
    // they were.
    status_t allocate(uint32_t w, uint32_t h, PixelFormat format, uint32_t layerCount,
                      uint64_t usage, buffer_handle_t* handle, uint32_t* stride,
                      uint64_t graphicBufferId, std::string requestorName);
    // Frees any handle of the simulated allocator, as the mapper does. NO_ERROR, or BAD_VALUE for
    // a handle of no buffer (unknown, or already freed).
    status_t free(buffer_handle_t handle);

    // Bytes of the buffers allocated here and not yet freed.
    size_t getTotalSize() const;
    // Appends one line per live buffer and a total.
    void dump(std::string& result) const;
    // The same text to the system log, a line at a time.
    static void dumpToSystemLog();

  private:
    friend class Singleton<GraphicBufferAllocator>;
    friend class GraphicBuffer;
    GraphicBufferAllocator() = default;

    // allocate() of the size as asked, a zero size refused with NO_MEMORY: GraphicBuffer's
    // allocating constructors, and so the library's trial allocations, keep that answer.
    status_t allocateAsAsked(uint32_t w, uint32_t h, PixelFormat format, uint32_t layerCount,
                             uint64_t usage, buffer_handle_t* handle, uint32_t* stride,
                             std::string requestorName);
};

}  // namespace android
