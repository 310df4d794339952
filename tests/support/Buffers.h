// Fixture helpers shared by the helper's tests: sizes no other test uses, buffers of the simulated
// allocator owned by a scope, records pre-filled with recognisable junk, and the texts the helper
// logs for the cache.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>

#include "support/LogCapture.h"

namespace mmutils::testing {

constexpr android::status_t kUnknownError = android::UNKNOWN_ERROR;

// The cache lives as long as the process and every test of a binary shares it: each test takes
// its own sizes so that entries of other tests never answer for it.
struct Size {
    int32_t width;
    int32_t height;
};

inline Size uniqueSize() {
    static std::atomic<int32_t> next{0};
    const int32_t n = next.fetch_add(1);
    return {.width = 1000 + n, .height = 600 + n};
}

// A buffer made by the simulated allocator with exactly the given attributes, freed at scope end.
class ScopedBuffer {
  public:
    explicit ScopedBuffer(const simgralloc::BufferAttributes& attributes)
        : mHandle(simgralloc::createBuffer(attributes)) {}
    ~ScopedBuffer() {
        if (mHandle != nullptr)
            simgralloc::destroyBuffer(mHandle);
    }
    ScopedBuffer(const ScopedBuffer&) = delete;
    ScopedBuffer& operator=(const ScopedBuffer&) = delete;

    buffer_handle_t get() const { return mHandle; }

  private:
    buffer_handle_t mHandle;
};

inline simgralloc::BufferAttributes bufferAttributes(int32_t format, Size size, uint64_t stride,
                                                     uint64_t vstride, uint64_t allocSizeInBytes,
                                                     simgralloc::YCbCrLayout ycbcr = {}) {
    simgralloc::BufferAttributes attributes;
    attributes.format = format;
    attributes.width = static_cast<uint64_t>(static_cast<int64_t>(size.width));
    attributes.height = static_cast<uint64_t>(static_cast<int64_t>(size.height));
    attributes.stride = stride;
    attributes.vstride = vstride;
    attributes.allocSizeInBytes = allocSizeInBytes;
    attributes.ycbcr = ycbcr;
    return attributes;
}

// Plane addresses (offsets from the buffer's start) and strides a YCbCr lock reports.
inline simgralloc::YCbCrLayout ycbcrAt(int64_t y, int64_t cb, int64_t cr, uint64_t ystride,
                                       uint64_t cstride, uint64_t chromaStep) {
    return {.yOffset = y,
            .cbOffset = cb,
            .crOffset = cr,
            .ystride = ystride,
            .cstride = cstride,
            .chromaStep = chromaStep};
}

inline GrallocAllocRequest allocRequest(int32_t format, int32_t usage, Size size) {
    GrallocAllocRequest request;
    request.format = format;
    request.usage = usage;
    request.width = size.width;
    request.height = size.height;
    return request;
}

// Planes as (sizeInBytes, rowStrideInBytes) pairs: compared and printed by gtest as they are.
using PlaneList = std::vector<std::pair<size_t, size_t>>;

inline PlaneList planesOf(const GrallocStaticInfo& info) {
    PlaneList planes;
    for (size_t i = 0; i < info.planes.size(); ++i)
        planes.emplace_back(info.planes[i].sizeInBytes, info.planes[i].rowStrideInBytes);
    return planes;
}

// A client record that already holds five planes and numbers no layout has: whatever a query
// writes, or fails to leave alone, shows.
inline GrallocStaticInfo junkStaticInfo() {
    GrallocStaticInfo info;
    info.format = 0x7777;
    info.width = 123;
    info.height = 457;
    for (size_t i = 0; i < 5; ++i)
        info.planes.push_back({.sizeInBytes = 11 * i + 1, .rowStrideInBytes = 13 * i + 3});
    return info;
}

inline void expectJunkStaticInfo(const GrallocStaticInfo& info) {
    const GrallocStaticInfo junk = junkStaticInfo();
    EXPECT_EQ(info.format, junk.format);
    EXPECT_EQ(info.width, junk.width);
    EXPECT_EQ(info.height, junk.height);
    EXPECT_EQ(planesOf(info), planesOf(junk));
}

// A client's handle record that already holds descriptors.
inline GrallocHandleInfo handleInfoHolding(const std::vector<int32_t>& ionFds) {
    GrallocHandleInfo info;
    for (const int32_t fd : ionFds)
        info.ionFds.push_back(fd);
    return info;
}

inline std::vector<int32_t> ionFdsOf(const GrallocHandleInfo& info) {
    return std::vector<int32_t>(info.ionFds.begin(), info.ionFds.end());
}

// ---- the call log of the simulated allocator ----

inline std::vector<simgralloc::CallRecord> callsOf(simgralloc::Call call) {
    std::vector<simgralloc::CallRecord> out;
    for (const simgralloc::CallRecord& record : simgralloc::calls()) {
        if (record.call == call)
            out.push_back(record);
    }
    return out;
}

// The attributes asked of the extension library for a handle, in order.
inline std::vector<uint32_t> queriedAttributes(buffer_handle_t handle) {
    std::vector<uint32_t> attributes;
    for (const simgralloc::CallRecord& record : callsOf(simgralloc::Call::Query)) {
        if (record.handle == handle)
            attributes.push_back(record.attribute);
    }
    return attributes;
}

inline const std::vector<uint32_t>& layoutAttributes() {
    static const std::vector<uint32_t> attributes = {15, 16, 10, 11, 12, 13, 14};
    return attributes;
}

// ---- log texts ----

// How this platform's printf shows a pointer (null included, which differs between C libraries).
inline std::string pointerText(const void* pointer) {
    char text[32];
    snprintf(text, sizeof(text), "%p", pointer);
    return text;
}

inline std::string regexEscape(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// An error line: "[routine] " + text, then the trailer with any line number.
inline std::string errorLinePattern(const std::string& routine, const std::string& text) {
    return regexEscape("[" + routine + "] " + text) + errorTrailerPattern(routine);
}

MATCHER_P(MatchesPattern, pattern, "matches the regular expression " + std::string(pattern)) {
    return std::regex_match(std::string(arg), std::regex(pattern));
}

// The capture holds exactly one line, an error matching pattern.
inline void expectOnlyError(const LogCapture& log, const std::string& pattern) {
    const std::vector<LogLine> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "mmutils/GrallocHelper");
    EXPECT_THAT(lines[0].text, MatchesPattern(pattern));
}

// The suites named *Verbose* run with the log level property at 1; run outside that set-up (the
// plain binary, no property file) they have nothing to show.
inline int configuredLogLevel() {
    const char* path = getenv("MMUTILS_PROPERTY_FILE");
    if (path == nullptr)
        return 0;
    std::ifstream file(path);
    const std::string key = "debug.mmutils.gralloc.loglevel=";
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return atoi(line.c_str() + key.size());
    }
    return 0;
}

