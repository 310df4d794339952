/*
 * The simulated allocator's side of the calls the stand-ins forward: allocation, the gralloc
 * extension functions and the mapper's imports, locks and unlock. Each one appends its CallRecord
 * and never throws. Private to the stand-in libraries.
 */
#pragma once

#include <stdint.h>

#include <string>

#include <cutils/native_handle.h>
#include <simgralloc/SimGralloc.h>
#include <system/graphics.h>

namespace simgralloc {

// Failure statuses of the calls below; the stand-ins hand them on as BAD_VALUE and NO_MEMORY.
constexpr int kBadValue = -22;
constexpr int kNoMemory = -12;

// The layout of a request: 0 and *pOut, kBadValue for a size whose bytes overflow 64 bits,
// kNoMemory for a size beyond the limits or a format without a rule (*pOut then as it was).
int layOut(uint32_t width, uint32_t height, int32_t format, uint32_t usage, BufferAttributes* pOut);

// allocate() with the reason of a refusal: 0 and *pOut, layOut's status, or kNoMemory for an
// allocation failed on purpose or out of memory (*pOut then as it was).
int allocateBuffer(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                   const std::string& requestorName, buffer_handle_t* pOut) noexcept;

int query(buffer_handle_t handle, uint32_t attribute, void* pOut) noexcept;
int perform(buffer_handle_t handle, uint32_t attribute, const void* pIn) noexcept;
int setStatus(void* pRecord, uint32_t mask, uint32_t value) noexcept;

struct LockBounds {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
int lockYCbCr(buffer_handle_t handle, uint32_t usage, const LockBounds& bounds,
              android_ycbcr* pOut) noexcept;
// The same lock, reporting the start of the buffer's memory, and the bytes per pixel and per row
// where one figure holds for the whole buffer (-1 otherwise); either may be null.
int lock(buffer_handle_t handle, uint32_t usage, const LockBounds& bounds, void** pVaddr,
         int32_t* pBytesPerPixel, int32_t* pBytesPerStride) noexcept;
int unlock(buffer_handle_t handle) noexcept;

// What an importer says of the buffer it imports.
struct ImportDescription {
    uint32_t width;
    uint32_t height;
    uint32_t layerCount;
    int32_t format;
    uint64_t usage;
    uint32_t stride;
};
// A new handle (*pOut) to the memory of rawHandle, which is one of the allocator's handles or a
// copy of one with its own descriptor; released with release(). 0, the injected status, -22 for
// a raw handle of no buffer or a description that does not match the buffer, -12 out of memory
// or descriptors. The raw handle stays the caller's.
int importBuffer(buffer_handle_t rawHandle, const ImportDescription& description,
                 buffer_handle_t* pOut) noexcept;
// The numbers of descriptors and ints the handle carries; false for a handle of no buffer.
bool transportSize(buffer_handle_t handle, uint32_t* pNumFds, uint32_t* pNumInts) noexcept;

}  // namespace simgralloc
