// unpack's and pack's front end: the checks made from the table of file options, the dump
// library's run, and its errors as exit statuses, with the files each run leaves behind.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <system/graphics.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <mmutils/dump/Dump.h>

#include "DumpCommands.h"
#include "DumpTesting.h"
#include "support/ScratchFolder.h"

namespace mmutils::layout {
namespace {

using dump::Layout;

// A tight frame laid out as a buffer of the layout, row by row, the padding 0.
std::vector<uint8_t> gPadded(const Layout& layout, const uint8_t* tight) {
    std::vector<uint8_t> buffer(layout.bufferSizeInBytes, 0);
    for (const dump::Plane& plane : layout.planes) {
        for (uint64_t row = 0; row < plane.pictureRows; ++row) {
            memcpy(buffer.data() + plane.offsetInBytes + row * plane.rowStrideInBytes, tight,
                   plane.pictureBytesPerRow);
            tight += plane.pictureBytesPerRow;
        }
    }
    return buffer;
}

// A file option by its name, with a path.
FileArgument gFile(const char* option, const std::string& path) {
    for (const FileOption& row : fileOptions()) {
        if (strcmp(row.name, option) == 0)
            return {.option = &row, .path = path};
    }
    ADD_FAILURE() << "no option --" << option;
    return {};
}

class DumpCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override { mFolder = mmutils::test::testFolder(); }
    // A dump of frames buffers of layout; their tight frames back to back in *pTight.
    std::string dump(const Layout& layout, uint32_t frames, std::vector<uint8_t>* pTight) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < frames; ++i) {
            const std::vector<uint8_t> tight =
                dump::test::pattern(layout.tightFrameSizeInBytes, i + 11);
            pTight->insert(pTight->end(), tight.begin(), tight.end());
            const std::vector<uint8_t> buffer = gPadded(layout, tight.data());
            bytes.insert(bytes.end(), buffer.begin(), buffer.end());
        }
        const std::string path = mFolder + "in.dump";
        dump::test::writeFile(path, bytes.data(), bytes.size());
        return path;
    }
    std::vector<std::string> files() const { return mmutils::test::folderNames(mFolder); }
    std::string mFolder;
};

TEST_F(DumpCommandsTest, ADeviceDumpBecomesTightFramesAndPacksBackToTheSameDump) {
    const Layout layout = dump::test::deviceLayout();
    std::vector<uint8_t> tight;
    const std::string dumpPath = dump(layout, 3, &tight);
    ASSERT_EQ(
        runUnpack(layout, "", dumpPath,
                  {gFile("y4m", mFolder + "out.y4m"), gFile("png", mFolder + "frame-%03d.png"),
                   gFile("raw", mFolder + "out.nv21")}),
        0);
    EXPECT_TRUE(dump::test::readFile(mFolder + "out.nv21") == tight);
    EXPECT_EQ(files(), std::vector<std::string>({"frame-000.png", "frame-001.png", "frame-002.png",
                                                 "in.dump", "out.nv21", "out.y4m"}));
    for (const auto& [input, option] :
         {std::pair{"out.nv21", "raw"}, std::pair{"out.y4m", "y4m"}}) {
        const std::string packed = mFolder + "packed.dump";
        ASSERT_EQ(runPack(layout, "", {gFile(option, mFolder + input)}, 0, packed), 0) << input;
        EXPECT_TRUE(dump::test::readFile(packed) == dump::test::readFile(dumpPath)) << input;
    }
}

TEST_F(DumpCommandsTest, BadInputWritesNothing) {
    // 40 rows padded to 48: a buffer is not a whole number of tight frames.
    const Layout nv21 = dump::test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 40);
    const Layout rgba = dump::test::hostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 64, 40);
    std::vector<uint8_t> tight;
    const std::string dumpPath = dump(nv21, 2, &tight);
    const std::string out = mFolder + "out";
    struct Case {
        const Layout* layout;
        std::string dumpPath;
        std::vector<FileArgument> outputs;
    };
    const Case cases[] = {
        {&nv21, dumpPath, {}},
        {&nv21, dumpPath, {gFile("y4m", out), gFile("png", mFolder + "frame.png")}},
        {&nv21, dumpPath, {gFile("y4m", out), gFile("jpeg", mFolder + "x.jpg")}},
        {&nv21, dumpPath, {gFile("y4m", out), gFile("raw", out)}},
        {&nv21, dumpPath, {gFile("png", mFolder + "frame-%s.png")}},
        {&nv21, mFolder + "missing", {gFile("y4m", out)}},
        {&rgba, dumpPath, {gFile("y4m", out)}},
        {&rgba, dumpPath, {gFile("raw", out)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runUnpack(*c.layout, "", c.dumpPath, c.outputs), 2)
            << (c.outputs.empty() ? "" : c.outputs.back().path);
        EXPECT_EQ(files(), std::vector<std::string>{"in.dump"});
    }
    const Layout opaque = dump::test::hostLayout(HAL_PIXEL_FORMAT_RAW_OPAQUE, 64, 48);
    EXPECT_EQ(runUnpack(opaque, "", dumpPath, {gFile("raw", out)}), 2);
    EXPECT_EQ(runPack(opaque, "", {gFile("raw", dumpPath)}, 0, out), 2);
    EXPECT_EQ(runPack(nv21, "", {gFile("raw", dumpPath)}, 0, out), 2) << "buffers, not tight";
    EXPECT_EQ(runPack(nv21, "", {gFile("raw", dumpPath)}, 0, dumpPath), 2);
    EXPECT_EQ(files(), std::vector<std::string>{"in.dump"});
}

