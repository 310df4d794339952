/*
 * The simulated allocator: a process-wide registry of real buffers (memfd memory mapped into the
 * process, a native_handle, attributes, a status record, a lock count), the calls the stand-ins
 * forward to it, the faults tests inject and the log of every call.
 */
#include <simgralloc/SimGralloc.h>

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <GrallocExtra.h>

#include "SimGrallocCalls.h"

namespace simgralloc {
namespace {

// Second int of every handle: marks it as one of ours when read from a core dump or a log.
constexpr int kHandleMagic = 0x53474231;

using StatusRecord = std::array<unsigned char, sizeof(SfInfoRecord)>;

// What every handle of one buffer shares: its memory and its status record. The mapping goes with
// the last handle.
struct Memory {
    void* pMapping = nullptr;
    size_t mappingSizeInBytes = 0;
    // The memfd's identity: how a descriptor in a handle the registry does not know is recognised.
    dev_t device = 0;
    ino_t inode = 0;
    StatusRecord statusRecord{};

    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() {
        if (pMapping != nullptr) {
            munmap(pMapping, mappingSizeInBytes);
        }
    }
};

// One handle: the allocation's own, or one made by an import.
struct Buffer {
    BufferAttributes attributes;
    int fd = -1;  // the handle's own descriptor of the memory
    std::shared_ptr<Memory> pMemory;
    uint32_t lockCount = 0;  // concurrent read locks of one buffer are allowed, as on a device
};

struct QueryFault {
    int status = 0;
    bool writesValue = false;
    int64_t value = 0;
};

struct Faults {
    std::map<uint32_t, QueryFault> queries;
    std::map<uint32_t, int> performs;
    bool lockFails = false;
    int lockStatus = 0;
    bool importFails = false;
    int importStatus = 0;
    int allocationsToFail = 0;
    std::function<void(BufferAttributes&)> allocationHook;
    std::function<void(const CallRecord&)> callHook;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<buffer_handle_t, Buffer> buffers;
    Faults faults;
};

struct CallLog {
    std::mutex mutex;
    std::vector<CallRecord> records;
    // Off until a test asks: a process that never reads the log must not grow with every call.
    std::atomic<bool> recording{false};
};

// Neither is ever destroyed: buffers may still be released by other libraries' static
// destructors at exit.
Registry& gRegistry() {
    static Registry* const pRegistry = new Registry();
    return *pRegistry;
}

CallLog& gCallLog() {
    static CallLog* const pCallLog = new CallLog();
    return *pCallLog;
}

// What work returns, run on the registry under its lock.
template <typename Work>
auto gLocked(Work&& work) {
    Registry& registry = gRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return work(registry);
}

// What work returns, or failure when it throws (out of memory, a throwing hook): the calls the
// stand-ins forward never let an exception out.
template <typename Result, typename Work>
Result gOrOnThrow(Result failure, Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        return failure;
    }
}

void gRunCallHook(const CallRecord& record) noexcept {
    gOrOnThrow(false, [&] {
        // Copied out and run outside the lock: a hook may call back into the allocator. What it
        // throws changes nothing of the call, which has been answered.
        const auto hook = gLocked([](Registry& registry) { return registry.faults.callHook; });
        if (hook)
            hook(record);
        return true;
    });
}

void gRecord(CallRecord&& record) noexcept {
    gRunCallHook(record);
    CallLog& log = gCallLog();
    if (!log.recording.load(std::memory_order_relaxed)) {
        return;
    }
    // Out of memory: the call itself has happened, only its record is lost.
    gOrOnThrow(false, [&] {
        std::lock_guard<std::mutex> lock(log.mutex);
        log.records.push_back(std::move(record));
        return true;
    });
}

CallRecord gCallRecord(Call call, buffer_handle_t handle, int result) {
    CallRecord record;
    record.call = call;
    record.handle = handle;
    record.result = result;
    return record;
}

void gRecordAccess(Call call, buffer_handle_t handle, int result, uint32_t attribute,
                   const void* pStorage) noexcept {
    CallRecord record = gCallRecord(call, handle, result);
    record.attribute = attribute;
    record.storage = pStorage;
    gRecord(std::move(record));
}

void gRecordLock(Call call, buffer_handle_t handle, int result, uint32_t usage,
                 const LockBounds& bounds) noexcept {
    CallRecord record = gCallRecord(call, handle, result);
    record.usage = usage;
    record.left = bounds.left;
    record.top = bounds.top;
    record.right = bounds.right;
    record.bottom = bounds.bottom;
    gRecord(std::move(record));
}

Buffer* gFind(Registry& registry, buffer_handle_t handle) {
    const auto found = registry.buffers.find(handle);
    return found == registry.buffers.end() ? nullptr : &found->second;
}

// ---- status record ----

uint32_t gStatusWordOf(const unsigned char* pRecord) {
    uint32_t status = 0;
    memcpy(&status, pRecord, sizeof(status));
    return status;
}

void gSetStatusWordOf(unsigned char* pRecord, uint32_t status) {
    memcpy(pRecord, &status, sizeof(status));
}

// ---- attributes ----

enum class Storage { Int32, Uint64, Record };

struct AttributeRule {
    uint32_t attribute;
    Storage storage;
    int64_t (*valueOf)(const Buffer&);  // null for the status record, which is copied whole
};

constexpr AttributeRule kAttributeRules[] = {
    {.attribute = mmutils::kGrallocExtraIonFd,
     .storage = Storage::Int32,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.fd; }},
    {.attribute = mmutils::kGrallocExtraWidth,
     .storage = Storage::Uint64,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.width; }},
    {.attribute = mmutils::kGrallocExtraHeight,
     .storage = Storage::Uint64,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.height; }},
    {.attribute = mmutils::kGrallocExtraStride,
     .storage = Storage::Uint64,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.stride; }},
    {.attribute = mmutils::kGrallocExtraVerticalStride,
     .storage = Storage::Uint64,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.vstride; }},
    {.attribute = mmutils::kGrallocExtraAllocSize,
     .storage = Storage::Uint64,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.allocSizeInBytes; }},
    {.attribute = mmutils::kGrallocExtraFormat,
     .storage = Storage::Int32,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.format; }},
    {.attribute = mmutils::kGrallocExtraUsage,
     .storage = Storage::Int32,
     .valueOf = [](const Buffer& buffer) -> int64_t { return buffer.attributes.usage; }},
    {.attribute = mmutils::kGrallocExtraSfInfo, .storage = Storage::Record, .valueOf = nullptr},
};

