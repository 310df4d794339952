// A fresh process: the cache starts empty, so dumpToLog shows exactly the entries made here.
#include <stdint.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Buffers.h"

namespace mmutils::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

using DumpToLog = HelperTest;

// Runs first: no other query of this process has cached anything yet.
TEST_F(DumpToLog, OnAnEmptyCacheWritesExactlyTwoLines) {
    helper.dumpToLog();
    const std::vector<LogLine> lines = log.lines();
    ASSERT_THAT(lines, SizeIs(2));
    EXPECT_EQ(lines[0].text, "[dumpToLog] +");
    EXPECT_EQ(lines[1].text, "[dumpToLog] -");
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.priority, ANDROID_LOG_DEBUG);
        EXPECT_EQ(line.tag, "mmutils/GrallocHelper");
    }
}

TEST_F(DumpToLog, DumpsEveryEntryInKeyOrderAsItWasDumpedOnEntry) {
    // Each query below makes one new entry; what it dumped then is what dumpToLog must repeat,
    // in the order of the keys (format, usage, width, height), not of insertion.
    std::vector<std::pair<int, std::vector<std::string>>> dumped;  // key rank, dump lines
    auto record = [&](int rank) {
        const std::vector<std::vector<std::string>> entries = dumpEntries(log.texts());
        ASSERT_THAT(entries, SizeIs(1));
        dumped.emplace_back(rank, entries[0]);
        log.clear();
    };
    auto request = [&](int32_t format, int32_t usage, Size size) {
        const GrallocAllocRequest r = allocRequest(format, usage, size);
        GrallocStaticInfo info;
        ASSERT_EQ(helper.query(&r, &info), android::NO_ERROR);
    };
    const Size small = {.width = 320, .height = 240};
    const Size large = {.width = 640, .height = 480};

    request(0x23, 0x3, small);
    record(4);
    ScopedBuffer yv12(bufferAttributes(
        0x32315659, small, 320, 240, 115200,
        {.yOffset = 0, .cbOffset = 96000, .crOffset = 76800, .ystride = 320, .cstride = 160}));
    ASSERT_EQ(helper.query(yv12.get(), nullptr, nullptr), android::NO_ERROR);
    record(5);
    request(0x1, 0x5, small);
    record(0);
    ScopedBuffer rgba(bufferAttributes(0x1, large, 640, 480, 1228800));
    ASSERT_EQ(helper.query(rgba.get(), nullptr, nullptr), android::NO_ERROR);
    record(2);
    ScopedBuffer rgbaNegativeHeight(
        bufferAttributes(0x1, {.width = 640, .height = -1}, 640, 1, 2560));
    ASSERT_EQ(helper.query(rgbaNegativeHeight.get(), nullptr, nullptr), android::NO_ERROR);
    record(1);
    request(0x23, 0, small);
    record(3);

    std::sort(dumped.begin(), dumped.end());
    std::vector<std::string> expected = {"[dumpToLog] +"};
    for (const auto& [rank, lines] : dumped)
        expected.insert(expected.end(), lines.begin(), lines.end());
    expected.push_back("[dumpToLog] -");

    helper.dumpToLog();
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(log.texts(ANDROID_LOG_DEBUG).size(), expected.size());
    // A handle entry: its time is 0, its key the reported format and size with usage 0.
    EXPECT_EQ(dumped[1].second[1], dumpTimeLine(0));
    EXPECT_EQ(dumped[1].second[2],
              "[dump] 640x-1 usage:0x00000000(0) format:0x00000001(RGBA_8888) -->");
}

}  // namespace
}  // namespace mmutils::testing
