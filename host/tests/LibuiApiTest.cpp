/*
 * The libui stand-ins as code written for the platform calls them: GraphicBuffer's fields,
 * constructors and locks, the mapper's imports, the allocator, the usage constants and Rect, and
 * the statuses each gives to a call it refuses, with the buffer left as it was.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <GrallocExtra.h>
#include <gtest/gtest.h>
#include <hardware/gralloc.h>
#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>
#include <ui/GraphicBuffer.h>
#include <ui/GraphicBufferAllocator.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>
#include <utils/StrongPointer.h>

#include "CleanAllocatorTest.h"

namespace {

using android::BAD_VALUE;
using android::GraphicBuffer;
using android::GraphicBufferAllocator;
using android::GraphicBufferMapper;
using android::NO_ERROR;
using android::NO_MEMORY;
using android::Rect;
using android::sp;
using android::status_t;
using simgralloc::Call;
using simgralloc::CallRecord;

constexpr uint64_t kCpuUsage = GRALLOC_USAGE_SW_READ_OFTEN | GRALLOC_USAGE_SW_WRITE_OFTEN;
// Includes the CPU bits, so that buffers made for the camera are also allocated for the CPU locks
// the tests take.
constexpr uint64_t kCameraUsage = GRALLOC_USAGE_HW_CAMERA_WRITE | kCpuUsage;

// Adds two helpers to the shared fixture. Both return values, so they check with EXPECT, and a
// failure inside one does not stop the test that called it.
class LibuiApi : public CleanAllocatorTest {
  protected:
    // One layer of NV21 with camera and CPU usage, the buffer most of the lock and import tests
    // start from.
    static sp<GraphicBuffer> gNv21(uint32_t width, uint32_t height) {
        sp<GraphicBuffer> buffer = new GraphicBuffer(width, height, HAL_PIXEL_FORMAT_YCrCb_420_SP,
                                                     1, kCameraUsage, "libui test");
        EXPECT_EQ(buffer->initCheck(), NO_ERROR);
        return buffer;
    }

    // The buffer's memory through a whole-buffer lock.
    static uint8_t* gBase(const sp<GraphicBuffer>& buffer) {
        // The lock has ended by the time the address is returned. Callers still read and write
        // through it, which holds only as long as the simulated allocator keeps the memory mapped
        // while the handle lives.
        void* vaddr = nullptr;
        EXPECT_EQ(buffer->lock(kCpuUsage, &vaddr), NO_ERROR);
        EXPECT_EQ(buffer->unlock(), NO_ERROR);
        return static_cast<uint8_t*>(vaddr);
    }
};

// ---- GraphicBuffer ----

TEST_F(LibuiApi, GraphicBufferIsANativeWindowBufferWithTheRequestInItsFields) {
    // Bit 40 lies above the 32 bits the allocator serves. It must survive in usage and getUsage(),
    // and be missing from usage_deprecated and from the recorded allocation.
    constexpr uint64_t kUsage = kCameraUsage | (uint64_t{1} << 40);
    // Odd sizes keep the fields apart: 641 is no multiple of 32 and the next one up is 672, so a
    // stride copied from the width would be noticed.
    sp<GraphicBuffer> buffer =
        new GraphicBuffer(641, 479, HAL_PIXEL_FORMAT_YCBCR_420_888, 1, kUsage, "camera");
    ASSERT_EQ(buffer->initCheck(), NO_ERROR);
    simgralloc::BufferAttributes attributes;
    ASSERT_TRUE(simgralloc::attributesOf(buffer->handle, &attributes));

    const ANativeWindowBuffer* native = buffer->getNativeBuffer();
    // The native buffer is the base part of the same object, not a copy, so both views share one
    // handle.
    EXPECT_EQ(native, static_cast<const ANativeWindowBuffer*>(buffer.get()));
    EXPECT_EQ(native->handle, buffer->handle);
    EXPECT_EQ(buffer->width, 641);
    EXPECT_EQ(buffer->height, 479);
    EXPECT_EQ(buffer->stride, static_cast<int>(attributes.stride));
    EXPECT_EQ(buffer->stride, 672) << "the allocator's stride, not the width";
    EXPECT_EQ(buffer->format, HAL_PIXEL_FORMAT_YCBCR_420_888) << "the requested format";
    EXPECT_EQ(buffer->usage, kUsage);
    EXPECT_EQ(buffer->usage_deprecated, static_cast<int>(kCameraUsage));
    EXPECT_EQ(buffer->layerCount, 1u);

    EXPECT_EQ(buffer->getWidth(), 641u);
    EXPECT_EQ(buffer->getHeight(), 479u);
    EXPECT_EQ(buffer->getStride(), 672u);
    EXPECT_EQ(buffer->getUsage(), kUsage);
    EXPECT_EQ(buffer->getPixelFormat(), HAL_PIXEL_FORMAT_YCBCR_420_888);
    EXPECT_EQ(buffer->getLayerCount(), 1u);
    const Rect bounds = buffer->getBounds();
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, 641);
    EXPECT_EQ(bounds.bottom, 479);

    // The allocator served the low 32 bits, with the requestor's name.
    const std::vector<CallRecord> calls = simgralloc::calls();
    // One allocation is expected, made by the constructor; reading attributes adds no record.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, Call::Allocate);
    EXPECT_EQ(calls[0].usage, kCameraUsage);
    EXPECT_EQ(calls[0].requestorName, "camera");
}

TEST_F(LibuiApi, ConstructorsAgreeAndIdsAreUnique) {
    // The first form takes a layer count and 64-bit usage; the next takes 32-bit usage and no
    // layer count, and must come out with one layer all the same.
    sp<GraphicBuffer> wide = new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 1, kCpuUsage);
    sp<GraphicBuffer> narrow =
        new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, static_cast<uint32_t>(kCpuUsage));
    sp<GraphicBuffer> empty = new GraphicBuffer();
    for (const sp<GraphicBuffer>& buffer : {wide, narrow}) {
        EXPECT_EQ(buffer->initCheck(), NO_ERROR);
        EXPECT_EQ(buffer->getStride(), 64u);
        EXPECT_EQ(buffer->getLayerCount(), 1u);
        EXPECT_EQ(buffer->getUsage(), kCpuUsage);
    }
    // A default-constructed buffer is a good state without memory: NO_ERROR with a null handle,
    // unlike a refused allocation, which also has no handle but reports NO_MEMORY.
    EXPECT_EQ(empty->initCheck(), NO_ERROR);
    EXPECT_EQ(empty->handle, nullptr);
    EXPECT_EQ(empty->width, 0);
    EXPECT_NE(wide->getId(), narrow->getId());
    EXPECT_NE(wide->getId(), empty->getId());
    EXPECT_NE(narrow->getId(), empty->getId());
    const std::vector<CallRecord> calls = simgralloc::calls();
    // Two records for three buffers: the empty one never went to the allocator.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].requestorName, "<Unknown>") << "the default requestor name";
}

// One allocation the simulated allocator turns down, either for its format or layer count or
// because failures were ordered in advance.
struct RefusedAllocationCase {
    const char* name;
    uint32_t width;
    int32_t format;
    uint32_t layerCount;
    // How many allocations to fail on purpose; 0 leaves the refusal to the arguments.
    int failedAllocations;
};

// clang-format off
constexpr RefusedAllocationCase kRefusedAllocations[] = {
    {.name = "unknown format", .width = 64, .format = 0x25, .layerCount = 1, .failedAllocations = 0},
    {.name = "two layers", .width = 64, .format = 0x1, .layerCount = 2, .failedAllocations = 0},
    {.name = "failed on purpose", .width = 64, .format = 0x1, .layerCount = 1, .failedAllocations = 1},
};
// clang-format on

TEST_F(LibuiApi, RefusedAllocationLeavesAnEmptyBufferWithNoMemory) {
    for (const RefusedAllocationCase& row : kRefusedAllocations) {
        SCOPED_TRACE(row.name);
        // Set before each of the two attempts in a row, since a count of 1 is used up by the
        // constructor's allocation and would not reach the second attempt.
        simgralloc::failAllocations(row.failedAllocations);
        sp<GraphicBuffer> buffer =
            new GraphicBuffer(row.width, 48, row.format, row.layerCount, kCpuUsage);
        // The refusal shows in initCheck(), as a constructor has no status to return. The fields
        // stay zero and do not keep the size that was asked for.
        EXPECT_EQ(buffer->initCheck(), NO_MEMORY);
        EXPECT_EQ(buffer->handle, nullptr);
        EXPECT_EQ(buffer->width, 0);
        EXPECT_EQ(buffer->stride, 0);
        EXPECT_EQ(buffer->format, 0);
        EXPECT_EQ(buffer->usage, 0u);
        EXPECT_EQ(buffer->layerCount, 0u);
        EXPECT_EQ(simgralloc::liveBuffers(), mLiveAtStart);

        // The allocator's own refusal through GraphicBufferAllocator: the outputs untouched.
        simgralloc::failAllocations(row.failedAllocations);
        // The row's address serves as a marker that is only compared, never used as a handle.
        const buffer_handle_t untouched = reinterpret_cast<buffer_handle_t>(&row);
        buffer_handle_t handle = untouched;
        uint32_t stride = 77;
        EXPECT_EQ(GraphicBufferAllocator::get().allocate(row.width, 48, row.format, row.layerCount,
                                                         kCpuUsage, &handle, &stride, 0, "refused"),
                  NO_MEMORY);
        EXPECT_EQ(handle, untouched);
        EXPECT_EQ(stride, 77u);
    }
}

// ---- locks ----

struct PixelSizeCase {
    // The row's name goes into the trace, so a failure tells which format it was.
    const char* name;
    int32_t format;
    uint64_t usage;
    int32_t bytesPerPixel;  // -1: not one figure
};

// clang-format off
constexpr PixelSizeCase kPixelSizes[] = {
    {.name = "RGBA_8888", .format = HAL_PIXEL_FORMAT_RGBA_8888, .usage = kCpuUsage, .bytesPerPixel = 4},
    {.name = "RGB_888", .format = HAL_PIXEL_FORMAT_RGB_888, .usage = kCpuUsage, .bytesPerPixel = 3},
    {.name = "RGB_565", .format = HAL_PIXEL_FORMAT_RGB_565, .usage = kCpuUsage, .bytesPerPixel = 2},
    {.name = "Y8", .format = HAL_PIXEL_FORMAT_Y8, .usage = kCpuUsage, .bytesPerPixel = 1},
    {.name = "NV21: planes", .format = HAL_PIXEL_FORMAT_YCrCb_420_SP, .usage = kCpuUsage, .bytesPerPixel = -1},
    {.name = "YV12: planes", .format = HAL_PIXEL_FORMAT_YV12, .usage = kCpuUsage, .bytesPerPixel = -1},
    {.name = "ten-bit packed", .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED, .usage = kCpuUsage | GRALLOC_USAGE_HW_CAMERA_ZSL, .bytesPerPixel = -1},
};
// clang-format on

TEST_F(LibuiApi, LockGivesTheStartOfMemoryAndThePixelSizesWhereOneFigureHolds) {
    for (const PixelSizeCase& row : kPixelSizes) {
        SCOPED_TRACE(row.name);
        // The width of 100 is the same for all formats while the stride is the allocator's choice,
        // so the check below multiplies by the stride and not by the width.
        sp<GraphicBuffer> buffer = new GraphicBuffer(100, 30, row.format, 1, row.usage);
        ASSERT_EQ(buffer->initCheck(), NO_ERROR);

        void* vaddr = nullptr;
        int32_t bytesPerPixel = 0;
        int32_t bytesPerStride = 0;
        // The two size outputs start at 0, which is neither a size in the table nor -1, so a lock
        // that left them alone would fail the comparison.
        ASSERT_EQ(buffer->lock(kCpuUsage, &vaddr, &bytesPerPixel, &bytesPerStride), NO_ERROR);
        // The start of the memory: its first byte is the descriptor's first.
        static_cast<uint8_t*>(vaddr)[0] = 0xA7;
        // Reads the byte back by descriptor at offset 0, a way that does not depend on the address
        // being right.
        uint8_t first = 0;
        ASSERT_EQ(pread(simgralloc::ionFdOf(buffer->handle), &first, 1, 0), 1);
        EXPECT_EQ(first, 0xA7);
        EXPECT_EQ(bytesPerPixel, row.bytesPerPixel);
        // For RGBA_8888 this is 4 * stride bytes. Formats with several planes or with pixels of no
        // whole byte count give -1 for both figures.
        EXPECT_EQ(bytesPerStride, row.bytesPerPixel < 0 ? -1 : row.bytesPerPixel * buffer->stride);
        EXPECT_EQ(buffer->unlock(), NO_ERROR);

        // A rectangle inside locks the same memory: the start, not the rectangle's corner.
        void* rectVaddr = nullptr;
        // An address moved to the corner would lie 5 rows and 10 pixels further on; callers do
        // that sum themselves from the start.
        ASSERT_EQ(buffer->lock(kCpuUsage, Rect(10, 5, 20, 15), &rectVaddr), NO_ERROR);
        EXPECT_EQ(rectVaddr, vaddr);
        EXPECT_EQ(buffer->unlock(), NO_ERROR);
    }
}

TEST_F(LibuiApi, LockYCbCrOverARectangleGivesThePlanesOfTheWholeBuffer) {
    sp<GraphicBuffer> buffer = gNv21(640, 480);
    android_ycbcr whole{};
    android_ycbcr part{};
    ASSERT_EQ(buffer->lockYCbCr(kCpuUsage, &whole), NO_ERROR);
    // Locks a second time while the first lock is held. One buffer is counted as locked, and it
    // takes both unlocks below to end it.
    ASSERT_EQ(buffer->lockYCbCr(kCpuUsage, Rect(320, 240, 640, 480), &part), NO_ERROR);
    EXPECT_EQ(simgralloc::lockedBuffers(), 1u);
    EXPECT_EQ(buffer->unlock(), NO_ERROR);
    EXPECT_EQ(buffer->unlock(), NO_ERROR);
    EXPECT_EQ(part.y, whole.y);
    EXPECT_EQ(part.cr, whole.cr);
    // The luma plane takes 640 * 480 = 307200 bytes and chroma follows directly. Cr comes first
    // with Cb one byte later, so samples of one kind are 2 bytes apart.
    EXPECT_EQ(static_cast<uint8_t*>(whole.cr) - static_cast<uint8_t*>(whole.y), 640 * 480);
    EXPECT_EQ(static_cast<uint8_t*>(whole.cb) - static_cast<uint8_t*>(whole.cr), 1);
    EXPECT_EQ(whole.ystride, 640u);
    EXPECT_EQ(whole.chroma_step, 2u);
    const std::vector<CallRecord> calls = simgralloc::calls();
    ASSERT_GE(calls.size(), 3u);
    // Entry 0 is the allocation made by gNv21(), so the two locks are entries 1 and 2.
    EXPECT_EQ(calls[1].call, Call::LockYCbCr);
    EXPECT_EQ(calls[1].right, 640) << "the whole buffer";
    EXPECT_EQ(calls[2].left, 320);
    EXPECT_EQ(calls[2].bottom, 480);
}

// Which of GraphicBuffer's two lock calls a round makes; the same row must be refused by both.
enum class LockKind { Lock, LockYCbCr };

// A lock that has to fail on a 64x48 buffer. Rectangles that reach outside stop in GraphicBuffer;
// a usage of 0 and an empty rectangle inside the bounds get as far as the mapper.
struct RefusedLockCase {
    const char* name;
    uint64_t usage;
    // Right and bottom are exclusive, so 64 and 48 still fit, while the 65 and 49 in the table are
    // one too many.
    Rect rect;
    bool mapperAsked;  // false: refused by GraphicBuffer before the mapper
};

// clang-format off
const RefusedLockCase kRefusedLocks[] = {
    {.name = "no usage", .usage = 0, .rect = Rect(64, 48), .mapperAsked = true},
    {.name = "left of the buffer", .usage = kCpuUsage, .rect = Rect(-1, 0, 10, 10), .mapperAsked = false},
    {.name = "above the buffer", .usage = kCpuUsage, .rect = Rect(0, -1, 10, 10), .mapperAsked = false},
    {.name = "right of the buffer", .usage = kCpuUsage, .rect = Rect(60, 0, 65, 10), .mapperAsked = false},
    {.name = "below the buffer", .usage = kCpuUsage, .rect = Rect(0, 40, 10, 49), .mapperAsked = false},
    {.name = "empty", .usage = kCpuUsage, .rect = Rect(10, 10, 10, 20), .mapperAsked = true},
};
// clang-format on

TEST_F(LibuiApi, RefusedLockIsBadValueAndLeavesTheBufferAsItWas) {
    sp<GraphicBuffer> buffer = gNv21(64, 48);  // YUV: both locks are refused for the row alone
    for (const RefusedLockCase& row : kRefusedLocks) {
        for (const LockKind kind : {LockKind::Lock, LockKind::LockYCbCr}) {
            SCOPED_TRACE(std::string(row.name) + (kind == LockKind::Lock ? ", lock" : ", YCbCr"));
            // Cleared in each round, so the number of records below tells whether this one call
            // reached the mapper.
            simgralloc::clearCalls();
            // The outputs hold values no lock would produce: variables that contain their own
            // address, and 99 for the pixel size.
            void* vaddr = &vaddr;
            int32_t bytesPerPixel = 99;
            android_ycbcr ycbcr{};
            ycbcr.y = &ycbcr;
            // Only the call chosen by kind gets its outputs passed; those of the other call keep
            // their markers and pass their checks anyway.
            const status_t status =
                kind == LockKind::Lock
                    ? buffer->lock(static_cast<uint32_t>(row.usage), row.rect, &vaddr,
                                   &bytesPerPixel)
                    : buffer->lockYCbCr(static_cast<uint32_t>(row.usage), row.rect, &ycbcr);
            EXPECT_EQ(status, BAD_VALUE);
            EXPECT_EQ(vaddr, &vaddr);
            EXPECT_EQ(bytesPerPixel, 99);
            EXPECT_EQ(ycbcr.y, &ycbcr);
            EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
            // Refusals by the mapper leave one record, those by GraphicBuffer none. This keeps the
            // line between the two layers where it is.
            EXPECT_EQ(simgralloc::calls().size(), row.mapperAsked ? 1u : 0u);
        }
    }
    EXPECT_EQ(buffer->unlock(), BAD_VALUE) << "nothing was locked";
}

TEST_F(LibuiApi, MapperRefusesHandlesOfNoBufferAndASecondUnlock) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 1, kCpuUsage);
    // Allocated and freed at once, to get a handle value that did name a buffer and no longer
    // does.
    buffer_handle_t freed = nullptr;
    uint32_t stride = 0;
    ASSERT_EQ(GraphicBufferAllocator::get().allocate(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 1,
                                                     kCpuUsage, &freed, &stride, 0, "freed"),
              NO_ERROR);
    ASSERT_EQ(GraphicBufferAllocator::get().free(freed), NO_ERROR);
    // A well-formed native handle with no descriptors and no ints, which the allocator never made.
    native_handle_t* unknown = native_handle_create(0, 0);
    GraphicBufferMapper& mapper = GraphicBufferMapper::get();

    // A freed, a foreign and a null handle must be treated alike by each call: BAD_VALUE where
    // there is a status, and untouched outputs.
    for (const buffer_handle_t handle :
         {freed, static_cast<buffer_handle_t>(unknown), static_cast<buffer_handle_t>(nullptr)}) {
        void* vaddr = &vaddr;
        android_ycbcr ycbcr{};
        EXPECT_EQ(mapper.lock(handle, kCpuUsage, Rect(64, 48), &vaddr), BAD_VALUE);
        EXPECT_EQ(vaddr, &vaddr);
        EXPECT_EQ(mapper.lockYCbCr(handle, kCpuUsage, Rect(64, 48), &ycbcr), BAD_VALUE);
        EXPECT_EQ(ycbcr.y, nullptr);
        EXPECT_EQ(mapper.unlock(handle), BAD_VALUE);
        EXPECT_EQ(mapper.freeBuffer(handle), BAD_VALUE);
        EXPECT_EQ(GraphicBufferAllocator::get().free(handle), BAD_VALUE);
        // Starting at 9 shows that the zeros were written. Unlike the locks, getTransportSize()
        // has no status and so reports an unknown handle through its outputs.
        uint32_t numFds = 9;
        uint32_t numInts = 9;
        mapper.getTransportSize(handle, &numFds, &numInts);
        EXPECT_EQ(numFds, 0u);
        EXPECT_EQ(numInts, 0u);
    }
    native_handle_delete(unknown);

    void* vaddr = nullptr;
    // After the refusals, a real buffer still locks and unlocks, and one lock allows one unlock.
    ASSERT_EQ(buffer->lock(kCpuUsage, &vaddr), NO_ERROR);
    EXPECT_EQ(buffer->unlock(), NO_ERROR);
    EXPECT_EQ(buffer->unlock(), BAD_VALUE);
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    EXPECT_EQ(buffer->lock(kCpuUsage, &vaddr), NO_ERROR) << "the buffer is as it was";
    EXPECT_EQ(buffer->unlock(), NO_ERROR);
}

// ---- imports ----

TEST_F(LibuiApi, ImportedHandleIsANewHandleToTheSameMemory) {
    sp<GraphicBuffer> buffer = gNv21(320, 240);
    GraphicBufferMapper& mapper = GraphicBufferMapper::get();
    // As a transport delivers it: a copy of the handle with its own descriptor.
    native_handle_t* raw = native_handle_clone(buffer->handle);
    ASSERT_NE(raw, nullptr);
    buffer_handle_t imported = nullptr;
    ASSERT_EQ(mapper.importBuffer(raw, 320, 240, 1, buffer->format, buffer->usage,
                                  buffer->getStride(), &imported),
              NO_ERROR);
    // The raw handle stays the caller's, so the test closes its descriptor and then frees the
    // struct. Doing so before the import is used shows that the import does not borrow from it.
    native_handle_close(raw);
    native_handle_delete(raw);
    ASSERT_NE(imported, nullptr);
    EXPECT_NE(imported, buffer->handle);
    // A native handle's data holds its descriptors first, so data[0] is the memory's descriptor in
    // both handles.
    EXPECT_NE(imported->data[0], buffer->handle->data[0]) << "a descriptor of its own";
    uint32_t numFds = 0;
    uint32_t numInts = 0;
    mapper.getTransportSize(imported, &numFds, &numInts);
    // One descriptor and two ints, the same shape gHandleAround() builds further down.
    EXPECT_EQ(numFds, 1u);
    EXPECT_EQ(numInts, 2u);

    // The gralloc extension answers the import as it answers the buffer.
    simgralloc::BufferAttributes original;
    simgralloc::BufferAttributes copy;
    ASSERT_TRUE(simgralloc::attributesOf(buffer->handle, &original));
    ASSERT_TRUE(simgralloc::attributesOf(imported, &copy));
    EXPECT_EQ(copy.allocSizeInBytes, original.allocSizeInBytes);
    EXPECT_EQ(copy.stride, original.stride);
    int32_t fd = -1;
    // The query answers with the import's own descriptor, not with that of the buffer it came
    // from.
    ASSERT_EQ(gralloc_extra_query(imported, mmutils::kGrallocExtraIonFd, &fd), 0);
    EXPECT_EQ(fd, imported->data[0]);
    // Written through one handle and read through the other: the status word belongs to the
    // memory, not to a single handle.
    simgralloc::setStatusWord(buffer->handle, 0xC03);
    EXPECT_EQ(simgralloc::statusWord(imported), 0xC03u) << "one status record";

    // What one handle writes the other reads, after the buffer's own handle is gone.
    uint8_t* base = gBase(buffer);
    // Fills the whole allocation, so that both the first and the last byte can be checked after
    // the original handle has gone.
    memset(base, 0x5A, original.allocSizeInBytes);
    // Drops the only reference, which frees the buffer's handle. From here on the import alone
    // keeps the memory, and base must not be used any more.
    buffer.clear();
    void* vaddr = nullptr;
    ASSERT_EQ(mapper.lock(imported, kCpuUsage, Rect(320, 240), &vaddr), NO_ERROR);
    const uint8_t* bytes = static_cast<const uint8_t*>(vaddr);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(bytes[original.allocSizeInBytes - 1], 0x5A);
    EXPECT_EQ(mapper.unlock(imported), NO_ERROR);

    // The import is the test's to free; without this the fixture would find one live handle too
    // many.
    EXPECT_EQ(mapper.freeBuffer(imported), NO_ERROR);
    EXPECT_EQ(mapper.freeBuffer(imported), BAD_VALUE) << "already freed";
}

TEST_F(LibuiApi, LibraryAnswersAnImportedHandleAsTheBuffer) {
    sp<GraphicBuffer> buffer =
        new GraphicBuffer(640, 480, HAL_PIXEL_FORMAT_YV12, 1, kCpuUsage, "library");
    ASSERT_EQ(buffer->initCheck(), NO_ERROR);
    buffer_handle_t imported = nullptr;
    // Imports straight from the live handle, without a transported copy in between; the mapper
    // accepts either as its raw handle.
    ASSERT_EQ(
        GraphicBufferMapper::get().importBuffer(buffer->handle, 640, 480, 1, buffer->format,
                                                buffer->usage, buffer->getStride(), &imported),
        NO_ERROR);
    mmutils::IGrallocHelper* helper = mmutils::IGrallocHelper::singleton();
    mmutils::GrallocStaticInfo ofBuffer;
    mmutils::GrallocStaticInfo ofImport;
    mmutils::GrallocHandleInfo handleInfo;
    // The handle's details are not asked for here, hence the null. They are asked for on the
    // import, whose descriptor is compared below.
    ASSERT_EQ(helper->query(buffer->handle, &ofBuffer, nullptr), NO_ERROR);
    ASSERT_EQ(helper->query(imported, &ofImport, &handleInfo), NO_ERROR);
    // YV12 has three planes. The count is asserted before the loop because the loop indexes both
    // lists by the buffer's number of planes.
    ASSERT_EQ(ofImport.planes.size(), 3u);
    ASSERT_EQ(ofImport.planes.size(), ofBuffer.planes.size());
    for (size_t i = 0; i < ofBuffer.planes.size(); ++i) {
        EXPECT_EQ(ofImport.planes[i].sizeInBytes, ofBuffer.planes[i].sizeInBytes);
        EXPECT_EQ(ofImport.planes[i].rowStrideInBytes, ofBuffer.planes[i].rowStrideInBytes);
    }
    ASSERT_EQ(handleInfo.ionFds.size(), 1u);
    // The library must report the import's descriptor; the buffer's own refers to the same memory
    // but has another number.
    EXPECT_EQ(handleInfo.ionFds[0], imported->data[0]);
    EXPECT_EQ(GraphicBufferMapper::get().freeBuffer(imported), NO_ERROR);
}

// One import that has to fail: a bad raw handle, a description that does not fit the 64x48 buffer,
// or an injected status. Apart from its one fault, each row describes the buffer correctly.
struct RefusedImportCase {
    const char* name;
    // Where the raw handle comes from: the live buffer, nowhere, a handle without data, one of the
    // right shape around a descriptor of some other file, or a clone whose buffer has since been
    // freed.
    enum class Raw { Buffer, Null, Empty, ForeignDescriptor, CopyOfFreed } raw;
    uint32_t width;
    uint32_t layerCount;
    uint32_t stride;
    int injectedStatus;  // 0: no fault
    status_t expected;
};

using Raw = RefusedImportCase::Raw;

// clang-format off
constexpr RefusedImportCase kRefusedImports[] = {
    {.name = "null", .raw = Raw::Null, .width = 64, .layerCount = 1, .stride = 64, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "no descriptor", .raw = Raw::Empty, .width = 64, .layerCount = 1, .stride = 64, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "another file", .raw = Raw::ForeignDescriptor, .width = 64, .layerCount = 1, .stride = 64, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "copy of a freed buffer", .raw = Raw::CopyOfFreed, .width = 64, .layerCount = 1, .stride = 64, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "wrong width", .raw = Raw::Buffer, .width = 65, .layerCount = 1, .stride = 64, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "wrong stride", .raw = Raw::Buffer, .width = 64, .layerCount = 1, .stride = 80, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "two layers", .raw = Raw::Buffer, .width = 64, .layerCount = 2, .stride = 64, .injectedStatus = 0, .expected = BAD_VALUE},
    {.name = "injected fault", .raw = Raw::Buffer, .width = 64, .layerCount = 1, .stride = 64, .injectedStatus = -5, .expected = -5},
};
// clang-format on

// How many descriptors the process holds open on the file fd is open on.
int gDescriptorsOnFileOf(int fd) {
    // Device and inode together identify a file, so duplicates of one descriptor are recognised
    // under whatever number they have. Answers -1 when fd itself is not open.
    struct stat file = {};
    if (fstat(fd, &file) != 0)
        return -1;
    int count = 0;
    // The folder lists this process's open descriptors. Listing it opens one more, but on the
    // folder and not on the file being counted.
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            struct stat other = {};
            // Skips the "." and ".." entries. The entries are links, and a flag of 0 makes fstatat
            // follow them to the open file.
            if (entry->d_name[0] != '.' && fstatat(dirfd(folder), entry->d_name, &other, 0) == 0 &&
                other.st_dev == file.st_dev && other.st_ino == file.st_ino)
                ++count;
        }
        closedir(folder);
    }
    return count;
}

// A handle shaped like the allocator's (one descriptor, the marker, a serial) around fd.
native_handle_t* gHandleAround(int fd, buffer_handle_t shape) {
    // Both ints are copied from a live handle, which leaves the descriptor as the only thing
    // wrong. Closing the new handle closes fd with it.
    native_handle_t* handle = native_handle_create(1, 2);
    handle->data[0] = fd;
    handle->data[1] = shape->data[1];
    handle->data[2] = shape->data[2];
    return handle;
}

TEST_F(LibuiApi, RefusedImportMakesNoHandleAndLeavesTheOutputAsItWas) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 1, kCpuUsage);
    ASSERT_EQ(buffer->initCheck(), NO_ERROR);
    for (const RefusedImportCase& row : kRefusedImports) {
        SCOPED_TRACE(row.name);
        // Clears the previous row's fault, so that a failure injected for one row cannot decide
        // the next.
        simgralloc::reset();
        if (row.injectedStatus != 0) {
            simgralloc::failImport(row.injectedStatus);
        }
        // What the test has to close and delete after the row. It stays null for the buffer's own
        // handle and for the null one.
        native_handle_t* owned = nullptr;
        buffer_handle_t raw = buffer->handle;
        switch (row.raw) {
            case Raw::Buffer:
                break;
            case Raw::Null:
                raw = nullptr;
                break;
            case Raw::Empty:
                raw = owned = native_handle_create(0, 0);
                break;
            case Raw::ForeignDescriptor:
                // An anonymous memory file is a valid open descriptor, so the import has to notice
                // that the file behind it is not one of the allocator's.
                raw = owned = gHandleAround(memfd_create("foreign", MFD_CLOEXEC), buffer->handle);
                break;
            case Raw::CopyOfFreed: {
                // The buffer dies at the closing brace of this case, after its handle was cloned.
                // The clone's descriptor keeps the file open, yet no live buffer stands behind it,
                // so the import is refused.
                sp<GraphicBuffer> gone =
                    new GraphicBuffer(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 1, kCpuUsage);
                raw = owned = native_handle_clone(gone->handle);
                break;
            }
        }
        // Taken after the switch, once the short-lived buffer has come and gone. Clearing the
        // records here drops its allocation and free as well, leaving the import as the one call.
        const size_t live = simgralloc::liveBuffers();
        simgralloc::clearCalls();
        // The address of a local serves as the marker for an output that must not be written.
        buffer_handle_t imported = reinterpret_cast<buffer_handle_t>(&live);
        EXPECT_EQ(GraphicBufferMapper::get().importBuffer(raw, row.width, 48, row.layerCount,
                                                          HAL_PIXEL_FORMAT_RGBA_8888, kCpuUsage,
                                                          row.stride, &imported),
                  row.expected);
        EXPECT_EQ(imported, reinterpret_cast<buffer_handle_t>(&live));
        EXPECT_EQ(simgralloc::liveBuffers(), live);
        const std::vector<CallRecord> calls = simgralloc::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].call, Call::Import);
        // With no new handle made, the record carries a null handle next to the status.
        EXPECT_EQ(calls[0].handle, nullptr);
        EXPECT_EQ(calls[0].result, row.expected);
        if (owned != nullptr) {
            // Closing comes first, because it reads the descriptors from the struct that the
            // delete then frees.
            native_handle_close(owned);
            native_handle_delete(owned);
        }
    }
}

TEST_F(LibuiApi, WrappingConstructorWrapsClonesOrTakesTheHandle) {
    sp<GraphicBuffer> buffer = gNv21(64, 48);
    const uint32_t stride = buffer->getStride();
    // The baseline for the counts below: each block adds handles, and they must be gone when the
    // block ends.
    const size_t live = simgralloc::liveBuffers();
    {
        // Wrapping uses the given handle as it is and leaves it with its owner, so the original
        // buffer must outlive the wrapper.
        sp<GraphicBuffer> wrapped =
            new GraphicBuffer(buffer->handle, GraphicBuffer::WRAP_HANDLE, 64, 48, buffer->format, 1,
                              buffer->usage, stride);
        EXPECT_EQ(wrapped->initCheck(), NO_ERROR);
        EXPECT_EQ(wrapped->handle, buffer->handle);
        EXPECT_EQ(wrapped->getStride(), stride);
        EXPECT_EQ(wrapped->getUsage(), buffer->usage);
        // One handle has one mapping, so both objects give the same address.
        EXPECT_EQ(gBase(wrapped), gBase(buffer));
    }
    EXPECT_EQ(simgralloc::liveBuffers(), live) << "a wrapped handle is not freed";
    {
        // Cloning imports the handle. The new buffer has a handle of its own to the same memory
        // and frees that one, while the original stays with its owner.
        sp<GraphicBuffer> cloned =
            new GraphicBuffer(buffer->handle, GraphicBuffer::CLONE_HANDLE, 64, 48, buffer->format,
                              1, buffer->usage, stride);
        EXPECT_EQ(cloned->initCheck(), NO_ERROR);
        EXPECT_NE(cloned->handle, buffer->handle);
        EXPECT_EQ(simgralloc::liveBuffers(), live + 1);
    }
    EXPECT_EQ(simgralloc::liveBuffers(), live) << "the clone is freed with its buffer";
    {
        // The raw clone passes to the buffer, which imports it and disposes of the raw one. The
        // test therefore neither closes nor deletes it, and the live count rises by one only, for
        // the import.
        native_handle_t* raw = native_handle_clone(buffer->handle);
        sp<GraphicBuffer> taken =
            new GraphicBuffer(raw, GraphicBuffer::TAKE_UNREGISTERED_HANDLE, 64, 48, buffer->format,
                              1, buffer->usage, stride);
        EXPECT_EQ(taken->initCheck(), NO_ERROR);
        EXPECT_EQ(simgralloc::liveBuffers(), live + 1);
        // This handle is already imported, so TAKE_HANDLE adopts that very handle without another
        // import. Its buffer frees it, and calling freeBuffer() here as well would free it twice.
        buffer_handle_t imported = nullptr;
        ASSERT_EQ(GraphicBufferMapper::get().importBuffer(buffer->handle, 64, 48, 1, buffer->format,
                                                          buffer->usage, stride, &imported),
                  NO_ERROR);
        sp<GraphicBuffer> owned = new GraphicBuffer(imported, GraphicBuffer::TAKE_HANDLE, 64, 48,
                                                    buffer->format, 1, buffer->usage, stride);
        EXPECT_EQ(owned->handle, imported);
        // Two above the baseline, since the previous buffer with its own import is still in scope.
        EXPECT_EQ(simgralloc::liveBuffers(), live + 2);
    }
    EXPECT_EQ(simgralloc::liveBuffers(), live) << "taken handles are freed with their buffers";
    // The live count does not cover descriptors, so a raw handle left open would escape it.
    // Counting those open on the memory's file catches that.
    EXPECT_EQ(gDescriptorsOnFileOf(buffer->handle->data[0]), 1)
        << "the buffer's own descriptor alone: the raw handle's is closed with it";

    // A refused clone: the status, no handle, every field zero.
    sp<GraphicBuffer> refused = new GraphicBuffer(buffer->handle, GraphicBuffer::CLONE_HANDLE, 65,
                                                  48, buffer->format, 1, buffer->usage, stride);
    // The width of 65 does not match the buffer's 64, so the import inside the constructor fails
    // and its status becomes the result of initCheck().
    EXPECT_EQ(refused->initCheck(), BAD_VALUE);
    EXPECT_EQ(refused->handle, nullptr);
    EXPECT_EQ(refused->width, 0);
    EXPECT_EQ(refused->stride, 0);
}

// Imports and frees from several threads while the buffer's own handle goes: each thread holds
// one import of its own and imports from it again and again; the memory lasts while any lives.
TEST_F(LibuiApi, ThreadsImportAndFreeWhileTheBuffersOwnHandleGoes) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    sp<GraphicBuffer> buffer = gNv21(64, 48);
    // Fills 64 bytes, the part the threads look at: they read index 63, the last one written.
    memset(gBase(buffer), 0x3C, 64);
    // Handle, stride and format are copied out beforehand because the threads must not touch the
    // buffer object, which this thread clears while they run.
    const buffer_handle_t original = buffer->handle;
    const uint32_t stride = buffer->getStride();
    const int32_t format = buffer->format;
    GraphicBufferMapper& mapper = GraphicBufferMapper::get();
    // One place for each worker and one for this thread. The buffer's handle can go only after all
    // workers have tried their first import; earlier, they could be importing from a handle
    // already freed.
    std::latch held(kThreads + 1);
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write to the same element and no lock is needed.
    // They are read after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            buffer_handle_t own = nullptr;
            const status_t imported =
                mapper.importBuffer(original, 64, 48, 1, format, kCameraUsage, stride, &own);
            // Arrives before looking at the result. A worker that returned early on a failure
            // without arriving would leave all the others waiting for good.
            held.arrive_and_wait();
            if (imported != NO_ERROR) {
                ++failures[t];
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                buffer_handle_t again = nullptr;
                void* vaddr = nullptr;
                // The steps run left to right and stop at the first failure, which counts as one
                // for the round. The address is therefore read only under a lock that succeeded.
                if (mapper.importBuffer(own, 64, 48, 1, format, kCameraUsage, stride, &again) !=
                        NO_ERROR ||
                    mapper.lock(again, kCpuUsage, Rect(64, 48), &vaddr) != NO_ERROR ||
                    static_cast<const uint8_t*>(vaddr)[63] != 0x3C ||
                    mapper.unlock(again) != NO_ERROR || mapper.freeBuffer(again) != NO_ERROR) {
                    ++failures[t];
                }
            }
            // Freed last, since each round imports from it. The memory goes when the last worker
            // has done this.
            if (mapper.freeBuffer(own) != NO_ERROR) {
                ++failures[t];
            }
        });
    }
    held.arrive_and_wait();
    // Runs alongside the workers' rounds. After it the workers' imports are what keeps the memory
    // alive.
    buffer.clear();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
}

// ---- allocator ----

TEST_F(LibuiApi, AllocatorListsWhatItAllocatedUntilFreed) {
    GraphicBufferAllocator& allocator = GraphicBufferAllocator::get();
    // The allocator is one instance for the whole process, so the test compares with the total it
    // found and does not assume 0.
    const size_t totalAtStart = allocator.getTotalSize();
    buffer_handle_t handle = nullptr;
    uint32_t stride = 0;
    ASSERT_EQ(allocator.allocate(1920, 1080, HAL_PIXEL_FORMAT_YCrCb_420_SP, 1, kCameraUsage,
                                 &handle, &stride, 7, "preview stream"),
              NO_ERROR);
    EXPECT_EQ(stride, 1920u);
    simgralloc::BufferAttributes attributes;
    ASSERT_TRUE(simgralloc::attributesOf(handle, &attributes));
    // The total grows by the size actually allocated, as the simulated allocator reports it, not
    // by a size worked out from width and height.
    EXPECT_EQ(allocator.getTotalSize(), totalAtStart + attributes.allocSizeInBytes);
    std::string dump;
    allocator.dump(dump);
    // The list shows the requestor's name and the size as asked. The name is used again after the
    // free to see that the line has gone.
    EXPECT_NE(dump.find("preview stream"), std::string::npos) << dump;
    EXPECT_NE(dump.find("1920x1080"), std::string::npos) << dump;

    EXPECT_EQ(allocator.free(handle), NO_ERROR);
    EXPECT_EQ(allocator.getTotalSize(), totalAtStart);
    std::string after;
    allocator.dump(after);
    EXPECT_EQ(after.find("preview stream"), std::string::npos) << after;
    // The second free of the same handle is refused.
    EXPECT_EQ(allocator.free(handle), BAD_VALUE);
    // The handle output is null, so a buffer made here could never be freed; the call has to
    // refuse before one is left behind.
    EXPECT_EQ(allocator.allocate(64, 48, HAL_PIXEL_FORMAT_RGBA_8888, 1, kCpuUsage, nullptr, &stride,
                                 0, "no output"),
              BAD_VALUE);
}

// ---- constants and Rect ----

struct UsageNameCase {
    // The constant, or a combination of constants, handed to the library for naming.
    uint32_t usage;
    const char* name;
};

// The library names usage fields by the platform's values: the constants must be those values.
// clang-format off
constexpr UsageNameCase kUsageNames[] = {
    {GRALLOC_USAGE_SW_READ_OFTEN, "0|SW_READ_OFTEN"},
    {GRALLOC_USAGE_SW_READ_RARELY, "0|SW_READ_RARELY"},
    {GRALLOC_USAGE_SW_WRITE_OFTEN, "0|SW_WRITE_OFTEN"},
    {GRALLOC_USAGE_SW_WRITE_RARELY, "0|SW_WRITE_RARELY"},
    {GRALLOC_USAGE_HW_CAMERA_ZSL, "0|HW_CAMERA_ZSL"},
    {GRALLOC_USAGE_HW_CAMERA_READ, "0|HW_CAMERA_READ"},
    {GRALLOC_USAGE_HW_CAMERA_WRITE, "0|HW_CAMERA_WRITE"},
    {GRALLOC_USAGE_HW_TEXTURE, "0|HW_TEXTURE"},
    {GRALLOC_USAGE_HW_RENDER, "0|HW_RENDER"},
    {GRALLOC_USAGE_HW_2D, "0|HW_2D"},
    {GRALLOC_USAGE_HW_COMPOSER, "0|HW_COMPOSER"},
    {GRALLOC_USAGE_HW_FB, "0|HW_FB"},
    {GRALLOC_USAGE_HW_VIDEO_ENCODER, "0|HW_VIDEO_ENCODER"},
    {GraphicBuffer::USAGE_SW_READ_OFTEN | GraphicBuffer::USAGE_HW_TEXTURE, "0|SW_READ_OFTEN|HW_TEXTURE"},
    {GraphicBuffer::USAGE_SW_WRITE_RARELY | GraphicBuffer::USAGE_HW_VIDEO_ENCODER, "0|SW_WRITE_RARELY|HW_VIDEO_ENCODER"},
    {GraphicBuffer::USAGE_HW_COMPOSER | GraphicBuffer::USAGE_HW_2D, "0|HW_2D|HW_COMPOSER"},
};
// clang-format on

TEST_F(LibuiApi, UsageConstantsAreTheValuesTheLibraryNames) {
    // The expected texts start with "0" and add one name for each field that is set. With two
    // fields, as in "0|HW_2D|HW_COMPOSER", the order is the library's and not that of the operands
    // in the table.
    for (const UsageNameCase& row : kUsageNames) {
        EXPECT_STREQ(
            mmutils::IGrallocHelper::singleton()->usageName(static_cast<int>(row.usage)).c_str(),
            row.name);
    }
    // The masks cover their fields.
    EXPECT_EQ(GraphicBuffer::USAGE_SOFTWARE_MASK,
              GRALLOC_USAGE_SW_READ_MASK | GRALLOC_USAGE_SW_WRITE_MASK);
    // The camera bits 0x60000 lie wholly within the hardware mask 0x71F00.
    EXPECT_EQ(GRALLOC_USAGE_HW_MASK & GRALLOC_USAGE_HW_CAMERA_MASK, GRALLOC_USAGE_HW_CAMERA_MASK);
    // The allocation mask 0xFFDFFFFF leaves out exactly the bit 0x200000, so the two have nothing
    // in common.
    EXPECT_EQ(GRALLOC_USAGE_ALLOC_MASK & GRALLOC_USAGE_FOREIGN_BUFFERS, 0u);
}

// A constant by name, its value in these headers, and the number it must have, written out as a
// literal so that the table does not depend on the headers it checks.
struct PlatformNumberCase {
    const char* name;
    uint64_t value;
    uint64_t platform;  // the platform's own number
};

// clang-format off
constexpr PlatformNumberCase kPlatformNumbers[] = {
    {"GRALLOC_USAGE_SW_READ_NEVER", GRALLOC_USAGE_SW_READ_NEVER, 0x0},
    {"GRALLOC_USAGE_SW_READ_RARELY", GRALLOC_USAGE_SW_READ_RARELY, 0x2},
    {"GRALLOC_USAGE_SW_READ_OFTEN", GRALLOC_USAGE_SW_READ_OFTEN, 0x3},
    {"GRALLOC_USAGE_SW_READ_MASK", GRALLOC_USAGE_SW_READ_MASK, 0xF},
    {"GRALLOC_USAGE_SW_WRITE_NEVER", GRALLOC_USAGE_SW_WRITE_NEVER, 0x0},
    {"GRALLOC_USAGE_SW_WRITE_RARELY", GRALLOC_USAGE_SW_WRITE_RARELY, 0x20},
    {"GRALLOC_USAGE_SW_WRITE_OFTEN", GRALLOC_USAGE_SW_WRITE_OFTEN, 0x30},
    {"GRALLOC_USAGE_SW_WRITE_MASK", GRALLOC_USAGE_SW_WRITE_MASK, 0xF0},
    {"GRALLOC_USAGE_HW_TEXTURE", GRALLOC_USAGE_HW_TEXTURE, 0x100},
    {"GRALLOC_USAGE_HW_RENDER", GRALLOC_USAGE_HW_RENDER, 0x200},
    {"GRALLOC_USAGE_HW_2D", GRALLOC_USAGE_HW_2D, 0x400},
    {"GRALLOC_USAGE_HW_COMPOSER", GRALLOC_USAGE_HW_COMPOSER, 0x800},
    {"GRALLOC_USAGE_HW_FB", GRALLOC_USAGE_HW_FB, 0x1000},
    {"GRALLOC_USAGE_EXTERNAL_DISP", GRALLOC_USAGE_EXTERNAL_DISP, 0x2000},
    {"GRALLOC_USAGE_PROTECTED", GRALLOC_USAGE_PROTECTED, 0x4000},
    {"GRALLOC_USAGE_CURSOR", GRALLOC_USAGE_CURSOR, 0x8000},
    {"GRALLOC_USAGE_HW_VIDEO_ENCODER", GRALLOC_USAGE_HW_VIDEO_ENCODER, 0x10000},
    {"GRALLOC_USAGE_HW_CAMERA_WRITE", GRALLOC_USAGE_HW_CAMERA_WRITE, 0x20000},
    {"GRALLOC_USAGE_HW_CAMERA_READ", GRALLOC_USAGE_HW_CAMERA_READ, 0x40000},
    {"GRALLOC_USAGE_HW_CAMERA_ZSL", GRALLOC_USAGE_HW_CAMERA_ZSL, 0x60000},
    {"GRALLOC_USAGE_HW_CAMERA_MASK", GRALLOC_USAGE_HW_CAMERA_MASK, 0x60000},
    {"GRALLOC_USAGE_HW_MASK", GRALLOC_USAGE_HW_MASK, 0x71F00},
    {"GRALLOC_USAGE_RENDERSCRIPT", GRALLOC_USAGE_RENDERSCRIPT, 0x100000},
    {"GRALLOC_USAGE_FOREIGN_BUFFERS", GRALLOC_USAGE_FOREIGN_BUFFERS, 0x200000},
    {"GRALLOC_USAGE_HW_IMAGE_ENCODER", GRALLOC_USAGE_HW_IMAGE_ENCODER, 0x8000000},
    {"GRALLOC_USAGE_ALLOC_MASK", GRALLOC_USAGE_ALLOC_MASK, 0xFFDFFFFF},
    {"GRALLOC_USAGE_PRIVATE_0", GRALLOC_USAGE_PRIVATE_0, 0x10000000},
    {"GRALLOC_USAGE_PRIVATE_1", GRALLOC_USAGE_PRIVATE_1, 0x20000000},
    {"GRALLOC_USAGE_PRIVATE_2", GRALLOC_USAGE_PRIVATE_2, 0x40000000},
    {"GRALLOC_USAGE_PRIVATE_3", GRALLOC_USAGE_PRIVATE_3, 0x80000000},
    {"GRALLOC_USAGE_PRIVATE_MASK", GRALLOC_USAGE_PRIVATE_MASK, 0xF0000000},
    // GraphicBuffer's names for the same bits.
    {"GraphicBuffer::USAGE_SW_READ_NEVER", GraphicBuffer::USAGE_SW_READ_NEVER, 0x0},
    {"GraphicBuffer::USAGE_SW_READ_RARELY", GraphicBuffer::USAGE_SW_READ_RARELY, 0x2},
    {"GraphicBuffer::USAGE_SW_READ_OFTEN", GraphicBuffer::USAGE_SW_READ_OFTEN, 0x3},
    {"GraphicBuffer::USAGE_SW_READ_MASK", GraphicBuffer::USAGE_SW_READ_MASK, 0xF},
    {"GraphicBuffer::USAGE_SW_WRITE_NEVER", GraphicBuffer::USAGE_SW_WRITE_NEVER, 0x0},
    {"GraphicBuffer::USAGE_SW_WRITE_RARELY", GraphicBuffer::USAGE_SW_WRITE_RARELY, 0x20},
    {"GraphicBuffer::USAGE_SW_WRITE_OFTEN", GraphicBuffer::USAGE_SW_WRITE_OFTEN, 0x30},
    {"GraphicBuffer::USAGE_SW_WRITE_MASK", GraphicBuffer::USAGE_SW_WRITE_MASK, 0xF0},
    {"GraphicBuffer::USAGE_SOFTWARE_MASK", GraphicBuffer::USAGE_SOFTWARE_MASK, 0xFF},
    {"GraphicBuffer::USAGE_PROTECTED", GraphicBuffer::USAGE_PROTECTED, 0x4000},
    {"GraphicBuffer::USAGE_HW_TEXTURE", GraphicBuffer::USAGE_HW_TEXTURE, 0x100},
    {"GraphicBuffer::USAGE_HW_RENDER", GraphicBuffer::USAGE_HW_RENDER, 0x200},
    {"GraphicBuffer::USAGE_HW_2D", GraphicBuffer::USAGE_HW_2D, 0x400},
    {"GraphicBuffer::USAGE_HW_COMPOSER", GraphicBuffer::USAGE_HW_COMPOSER, 0x800},
    {"GraphicBuffer::USAGE_HW_VIDEO_ENCODER", GraphicBuffer::USAGE_HW_VIDEO_ENCODER, 0x10000},
    {"GraphicBuffer::USAGE_HW_MASK", GraphicBuffer::USAGE_HW_MASK, 0x71F00},
    {"GraphicBuffer::USAGE_CURSOR", GraphicBuffer::USAGE_CURSOR, 0x8000},
};
// clang-format on

// Code built against these headers passes the numbers on to a device's allocator, which reads
// them as the platform's: each constant must be the platform's own number.
TEST_F(LibuiApi, UsageConstantsAreThePlatformsNumbers) {
    // A mismatch does not end the loop, so one run lists all the constants that differ. Hex output
    // stays on for the rest of the message and covers both numbers.
    for (const PlatformNumberCase& row : kPlatformNumbers)
        EXPECT_EQ(row.value, row.platform) << row.name << " is 0x" << std::hex << row.value
                                           << ", the platform's 0x" << row.platform;
}

// A rectangle with its expected measures, which may be negative: from top 5 to bottom 4 the height
// is -1.
struct RectCase {
    Rect rect;
    int32_t width;
    int32_t height;
    // True when either side is zero or negative.
    bool empty;
    // True while neither side is negative. A rectangle of width 0 and height 4 is thus empty and
    // still valid, and one of height -1 is empty and not valid.
    bool valid;
};

// clang-format off
const RectCase kRects[] = {
    {.rect = Rect(640, 480), .width = 640, .height = 480, .empty = false, .valid = true},
    {.rect = Rect(10, 20, 30, 25), .width = 20, .height = 5, .empty = false, .valid = true},
    {.rect = Rect(), .width = 0, .height = 0, .empty = true, .valid = true},
    {.rect = Rect(5, 5, 5, 9), .width = 0, .height = 4, .empty = true, .valid = true},
    {.rect = Rect(5, 5, 9, 4), .width = 4, .height = -1, .empty = true, .valid = false},
    {.rect = Rect(5, 5, 4, 9), .width = -1, .height = 4, .empty = true, .valid = false},
};
// clang-format on

TEST_F(LibuiApi, RectMeasuresItselfAsOnThePlatform) {
    for (const RectCase& row : kRects) {
        SCOPED_TRACE(testing::Message() << row.rect.left << "," << row.rect.top << ","
                                        << row.rect.right << "," << row.rect.bottom);
        EXPECT_EQ(row.rect.width(), row.width);
        EXPECT_EQ(row.rect.height(), row.height);
        EXPECT_EQ(row.rect.isEmpty(), row.empty);
        EXPECT_EQ(row.rect.isValid(), row.valid);
    }
    // Two arguments mean width and height, with the corner at the origin; four mean the edges.
    const Rect wh(7, 9);
    EXPECT_EQ(wh.left, 0);
    EXPECT_EQ(wh.top, 0);
}

}  // namespace
