// GraphicBuffer::lock: the CPU address a client writes a picture through is the buffer's own
// memory, the lock is counted and recorded like a YCbCr lock, and a refused lock changes nothing.
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include <simgralloc/SimGralloc.h>
#include <ui/GraphicBuffer.h>
#include <ui/GraphicBufferMapper.h>
#include <utils/StrongPointer.h>

#include "FormatCodes.h"

namespace {

using simgralloc::Call;
using simgralloc::CallRecord;

// Checks GraphicBuffer's CPU lock against the simulated allocator's own view of the buffer: its
// descriptor, its count of locked buffers and its call records. The fixture clears faults and
// records around each test and turns call recording on, which the tests that read calls() depend
// on. A test allocates a buffer, locks it, compares the address or the record, and unlocks as
// often as it locked, since teardown expects no buffer to be left locked.
constexpr uint32_t kSwReadWriteOften = 0x33;

class GraphicBufferLock : public ::testing::Test {
  protected:
    void SetUp() override {
        simgralloc::reset();
        simgralloc::setCallRecording(true);
    }
    void TearDown() override {
        simgralloc::reset();
        simgralloc::setCallRecording(false);
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "a lock was left held";
    }
};

TEST_F(GraphicBufferLock, AddressIsTheStartOfTheBuffersMemory) {
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(40, 30, kYCrCb420Sp, kSwReadWriteOften, "writer");
    ASSERT_EQ(buffer->initCheck(), android::NO_ERROR);
    simgralloc::BufferAttributes attributes;
    ASSERT_TRUE(simgralloc::attributesOf(buffer->handle, &attributes));

    void* vaddr = nullptr;
    ASSERT_EQ(buffer->lock(kSwReadWriteOften, &vaddr), android::NO_ERROR);
    EXPECT_EQ(simgralloc::lockedBuffers(), 1u);
    // Every byte of the allocation is written through the address and read back from the
    // buffer's descriptor.
    std::vector<unsigned char> written(attributes.allocSizeInBytes);
    // The pattern runs 3, 10, 17 and so on. As 7 is odd, 256 neighbouring bytes all differ, so
    // data shifted by a few bytes would not compare equal.
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<unsigned char>(i * 7 + 3);
    memcpy(vaddr, written.data(), written.size());
    std::vector<unsigned char> read(written.size());
    // Reads by descriptor from offset 0 without going through the mapped address. Equality
    // therefore shows that vaddr is where the buffer's memory begins.
    ASSERT_EQ(pread(simgralloc::ionFdOf(buffer->handle), read.data(), read.size(), 0),
              static_cast<ssize_t>(read.size()));
    EXPECT_EQ(read, written);

    // The same start a YCbCr lock reports for the luma plane.
    android_ycbcr ycbcr{};
    // Taken while the first lock is still held. The count stays at 1 throughout because it counts
    // locked buffers, not locks; the buffer needs two unlocks to be free again.
    ASSERT_EQ(android::GraphicBufferMapper::get().lockYCbCr(buffer->handle, kSwReadWriteOften,
                                                            android::Rect(0, 0, 40, 30), &ycbcr),
              android::NO_ERROR);
    EXPECT_EQ(ycbcr.y, vaddr);
    EXPECT_EQ(android::GraphicBufferMapper::get().unlock(buffer->handle), android::NO_ERROR);
    EXPECT_EQ(simgralloc::lockedBuffers(), 1u) << "locks are counted";

    EXPECT_EQ(buffer->unlock(), android::NO_ERROR);
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    EXPECT_EQ(buffer->unlock(), android::BAD_VALUE) << "no lock left to end";
}

TEST_F(GraphicBufferLock, IsRecordedWithTheUsageAndTheWholeBuffer) {
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(64, 48, kRgba8888, kSwReadWriteOften, "recorded");
    ASSERT_EQ(buffer->initCheck(), android::NO_ERROR);
    // Drops the record of the allocation above, so the lock and unlock are entries 0 and 1.
    simgralloc::clearCalls();
    void* vaddr = nullptr;
    // The usage differs from the 0x33 the buffer was allocated with, so the record shows which of
    // the two was passed on.
    ASSERT_EQ(buffer->lock(0x3, &vaddr), android::NO_ERROR);
    ASSERT_EQ(buffer->unlock(), android::NO_ERROR);

    const std::vector<CallRecord> calls = simgralloc::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].call, Call::Lock);
    EXPECT_EQ(calls[0].handle, buffer->handle);
    EXPECT_EQ(calls[0].usage, 0x3u);
    EXPECT_EQ(calls[0].left, 0);
    EXPECT_EQ(calls[0].top, 0);
    EXPECT_EQ(calls[0].right, 64);
    EXPECT_EQ(calls[0].bottom, 48);
    EXPECT_EQ(calls[0].result, 0);
    EXPECT_EQ(calls[1].call, Call::Unlock);
}

struct RefusedLockCase {
    const char* name;
    uint32_t usage;
    bool nullAddress;
    int injectedStatus;  // 0: no fault
    android::status_t expected;
};

// The first two rows are refused for their arguments. The third has good arguments and an injected
// status, which must come back unchanged as -5 and not as BAD_VALUE.
constexpr RefusedLockCase kRefusedLockCases[] = {
    {.name = "no usage",
     .usage = 0,
     .nullAddress = false,
     .injectedStatus = 0,
     .expected = android::BAD_VALUE},
    {.name = "null address",
     .usage = 0x3,
     .nullAddress = true,
     .injectedStatus = 0,
     .expected = android::BAD_VALUE},
    {.name = "injected fault",
     .usage = 0x3,
     .nullAddress = false,
     .injectedStatus = -5,
     .expected = -5},
};

TEST_F(GraphicBufferLock, RefusedLockLeavesTheAddressAndTakesNoLock) {
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(64, 48, kRgba8888, kSwReadWriteOften, "refused");
    ASSERT_EQ(buffer->initCheck(), android::NO_ERROR);
    for (const RefusedLockCase& row : kRefusedLockCases) {
        SCOPED_TRACE(row.name);
        // Clears the fault and the records of the row before, so the single call expected below
        // belongs to this row.
        simgralloc::reset();
        if (row.injectedStatus != 0)
            simgralloc::failLock(row.injectedStatus);
        // The variable holds its own address, a value no lock would give, so a write by the
        // refused lock would show.
        void* vaddr = &vaddr;
        EXPECT_EQ(buffer->lock(row.usage, row.nullAddress ? nullptr : &vaddr), row.expected);
        EXPECT_EQ(vaddr, &vaddr);
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
        // A refused lock is recorded too, with the status the caller received.
        ASSERT_EQ(simgralloc::calls().size(), 1u);
        EXPECT_EQ(simgralloc::calls()[0].result, row.expected);
    }
}

// A zero width is refused by the allocating constructor, unlike
// GraphicBufferAllocator::allocate(), which makes it 1x1. The buffer object exists but has no
// memory, so lock() must refuse it and leave the address null.
TEST_F(GraphicBufferLock, RefusedAllocationCannotBeLocked) {
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(0, 48, kRgba8888, kSwReadWriteOften, "empty");
    ASSERT_EQ(buffer->initCheck(), android::NO_MEMORY);
    void* vaddr = nullptr;
    EXPECT_EQ(buffer->lock(kSwReadWriteOften, &vaddr), android::BAD_VALUE);
    EXPECT_EQ(vaddr, nullptr);
}

}  // namespace