const AttributeRule* gFindAttributeRule(uint32_t attribute) {
    for (const AttributeRule& rule : kAttributeRules) {
        if (rule.attribute == attribute) {
            return &rule;
        }
    }
    return nullptr;
}

// Writes value in the attribute's storage type; a status record gets it as its status word.
void gStoreValue(Storage storage, int64_t value, void* pOut) {
    switch (storage) {
        case Storage::Int32: {
            const int32_t narrow = static_cast<int32_t>(value);
            memcpy(pOut, &narrow, sizeof(narrow));
            break;
        }
        case Storage::Uint64: {
            const uint64_t wide = static_cast<uint64_t>(value);
            memcpy(pOut, &wide, sizeof(wide));
            break;
        }
        case Storage::Record: {
            StatusRecord record{};
            gSetStatusWordOf(record.data(), static_cast<uint32_t>(value));
            memcpy(pOut, record.data(), record.size());
            break;
        }
    }
}

int gQuery(Registry& registry, buffer_handle_t handle, uint32_t attribute, void* pOut) {
    const AttributeRule* pRule = gFindAttributeRule(attribute);
    const auto fault = registry.faults.queries.find(attribute);
    if (fault != registry.faults.queries.end()) {
        if (fault->second.writesValue && pRule != nullptr && pOut != nullptr) {
            gStoreValue(pRule->storage, fault->second.value, pOut);
        }
        return fault->second.status;
    }
    const Buffer* pBuffer = gFind(registry, handle);
    if (pBuffer == nullptr || pRule == nullptr || pOut == nullptr) {
        return kBadValue;
    }
    if (pRule->storage == Storage::Record) {
        memcpy(pOut, pBuffer->pMemory->statusRecord.data(), pBuffer->pMemory->statusRecord.size());
    } else {
        gStoreValue(pRule->storage, pRule->valueOf(*pBuffer), pOut);
    }
    return 0;
}

