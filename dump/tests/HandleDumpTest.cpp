// The calls camera code makes in its own process: a padded buffer in memory written as a
// picture, tight raw frames or a dump beside its layout, and a buffer handle dumped through a
// read lock; every failure a returned error that leaves no file and no lock behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <GrallocExtra.h>
#include <hardware/gralloc.h>
#include <mmutils/dump/Dump.h>
#include <simgralloc/SimGralloc.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>

#include "DumpTesting.h"
#include "TightFrame.h"
#include "support/ScratchFolder.h"

namespace mmutils::dump {
namespace {

using android::GraphicBuffer;
using android::sp;

// Handed to copyToBuffer as the filler for bytes outside the picture. It is not zero, so padding
// that was written differs from the zeros a new vector starts with, and the handle test can count
// it in a dump.
constexpr uint8_t kPadding = 0xEE;

// Gives each test a folder to write into and checks the state that outlives a test: the simulated
// library's faults and locks belong to the process, not to the fixture. Tests write through
// writeBuffer or dumpHandle, then look at the folder with files() and at the library with
// lockedBuffers().
class InProcessDumpTest : public ::testing::Test {
  protected:
    void SetUp() override { mFolder = mmutils::test::testFolder(); }
    void TearDown() override {
        // Clears a fault set through failQuery or failLock, which the next test would otherwise
        // inherit. TearDown runs even when an ASSERT ended the test early.
        simgralloc::reset();
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "a lock was left held";
    }
    // The names are without their folder, so a test can compare the whole list, and an empty list
    // means that nothing was left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder))
            names.push_back(entry.path().filename());
        // A directory iterator gives its entries in no set order; sorting makes the list
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    // File names are joined to it with a plain +, so it has to end in a separator for files() to
    // see what a test writes.
    std::string mFolder;
};

// A kit buffer whose picture is the tight frame *pTight, drawn row by row where the library says
// the planes are, as a HAL draws through its lock.
sp<GraphicBuffer> gDrawnBuffer(int32_t format, uint32_t width, uint32_t height,
                               std::vector<uint8_t>* pTight) {
    sp<GraphicBuffer> buffer = new GraphicBuffer(
        width, height, format, 1, GRALLOC_USAGE_SW_WRITE_OFTEN | GRALLOC_USAGE_SW_READ_OFTEN);
    // EXPECT rather than ASSERT throughout this helper: gtest's ASSERT macros return without a
    // value, which a function returning a buffer cannot do.
    EXPECT_EQ(buffer->initCheck(), android::NO_ERROR);
    Layout layout;
    // Strides and offsets are the library's choice, so they are asked for once the buffer exists.
    // The tight frame is then sized from that same layout.
    EXPECT_TRUE(layoutOfHandle(*IGrallocHelper::singleton(), buffer->handle, &layout).ok());
    *pTight = test::pattern(layout.tightFrameSizeInBytes, width);
    void* memory = nullptr;
    EXPECT_EQ(buffer->lock(GRALLOC_USAGE_SW_WRITE_OFTEN, &memory), android::NO_ERROR);
    copyToBuffer(layout, pTight->data(), kPadding, static_cast<uint8_t*>(memory));
    // The write lock ends before the buffer is handed out: dumpHandle takes its own lock, and the
    // tests expect a count of zero afterwards.
    EXPECT_EQ(buffer->unlock(), android::NO_ERROR);
    return buffer;
}

// One padded buffer goes through four output kinds, with the tight frame it was made from as the
// reference for the raw file.
TEST_F(InProcessDumpTest, APaddedBufferInMemoryIsWrittenAsEachKind) {
    for (const Layout& layout :
         {test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 641, 479), test::deviceLayout()}) {
        const std::vector<uint8_t> tight = test::pattern(layout.tightFrameSizeInBytes, 5);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), kPadding, buffer.data());
        // Size alone tells the two layouts' files apart, so a further layout of an equal size
        // would overwrite them.
        const std::string what = std::to_string(layout.width) + "x" + std::to_string(layout.height);

        const std::string raw = mFolder + what + ".nv21";
        ASSERT_TRUE(
            writeBuffer(layout, buffer.data(), buffer.size(), OutputKind::kTightRaw, raw).ok());
        EXPECT_EQ(test::readFile(raw), tight) << what;

