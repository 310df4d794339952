/*
 * The fixture of the allocator's tests: every test starts without faults, hooks or recorded calls,
 * with the call log on, and must leave no handle alive and none locked.
 */
#pragma once

#include <stddef.h>

#include <gtest/gtest.h>
#include <simgralloc/SimGralloc.h>

class CleanAllocatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        simgralloc::reset();
        simgralloc::setCallRecording(true);
        mLiveAtStart = simgralloc::liveBuffers();
    }
    void TearDown() override {
        simgralloc::reset();
        simgralloc::setCallRecording(false);
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "a lock was left held";
        EXPECT_EQ(simgralloc::liveBuffers(), mLiveAtStart) << "a handle was left alive";
    }

    size_t mLiveAtStart = 0;  // the handles alive before the test
};