int gPerform(Registry& registry, buffer_handle_t handle, uint32_t attribute, const void* pIn) {
    const auto fault = registry.faults.performs.find(attribute);
    if (fault != registry.faults.performs.end()) {
        return fault->second;
    }
    Buffer* pBuffer = gFind(registry, handle);
    if (pBuffer == nullptr || attribute != mmutils::kGrallocExtraSfInfo || pIn == nullptr) {
        return kBadValue;
    }
    memcpy(pBuffer->pMemory->statusRecord.data(), pIn, pBuffer->pMemory->statusRecord.size());
    return 0;
}

// ---- locking ----

bool gBoundsInside(const LockBounds& bounds, const BufferAttributes& attributes) {
    return bounds.left >= 0 && bounds.top >= 0 && bounds.left < bounds.right &&
           bounds.top < bounds.bottom && static_cast<uint64_t>(bounds.right) <= attributes.width &&
           static_cast<uint64_t>(bounds.bottom) <= attributes.height;
}

// Addresses are the mapping's plus the offsets, computed without touching the memory: test
// buffers may place planes outside their mapping.
void* gAddressAt(const void* pMapping, int64_t offset) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pMapping) +
                                   static_cast<uintptr_t>(offset));
}

void gDescribe(const Buffer& buffer, android_ycbcr* pOut) {
    const YCbCrLayout& layout = buffer.attributes.ycbcr;
    *pOut = android_ycbcr{};
    pOut->y = gAddressAt(buffer.pMemory->pMapping, layout.yOffset);
    pOut->cb = gAddressAt(buffer.pMemory->pMapping, layout.cbOffset);
    pOut->cr = gAddressAt(buffer.pMemory->pMapping, layout.crOffset);
    pOut->ystride = layout.ystride;
    pOut->cstride = layout.cstride;
    pOut->chroma_step = layout.chromaStep;
}

enum class LockKind { Memory, YCbCr };

// Counts one more lock of the buffer and lets describe fill the caller's output. Any usage gives
// CPU access, the buffer's hardware usage alone too: camera code locks its stream buffers so.
template <typename Describe>
int gLock(Registry& registry, buffer_handle_t handle, LockKind kind, uint32_t usage,
          const LockBounds& bounds, const void* pOut, Describe describe) {
    if (registry.faults.lockFails) {
        return registry.faults.lockStatus;
    }
    Buffer* pBuffer = gFind(registry, handle);
    if (pBuffer == nullptr || pOut == nullptr || usage == 0 ||
        !gBoundsInside(bounds, pBuffer->attributes) ||
        (kind == LockKind::YCbCr && pBuffer->attributes.ycbcr.refused)) {
        return kBadValue;
    }
    describe(*pBuffer);
    ++pBuffer->lockCount;
    return 0;
}

// Bytes per pixel and per row of a single-plane buffer whose rows hold whole pixels; -1 for the
// others, where no one figure is right.
void gPixelSizes(const BufferAttributes& attributes, int32_t* pBytesPerPixel,
                 int32_t* pBytesPerStride) {
    const uint64_t rowSizeInBytes = attributes.ycbcr.ystride;
    const bool whole = attributes.ycbcr.chromaStep == 0 && attributes.stride > 0 &&
                       rowSizeInBytes > 0 && rowSizeInBytes % attributes.stride == 0 &&
                       rowSizeInBytes <= INT32_MAX;
    if (pBytesPerPixel != nullptr) {
        *pBytesPerPixel = whole ? static_cast<int32_t>(rowSizeInBytes / attributes.stride) : -1;
    }
    if (pBytesPerStride != nullptr) {
        *pBytesPerStride = whole ? static_cast<int32_t>(rowSizeInBytes) : -1;
    }
}

