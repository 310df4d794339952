// mmutils-layout unpack and pack as a user runs them: exit status, standard error, the files
// left behind, and what an independent reader (FFmpeg) makes of the outputs.
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceLayouts.h"
#include "support/ScratchFolder.h"

namespace {

using mmutils::dump::kDeviceNv21;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string gReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void gWriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Bytes that differ from their neighbours and from frame to frame.
std::string gPattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The device's NV21 layout with another size of its chroma plane, the last.
std::string gDeviceNv21WithChromaBytes(uint64_t sizeInBytes) {
    std::string layout = kDeviceNv21;
    layout.replace(layout.find("1114112"), 7, std::to_string(sizeInBytes));
    return layout;
}

// The bytes of the chroma plane's picture rows at the device's stride, without padding after
// the last.
constexpr uint64_t kDeviceNv21ChromaPictureBytes = 539 * 2048 + 1920;

class DumpToolTest : public ::testing::Test {
  protected:
    void SetUp() override { mFolder = mmutils::test::testFolder(); }

    // A shell command in the test's folder; TOOL and FFMPEG stand for the programs.
    ToolRun run(const std::string& command) const {
        std::string line = "cd '" + mFolder +
                           "' && TOOL='" MMUTILS_LAYOUT_TOOL "' FFMPEG='" MMUTILS_FFMPEG "' && " +
                           command;
        // Beside the folder, so that what a command leaves is all the folder holds.
        const std::string base = mFolder.substr(0, mFolder.size() - 1);
        const std::string script = base + ".sh";
        gWriteText(script, line);
        const std::string out = base + ".out";
        const std::string err = base + ".err";
        ToolRun result;
        const int status = system(("bash '" + script + "' >'" + out + "' 2>'" + err + "'").c_str());
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = gReadText(out);
        result.err = gReadText(err);
        return result;
    }

    // FFmpeg's per-frame checksums of a file it reads, as the lines that carry them.
    std::vector<std::string> frameSums(const std::string& input, const std::string& pixelFormat) {
        const ToolRun sums =
            run("\"$FFMPEG\" -v error " + input + " -pix_fmt " + pixelFormat + " -f framemd5 -");
        EXPECT_EQ(sums.status, 0) << input << ": " << sums.err;
        std::vector<std::string> lines;
        std::istringstream in(sums.out);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '#')
                lines.push_back(line.substr(line.rfind(',') + 1));
        }
        return lines;
    }

    std::vector<std::string> files() const {
        const ToolRun list = run("ls -A");
        std::vector<std::string> names;
        std::istringstream in(list.out);
        for (std::string name; std::getline(in, name);)
            names.push_back(name);
        return names;
    }

    std::string mFolder;
};

TEST_F(DumpToolTest, APaddedNv21DumpBecomesFramesFfmpegReadsWithTheSourcesChecksums) {
    constexpr size_t kFrame = 1920 * 1080 * 3 / 2;
    gWriteText(mFolder + "tight.nv21",
               gPattern(kFrame, 1) + gPattern(kFrame, 2) + gPattern(kFrame, 3));
    gWriteText(mFolder + "device.json", kDeviceNv21);
    // The same, the buffer ending with the last chroma row's picture bytes: no padding after.
    gWriteText(mFolder + "tight-end.json",
               gDeviceNv21WithChromaBytes(kDeviceNv21ChromaPictureBytes));
    const std::string source = "-f rawvideo -pix_fmt nv21 -s 1920x1080 -i tight.nv21";
    const std::vector<std::string> nv21Sums = frameSums(source, "nv21");
    const std::vector<std::string> planarSums = frameSums(source, "yuv420p");
    ASSERT_EQ(nv21Sums.size(), 3u);
    // The host allocator's layout, and the device's from its own answer.
    for (const std::string layout :
         {"--format NV21 --size 1920x1080", "--format YCbCr_420_888 --size 1920x1080",
          "--layout tight-end.json", "--layout device.json"}) {
        const ToolRun pack = run("\"$TOOL\" pack " + layout + " --raw tight.nv21 --output dump");
        ASSERT_EQ(pack.status, 0) << layout << ": " << pack.err;
        const ToolRun unpack =
            run("\"$TOOL\" unpack " + layout + " --y4m frames.y4m --raw frames.nv21 dump");
        ASSERT_EQ(unpack.status, 0) << layout << ": " << unpack.err;
        EXPECT_EQ(unpack.err, "") << "no progress line on a pipe";
        EXPECT_EQ(frameSums("-i frames.y4m", "yuv420p"), planarSums) << layout;
        EXPECT_EQ(frameSums("-f rawvideo -pix_fmt nv21 -s 1920x1080 -i frames.nv21", "nv21"),
                  nv21Sums)
            << layout;
    }
    // The device's dump is not the host's: read by the host's layout it is refused.
    EXPECT_EQ(run("\"$TOOL\" unpack --format NV21 --size 1920x1080 --y4m x.y4m dump").status, 2);
}

