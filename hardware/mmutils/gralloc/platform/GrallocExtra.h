/*
 * The three calls the library makes into the vendor's gralloc extension library, and the
 * attribute numbers and storage it relies on. On a device they resolve to the vendor's shared
 * library; on a host to the stand-in in the top-level host/ folder.
 */
#pragma once

#include <stdint.h>

#include <cutils/native_handle.h>

extern "C" {

// A buffer's vendor-private status record. The library zeroes it, passes it on and never looks
// inside.
struct SfInfoRecord {
    unsigned char opaque[64];
};

// Fills the storage at pOut with one attribute of the buffer. 0 on success.
int gralloc_extra_query(buffer_handle_t handle, uint32_t attribute, void* pOut);
// Applies the data at pIn to the buffer as the given attribute. 0 on success.
int gralloc_extra_perform(buffer_handle_t handle, uint32_t attribute, void* pIn);
// Sets the status bits of *pRecord selected by mask to the matching bits of value.
int gralloc_extra_sf_set_status(SfInfoRecord* pRecord, uint32_t mask, uint32_t value);

}  // extern "C"

static_assert(sizeof(SfInfoRecord) == 64, "the status record is 64 bytes");

namespace mmutils {

// Attribute numbers, with the storage each one fills.
enum GrallocExtraAttribute : uint32_t {
    kGrallocExtraIonFd = 1,            // int32_t, -1 before the call
    kGrallocExtraWidth = 10,           // 8 bytes, pixels
    kGrallocExtraHeight = 11,          // 8 bytes, pixels
    kGrallocExtraStride = 12,          // 8 bytes, pixels per row
    kGrallocExtraVerticalStride = 13,  // 8 bytes, rows
    kGrallocExtraAllocSize = 14,       // 8 bytes, bytes
    kGrallocExtraFormat = 15,          // int32_t, pixel format code
    kGrallocExtraUsage = 16,           // int32_t, usage bits
    kGrallocExtraSfInfo = 100,         // SfInfoRecord
};

}  // namespace mmutils
