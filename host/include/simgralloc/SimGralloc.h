/*
 * The simulated allocator behind the host stand-ins of libui and the gralloc extension library,
 * and the controls host tests use to shape, fail and observe it.
 *
 * Every buffer is real: memory from memfd_create mapped into the process (the descriptor is the
 * buffer's ION descriptor), a native_handle, seven attributes, a YCbCr lock that yields addresses
 * inside the mapping, and a 64-byte status record.
 *
 * All functions are thread-safe.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <cutils/native_handle.h>

namespace simgralloc {

// Plane addresses a YCbCr lock reports, as byte offsets from the start of the buffer's mapping
// (they may be negative or beyond it: the lock only adds them to the mapping's address).
struct YCbCrLayout {
    int64_t yOffset = 0;
    int64_t cbOffset = 0;
    int64_t crOffset = 0;
    uint64_t ystride = 0;
    uint64_t cstride = 0;
    uint64_t chromaStep = 0;
    // The buffer is not YUV: a YCbCr lock of it is refused. The allocator sets it for every format
    // without chroma planes of its own; a test buffer has it as its attributes say.
    bool refused = false;
};

// What the extension library answers for a buffer, and what its lock reports.
struct BufferAttributes {
    int32_t format = 0;
    int32_t usage = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t stride = 0;   // pixels per row
    uint64_t vstride = 0;  // rows
    uint64_t allocSizeInBytes = 0;
    YCbCrLayout ycbcr;  // meaningful for the YUV formats
};

// Largest width or height the allocator serves (but the width of a BLOB buffer, one row of bytes,
// which may be as wide as the largest allocation), and the largest allocation.
constexpr uint64_t kMaxDimension = 1u << 20;
constexpr uint64_t kMaxAllocSizeInBytes = 512ull << 20;

// The layout the allocator gives a request (format resolved by usage for 0x22 and 0x23; 0x23 is
// always YUV 4:2:0); false when it would refuse the request.
bool computeLayout(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                   BufferAttributes* pOut);

// Allocation as the libui stand-ins make it; null when refused (or failed on purpose by
// failAllocations). release() frees a handle that allocate() or an import made: 0, or -22 for a
// handle of no buffer. A buffer's memory and status record last until its last handle is freed.
buffer_handle_t allocate(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                         const std::string& requestorName);
int release(buffer_handle_t handle);

// ---- test controls ----

// A buffer with exactly these attributes, consistent or not. Its mapping is
// min(allocSizeInBytes, kMaxTestMappingInBytes) bytes, at least one page.
constexpr uint64_t kMaxTestMappingInBytes = 64ull << 20;
buffer_handle_t createBuffer(const BufferAttributes& attributes);
void destroyBuffer(buffer_handle_t handle);

// The attributes the allocator keeps for a live buffer; false for an unknown handle.
bool attributesOf(buffer_handle_t handle, BufferAttributes* pOut);
// The buffer's ION descriptor, or -1 for an unknown handle.
int ionFdOf(buffer_handle_t handle);
// The status word kept in the first four bytes of the buffer's status record.
uint32_t statusWord(buffer_handle_t handle);
void setStatusWord(buffer_handle_t handle, uint32_t status);

// Faults, in force until reset(). A failing query writes nothing and returns status; the
// writing variant stores value (as the attribute's storage type) and returns status, which may
// be 0.
void failQuery(uint32_t attribute, int status);
void failQueryWritingValue(uint32_t attribute, int status, int64_t value);
void failPerform(uint32_t attribute, int status);
void failLock(int status);
// Every import returns status and makes no handle.
void failImport(int status);
// The next count allocations yield no handle.
void failAllocations(int count);
// Called with the computed attributes of every allocation, before the buffer is made; it may
// change them (for example report another format).
void setAllocationHook(std::function<void(BufferAttributes&)> hook);

// Clears faults, the hooks and the call log. Live buffers stay, and recording stays as set.
void reset();

// What the stand-ins were asked, in order.
enum class Call { Allocate, Release, Query, Perform, SetStatus, LockYCbCr, Unlock, Lock, Import };

struct CallRecord {
    Call call;
    buffer_handle_t handle = nullptr;  // null for SetStatus
    int result = 0;
    // Query, Perform: the attribute and the caller's storage. SetStatus: the record in storage.
    uint32_t attribute = 0;
    const void* storage = nullptr;
    // SetStatus
    uint32_t mask = 0;
    uint32_t value = 0;
    // Allocate, Import (the new handle, null when refused; the usage's low 32 bits), LockYCbCr and
    // Lock
    uint32_t usage = 0;
    // Allocate and Import
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 0;
    std::string requestorName;
    // LockYCbCr and Lock: the rectangle
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The log is off until setCallRecording(true): every record is kept until clearCalls(), so a
// long-running process leaves it off.
std::vector<CallRecord> calls();
void clearCalls();
void setCallRecording(bool enabled);

// Called with the record of every call of the kinds above once it is answered, before it returns
// to its caller, on the caller's thread, whether recording is on or off. It may call back into the
// allocator (a call to the stand-ins runs it again); what it throws is ignored.
void setCallHook(std::function<void(const CallRecord&)> hook);

// Handles alive (allocated or imported) and handles currently locked, for leak and lock-balance
// checks.
size_t liveBuffers();
size_t lockedBuffers();

}  // namespace simgralloc