int gUnlock(Registry& registry, buffer_handle_t handle) {
    Buffer* pBuffer = gFind(registry, handle);
    if (pBuffer == nullptr || pBuffer->lockCount == 0) {
        return kBadValue;
    }
    --pBuffer->lockCount;
    return 0;
}

// ---- buffers ----

uint64_t gPageSizeInBytes() {
    return static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t gTestMappingSizeInBytes(uint64_t allocSizeInBytes) {
    return std::max(std::min(allocSizeInBytes, kMaxTestMappingInBytes), gPageSizeInBytes());
}

// An allocation maps exactly its size; only a hook can make that size unservable.
uint64_t gAllocationMappingSizeInBytes(uint64_t allocSizeInBytes) {
    const bool servable = allocSizeInBytes > 0 && allocSizeInBytes <= kMaxAllocSizeInBytes;
    return servable ? allocSizeInBytes : gTestMappingSizeInBytes(allocSizeInBytes);
}

// The memory stays while another handle of it lives.
void gClose(const Buffer& buffer) {
    if (buffer.fd >= 0) {
        close(buffer.fd);
    }
}

void gMap(uint64_t mappingSizeInBytes, Buffer* pBuffer) {
    auto pMemory = std::make_shared<Memory>();  // first: if it throws, there is nothing to undo
    pBuffer->fd = memfd_create("simgralloc", MFD_CLOEXEC);
    struct stat identity {};
    if (pBuffer->fd < 0 || ftruncate(pBuffer->fd, static_cast<off_t>(mappingSizeInBytes)) != 0 ||
        fstat(pBuffer->fd, &identity) != 0) {
        return;
    }
    void* pMapping =
        mmap(nullptr, mappingSizeInBytes, PROT_READ | PROT_WRITE, MAP_SHARED, pBuffer->fd, 0);
    if (pMapping == MAP_FAILED) {
        return;
    }
    pMemory->pMapping = pMapping;
    pMemory->mappingSizeInBytes = mappingSizeInBytes;
    pMemory->device = identity.st_dev;
    pMemory->inode = identity.st_ino;
    pBuffer->pMemory = std::move(pMemory);
}

buffer_handle_t gMakeBuffer(const BufferAttributes& attributes, uint64_t mappingSizeInBytes) {
    static std::atomic<int> sNextId{1};
    Buffer buffer;
    buffer.attributes = attributes;
    gMap(mappingSizeInBytes, &buffer);
    native_handle_t* pHandle = buffer.pMemory == nullptr ? nullptr : native_handle_create(1, 2);
    if (pHandle == nullptr) {
        gClose(buffer);
        return nullptr;
    }
    pHandle->data[0] = buffer.fd;
    pHandle->data[1] = kHandleMagic;
    pHandle->data[2] = sNextId.fetch_add(1, std::memory_order_relaxed);
    const bool registered = gOrOnThrow(false, [&] {
        return gLocked([&](Registry& registry) {
            registry.buffers.emplace(pHandle, buffer);
            return true;
        });
    });
    if (!registered) {
        native_handle_delete(pHandle);
        gClose(buffer);
        return nullptr;
    }
    return pHandle;
}

// ---- imports ----

// The buffer a raw handle refers to: a handle of the registry, or a copy of one as a transport
// makes it (its own descriptor of the same memory, the same ints); null when it is none of ours.
const Buffer* gFindRaw(Registry& registry, buffer_handle_t rawHandle) {
    if (const Buffer* pBuffer = gFind(registry, rawHandle)) {
        return pBuffer;
    }
    struct stat identity {};
    if (rawHandle == nullptr || rawHandle->numFds != 1 || rawHandle->numInts != 2 ||
        rawHandle->data[1] != kHandleMagic || fstat(rawHandle->data[0], &identity) != 0) {
        return nullptr;
    }
    for (const auto& [handle, buffer] : registry.buffers) {
        if (buffer.pMemory->device == identity.st_dev && buffer.pMemory->inode == identity.st_ino) {
            return &buffer;
        }
    }
    return nullptr;
}

// An import must describe the buffer it names: its size and stride, one layer.
bool gDescribes(const ImportDescription& description, const BufferAttributes& attributes) {
    return description.layerCount == 1 && description.width == attributes.width &&
           description.height == attributes.height && description.stride == attributes.stride;
}

// A new handle to the raw handle's memory: its own descriptor, the same ints.
int gImport(Registry& registry, buffer_handle_t rawHandle, const ImportDescription& description,
            buffer_handle_t* pOut) {
    if (registry.faults.importFails) {
        return registry.faults.importStatus;
    }
    const Buffer* pSource = gFindRaw(registry, rawHandle);
    if (pSource == nullptr || pOut == nullptr || !gDescribes(description, pSource->attributes)) {
        return kBadValue;
    }
    Buffer imported;
    imported.attributes = pSource->attributes;
    imported.pMemory = pSource->pMemory;
    imported.fd = fcntl(rawHandle->data[0], F_DUPFD_CLOEXEC, 0);
    native_handle_t* pHandle = imported.fd < 0 ? nullptr : native_handle_create(1, 2);
    if (pHandle != nullptr) {
        pHandle->data[0] = imported.fd;
        pHandle->data[1] = rawHandle->data[1];
        pHandle->data[2] = rawHandle->data[2];
    }
    const bool registered = pHandle != nullptr && gOrOnThrow(false, [&] {
                                registry.buffers.emplace(pHandle, imported);
                                return true;
                            });
    if (!registered) {
        if (pHandle != nullptr) {
            native_handle_delete(pHandle);
        }
        gClose(imported);
        return kNoMemory;
    }
    *pOut = pHandle;
    return 0;
}

// Unregisters first, frees after: a racing release of the same handle finds nothing to free.
bool gRemoveBuffer(buffer_handle_t handle) {
    Buffer buffer;
    const bool found = gLocked([&](Registry& registry) {
        const auto entry = registry.buffers.find(handle);
        if (entry == registry.buffers.end()) {
            return false;
        }
        buffer = entry->second;
        registry.buffers.erase(entry);
        return true;
    });
    if (!found) {
        return false;
    }
    gClose(buffer);
    native_handle_delete(const_cast<native_handle_t*>(handle));
    return true;
}

// 0 and *pOut, or why no buffer was made.
int gAllocate(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
              buffer_handle_t* pOut) {
    std::function<void(BufferAttributes&)> hook;
    const bool failed = gLocked([&](Registry& registry) {
        if (registry.faults.allocationsToFail > 0) {
            --registry.faults.allocationsToFail;
            return true;
        }
        hook = registry.faults.allocationHook;
        return false;
    });
    if (failed) {
        return kNoMemory;
    }
    BufferAttributes attributes;
    const int status = layOut(width, height, format, usage, &attributes);
    if (status != 0) {
        return status;
    }
    if (hook) {
        hook(attributes);  // outside the lock: a hook may call back into the allocator
    }
    *pOut = gMakeBuffer(attributes, gAllocationMappingSizeInBytes(attributes.allocSizeInBytes));
    return *pOut == nullptr ? kNoMemory : 0;
}

}  // namespace

