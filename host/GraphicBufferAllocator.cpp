/*
 * Host stand-in of libui's GraphicBufferAllocator: allocations by the simulated allocator, and the
 * list of those made here for dump().
 */
#include <ui/GraphicBufferAllocator.h>

#include <inttypes.h>
#include <stdio.h>

#include <map>
#include <mutex>
#include <utility>

#include <android/log.h>
#include <simgralloc/SimGralloc.h>

#include "SimGrallocCalls.h"

namespace android {
namespace {

// Width, height, format and usage are kept as requested, while stride and sizeInBytes are what the
// simulated allocator reports for the finished buffer.
struct AllocationRecord {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    PixelFormat format;
    uint32_t layerCount;
    uint64_t usage;
    uint64_t sizeInBytes;
    std::string requestorName;
};

// The mutex guards the map, and every method that touches records holds it. The key is the handle
// pointer itself, not the contents of the handle.
struct AllocationList {
    std::mutex mutex;
    std::map<buffer_handle_t, AllocationRecord> records;
};

// Never destroyed: buffers may still be freed by other libraries' static destructors at exit.
AllocationList& gAllocations() {
    static AllocationList* const pList = new AllocationList();
    return *pList;
}

}  // namespace

// The allocator instance and its creation lock live here, once for every library that uses it.
ANDROID_SINGLETON_STATIC_INSTANCE(GraphicBufferAllocator)

status_t GraphicBufferAllocator::allocate(uint32_t w, uint32_t h, PixelFormat format,
                                          uint32_t layerCount, uint64_t usage,
                                          buffer_handle_t* handle, uint32_t* stride,
                                          uint64_t /*graphicBufferId*/, std::string requestorName) {
    // One zero side resets both, so 1280x0 becomes 1x1 and not 1280x1.
    if (w == 0 || h == 0) {
        w = 1;
        h = 1;
    }
    return allocateAsAsked(w, h, format, layerCount, usage, handle, stride,
                           std::move(requestorName));
}

status_t GraphicBufferAllocator::allocateAsAsked(uint32_t w, uint32_t h, PixelFormat format,
                                                 uint32_t layerCount, uint64_t usage,
                                                 buffer_handle_t* handle, uint32_t* stride,
                                                 std::string requestorName) {
    if (handle == nullptr || stride == nullptr) {
        return BAD_VALUE;
    }
    // Layered buffers are refused. A count of 0 passes and is recorded as 1 below.
    if (layerCount > 1) {
        return NO_MEMORY;
    }
    // The result is held locally until the record is in the list, so *handle and *stride are
    // written only on success.
    buffer_handle_t allocated = nullptr;
    // The simulated allocator receives the low 32 bits of the usage; the record below keeps all
    // 64.
    const int result = simgralloc::allocateBuffer(w, h, format, static_cast<uint32_t>(usage),
                                                  requestorName, &allocated);
    if (result != 0) {
        return result == simgralloc::kBadValue ? BAD_VALUE : NO_MEMORY;
    }
    simgralloc::BufferAttributes attributes;
    simgralloc::attributesOf(allocated, &attributes);
    // Creating the list on first use, locking it and adding an entry can all throw. Catching here
    // turns that into a status, so no exception reaches the caller.
    try {
        AllocationList& list = gAllocations();
        std::lock_guard<std::mutex> lock(list.mutex);
        // Assigning through the index replaces an entry left under the same pointer value, for
        // instance by a buffer that was released through the mapper.
        list.records[allocated] =
            AllocationRecord{.width = w,
                             .height = h,
                             .stride = static_cast<uint32_t>(attributes.stride),
                             .format = format,
                             .layerCount = 1,
                             .usage = usage,
                             .sizeInBytes = attributes.allocSizeInBytes,
                             .requestorName = std::move(requestorName)};
    } catch (...) {
        // The caller never learns of this handle, so it must be released here or the buffer would
        // leak.
        simgralloc::release(allocated);
        return NO_MEMORY;
    }
    *handle = allocated;
    *stride = static_cast<uint32_t>(attributes.stride);
    return NO_ERROR;
}

status_t GraphicBufferAllocator::free(buffer_handle_t handle) {
    {
        AllocationList& list = gAllocations();
        std::lock_guard<std::mutex> lock(list.mutex);
        // The entry goes before the buffer does. Once released, the same pointer value could be
        // handed to an allocation on another thread, and a later erase would remove that one's new
        // entry. Erasing an unlisted handle does nothing.
        list.records.erase(handle);
    }
    return simgralloc::release(handle);
}

size_t GraphicBufferAllocator::getTotalSize() const {
    AllocationList& list = gAllocations();
    std::lock_guard<std::mutex> lock(list.mutex);
    uint64_t totalInBytes = 0;
    for (const auto& [handle, record] : list.records) {
        totalInBytes += record.sizeInBytes;
    }
    return static_cast<size_t>(totalInBytes);
}

void GraphicBufferAllocator::dump(std::string& result) const {
    AllocationList& list = gAllocations();
    // Held to the end, so the count, the rows and the total all describe the same moment.
    std::lock_guard<std::mutex> lock(list.mutex);
    char line[256];
    uint64_t totalInBytes = 0;
    snprintf(line, sizeof(line), "Allocated buffers: %zu\n", list.records.size());
    result += line;
    for (const auto& [handle, record] : list.records) {
        snprintf(
            line, sizeof(line),
            "%p: %" PRIu64 " bytes, %ux%u stride %u, format %#x, %u layer, usage %#" PRIx64 ", ",
            static_cast<const void*>(handle), record.sizeInBytes, record.width, record.height,
            record.stride, static_cast<unsigned>(record.format), record.layerCount, record.usage);
        result += line;
        // Appended directly rather than through the fixed 256-byte line, so a long name is not cut
        // short.
        result += record.requestorName;
        result += '\n';
        totalInBytes += record.sizeInBytes;
    }
    snprintf(line, sizeof(line), "Total allocated: %" PRIu64 " bytes\n", totalInBytes);
    result += line;
}

void GraphicBufferAllocator::dumpToSystemLog() {
    // The whole text is built first, so the list is no longer locked while the log is written.
    std::string text;
    get().dump(text);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // Logs one entry per line. For "ab\ncd\n" the first pass takes 0 to 2 and moves start to
        // 3, the second takes 3 to 5 and moves it to 6, the size, which ends the loop. Without a
        // final newline, substr() stops at the end of the text.
        const std::string line = text.substr(start, end - start);
        // Passing the line as an argument keeps a percent sign in a requestor name from being read
        // as a format directive.
        __android_log_print(ANDROID_LOG_DEBUG, "GraphicBufferAllocator", "%s", line.c_str());
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

}  // namespace android