struct FormatCase {
    const char* format;
    const char* size;
    const char* tightPixelFormat;  // FFmpeg's name of the tight form
    const char* y4mPixelFormat;    // what FFmpeg makes of the Y4M; null: no Y4M
    const char* sourceFilter;      // how FFmpeg's reading of the tight form becomes the Y4M's
    size_t tightFrameBytes;        // worked out by hand
};

TEST_F(DumpToolTest, EveryPictureFormatUnpacksToWhatFfmpegReadsAsTheSource) {
    const FormatCase cases[] = {
        {"YCrCb_420_SP", "33x17", "nv21", "yuv420p", "", 33 * 17 + 34 * 9},
        // Y, Cr, Cb read as Y, Cb, Cr: the chroma planes swapped back.
        {"YV12", "1001x999", "yuv420p", "yuv420p", "-vf shuffleplanes=0:2:1",
         1001 * 999 + 2 * 501 * 500},
        {"YCbCr_422_I", "64x17", "yuyv422", "yuv422p", "", 128 * 17},
        {"Y8", "33x17", "gray", "gray", "", 33 * 17},
        {"RGBA_8888", "33x17", "rgba", nullptr, "", 33 * 17 * 4},
        {"BGRA_8888", "33x17", "bgra", nullptr, "", 33 * 17 * 4},
        {"RGB_888", "1001x999", "rgb24", nullptr, "", 1001 * 999 * 3},
        {"RAW16", "33x17", "gray16le", nullptr, "", 33 * 17 * 2},
    };
    for (const FormatCase& c : cases) {
        const std::string what = std::string(c.format) + " " + c.size;
        // Two frames of the tight form, every byte its own.
        gWriteText(mFolder + "tight", gPattern(2 * c.tightFrameBytes, c.tightFrameBytes));
        const std::string tight = std::string("-f rawvideo -pix_fmt ") + c.tightPixelFormat +
                                  " -s " + c.size + " -i tight";
        const std::string layout = std::string("--format ") + c.format + " --size " + c.size;
        ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --fill 0x5A --raw tight --output dump").status,
                  0)
            << what;
        const std::string y4m = c.y4mPixelFormat != nullptr ? " --y4m out.y4m" : "";
        const ToolRun unpack = run("\"$TOOL\" unpack " + layout + y4m + " --raw out dump");
        ASSERT_EQ(unpack.status, 0) << what << ": " << unpack.err;
        EXPECT_EQ(gReadText(mFolder + "out"), gReadText(mFolder + "tight")) << what;
        const std::string out =
            std::string("-f rawvideo -pix_fmt ") + c.tightPixelFormat + " -s " + c.size + " -i out";
        EXPECT_EQ(frameSums(out, c.tightPixelFormat), frameSums(tight, c.tightPixelFormat)) << what;
        if (c.y4mPixelFormat == nullptr)
            continue;
        EXPECT_EQ(frameSums("-i out.y4m", c.y4mPixelFormat),
                  frameSums(tight + " " + c.sourceFilter, c.y4mPixelFormat))
            << what;
        // And back: the Y4M packs into the same dump.
        ASSERT_EQ(
            run("\"$TOOL\" pack " + layout + " --fill 0x5A --y4m out.y4m --output again").status, 0)
            << what;
        EXPECT_EQ(gReadText(mFolder + "again"), gReadText(mFolder + "dump")) << what;
    }
}