// ---- allocation ----

int allocateBuffer(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                   const std::string& requestorName, buffer_handle_t* pOut) noexcept {
    buffer_handle_t handle = nullptr;
    // A throwing hook refuses the allocation.
    const int result =
        gOrOnThrow(kNoMemory, [&] { return gAllocate(width, height, format, usage, &handle); });
    // Out of memory copying the name: only the record is lost.
    gOrOnThrow(false, [&] {
        CallRecord record = gCallRecord(Call::Allocate, handle, result);
        record.usage = usage;
        record.width = width;
        record.height = height;
        record.format = format;
        record.requestorName = requestorName;
        gRecord(std::move(record));
        return true;
    });
    if (result == 0) {
        *pOut = handle;
    }
    return result;
}

buffer_handle_t allocate(uint32_t width, uint32_t height, int32_t format, uint32_t usage,
                         const std::string& requestorName) {
    buffer_handle_t handle = nullptr;
    allocateBuffer(width, height, format, usage, requestorName, &handle);
    return handle;
}

int release(buffer_handle_t handle) {
    const int result = gRemoveBuffer(handle) ? 0 : kBadValue;
    gRecord(gCallRecord(Call::Release, handle, result));
    return result;
}

// ---- the stand-ins' calls ----

int query(buffer_handle_t handle, uint32_t attribute, void* pOut) noexcept {
    const int result = gOrOnThrow(kBadValue, [&] {
        return gLocked(
            [&](Registry& registry) { return gQuery(registry, handle, attribute, pOut); });
    });
    gRecordAccess(Call::Query, handle, result, attribute, pOut);
    return result;
}

