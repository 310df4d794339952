// The heap fails while a determined layout is inserted into the cache: the query still succeeds
// with the layout filled in, the cache stays as it was, and the next identical question
// determines again.
//
// The fault is armed from the log: the last line of the new entry's dump is written just before
// the insertion, so the calling thread's next allocation is the cache's own. The cache allocates
// only when it must grow; a question whose insertion had room is not counted, and the next one
// is tried. A fresh process: the cache starts empty.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <android/log.h>
#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>

#include "support/Buffers.h"
#include "support/HeapControl.h"

namespace mmutils::testing {
namespace {

constexpr char kTrialRequestorName[] = "<Unknown>";
// The cache grows in steps; within this many new entries one of them needs the heap.
constexpr int kMaxAttempts = 64;

// Records debug lines and, on the line it waits for, fails the thread's next allocation.
class ArmingLog {
  public:
    static void install() {
        __android_log_set_logger(&ArmingLog::record);
        __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    }
    static void armOnLineStartingWith(const std::string& prefix) { sArmPrefix = prefix; }
    static void disarm() {
        sArmPrefix.clear();
        failThreadAllocations(0);
    }
    static void clear() { sLines.clear(); }
    static const std::vector<std::string>& lines() { return sLines; }

  private:
    static void record(const struct __android_logger_data* /*data*/, const char* message) {
        // Once armed, recording a line would take the failure meant for the cache.
        if (pendingAllocationFailures() > 0)
            return;
        sLines.push_back(message);
        if (!sArmPrefix.empty() && sLines.back().compare(0, sArmPrefix.size(), sArmPrefix) == 0) {
            sArmPrefix.clear();
            failThreadAllocations(1);
        }
    }

    static inline std::vector<std::string> sLines;
    static inline std::string sArmPrefix;
};

// The key lines of every cached entry, in cache order.
std::vector<std::string> gCachedKeyLines() {
    ArmingLog::clear();
    IGrallocHelper::singleton()->dumpToLog();
    std::vector<std::string> keyLines;
    const std::string tail = " -->";
    for (const std::string& line : ArmingLog::lines()) {
        if (line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            keyLines.push_back(line);
    }
    return keyLines;
}

size_t gTrialAllocationsOf(const GrallocAllocRequest& request) {
    size_t count = 0;
    for (const simgralloc::CallRecord& call : callsOf(simgralloc::Call::Allocate)) {
        count += call.requestorName == kTrialRequestorName && call.format == request.format &&
                 call.width == static_cast<uint32_t>(request.width) &&
                 call.height == static_cast<uint32_t>(request.height);
    }
    return count;
}

// One plane: its dump line is the entry's last.
constexpr int32_t kFormat = 0x1;
constexpr char kLastDumpLinePrefix[] = "[dump]   [0] ";

struct Outcome {
    android::status_t status;
    GrallocStaticInfo info;
    bool failureDelivered;
};

class HeapFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!heapControlAvailable())
            GTEST_SKIP() << "the heap control is compiled out under sanitizers";
        ArmingLog::install();
        simgralloc::reset();
        simgralloc::setCallRecording(true);
    }

    // Runs one question with the fault armed for the insertion, and disarms before anything
    // else of this thread allocates.
    template <typename Question>
    static Outcome askWithInsertionFailing(Question question) {
        Outcome outcome{.status = 0, .info = junkStaticInfo(), .failureDelivered = false};
        ArmingLog::armOnLineStartingWith(kLastDumpLinePrefix);
        outcome.status = question(&outcome.info);
        outcome.failureDelivered = pendingAllocationFailures() == 0;
        ArmingLog::disarm();
        return outcome;
    }

    IGrallocHelper& helper = *IGrallocHelper::singleton();
};

TEST_F(HeapFailure, DuringARequestsInsertionTheAnswerStandsAndTheNextRequestDeterminesAgain) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const GrallocAllocRequest request =
            allocRequest(kFormat, 0, {.width = 100 + attempt, .height = 50});
        const std::vector<std::string> cachedBefore = gCachedKeyLines();
        const Outcome outcome = askWithInsertionFailing(
            [&](GrallocStaticInfo* pInfo) { return helper.query(&request, pInfo); });
        ASSERT_EQ(outcome.status, android::NO_ERROR);
        if (!outcome.failureDelivered)
            continue;  // the insertion had room: nothing could fail

        EXPECT_EQ(gTrialAllocationsOf(request), 1u);
        EXPECT_EQ(gCachedKeyLines(), cachedBefore) << "the failed insertion changed the cache";

        GrallocStaticInfo again;
        ASSERT_EQ(helper.query(&request, &again), android::NO_ERROR);
        EXPECT_EQ(gTrialAllocationsOf(request), 2u) << "the next request did not determine again";
        EXPECT_EQ(outcome.info.format, again.format);
        EXPECT_EQ(outcome.info.width, again.width);
        EXPECT_EQ(outcome.info.height, again.height);
        EXPECT_EQ(planesOf(outcome.info), planesOf(again));
        EXPECT_EQ(planesOf(again).size(), 1u);

        const std::vector<std::string> cachedNow = gCachedKeyLines();
        EXPECT_EQ(cachedNow.size(), cachedBefore.size() + 1);
        EXPECT_EQ(std::count(cachedNow.begin(), cachedNow.end(), dumpKeyLine(request)), 1);

        GrallocStaticInfo third;
        ASSERT_EQ(helper.query(&request, &third), android::NO_ERROR);
        EXPECT_EQ(gTrialAllocationsOf(request), 2u) << "the entry made the second time is missing";
        return;
    }
    FAIL() << "none of " << kMaxAttempts << " insertions needed the heap";
}

TEST_F(HeapFailure, DuringAHandlesInsertionTheAnswerStandsAndTheNextQueryInsertsAgain) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        simgralloc::BufferAttributes attributes;
        ASSERT_TRUE(simgralloc::computeLayout(200 + attempt, 60, kFormat, 0, &attributes));
        const ScopedBuffer buffer(attributes);
        const std::vector<std::string> cachedBefore = gCachedKeyLines();
        const Outcome outcome = askWithInsertionFailing(
            [&](GrallocStaticInfo* pInfo) { return helper.query(buffer.get(), pInfo, nullptr); });
        ASSERT_EQ(outcome.status, android::NO_ERROR);
        if (!outcome.failureDelivered)
            continue;

        EXPECT_EQ(gCachedKeyLines(), cachedBefore) << "the failed insertion changed the cache";
        GrallocStaticInfo again;
        ArmingLog::clear();
        ASSERT_EQ(helper.query(buffer.get(), &again, nullptr), android::NO_ERROR);
        EXPECT_EQ(dumpEntries(ArmingLog::lines()).size(), 1u) << "the next query did not insert";
        EXPECT_EQ(outcome.info.format, again.format);
        EXPECT_EQ(outcome.info.width, again.width);
        EXPECT_EQ(outcome.info.height, again.height);
        EXPECT_EQ(planesOf(outcome.info), planesOf(again));

        const std::vector<std::string> cachedNow = gCachedKeyLines();
        EXPECT_EQ(cachedNow.size(), cachedBefore.size() + 1);
        GrallocAllocRequest key = allocRequest(again.format, 0, {again.width, again.height});
        EXPECT_EQ(std::count(cachedNow.begin(), cachedNow.end(), dumpKeyLine(key)), 1);
        return;
    }
    FAIL() << "none of " << kMaxAttempts << " insertions needed the heap";
}

}  // namespace
}  // namespace mmutils::testing