TEST_F(DumpToolTest, PicturesAreNumberedPerFrameAndPackBack) {
    gWriteText(mFolder + "tight", gPattern(33 * 17 * 4 * 3, 5));
    const std::string layout = "--format RGBA_8888 --size 33x17";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw tight --output dump").status, 0);
    ASSERT_EQ(run("\"$TOOL\" unpack " + layout + " --png 'f%%-%03d.png' dump").status, 0);
    EXPECT_EQ(files(), std::vector<std::string>(
                           {"dump", "f%-000.png", "f%-001.png", "f%-002.png", "tight"}));
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --png f%-001.png --output one").status, 0);
    EXPECT_EQ(gReadText(mFolder + "one"),
              gReadText(mFolder + "dump")
                  .substr(gReadText(mFolder + "one").size(), gReadText(mFolder + "one").size()));
}

TEST_F(DumpToolTest, BlobBuffersGiveTheirJpegStreamsAndALyingTrailerIsRefused) {
    // A JPEG FFmpeg makes, in a 65536-byte BLOB buffer: once with the camera's trailer, once
    // after padding without it, once holding a thumbnail without it, once with a trailer that
    // gives more bytes than there are.
    ASSERT_EQ(run("\"$FFMPEG\" -v error -f lavfi -i testsrc2=s=64x48 -frames:v 1 -y in.jpg && "
                  "\"$FFMPEG\" -v error -f lavfi -i testsrc2=s=16x16 -frames:v 1 -y thumb.jpg")
                  .status,
              0);
    const std::string jpeg = gReadText(mFolder + "in.jpg");
    ASSERT_LT(jpeg.size(), 65536u - 100);
    const auto trailer = [](uint32_t size) {
        std::string bytes = {'\xFF', '\0', '\0', '\0'};
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>(size >> (8 * i));
        return bytes;
    };
    std::string withTrailer = jpeg + std::string(65536 - jpeg.size(), '\0');
    withTrailer.replace(65536 - 8, 8, trailer(jpeg.size()));
    std::string markers = std::string(100, '\0') + jpeg;
    markers.resize(65536, '\0');
    std::string lying = withTrailer;
    lying.replace(65536 - 8, 8, trailer(65536));
    // Without a trailer, a JPEG whose EXIF segment holds a thumbnail (its own start- and
    // end-of-image markers) right after the start-of-image marker: taken whole from the first.
    const std::string exif =
        std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20) + gReadText(mFolder + "thumb.jpg");
    ASSERT_LT(exif.size(), 65533u) << "one segment holds it";
    const std::string app1 = {'\xFF', '\xE1', static_cast<char>((exif.size() + 2) >> 8),
                              static_cast<char>(exif.size() + 2)};
    std::string thumbnailed = jpeg.substr(0, 2) + app1 + exif + jpeg.substr(2);
    gWriteText(mFolder + "thumbnailed.jpg", thumbnailed);
    thumbnailed.resize(65536, '\0');
    gWriteText(mFolder + "good", withTrailer + markers + thumbnailed);
    gWriteText(mFolder + "lying", withTrailer + lying);
    const std::string layout = "--format BLOB --size 65536x1";

    const ToolRun good = run("\"$TOOL\" unpack " + layout + " --jpeg out-%d.jpg good");
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(gReadText(mFolder + "out-0.jpg"), jpeg);
    EXPECT_EQ(gReadText(mFolder + "out-1.jpg"), jpeg);
    EXPECT_EQ(frameSums("-i out-1.jpg", "yuvj420p"), frameSums("-i in.jpg", "yuvj420p"));
    EXPECT_EQ(gReadText(mFolder + "out-2.jpg"), gReadText(mFolder + "thumbnailed.jpg"));
    EXPECT_EQ(frameSums("-i out-2.jpg", "yuvj420p"), frameSums("-i in.jpg", "yuvj420p"));

    const ToolRun bad = run("\"$TOOL\" unpack " + layout + " --jpeg bad-%d.jpg lying");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "mmutils-layout: dump 'lying': buffer 1: the blob trailer gives a JPEG of 65536 "
              "bytes, outside the 65528 bytes before the trailer\n");
    EXPECT_EQ(run("ls bad-*").status, 2) << "the first JPEG is taken back";
    EXPECT_EQ(run("\"$TOOL\" unpack " + layout + " --png x.png good").status, 2);
}

