// A fresh process: no format name has been asked for yet, so every call below races to build the
// text of its code for the first time.
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>

#include "support/FormatNameTable.h"

namespace {

using mmutils::IGrallocHelper;
using mmutils::testing::kNamedFormats;

TEST(FormatNameFirstCall, ManyThreadsAskingAtOnceGetTheFullText) {
    constexpr int kThreads = 32;
    constexpr size_t kCodes = std::size(kNamedFormats);
    std::vector<std::vector<std::string>> seen(kThreads);
    std::latch ready(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            IGrallocHelper* helper = IGrallocHelper::singleton();
            ready.arrive_and_wait();
            // Half the threads walk the table forwards, half backwards, so every code sees
            // several first callers at once.
            for (size_t i = 0; i < kCodes; ++i) {
                const size_t row = t % 2 == 0 ? i : kCodes - 1 - i;
                seen[t].push_back(helper->formatName(kNamedFormats[row].format).c_str());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), kCodes);
        for (size_t i = 0; i < kCodes; ++i) {
            const size_t row = t % 2 == 0 ? i : kCodes - 1 - i;
            EXPECT_EQ(seen[t][i], kNamedFormats[row].text) << "thread " << t;
        }
    }
}

}  // namespace
