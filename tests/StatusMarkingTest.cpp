// Status marking: a read-modify-write of a buffer's status record through the extension library.
#include <stdint.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>

#include "support/LogCapture.h"

namespace {

using android::status_t;
using mmutils::IGrallocHelper;
using simgralloc::Call;
using simgralloc::CallRecord;

// Runs the helper's status marking against a simulated gralloc and checks two things: the calls it
// makes and the status word it leaves. A successful marking is three calls on one record: query
// attribute 100, set the masked bits, write the record back. The fixture gives each test a new
// buffer, an empty call list and an empty log. A test then sets a starting word or injects a
// failure, marks, and compares. The simulator is reached through free functions, so the fixture
// resets it before and after each test.
constexpr uint32_t kSfInfoAttribute = 100;

class StatusMarkingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simgralloc::reset();
        simgralloc::setCallRecording(true);
        // Marking looks at no attribute: any buffer serves.
        mHandle = simgralloc::createBuffer({.format = 0x1, .width = 64, .height = 48, .ycbcr = {}});
        ASSERT_NE(mHandle, nullptr);
        // Drops anything recorded while the buffer was created, so that calls[0] in a test is the
        // first call of the marking.
        simgralloc::clearCalls();
        mLog.clear();
    }

    void TearDown() override {
        // Marking logs nothing, on any path.
        EXPECT_TRUE(mLog.lines().empty()) << mLog.lines().front().text;
        simgralloc::reset();
        simgralloc::destroyBuffer(mHandle);
    }

    // The resulting word is (old & ~mask) | (value & mask). Presets are called on mHelper directly
    // because they take no mask or value.
    status_t mark(uint32_t mask, uint32_t value) {
        return mHelper->setSfStatus(mHandle, mask, value);
    }

    // Borrowed: the fixture never deletes the shared helper.
    IGrallocHelper* mHelper = IGrallocHelper::singleton();
    buffer_handle_t mHandle = nullptr;
    mmutils::testing::LogCapture mLog;
};

TEST_F(StatusMarkingTest, ReadsSetsAndWritesBackTheSameRecord) {
    simgralloc::setStatusWord(mHandle, 0x00F000F0u);
    ASSERT_EQ(mark(0x0000FFFFu, 0x12345678u), 0);

    const std::vector<CallRecord> calls = simgralloc::calls();
    // Fatal on a mismatch, because the indexing below would otherwise run past the end of the
    // vector.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].call, Call::Query);
    EXPECT_EQ(calls[0].handle, mHandle);
    EXPECT_EQ(calls[0].attribute, kSfInfoAttribute);
    ASSERT_NE(calls[0].storage, nullptr);

    EXPECT_EQ(calls[1].call, Call::SetStatus);
    // One storage address in all three calls shows that the record that was read is the one
    // changed and written back.
    EXPECT_EQ(calls[1].storage, calls[0].storage);
    EXPECT_EQ(calls[1].mask, 0x0000FFFFu);
    // The value arrives whole, including the upper half that the mask excludes; the helper does
    // not trim it first.
    EXPECT_EQ(calls[1].value, 0x12345678u);

    EXPECT_EQ(calls[2].call, Call::Perform);
    EXPECT_EQ(calls[2].handle, mHandle);
    EXPECT_EQ(calls[2].attribute, kSfInfoAttribute);
    EXPECT_EQ(calls[2].storage, calls[0].storage);

    // The mask covers the low 16 bits: 0x00F0 stays on top and 0x5678 replaces 0x00F0 below.
    EXPECT_EQ(simgralloc::statusWord(mHandle), 0x00F05678u);
}

struct PresetCase {
    const char* name;
    friend void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }
    // A pointer to member, so that one test body can run either preset; the preset itself supplies
    // mask and value.
    status_t (IGrallocHelper::*preset)(buffer_handle_t);
    uint32_t mask;
    uint32_t value;
    uint32_t before;
    uint32_t after;
};

class StatusPresetTest : public StatusMarkingTest,
                         public ::testing::WithParamInterface<PresetCase> {};

TEST_P(StatusPresetTest, AppliesItsPatternAndKeepsTheOtherBits) {
    const PresetCase& c = GetParam();
    simgralloc::setStatusWord(mHandle, c.before);
    ASSERT_EQ((mHelper->*c.preset)(mHandle), 0);
    EXPECT_EQ(simgralloc::statusWord(mHandle), c.after);

    const std::vector<CallRecord> calls = simgralloc::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].call, Call::SetStatus);
    // The final word alone cannot prove the mask: Preset1 from all ones ends at all ones whichever
    // bits it covers.
    EXPECT_EQ(calls[1].mask, c.mask);
    EXPECT_EQ(calls[1].value, c.value);
}