TEST_F(DumpToolTest, ADumpOneByteShortIsRefusedWithItsNumbers) {
    gWriteText(mFolder + "tight", gPattern(1920 * 1080 * 3 / 2 * 3, 1));
    const std::string layout = "--format NV21 --size 1920x1080";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw tight --output dump").status, 0);
    ASSERT_EQ(run("truncate -s -1 dump").status, 0);
    const ToolRun shortDump = run("\"$TOOL\" unpack " + layout + " --y4m out.y4m --raw out dump");
    EXPECT_EQ(shortDump.status, 2);
    EXPECT_EQ(shortDump.err,
              "mmutils-layout: dump 'dump': 9400319 bytes are not a whole number of buffers: one "
              "buffer of YCrCb_420_SP (0x11) 1920x1080 is 3133440 bytes, one tight frame 3110400 "
              "bytes\n");
    // An unpacked file where a dump belongs says what it likely is.
    const ToolRun tight = run("\"$TOOL\" unpack " + layout + " --y4m out.y4m tight");
    EXPECT_EQ(tight.status, 2);
    EXPECT_NE(tight.err.find("(the file is 3 tight frames: already unpacked?)\n"),
              std::string::npos)
        << tight.err;
    EXPECT_EQ(files(), std::vector<std::string>({"dump", "tight"}));
}

TEST_F(DumpToolTest, AnOutputThatCannotBeWrittenWholeLeavesNoFile) {
    gWriteText(mFolder + "tight", gPattern(640 * 480 * 3 / 2 * 4, 1));
    const std::string layout = "--format NV21 --size 640x480";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw tight --output dump").status, 0);
    // A file size limit of 1 MiB: the write that passes it fails (the signal it would send is
    // ignored, as a shell's trap leaves it through exec).
    const ToolRun limited = run("trap '' XFSZ; ulimit -f 1024; exec \"$TOOL\" unpack " + layout +
                                " --y4m out.y4m dump");
    EXPECT_EQ(limited.status, 3);
    EXPECT_EQ(limited.err.substr(0, limited.err.find(':', 16) + 1),
              "mmutils-layout: cannot write the Y4M to 'out.y4m':")
        << limited.err;
    const ToolRun packed = run("trap '' XFSZ; ulimit -f 1024; exec \"$TOOL\" pack " + layout +
                               " --raw tight --output out.dump");
    EXPECT_EQ(packed.status, 3) << packed.err;
    // Refused before anything is read, as bad input.
    EXPECT_EQ(run("\"$TOOL\" unpack " + layout + " --y4m /dev/full dump").status, 2);
    EXPECT_EQ(run("\"$TOOL\" unpack " + layout + " --raw missing/out dump").status, 2);
    EXPECT_EQ(files(), std::vector<std::string>({"dump", "tight"}));
}