int perform(buffer_handle_t handle, uint32_t attribute, const void* pIn) noexcept {
    const int result = gOrOnThrow(kBadValue, [&] {
        return gLocked(
            [&](Registry& registry) { return gPerform(registry, handle, attribute, pIn); });
    });
    gRecordAccess(Call::Perform, handle, result, attribute, pIn);
    return result;
}

int setStatus(void* pRecord, uint32_t mask, uint32_t value) noexcept {
    int result = kBadValue;
    if (pRecord != nullptr) {
        unsigned char* pBytes = static_cast<unsigned char*>(pRecord);
        gSetStatusWordOf(pBytes, (gStatusWordOf(pBytes) & ~mask) | (value & mask));
        result = 0;
    }
    CallRecord record = gCallRecord(Call::SetStatus, nullptr, result);
    record.storage = pRecord;
    record.mask = mask;
    record.value = value;
    gRecord(std::move(record));
    return result;
}

int lockYCbCr(buffer_handle_t handle, uint32_t usage, const LockBounds& bounds,
              android_ycbcr* pOut) noexcept {
    const int result = gOrOnThrow(kBadValue, [&] {
        return gLocked([&](Registry& registry) {
            return gLock(registry, handle, LockKind::YCbCr, usage, bounds, pOut,
                         [pOut](const Buffer& buffer) { gDescribe(buffer, pOut); });
        });
    });
    gRecordLock(Call::LockYCbCr, handle, result, usage, bounds);
    return result;
}

int lock(buffer_handle_t handle, uint32_t usage, const LockBounds& bounds, void** pVaddr,
         int32_t* pBytesPerPixel, int32_t* pBytesPerStride) noexcept {
    const int result = gOrOnThrow(kBadValue, [&] {
        return gLocked([&](Registry& registry) {
            return gLock(registry, handle, LockKind::Memory, usage, bounds, pVaddr,
                         [&](const Buffer& buffer) {
                             *pVaddr = buffer.pMemory->pMapping;
                             gPixelSizes(buffer.attributes, pBytesPerPixel, pBytesPerStride);
                         });
        });
    });
    gRecordLock(Call::Lock, handle, result, usage, bounds);
    return result;
}

int unlock(buffer_handle_t handle) noexcept {
    const int result = gOrOnThrow(kBadValue, [&] {
        return gLocked([&](Registry& registry) { return gUnlock(registry, handle); });
    });
    gRecord(gCallRecord(Call::Unlock, handle, result));
    return result;
}

int importBuffer(buffer_handle_t rawHandle, const ImportDescription& description,
                 buffer_handle_t* pOut) noexcept {
    buffer_handle_t imported = nullptr;
    const int result = gOrOnThrow(kNoMemory, [&] {
        return gLocked([&](Registry& registry) {
            return gImport(registry, rawHandle, description, &imported);
        });
    });
    CallRecord record = gCallRecord(Call::Import, imported, result);
    record.usage = static_cast<uint32_t>(description.usage);
    record.width = description.width;
    record.height = description.height;
    record.format = description.format;
    gRecord(std::move(record));
    if (result == 0) {
        *pOut = imported;
    }
    return result;
}