TEST_F(DumpCommandsTest, AFailedWriteLeavesNothingOfTheRunBehind) {
    const Layout layout = dump::test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48);
    std::vector<uint8_t> tight;
    const std::string dumpPath = dump(layout, 3, &tight);
    // The second picture's name is a folder: neither the first picture nor the Y4M is left, and
    // the first picture of an earlier run, under the same name, stays as it was.
    ASSERT_EQ(mkdir((mFolder + "frame-1.png").c_str(), 0755), 0);
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    dump::test::writeFile(mFolder + "frame-0.png", earlier.data(), earlier.size());
    EXPECT_EQ(
        runUnpack(layout, "", dumpPath,
                  {gFile("y4m", mFolder + "out.y4m"), gFile("png", mFolder + "frame-%d.png")}),
        3);
    EXPECT_EQ(files(), std::vector<std::string>({"frame-0.png", "frame-1.png", "in.dump"}));
    EXPECT_EQ(dump::test::readFile(mFolder + "frame-0.png"), earlier);
    // Outputs that cannot be made where they are named are refused before anything is read.
    EXPECT_EQ(runUnpack(layout, "", dumpPath, {gFile("y4m", mFolder + "no/out.y4m")}), 2);
    EXPECT_EQ(files(), std::vector<std::string>({"frame-0.png", "frame-1.png", "in.dump"}));
    // A device is not a file that can be replaced whole.
    const std::string tightPath = mFolder + "frame.nv21";
    dump::test::writeFile(tightPath, tight.data(), layout.tightFrameSizeInBytes);
    EXPECT_EQ(runPack(layout, "", {gFile("raw", tightPath)}, 0, "/dev/full"), 2);
}

TEST_F(DumpCommandsTest, BlobBuffersGiveTheirJpegStreams) {
    const Layout blob = dump::test::hostLayout(HAL_PIXEL_FORMAT_BLOB, 4096, 1);
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 9, 9, 0xFF, 0xD9};
    std::vector<uint8_t> buffers(2 * blob.bufferSizeInBytes, 0);
    std::copy(jpeg.begin(), jpeg.end(), buffers.begin());
    std::copy(jpeg.begin(), jpeg.end() - 2, buffers.begin() + blob.bufferSizeInBytes);
    const uint8_t trailer[] = {0xFF, 0x00, 0, 0, 6, 0, 0, 0};
    std::copy(std::begin(trailer), std::end(trailer), buffers.end() - 8);
    const std::string path = mFolder + "blob.dump";
    dump::test::writeFile(path, buffers.data(), buffers.size());
    ASSERT_EQ(runUnpack(blob, "", path, {gFile("jpeg", mFolder + "%d.jpg")}), 0);
    EXPECT_EQ(dump::test::readFile(mFolder + "0.jpg"), jpeg);
    EXPECT_EQ(dump::test::readFile(mFolder + "1.jpg"),
              std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2));
    EXPECT_EQ(runUnpack(blob, "", path, {gFile("raw", mFolder + "raw")}), 2);
    // A lying trailer in the second buffer: the first JPEG is taken back.
    buffers[buffers.size() - 3] = 0x10;
    dump::test::writeFile(path, buffers.data(), buffers.size());
    EXPECT_EQ(runUnpack(blob, "", path, {gFile("jpeg", mFolder + "again-%d.jpg")}), 2);
    EXPECT_EQ(files(), std::vector<std::string>({"0.jpg", "1.jpg", "blob.dump"}));
}

}  // namespace
}  // namespace mmutils::layout
