/*
 * The simulated allocator's side of the calls the stand-ins forward: the gralloc extension
 * functions and the mapper's lock and unlock. Each one appends its CallRecord and never throws.
 * Private to the stand-in libraries.
 */
#pragma once

#include <stdint.h>

#include <cutils/native_handle.h>
#include <system/graphics.h>

namespace simgralloc {

// Failure status of every call below; the stand-ins hand it on as BAD_VALUE.
constexpr int kBadValue = -22;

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
// The same lock, reporting the start of the buffer's memory.
int lock(buffer_handle_t handle, uint32_t usage, const LockBounds& bounds, void** pVaddr) noexcept;
int unlock(buffer_handle_t handle) noexcept;

}  // namespace simgralloc
