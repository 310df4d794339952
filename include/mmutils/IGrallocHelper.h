/*
 * libzeq_mmutils: memory layout of gralloc buffers.
 *
 * Clients obtain the one process-wide helper with IGrallocHelper::singleton() and call its
 * virtual operations. The records below cross the boundary between separately built
 * libraries: their field order and widths are fixed.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cutils/native_handle.h>
#include <utils/Errors.h>
#include <utils/String8.h>
#include <utils/TypeHelpers.h>
#include <utils/Vector.h>

namespace mmutils {

// What a client intends to allocate. The library only reads it.
struct GrallocAllocRequest {
    int32_t usage = 0;   // gralloc usage bits
    int32_t format = 0;  // pixel format code
    int32_t width = 0;   // pixels
    int32_t height = 0;  // pixels
};

// The layout the allocator gives a buffer: filled by the library on success.
struct GrallocStaticInfo {
    struct Plane {
        size_t sizeInBytes;       // up to the next plane, or to the end of the allocation
        size_t rowStrideInBytes;  // from one row of the plane to the next
    };

    int32_t format = 0;             // pixel format the allocator reports
    int32_t width = 0;              // pixels, as the allocator reports
    int32_t height = 0;             // pixels, as the allocator reports
    android::Vector<Plane> planes;  // memory order, plane 0 first
};

// Per-handle facts. Each successful query by handle that is given this record appends one ION
// descriptor; the library never clears the vector, nor closes or duplicates a descriptor.
struct GrallocHandleInfo {
    android::Vector<int32_t> ionFds;
};

class IGrallocHelper {
  protected:
    // Declared first: it takes the first two virtual-table slots, and clients call the operations
    // below by their fixed slots. The helper belongs to the library: clients never destroy it.
    virtual ~IGrallocHelper() = default;

  public:
    // The process-wide helper: never null, the same pointer for the life of the process. The
    // library builds with hidden visibility; this is the one function it exports.
    __attribute__((visibility("default"))) static IGrallocHelper* singleton();

    // Layout of a buffer allocated for *pRequest: from the cache, or by one trial allocation.
    // NO_ERROR, BAD_VALUE (null pointer), NO_MEMORY (the allocator refused the trial buffer),
    // NAME_NOT_FOUND (format without a plane rule) or UNKNOWN_ERROR.
    virtual android::status_t query(const GrallocAllocRequest* pRequest,
                                    GrallocStaticInfo* pStaticInfo) = 0;

    // Layout (pStaticInfo) and ION descriptor (pHandleInfo) of an existing buffer; either output
    // may be null. BAD_VALUE for a null handle, NAME_NOT_FOUND or UNKNOWN_ERROR on failure; a
    // failed descriptor read returns UNKNOWN_ERROR with pStaticInfo already filled.
    virtual android::status_t query(buffer_handle_t handle, GrallocStaticInfo* pStaticInfo,
                                    GrallocHandleInfo* pHandleInfo) = 0;

    // setSfStatus(handle, 0xC03, 0xC03).
    virtual android::status_t setSfStatusPreset1(buffer_handle_t handle) = 0;
    // setSfStatus(handle, 0xE0000000, 0x40000000).
    virtual android::status_t setSfStatusPreset2(buffer_handle_t handle) = 0;

    // Name of a pixel format code; empty for codes without a name.
    virtual android::String8 formatName(int format) = 0;
    // Usage bits as text: "0" followed by "|NAME" for each named field or bit.
    virtual android::String8 usageName(int usage) = 0;

    // Writes every cached layout to the system log.
    virtual void dumpToLog() = 0;

    // Sets the status bits selected by mask to the matching bits of value in the buffer's status
    // record: reads the record, changes the bits, writes it back. BAD_VALUE for a null handle; the
    // extension library's result of the read when the read fails (the record is then not written
    // back, so the buffer's other bits stay); otherwise its result of the write-back, unchanged.
    virtual android::status_t setSfStatus(buffer_handle_t handle, unsigned mask,
                                          unsigned value) = 0;
};

static_assert(sizeof(GrallocAllocRequest) == 16, "GrallocAllocRequest is four 32-bit fields");
static_assert(offsetof(GrallocAllocRequest, usage) == 0 &&
                  offsetof(GrallocAllocRequest, format) == 4 &&
                  offsetof(GrallocAllocRequest, width) == 8 &&
                  offsetof(GrallocAllocRequest, height) == 12,
              "GrallocAllocRequest field order is part of the ABI");
static_assert(sizeof(GrallocStaticInfo::Plane) == 16 &&
                  offsetof(GrallocStaticInfo::Plane, sizeInBytes) == 0 &&
                  offsetof(GrallocStaticInfo::Plane, rowStrideInBytes) == 8,
              "GrallocStaticInfo::Plane is two 64-bit fields");
// GrallocStaticInfo and GrallocHandleInfo hold platform vectors (not standard layout): their
// field offsets are checked by the ABI test instead.

}  // namespace mmutils

// Planes are copied, moved and filled by plain memory copy, with nothing to construct or destroy.
namespace android {
ANDROID_BASIC_TYPES_TRAITS(mmutils::GrallocStaticInfo::Plane)
}  // namespace android