// The DUMP, and any option, may stand anywhere: the same files in any order give the same run.
TEST_F(DumpToolTest, TheDumpMayStandAnywhereAmongTheOptions) {
    gWriteText(mFolder + "tight", gPattern(64 * 48 * 3 / 2 * 2, 9));
    ASSERT_EQ(run("\"$TOOL\" --json --format NV21 --size 64x48 > dev.json").status, 0);
    ASSERT_EQ(run("\"$TOOL\" pack --layout dev.json --raw tight --output dev.dump").status, 0);
    ASSERT_EQ(run("\"$TOOL\" unpack --layout dev.json --y4m ref.y4m --raw ref.raw dev.dump").status,
              0);
    struct Case {
        std::string arguments;
        std::string made;      // the file the run makes
        std::string expected;  // the file it must equal
    };
    const Case cases[] = {
        {"unpack dev.dump --layout dev.json --y4m o.y4m", "o.y4m", "ref.y4m"},
        {"unpack --raw o.raw dev.dump --layout dev.json", "o.raw", "ref.raw"},
        {"unpack --layout dev.json dev.dump --y4m o2.y4m", "o2.y4m", "ref.y4m"},
        {"pack --raw tight --output p.dump --layout dev.json", "p.dump", "dev.dump"},
    };
    for (const Case& c : cases) {
        const ToolRun ran = run("\"$TOOL\" " + c.arguments);
        ASSERT_EQ(ran.status, 0) << c.arguments << ": " << ran.err;
        EXPECT_EQ(gReadText(mFolder + c.made), gReadText(mFolder + c.expected)) << c.arguments;
    }
    // What is left over is named as given, wherever it stands.
    const ToolRun pack = run("\"$TOOL\" pack --layout dev.json dev.dump --raw tight --output x");
    EXPECT_EQ(pack.status, 2);
    EXPECT_EQ(pack.err,
              "mmutils-layout: pack: unexpected argument 'dev.dump' (the dump is --output)\n");
    const ToolRun two = run("\"$TOOL\" unpack a.dump --layout dev.json b.dump --y4m x.y4m");
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err, "mmutils-layout: unpack: one DUMP, not 'a.dump' and 'b.dump'\n");
}

TEST_F(DumpToolTest, StandardInputAndStandardOutputAreTwoStreams) {
    gWriteText(mFolder + "tight", gPattern(64 * 48 * 3 / 2 * 2, 3));
    const std::string layout = "--format NV21 --size 64x48";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw tight --output dump").status, 0);
    const ToolRun unpacked = run("\"$TOOL\" unpack " + layout + " --raw - - < dump");
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, gReadText(mFolder + "tight"));
    const ToolRun packed = run("\"$TOOL\" pack " + layout + " --raw - --output - < tight");
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(packed.out, gReadText(mFolder + "dump"));
}