        // A dump, and beside it the layout that reads it back on another machine.
        const std::string dump = mFolder + what + ".dump";
        ASSERT_TRUE(
            writeBuffer(layout, buffer.data(), buffer.size(), OutputKind::kPaddedBuffer, dump)
                .ok());
        EXPECT_EQ(test::readFile(dump), buffer) << what;
        Layout again;
        const Error read = readLayoutFile(layoutPathOf(dump), *IGrallocHelper::singleton(), &again);
        ASSERT_TRUE(read.ok()) << read.text();
        // ASSERT, because the loop below indexes the planes read back by the original's count.
        ASSERT_EQ(again.planes.size(), layout.planes.size());
        for (size_t i = 0; i < layout.planes.size(); ++i) {
            EXPECT_EQ(again.planes[i].offsetInBytes, layout.planes[i].offsetInBytes) << what;
            EXPECT_EQ(again.planes[i].rowStrideInBytes, layout.planes[i].rowStrideInBytes) << what;
        }

        // One picture, its name's number the frame's.
        const std::string y4m = mFolder + what + ".y4m";
        ASSERT_TRUE(writeBuffer(layout, buffer.data(), buffer.size(), OutputKind::kY4m, y4m).ok());
        // Only the size is compared, since Y4M stores the two chroma planes apart while NV21
        // interleaves them. At 641x479 the frame is 307039 luma bytes and two chroma planes of 321
        // x 240, 461119 bytes after the header lines.
        EXPECT_EQ(
            test::readFile(y4m).size(),
            ("YUV4MPEG2 W" + std::to_string(layout.width) + " H" + std::to_string(layout.height) +
             " F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\nFRAME\n")
                    .size() +
                tight.size())
            << what;
        ASSERT_TRUE(writeBuffer(layout, buffer.data(), buffer.size(), OutputKind::kPng,
                                mFolder + what + "-%02d.png")
                        .ok());
        // A single buffer is frame 0, which %02d turns into 00.
        EXPECT_TRUE(std::filesystem::exists(mFolder + what + "-00.png")) << what;
    }
}

TEST_F(InProcessDumpTest, WhatCannotBeWrittenIsAnErrorAndLeavesNoFile) {
    const Layout nv21 = test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48);
    const std::vector<uint8_t> buffer(nv21.bufferSizeInBytes, 0x80);
    // A copy with one stride changed, so nothing else about the layout can be the reason for the
    // refusal.
    Layout narrow = nv21;
    narrow.planes[0].rowStrideInBytes = 60;  // narrower than the picture: a layout to refuse
    const Layout rgba = test::hostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 64, 48);
    struct Case {
        const Layout* layout;
        // The size told to writeBuffer, which may be less than the vector really holds.
        size_t sizeInBytes;
        OutputKind kind;
        std::string path;
        ErrorKind error;
    };
    const Case cases[] = {
        {&nv21, buffer.size() - 1, OutputKind::kY4m, "short.y4m", ErrorKind::kBadInput},
        {&narrow, buffer.size(), OutputKind::kTightRaw, "narrow.raw", ErrorKind::kBadLayout},
        {&rgba, buffer.size(), OutputKind::kY4m, "rgba.y4m", ErrorKind::kBadInput},
        {&nv21, buffer.size(), OutputKind::kJpeg, "nv21.jpg", ErrorKind::kBadInput},
        {&nv21, buffer.size(), OutputKind::kPaddedBuffer, "missing/nv21.dump",
         ErrorKind::kCannotWrite},
        {&nv21, buffer.size(), OutputKind::kPng, "frame-%s.png", ErrorKind::kBadInput},
    };
    for (const Case& c : cases) {
        const Error error =
            writeBuffer(*c.layout, buffer.data(), c.sizeInBytes, c.kind, mFolder + c.path);
        EXPECT_EQ(error.kind, c.error) << c.path << ": " << error.text();
        EXPECT_FALSE(error.message.empty()) << c.path;
        EXPECT_EQ(error.text().find('\n'), std::string::npos) << error.text();
        // Checked after every case, so the report names the first one that left a file; the folder
        // is not emptied between cases.
        EXPECT_EQ(files(), std::vector<std::string>()) << c.path;
    }
}