// ---- the cache dump ----

inline std::string dumpSeparatorLine() {
    return "[dump] " + std::string(77, '*');
}

inline std::string dumpTimeLine(long long microseconds) {
    return "[dump] gralloc time: " + std::to_string(microseconds) + " us";
}

inline std::string dumpSizeUsageFormat(int32_t width, int32_t height, int32_t usage,
                                       int32_t format) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    char text[256];
    snprintf(text, sizeof(text), "[dump] %dx%d usage:0x%08x(%s) format:0x%08x(%s)", width, height,
             usage, helper.usageName(usage).c_str(), format, helper.formatName(format).c_str());
    return text;
}

inline std::string dumpKeyLine(const GrallocAllocRequest& key) {
    return dumpSizeUsageFormat(key.width, key.height, key.usage, key.format) + " -->";
}

inline std::string dumpRecordLine(const simgralloc::BufferAttributes& attributes) {
    return dumpSizeUsageFormat(static_cast<int32_t>(attributes.width),
                               static_cast<int32_t>(attributes.height), attributes.usage,
                               attributes.format);
}

inline std::vector<std::string> dumpPlaneLines(const PlaneList& planes) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < planes.size(); ++i) {
        lines.push_back("[dump]   [" + std::to_string(i) +
                        "] sizeInBytes:" + std::to_string(planes[i].first) +
                        " rowStrideInBytes:" + std::to_string(planes[i].second));
    }
    return lines;
}

// The whole dump of one entry made from an existing handle (its time is always 0).
inline std::vector<std::string> handleEntryDump(const simgralloc::BufferAttributes& attributes,
                                                const PlaneList& planes) {
    GrallocAllocRequest key;
    key.format = attributes.format;
    key.width = static_cast<int32_t>(attributes.width);
    key.height = static_cast<int32_t>(attributes.height);
    std::vector<std::string> lines = {dumpSeparatorLine(), dumpTimeLine(0), dumpKeyLine(key),
                                      dumpRecordLine(attributes)};
    for (const std::string& line : dumpPlaneLines(planes))
        lines.push_back(line);
    return lines;
}

// Splits dump lines into entries, each starting at its separator line. Lines of other routines
// are left out.
inline std::vector<std::vector<std::string>> dumpEntries(const std::vector<std::string>& texts) {
    std::vector<std::vector<std::string>> entries;
    for (const std::string& text : texts) {
        if (text.compare(0, 7, "[dump] ") != 0)
            continue;
        if (text == dumpSeparatorLine() || entries.empty())
            entries.emplace_back();
        entries.back().push_back(text);
    }
    return entries;
}

// The key line of an entry starts with its width and height.
inline bool entryHasSize(const std::vector<std::string>& entry, Size size) {
    const std::string prefix =
        "[dump] " + std::to_string(size.width) + "x" + std::to_string(size.height) + " ";
    return entry.size() > 2 && entry[2].compare(0, prefix.size(), prefix) == 0;
}

// Runs dumpToLog and returns, in the order it dumped them, the entries whose keys have one of the
// given sizes. Clears the capture first.
inline std::vector<std::vector<std::string>> cachedEntriesOfSizes(LogCapture& log,
                                                                  const std::vector<Size>& sizes) {
    log.clear();
    IGrallocHelper::singleton()->dumpToLog();
    std::vector<std::vector<std::string>> found;
    for (const std::vector<std::string>& entry : dumpEntries(log.texts())) {
        for (const Size& size : sizes) {
            if (entryHasSize(entry, size)) {
                found.push_back(entry);
                break;
            }
        }
    }
    return found;
}

// Names the instances of a table of cases by the rows' name fields.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// Each test starts with a fresh allocator state, the allocator's call log on and empty, and an
// empty log capture.
class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simgralloc::reset();
        simgralloc::setCallRecording(true);
        log.clear();
    }

    IGrallocHelper& helper = *IGrallocHelper::singleton();
    LogCapture log;
};

// Suites that need the verbose log level; skipped where it is not set.
class VerboseHelperTest : public HelperTest {
  protected:
    void SetUp() override {
        if (configuredLogLevel() < 1)
            GTEST_SKIP() << "needs debug.mmutils.gralloc.loglevel=1 (the ctest verbose pass)";
        HelperTest::SetUp();
    }
};

}  // namespace mmutils::testing