TEST_F(DumpToolTest, BadArgumentsAreOneLineAndWriteNothing) {
    gWriteText(mFolder + "tight", gPattern(64 * 48 * 3 / 2, 1));
    ASSERT_EQ(run("\"$TOOL\" pack --format NV21 --size 64x48 --raw tight --output dump").status, 0);
    gWriteText(mFolder + "two.json", "{\"requests\": [{}, {}]}");
    struct Case {
        std::string arguments;
        std::string error;  // after "mmutils-layout: "
    };
    // A layout or a stream on standard input, as a here-string.
    const auto in = [](const std::string& text) { return " <<<'" + text + "'"; };
    const auto y8 = [](uint64_t sizeInBytes) {
        return R"({"requests": [{"format": 538982489, "width": 32768, "height": 32768, "planes": [)"
               R"({"offsetInBytes": 0, "sizeInBytes": )" +
               std::to_string(sizeInBytes) + R"(, "rowStrideInBytes": 32768}]}]})";
    };
    constexpr uint64_t kLimit = uint64_t{1} << 30;
    const Case cases[] = {
        {"unpack --format NV21 --size 64x48 --y4m out dump extra",
         "unpack: one DUMP, not 'dump' and 'extra'"},
        {"unpack --format NV21 --size 64x48 --y4m out", "unpack: no DUMP to read"},
        {"unpack --format NV21 --size 64x48 --y4m a --y4m b dump",
         "unpack: option '--y4m' is given twice"},
        {"unpack --format NV21 --size 64x48 --layout two.json --y4m out dump",
         "unpack: --layout or --format/--size/--usage, not both"},
        {"unpack --size 64x48 --y4m out dump", "unpack: --size '64x48' needs a --format"},
        {"unpack --y4m out dump",
         "unpack: no layout: give --format F --size WxH, or --layout FILE"},
        {"unpack --layout two.json --y4m out dump",
         "--layout 'two.json': requests: 2 answers; a layout is the answer to one request"},
        {"unpack --layout missing.json --y4m out dump",
         "cannot read --layout 'missing.json': No such file or directory"},
        {"unpack --format NV21 --size 64x48 --fill 1 --y4m out dump",
         "unpack: unknown option '--fill' (try mmutils-layout unpack --help)"},
        {"unpack --format NV21 --size 64x48 --bogus dump",
         "unpack: unknown option '--bogus' (try mmutils-layout unpack --help)"},
        {"unpack --format NV21 --size 64x48 --y4m", "unpack: option '--y4m' needs a value: "},
        {"unpack --format NOPE --size 64x48 --y4m out dump", "unpack: "},
        {"unpack --format RAW_OPAQUE --size 64x48 --raw out dump",
         "RAW_OPAQUE (0x24): the tool has no picture facts for this format, unpack cannot read "
         "its buffers"},
        {"unpack --format 0x111 --size 64x48 --raw out dump",
         "CAMERA_OPAQUE (0x111): the tool has no picture facts for this format, unpack cannot "
         "read its buffers"},
        {"unpack --format RGBA_8888 --size 64x48 --y4m out dump",
         "--y4m: RGBA_8888 (0x1) is not a YUV format with a YUV4MPEG2 form; --png or --raw take "
         "it"},
        {"unpack --format NV21 --size 64x48 --jpeg out dump",
         "--jpeg: YCrCb_420_SP (0x11) is not BLOB, the format JPEG streams come in"},
        {"pack --format NV21 --size 64x48 --raw tight", "pack: no --output"},
        {"pack --format NV21 --size 64x48 --output out",
         "pack: give one of --raw, --y4m and --png"},
        {"pack --format NV21 --size 64x48 --raw tight --fill 256 --output out",
         "pack: --fill '256' is not a byte (0 to 255, decimal or 0x hex)"},
        {"pack --format NV21 --size 64x48 --raw tight --jpeg x --output out",
         "pack: unknown option '--jpeg' (try mmutils-layout pack --help)"},
        {"pack --format NV21 --size 64x48 --raw tight --output tight",
         "cannot write the dump to 'tight': it is also --raw 'tight'"},
        // A layout at the tool's limits is taken (the dump is then not of it), one past refused.
        {"unpack --layout - --raw out dump" + in(y8(kLimit)),
         "dump 'dump': 4608 bytes are not a whole number of buffers: one buffer of Y8 "
         "(0x20203859) 32768x32768 is 1073741824 bytes"},
        {"unpack --layout - --raw out dump" + in(y8(kLimit + 1)),
         "--layout '-': requests[0].planes[0].sizeInBytes: 1073741825 makes the buffer larger "
         "than the tool's limit of 1073741824 bytes"},
        {"unpack --layout - --raw out dump" +
             in(gDeviceNv21WithChromaBytes(kDeviceNv21ChromaPictureBytes - 1)),
         "--layout '-': requests[0].planes[1].sizeInBytes: 1105791 bytes do not hold the "
         "picture's 540 rows of 1920 bytes at a stride of 2048"},
        // A stream of other pictures than the layout's.
        {"pack --format NV21 --size 64x48 --y4m - --output out" + in("YUV4MPEG2 W64 H47 C420jpeg"),
         "--y4m '-': its pictures are 64x47, the layout's 64x48"},
        {"pack --format YUY2 --size 64x48 --y4m - --output out" + in("YUV4MPEG2 W64 H48 C420jpeg"),
         "--y4m '-': its colour space is 'C420jpeg', the layout's YCbCr_422_I (0x14) is C422"},
        {"pack --format Y8 --size 64x48 --y4m - --output out" + in("YUV4MPEG2 W64 H48 C420mpeg2"),
         "--y4m '-': its colour space is 'C420mpeg2', the layout's Y8 (0x20203859) is Cmono"},
        {"pack --format Y8 --size 64x48 --y4m - --output out" + in("YUV4MPEG2 W64 H48"),
         "--y4m '-': its colour space is 'C420jpeg', the layout's Y8 (0x20203859) is Cmono"},
    };
    for (const Case& c : cases) {
        const ToolRun bad = run("\"$TOOL\" " + c.arguments);
        EXPECT_EQ(bad.status, 2) << c.arguments;
        const std::string expected = "mmutils-layout: " + c.error;
        EXPECT_EQ(bad.err.substr(0, expected.size()), expected) << c.arguments;
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << c.arguments << ": " << bad.err;
        EXPECT_EQ(files(), std::vector<std::string>({"dump", "tight", "two.json"})) << c.arguments;
    }
}