bool transportSize(buffer_handle_t handle, uint32_t* pNumFds, uint32_t* pNumInts) noexcept {
    return gOrOnThrow(false, [&] {
        return gLocked([&](Registry& registry) {
            if (gFind(registry, handle) == nullptr) {
                return false;
            }
            *pNumFds = static_cast<uint32_t>(handle->numFds);
            *pNumInts = static_cast<uint32_t>(handle->numInts);
            return true;
        });
    });
}

// ---- test controls ----

buffer_handle_t createBuffer(const BufferAttributes& attributes) {
    return gMakeBuffer(attributes, gTestMappingSizeInBytes(attributes.allocSizeInBytes));
}

void destroyBuffer(buffer_handle_t handle) {
    gRemoveBuffer(handle);
}

bool attributesOf(buffer_handle_t handle, BufferAttributes* pOut) {
    return gLocked([&](Registry& registry) {
        const Buffer* pBuffer = gFind(registry, handle);
        if (pBuffer == nullptr || pOut == nullptr) {
            return false;
        }
        *pOut = pBuffer->attributes;
        return true;
    });
}

int ionFdOf(buffer_handle_t handle) {
    return gLocked([&](Registry& registry) {
        const Buffer* pBuffer = gFind(registry, handle);
        return pBuffer == nullptr ? -1 : pBuffer->fd;
    });
}

uint32_t statusWord(buffer_handle_t handle) {
    return gLocked([&](Registry& registry) {
        const Buffer* pBuffer = gFind(registry, handle);
        return pBuffer == nullptr ? 0 : gStatusWordOf(pBuffer->pMemory->statusRecord.data());
    });
}

void setStatusWord(buffer_handle_t handle, uint32_t status) {
    gLocked([&](Registry& registry) {
        Buffer* pBuffer = gFind(registry, handle);
        if (pBuffer != nullptr) {
            gSetStatusWordOf(pBuffer->pMemory->statusRecord.data(), status);
        }
    });
}

void failQuery(uint32_t attribute, int status) {
    gLocked([&](Registry& registry) {
        registry.faults.queries[attribute] = QueryFault{.status = status, .writesValue = false};
    });
}

void failQueryWritingValue(uint32_t attribute, int status, int64_t value) {
    gLocked([&](Registry& registry) {
        registry.faults.queries[attribute] =
            QueryFault{.status = status, .writesValue = true, .value = value};
    });
}

void failPerform(uint32_t attribute, int status) {
    gLocked([&](Registry& registry) { registry.faults.performs[attribute] = status; });
}

void failLock(int status) {
    gLocked([&](Registry& registry) {
        registry.faults.lockFails = true;
        registry.faults.lockStatus = status;
    });
}

void failImport(int status) {
    gLocked([&](Registry& registry) {
        registry.faults.importFails = true;
        registry.faults.importStatus = status;
    });
}

void failAllocations(int count) {
    gLocked([&](Registry& registry) { registry.faults.allocationsToFail = std::max(count, 0); });
}

void setAllocationHook(std::function<void(BufferAttributes&)> hook) {
    gLocked([&](Registry& registry) { std::swap(registry.faults.allocationHook, hook); });
    // The previous hook is destroyed here, outside the lock.
}

void setCallHook(std::function<void(const CallRecord&)> hook) {
    gLocked([&](Registry& registry) { std::swap(registry.faults.callHook, hook); });
    // The previous hook is destroyed here, outside the lock.
}

void reset() {
    Faults cleared;
    gLocked([&](Registry& registry) { std::swap(registry.faults, cleared); });
    clearCalls();
}

std::vector<CallRecord> calls() {
    CallLog& log = gCallLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.records;
}

void clearCalls() {
    CallLog& log = gCallLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.records.clear();
}

void setCallRecording(bool enabled) {
    gCallLog().recording.store(enabled, std::memory_order_relaxed);
}

size_t liveBuffers() {
    return gLocked([](Registry& registry) { return registry.buffers.size(); });
}

size_t lockedBuffers() {
    return gLocked([](Registry& registry) {
        return static_cast<size_t>(
            std::count_if(registry.buffers.begin(), registry.buffers.end(),
                          [](const auto& entry) { return entry.second.lockCount > 0; }));
    });
}

}  // namespace simgralloc
