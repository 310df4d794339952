// The time a dump shows for a trial allocation, in whole microseconds, measured on a monotonic
// clock that this process holds still and moves by exactly the time each case needs. The clock
// belongs to the whole process, so these tests have one of their own.
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Buffers.h"

namespace {

std::atomic<bool> gClockHeld{false};
std::atomic<int64_t> gHeldClockNs{0};

}  // namespace

// Takes the place of the C library's clock for everything in the process, the platform's
// systemTime included (the build hides symbols by default). Every clock but a held monotonic one
// is the kernel's.
extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t clock,
                                                                    struct timespec* pTime) {
    if (clock == CLOCK_MONOTONIC && gClockHeld.load()) {
        const int64_t ns = gHeldClockNs.load();
        pTime->tv_sec = static_cast<time_t>(ns / 1000000000);
        pTime->tv_nsec = static_cast<long>(ns % 1000000000);
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, clock, pTime));
}

namespace mmutils::testing {
namespace {

using ::testing::SizeIs;

// Holds the monotonic clock for a scope. It starts off a whole microsecond, so that readings
// divided before they are subtracted give another answer.
class HeldClock {
  public:
    HeldClock() {
        gHeldClockNs.store(kStartNs);
        gClockHeld.store(true);
    }
    ~HeldClock() { gClockHeld.store(false); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

    void advance(int64_t ns) { gHeldClockNs.fetch_add(ns); }

  private:
    static constexpr int64_t kStartNs = 1000000000000 + 500;
};

struct AllocTimeCase {
    const char* name = "";
    friend void PrintTo(const AllocTimeCase& c, std::ostream* os) { *os << c.name; }
    int64_t allocTimeNs = 0;
    long long shownUs = 0;
};

// Whole microseconds, rounded down.
const AllocTimeCase kAllocTimeCases[] = {
    {.name = "Ns999", .allocTimeNs = 999, .shownUs = 0},
    {.name = "Ns1000", .allocTimeNs = 1000, .shownUs = 1},
    {.name = "Ns1999", .allocTimeNs = 1999, .shownUs = 1},
    {.name = "Ns3000000", .allocTimeNs = 3000000, .shownUs = 3000},
};

class AllocTime : public HelperTest, public ::testing::WithParamInterface<AllocTimeCase> {};

TEST_P(AllocTime, DumpShowsWholeMicrosecondsOfTheTrialAllocation) {
    const AllocTimeCase& c = GetParam();
    const GrallocAllocRequest request = allocRequest(0x1, 0, uniqueSize());
    GrallocStaticInfo info;
    android::status_t status = -1;
    {
        HeldClock clock;
        simgralloc::setAllocationHook(
            [&clock, &c](simgralloc::BufferAttributes&) { clock.advance(c.allocTimeNs); });
        status = helper.query(&request, &info);
        simgralloc::setAllocationHook(nullptr);  // it refers to this scope's clock
    }
    ASSERT_EQ(status, android::NO_ERROR);

    const std::vector<std::vector<std::string>> entries = dumpEntries(log.texts());
    ASSERT_THAT(entries, SizeIs(1));
    ASSERT_THAT(entries[0], SizeIs(5));
    EXPECT_EQ(entries[0][1], dumpTimeLine(c.shownUs));
}

INSTANTIATE_TEST_SUITE_P(Times, AllocTime, ::testing::ValuesIn(kAllocTimeCases), CaseName());

using AllocTimeAlone = HelperTest;

// The time is the allocation's alone: the attribute queries and the YCbCr lock that follow it are
// slow here, and none of that shows.
TEST_F(AllocTimeAlone, DumpLeavesOutTheQueriesAndTheYCbCrLock) {
    constexpr int64_t kAllocationNs = 187000;
    constexpr int64_t kLaterCallNs = 2000000;
    const GrallocAllocRequest request = allocRequest(0x11, 0, uniqueSize());  // YCrCb_420_SP
    GrallocStaticInfo info;
    android::status_t status = -1;
    int slowQueries = 0;
    int slowLocks = 0;
    {
        HeldClock clock;
        simgralloc::setAllocationHook(
            [&clock](simgralloc::BufferAttributes&) { clock.advance(kAllocationNs); });
        simgralloc::setCallHook([&](const simgralloc::CallRecord& record) {
            if (record.call == simgralloc::Call::Query) {
                ++slowQueries;
                clock.advance(kLaterCallNs);
            } else if (record.call == simgralloc::Call::LockYCbCr) {
                ++slowLocks;
                clock.advance(kLaterCallNs);
            }
        });
        status = helper.query(&request, &info);
        simgralloc::reset();  // the hooks refer to this scope's clock
    }
    ASSERT_EQ(status, android::NO_ERROR);
    ASSERT_EQ(slowQueries, 7);
    ASSERT_EQ(slowLocks, 1);

    const std::vector<std::vector<std::string>> entries = dumpEntries(log.texts());
    ASSERT_THAT(entries, SizeIs(1));
    EXPECT_EQ(entries[0][1], dumpTimeLine(kAllocationNs / 1000));
}

}  // namespace
}  // namespace mmutils::testing