// Starting from zeros shows which bits a preset sets, starting from ones which it clears. For
// Preset2 from ones, 0xFFFFFFFF & ~0xE0000000 is 0x1FFFFFFF, and adding 0x40000000 gives
// 0x5FFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Presets, StatusPresetTest,
    ::testing::Values(PresetCase{"Preset1FromZeros", &IGrallocHelper::setSfStatusPreset1, 0xC03,
                                 0xC03, 0u, 0xC03u},
                      PresetCase{"Preset1FromOnes", &IGrallocHelper::setSfStatusPreset1, 0xC03,
                                 0xC03, 0xFFFFFFFFu, 0xFFFFFFFFu},
                      PresetCase{"Preset2FromZeros", &IGrallocHelper::setSfStatusPreset2,
                                 0xE0000000u, 0x40000000u, 0u, 0x40000000u},
                      // Bits 29 and 31 cleared, nothing else.
                      PresetCase{"Preset2FromOnes", &IGrallocHelper::setSfStatusPreset2,
                                 0xE0000000u, 0x40000000u, 0xFFFFFFFFu, 0x5FFFFFFFu}),
    [](const ::testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

TEST_F(StatusMarkingTest, MaskZeroStillReadsAndWritesBackUnchanged) {
    simgralloc::setStatusWord(mHandle, 0xA5A5A5A5u);
    EXPECT_EQ(mark(0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(simgralloc::calls().size(), 3u);
    EXPECT_EQ(simgralloc::calls().back().call, Call::Perform);
    EXPECT_EQ(simgralloc::statusWord(mHandle), 0xA5A5A5A5u);
}

class StatusWriteBackFailureTest : public StatusMarkingTest,
                                   public ::testing::WithParamInterface<int> {};

// The client receives the extension library's own code, not a translation of it.
TEST_P(StatusWriteBackFailureTest, ResultReachesTheClientUnchanged) {
    // Injected once for three markings, so the failure has to outlast the first write-back.
    simgralloc::failPerform(kSfInfoAttribute, GetParam());
    EXPECT_EQ(mark(0x1, 0x1), GetParam());
    EXPECT_EQ(mHelper->setSfStatusPreset1(mHandle), GetParam());
    EXPECT_EQ(mHelper->setSfStatusPreset2(mHandle), GetParam());
}

// Positive codes count as failures too, and the two extremes would expose any clamping or sign
// change.
INSTANTIATE_TEST_SUITE_P(Codes, StatusWriteBackFailureTest,
                         ::testing::Values(7, -5, 1, -22, INT32_MIN, INT32_MAX));

TEST_F(StatusMarkingTest, NullHandleIsRejectedWithoutAnyCall) {
    IGrallocHelper* helper = mHelper;
    EXPECT_EQ(helper->setSfStatus(nullptr, 0x1, 0x1), android::BAD_VALUE);
    EXPECT_EQ(helper->setSfStatusPreset1(nullptr), android::BAD_VALUE);
    EXPECT_EQ(helper->setSfStatusPreset2(nullptr), android::BAD_VALUE);
    EXPECT_TRUE(simgralloc::calls().empty());
}

class StatusReadFailureTest : public StatusMarkingTest,
                              public ::testing::WithParamInterface<int> {};

// Writing back a record that was never read would overwrite the buffer's other status bits.
TEST_P(StatusReadFailureTest, StopsAfterTheFailedReadAndKeepsTheStatus) {
    simgralloc::setStatusWord(mHandle, 0x8000F00Fu);
    simgralloc::failQuery(kSfInfoAttribute, GetParam());
    EXPECT_EQ(mark(0xFFFFFFFFu, 0x0u), GetParam());
    EXPECT_EQ(mHelper->setSfStatusPreset2(mHandle), GetParam());

    const std::vector<CallRecord> calls = simgralloc::calls();
    // One query for each of the two markings, with no set and no write-back after either.
    ASSERT_EQ(calls.size(), 2u);
    for (const CallRecord& call : calls) {
        EXPECT_EQ(call.call, Call::Query);
        EXPECT_EQ(call.attribute, kSfInfoAttribute);
    }
    EXPECT_EQ(simgralloc::statusWord(mHandle), 0x8000F00Fu);
}

INSTANTIATE_TEST_SUITE_P(Codes, StatusReadFailureTest, ::testing::Values(-1, 3, -22, INT32_MIN));

// Each thread flips its own bit many times and leaves it set: a lost read-modify-write would
// leave some thread's bit cleared (or set a cleared one back).
TEST_F(StatusMarkingTest, ConcurrentMarkingsOfOneBufferLoseNoChange) {
    // One thread for each bit of the 32-bit word; a larger count would make the shift below
    // undefined.
    constexpr int kThreads = 32;
    constexpr int kRounds = 200;
    // The 32 x 201 markings would otherwise leave 19296 call records that no check reads.
    simgralloc::setCallRecording(false);
    simgralloc::setStatusWord(mHandle, 0);
    std::latch ready(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the rest is captured by reference and
        // outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            const uint32_t bit = 1u << t;
            ready.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                const uint32_t value = round % 2 == 0 ? 0 : bit;
                failures += mark(bit, value) != 0;
            }
            // Leaves the bit set whether kRounds is odd or even.
            failures += mark(bit, bit) != 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    simgralloc::setCallRecording(true);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(simgralloc::statusWord(mHandle), 0xFFFFFFFFu);
}

}  // namespace