TEST_F(DumpToolTest, ProgressIsOneLineOnATerminalOnly) {
    gWriteText(mFolder + "tight", gPattern(64 * 48 * 3 / 2 * 3, 1));
    const std::string layout = "--format NV21 --size 64x48";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw tight --output dump").status, 0);
    // script gives the tool a terminal for standard error (and output).
    const ToolRun terminal =
        run("script -qec \"\\\"$TOOL\\\" unpack " + layout + " --y4m out.y4m dump\" /dev/null");
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_EQ(terminal.out,
              "\rmmutils-layout: frame 1 of 3\rmmutils-layout: frame 2 of 3\rmmutils-layout: "
              "frame 3 of 3\r\n");
    const ToolRun pipe = run("\"$TOOL\" unpack " + layout + " --y4m out.y4m dump 2>&1 | cat");
    EXPECT_EQ(pipe.out, "");
}

// The picture the README shows, as these commands make it in the pictures folder:
//   ffmpeg -v error -f lavfi -i testsrc2=size=640x480 -frames:v 1 -pix_fmt nv21
//       -f rawvideo -y frame.nv21
//   mmutils-layout pack --format NV21 --size 640x480 --raw frame.nv21 --output frame.dump
//   mmutils-layout unpack --format NV21 --size 640x480 --png YCrCb_420_SP-640x480.png frame.dump
TEST_F(DumpToolTest, TheReadmePictureIsWhatItsCommandsMakeNow) {
    const ToolRun made =
        run("\"$FFMPEG\" -v error -f lavfi -i testsrc2=size=640x480 -frames:v 1 -pix_fmt nv21 "
            "-f rawvideo -y frame.nv21 && "
            "\"$TOOL\" pack --format NV21 --size 640x480 --raw frame.nv21 --output frame.dump && "
            "\"$TOOL\" unpack --format NV21 --size 640x480 --png YCrCb_420_SP-640x480.png "
            "frame.dump");
    ASSERT_EQ(made.status, 0) << made.err;
    // Pixels, not bytes: another zlib may compress the same picture otherwise.
    const auto pixels = [](const std::string& path) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        std::vector<uint8_t> rgb;
        if (png_image_begin_read_from_file(&image, path.c_str())) {
            image.format = PNG_FORMAT_RGB;
            rgb.resize(PNG_IMAGE_SIZE(image));
            if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
                rgb.clear();
        }
        return rgb;
    };
    const std::vector<uint8_t> now = pixels(mFolder + "YCrCb_420_SP-640x480.png");
    ASSERT_EQ(now.size(), 640u * 480 * 3);
    EXPECT_TRUE(now == pixels(MMUTILS_PICTURES_DIR "/YCrCb_420_SP-640x480.png"));
}

}  // namespace
