// Host tests of the preview stream's debug dumps, read back by FFmpeg as a developer reads them:
// the Y4M of the gralloc buffer, dumped by its handle, and of the copy kept in memory has the
// checksums of the frame that was drawn; so does a padded dump, unpacked later by its layout. A
// dump that fails says why, and leaves no file and no lock behind.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GrallocExtra.h>  // kGrallocExtra...: the attributes a fault can target
#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Dump.h>
#include <simgralloc/SimGralloc.h>

#include "PreviewStream.h"

namespace {

using camera::PreviewStream;
using mmutils::dump::Error;
using mmutils::dump::ErrorKind;
using mmutils::dump::OutputKind;

class FrameDump : public ::testing::Test {
  protected:
    void SetUp() override {
        simgralloc::reset();
        // A folder of the run's own in $TMPDIR, else the system's temporary folder.
        std::string folder = std::filesystem::temp_directory_path() / "frame-dump-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        mFolder = folder + "/";
    }
    void TearDown() override {
        simgralloc::reset();
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << "a lock was left held";
        std::filesystem::remove_all(mFolder);
    }

    // FFmpeg's checksum of each frame it decodes from input, as 4:2:0 planes.
    std::vector<std::string> frameSums(const std::string& input) const {
        const std::string command = "cd '" + mFolder + "' && '" FRAME_DUMP_FFMPEG "' -v error " +
                                    input + " -pix_fmt yuv420p -f framemd5 - 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char chunk[4096];
        for (size_t got; (got = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
            out.append(chunk, got);
        EXPECT_EQ(pclose(pipe), 0) << command << "\n" << out;
        std::vector<std::string> sums;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != '#')
                sums.push_back(line.substr(line.rfind(',') + 1));
        }
        return sums;
    }

    // The frame drawn, as tight NV21, and FFmpeg's checksum of it.
    std::vector<std::string> drawnSums(uint32_t width, uint32_t height, uint32_t frameNumber) {
        std::string nv21;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x)
                nv21 += static_cast<char>(camera::lumaAt(x, y, frameNumber));
        }
        for (uint32_t y = 0; y < (height + 1) / 2; ++y) {
            for (uint32_t x = 0; x < (width + 1) / 2; ++x) {
                nv21 += static_cast<char>(camera::crAt(x, y, frameNumber));
                nv21 += static_cast<char>(camera::cbAt(x, y, frameNumber));
            }
        }
        std::ofstream(mFolder + "drawn.nv21", std::ios::binary) << nv21;
        return frameSums("-f rawvideo -pix_fmt nv21 -s " + std::to_string(width) + "x" +
                         std::to_string(height) + " -i drawn.nv21");
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder))
            names.push_back(entry.path().filename());
        return names;
    }

    std::string mFolder;
};

struct FrameSize {
    uint32_t width;
    uint32_t height;
};

// Aligned sizes, and sizes off the allocator's stride and row alignments.
constexpr FrameSize kSizes[] = {{176, 144}, {641, 479}, {1920, 1080}};

TEST_F(FrameDump, TheY4mOfTheBufferAndOfTheKeptCopyIsTheFrameDrawn) {
    for (const FrameSize size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        constexpr uint32_t kFrame = 7;
        PreviewStream stream(size.width, size.height);
        ASSERT_EQ(stream.initCheck(), android::NO_ERROR);
        ASSERT_EQ(stream.produce(kFrame), android::NO_ERROR);

        Error error = stream.dumpBuffer(OutputKind::kY4m, mFolder + "buffer.y4m");
        ASSERT_TRUE(error.ok()) << error.text();
        error = stream.dumpKeptFrame(OutputKind::kY4m, mFolder + "kept.y4m");
        ASSERT_TRUE(error.ok()) << error.text();

        const std::vector<std::string> drawn = drawnSums(size.width, size.height, kFrame);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(frameSums("-i buffer.y4m"), drawn);
        EXPECT_EQ(frameSums("-i kept.y4m"), drawn);
    }
}

// A padded dump keeps the buffer as it is; its layout, beside it, is what unpacks it later on
// another machine (there with mmutils-layout unpack --layout, here with the library).
TEST_F(FrameDump, APaddedDumpUnpacksByTheLayoutBesideIt) {
    constexpr uint32_t kFrame = 3;
    PreviewStream stream(641, 479);
    ASSERT_EQ(stream.produce(kFrame), android::NO_ERROR);
    const std::string dump = mFolder + "preview.dump";
    Error error = stream.dumpBuffer(OutputKind::kPaddedBuffer, dump);
    ASSERT_TRUE(error.ok()) << error.text();

    mmutils::dump::Layout layout;
    error = mmutils::dump::readLayoutFile(mmutils::dump::layoutPathOf(dump),
                                          *mmutils::IGrallocHelper::singleton(), &layout);
    ASSERT_TRUE(error.ok()) << error.text();
    std::ifstream in(dump, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.size(), layout.bufferSizeInBytes);
    error = mmutils::dump::writeBuffer(layout, bytes.data(), bytes.size(), OutputKind::kY4m,
                                       mFolder + "unpacked.y4m");
    ASSERT_TRUE(error.ok()) << error.text();
    EXPECT_EQ(frameSums("-i unpacked.y4m"), drawnSums(641, 479, kFrame));
}

TEST_F(FrameDump, AFailedDumpSaysWhyAndLeavesNoFile) {
    PreviewStream stream(640, 480);
    ASSERT_EQ(stream.produce(1), android::NO_ERROR);
    struct Case {
        const char* what;
        void (*fault)();
        std::string path;
        ErrorKind error;
    };
    const Case cases[] = {
        {"the library cannot read the buffer's stride",
         [] { simgralloc::failQuery(mmutils::kGrallocExtraStride, -5); }, "out.y4m",
         ErrorKind::kNoLayout},
        {"the folder is missing", [] {}, "missing/out.y4m", ErrorKind::kCannotWrite},
    };
    for (const Case& c : cases) {
        c.fault();
        const Error error = stream.dumpBuffer(OutputKind::kY4m, mFolder + c.path);
        simgralloc::reset();
        EXPECT_EQ(error.kind, c.error) << c.what << ": " << error.text();
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u) << c.what;
        EXPECT_TRUE(files().empty()) << c.what;
    }
    // A lock that fails fails the dump: the library's own look at the buffer, or the read.
    simgralloc::failLock(-22);
    EXPECT_FALSE(stream.dumpBuffer(OutputKind::kY4m, mFolder + "out.y4m").ok());
    simgralloc::reset();
    EXPECT_TRUE(files().empty());
    // The picture is the HAL's to choose: NV21 has no JPEG to take out.
    EXPECT_EQ(stream.dumpBuffer(OutputKind::kJpeg, mFolder + "out.jpg").kind, ErrorKind::kBadInput);
    EXPECT_TRUE(files().empty());
}

}  // namespace