TEST_F(InProcessDumpTest, AHandleIsDumpedThroughAReadLockAndUnlocked) {
    struct Case {
        int32_t format;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {HAL_PIXEL_FORMAT_YCRCB_420_SP, 1920, 1080},
        {HAL_PIXEL_FORMAT_YV12, 641, 479},
        {HAL_PIXEL_FORMAT_RGBA_8888, 33, 17},
    };
    // Each buffer is dumped tight, then padded, then as PNG twice, all from the one handle, so
    // every call also depends on the one before having released its lock.
    for (const Case& c : cases) {
        std::vector<uint8_t> tight;
        const sp<GraphicBuffer> buffer = gDrawnBuffer(c.format, c.width, c.height, &tight);
        const std::string what = std::to_string(c.format) + "-" + std::to_string(c.width);
        const std::string raw = mFolder + what + ".raw";
        const Error error = dumpHandle(buffer->handle, OutputKind::kTightRaw, raw);
        ASSERT_TRUE(error.ok()) << what << ": " << error.text();
        EXPECT_EQ(test::readFile(raw), tight) << what;
        // Checked here as well as in TearDown so that a failure names its format and width.
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << what;

        // The dump is the buffer's bytes as they are, padding and all, beside its layout.
        const std::string dump = mFolder + what + ".dump";
        ASSERT_TRUE(dumpHandle(buffer->handle, OutputKind::kPaddedBuffer, dump).ok()) << what;
        Layout layout;
        ASSERT_TRUE(readLayoutFile(layoutPathOf(dump), *IGrallocHelper::singleton(), &layout).ok());
        // Sized by the layout read from the file, not by the buffer's own: the dump and its layout
        // must be enough to recover the picture.
        std::vector<uint8_t> back(layout.tightFrameSizeInBytes);
        const std::vector<uint8_t> bytes = test::readFile(dump);
        // copyToTight is given no length, so a dump shorter than its layout says has to stop the
        // test before the copy.
        ASSERT_EQ(bytes.size(), layout.bufferSizeInBytes) << what;
        copyToTight(layout, bytes.data(), back.data());
        EXPECT_EQ(back, tight) << what;
        EXPECT_NE(std::count(bytes.begin(), bytes.end(), kPadding), 0) << what << ": padding kept";

        // A PNG compressed on threads the call starts is the one it compresses alone, and the
        // buffer is unlocked once the threads are done with it.
        const std::string alone = mFolder + what + "-alone.png";
        const std::string threads = mFolder + what + "-threads.png";
        ASSERT_TRUE(dumpHandle(buffer->handle, OutputKind::kPng, alone).ok()) << what;
        ASSERT_TRUE(dumpHandle(buffer->handle, OutputKind::kPng, threads, {}, 3).ok()) << what;
        // Byte equality means the thread count must not influence the compressed output, not
        // merely the decoded picture.
        EXPECT_EQ(test::readFile(threads), test::readFile(alone)) << what;
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << what;
    }
}

TEST_F(InProcessDumpTest, AHandleThatCannotBeDescribedOrLockedIsAnErrorAndLeavesNoFile) {
    std::vector<uint8_t> tight;
    const sp<GraphicBuffer> buffer = gDrawnBuffer(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48, &tight);
    // The library reads an RGBA buffer's layout without a lock of its own: a failing lock is the
    // dump's.
    const sp<GraphicBuffer> rgba = gDrawnBuffer(HAL_PIXEL_FORMAT_RGBA_8888, 64, 48, &tight);
    const std::string path = mFolder + "out.raw";
    struct Case {
        const char* what;
        // Run just before the dump rather than while the table is built: a fault set that early
        // would be in force for the other cases too.
        std::function<void()> fault;
        buffer_handle_t handle;
        std::string path;
        ErrorKind error;
    };
    const Case cases[] = {
        {"an attribute query fails", [] { simgralloc::failQuery(kGrallocExtraStride, -5); },
         buffer->handle, path, ErrorKind::kNoLayout},
        {"no buffer", [] {}, nullptr, path, ErrorKind::kNoLayout},
        {"the lock fails", [] { simgralloc::failLock(-22); }, rgba->handle, path,
         ErrorKind::kLockFailed},
        {"the file cannot be made", [] {}, buffer->handle, mFolder + "missing/out.raw",
         ErrorKind::kCannotWrite},
    };
    for (const Case& c : cases) {
        c.fault();
        const Error error = dumpHandle(c.handle, OutputKind::kTightRaw, c.path);
        // Ends the fault as soon as the call returns, before the next case and before the dumps
        // after the loop, which need a library that works.
        simgralloc::reset();
        EXPECT_EQ(error.kind, c.error) << c.what << ": " << error.text();
        EXPECT_FALSE(error.message.empty()) << c.what;
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << c.what;
        EXPECT_EQ(files(), std::vector<std::string>()) << c.what;
    }
    // The same handles, without a fault, are dumped.
    EXPECT_TRUE(dumpHandle(buffer->handle, OutputKind::kTightRaw, path).ok());
    EXPECT_TRUE(dumpHandle(rgba->handle, OutputKind::kTightRaw, path).ok());
}

}  // namespace
}  // namespace mmutils::dump
