// A fresh process that never turns the allocator's call log on: every call the library and a
// client make goes unrecorded, so a long-running process does not grow with its queries.
#include <stdint.h>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>
#include <ui/GraphicBuffer.h>
#include <utils/StrongPointer.h>

namespace mmutils::testing {
namespace {

constexpr int32_t kFormatYv12 = 0x32315659;
constexpr int32_t kFormatRgbx8888 = 0x2;  // the allocator serves it; the library has no rule

TEST(CallLog, IsOffUntilTurnedOn) {
    IGrallocHelper& helper = *IGrallocHelper::singleton();
    // By request (cached and never cached), by handle with the YCbCr probe, and a marking: every
    // kind of call the allocator would record.
    GrallocAllocRequest request;
    request.format = kFormatYv12;
    request.width = 640;
    request.height = 480;
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);
    request.format = kFormatRgbx8888;
    ASSERT_EQ(helper.query(&request, &info), android::NAME_NOT_FOUND);
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(320, 240, kFormatYv12, 0x3, "client");
    ASSERT_EQ(buffer->initCheck(), android::NO_ERROR);
    GrallocHandleInfo handleInfo;
    ASSERT_EQ(helper.query(buffer->handle, &info, &handleInfo), android::NO_ERROR);
    ASSERT_EQ(helper.setSfStatusPreset1(buffer->handle), android::NO_ERROR);
    EXPECT_TRUE(simgralloc::calls().empty());

    // The same log records once asked to, so the emptiness above is the default's doing.
    simgralloc::setCallRecording(true);
    ASSERT_EQ(helper.query(buffer->handle, &info, nullptr), android::NO_ERROR);
    EXPECT_FALSE(simgralloc::calls().empty());
    simgralloc::setCallRecording(false);
}

}  // namespace
}  // namespace mmutils::testing
