// mmutils-layout's commands on dumps (unpack, pack, guess, compare) as a user runs them: exit
// status, standard error, the files left behind, and what an independent reader (FFmpeg) makes of
// the outputs.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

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

    // What FFmpeg reads a file as: its input options and -i, the pixel format its frames are
    // summed in, and a filter on the way.
    struct Reading {
        std::string input;
        std::string pixelFormat;
        std::string filter = {};
    };

    // The checksums of several readings, in one run of FFmpeg.
    std::vector<std::vector<std::string>> frameSums(const std::vector<Reading>& readings) {
        std::string inputs;
        std::string outputs;
        for (size_t i = 0; i < readings.size(); ++i) {
            const Reading& reading = readings[i];
            inputs += " " + reading.input;
            outputs += " -map " + std::to_string(i) + ":v" +
                       (reading.filter.empty() ? "" : " -vf " + reading.filter) + " -pix_fmt " +
                       reading.pixelFormat + " -f framemd5 sums-" + std::to_string(i);
        }
        const ToolRun sums = run("\"$FFMPEG\" -v error" + inputs + outputs);
        EXPECT_EQ(sums.status, 0) << inputs << ": " << sums.err;
        std::vector<std::vector<std::string>> all;
        for (size_t i = 0; i < readings.size(); ++i) {
            const std::string path = mFolder + "sums-" + std::to_string(i);
            std::istringstream in(gReadText(path));
            unlink(path.c_str());
            all.emplace_back();
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line[0] != '#')
                    all.back().push_back(line.substr(line.rfind(',') + 1));
            }
        }
        return all;
    }

    // The names in the folder, or in a folder inside it.
    std::vector<std::string> files(const std::string& folder = ".") const {
        const ToolRun list = run("ls -A '" + folder + "'");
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
    // What FFmpeg reads the PNG as, to compare with the tight form; null: a conversion of YUV,
    // compared with libpng's reading of the same file.
    const char* pngPixelFormat;
};

// The picture libpng reads from a file as 8-bit RGB; empty when it cannot.
std::vector<uint8_t> gLibpngRgb(const std::string& path) {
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
}

TEST_F(DumpToolTest, EveryPictureFormatUnpacksToWhatFfmpegReadsAsTheSource) {
    // The 1001x999 pictures are PNGs of several strips.
    const FormatCase cases[] = {
        {"YCrCb_420_SP", "33x17", "nv21", "yuv420p", "", 33 * 17 + 34 * 9, nullptr},
        // Y, Cr, Cb read as Y, Cb, Cr: the chroma planes swapped back.
        {"YV12", "1001x999", "yuv420p", "yuv420p", "-vf shuffleplanes=0:2:1",
         1001 * 999 + 2 * 501 * 500, nullptr},
        {"YCbCr_422_I", "64x17", "yuyv422", "yuv422p", "", 128 * 17, nullptr},
        {"Y8", "33x17", "gray", "gray", "", 33 * 17, "gray"},
        {"RGBA_8888", "33x17", "rgba", nullptr, "", 33 * 17 * 4, "rgba"},
        {"BGRA_8888", "33x17", "bgra", nullptr, "", 33 * 17 * 4, "rgba"},
        {"RGB_888", "1001x999", "rgb24", nullptr, "", 1001 * 999 * 3, "rgb24"},
        {"RAW16", "33x17", "gray16le", nullptr, "", 33 * 17 * 2, "gray16le"},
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
        const ToolRun unpack =
            run("\"$TOOL\" unpack " + layout + y4m + " --raw out --png out-%d.png dump");
        ASSERT_EQ(unpack.status, 0) << what << ": " << unpack.err;
        EXPECT_EQ(gReadText(mFolder + "out"), gReadText(mFolder + "tight")) << what;
        const std::string out =
            std::string("-f rawvideo -pix_fmt ") + c.tightPixelFormat + " -s " + c.size + " -i out";
        EXPECT_EQ(frameSums(out, c.tightPixelFormat), frameSums(tight, c.tightPixelFormat)) << what;
        const std::string pngs = "-start_number 0 -i out-%d.png";
        if (c.pngPixelFormat != nullptr) {
            EXPECT_EQ(frameSums(pngs, c.pngPixelFormat), frameSums(tight, c.pngPixelFormat))
                << what;
        } else {
            std::string rgb;
            for (const char* name : {"out-0.png", "out-1.png"}) {
                const std::vector<uint8_t> picture = gLibpngRgb(mFolder + name);
                EXPECT_FALSE(picture.empty()) << what << ": " << name;
                rgb.append(picture.begin(), picture.end());
            }
            gWriteText(mFolder + "libpng.rgb", rgb);
            const std::vector<std::string> sums = frameSums(pngs, "rgb24");
            EXPECT_EQ(sums.size(), 2u) << what;
            EXPECT_EQ(sums, frameSums("-f rawvideo -pix_fmt rgb24 -s " + std::string(c.size) +
                                          " -i libpng.rgb",
                                      "rgb24"))
                << what;
        }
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

struct DescribedCase {
    const char* format;
    const char* size;
    const char* numbers;  // the layout's, with gaps between planes
    const char* tightPixelFormat;
    const char* y4mPixelFormat;  // null: no Y4M
    size_t tightFrameBytes;      // worked out by hand
};

// The formats only described, from the command line's numbers and from the layout document the
// layout command writes of them: what FFmpeg reads of the tight frames and the Y4M is what it
// reads of the source, and the Y4M packs back into the same dump, at common and odd sizes.
TEST_F(DumpToolTest, DescribedFormatsUnpackToWhatFfmpegReadsAsTheSource) {
    const DescribedCase cases[] = {
        {"NV12", "64x48", "--strides 96,96 --offsets 0,8192 --buffer-size 12288", "nv12", "yuv420p",
         64 * 48 * 3 / 2},
        {"NV12", "33x17", "--strides 40,40 --offsets 0,1024", "nv12", "yuv420p", 33 * 17 + 34 * 9},
        {"NV16", "33x17", "--strides 48,48 --offsets 0,2048", "nv16", "yuv422p", 33 * 17 + 34 * 17},
        {"I420", "33x17", "--strides 48,32,32 --offsets 0,1024,2048", "yuv420p", "yuv420p",
         33 * 17 + 2 * 17 * 9},
        {"I420", "640x480", "--offsets 0,311296,393216", "yuv420p", "yuv420p", 640 * 480 * 3 / 2},
        {"P010", "33x17", "--strides 128,128 --offsets 0,4096", "p010le", "yuv420p10le",
         66 * 17 + 68 * 9},
        {"Y16", "33x17", "--strides 96 --offsets 512", "gray16le", "gray16le", 66 * 17},
        {"RAW16", "33x17", "--strides 80 --buffer-size 2000", "bayer_rggb16le", nullptr, 66 * 17},
        {"RAW16", "640x480", "", "bayer_grbg16le", nullptr, 640 * 480 * 2},
    };
    for (const DescribedCase& c : cases) {
        const std::string what = std::string(c.format) + " " + c.size + " " + c.numbers;
        // Two frames of the tight form, every byte its own, but P010's low six bits, which its
        // writers leave 0.
        std::string tight = gPattern(2 * c.tightFrameBytes, c.tightFrameBytes);
        if (std::string(c.format) == "P010") {
            for (size_t i = 0; i < tight.size(); i += 2)
                tight[i] = static_cast<char>(tight[i] & 0xC0);
        }
        gWriteText(mFolder + "tight", tight);
        const std::string layout =
            std::string("--format ") + c.format + " --size " + c.size + " " + c.numbers;
        ASSERT_EQ(run("\"$TOOL\" --json " + layout + " > layout.json").status, 0) << what;
        const std::string y4m = c.y4mPixelFormat != nullptr ? " --y4m out.y4m" : "";
        const ToolRun pack =
            run("\"$TOOL\" pack " + layout + " --fill 0x5A --raw tight --output dump");
        ASSERT_EQ(pack.status, 0) << what << ": " << pack.err;
        const ToolRun unpack = run("\"$TOOL\" unpack " + layout + y4m + " --raw out dump");
        ASSERT_EQ(unpack.status, 0) << what << ": " << unpack.err;
        EXPECT_EQ(gReadText(mFolder + "out"), tight) << what;
        // The layout file reads the dump as the command line's numbers do.
        const ToolRun file =
            run("\"$TOOL\" unpack --layout layout.json" +
                std::string(y4m.empty() ? "" : " --y4m file.y4m") + " --raw file dump");
        ASSERT_EQ(file.status, 0) << what << ": " << file.err;
        EXPECT_EQ(gReadText(mFolder + "file"), tight) << what;
        // And packs the tight frames into the same dump.
        const ToolRun packFile =
            run("\"$TOOL\" pack --layout layout.json --fill 0x5A --raw tight --output packed");
        ASSERT_EQ(packFile.status, 0) << what << ": " << packFile.err;
        EXPECT_EQ(gReadText(mFolder + "packed"), gReadText(mFolder + "dump")) << what;
        if (c.y4mPixelFormat != nullptr) {
            EXPECT_EQ(gReadText(mFolder + "file.y4m"), gReadText(mFolder + "out.y4m")) << what;
            // And back: the Y4M packs into the same dump.
            ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --fill 0x5A --y4m out.y4m --output again")
                          .status,
                      0)
                << what;
            EXPECT_EQ(gReadText(mFolder + "again"), gReadText(mFolder + "dump")) << what;
        }
        const std::string raw =
            std::string("-f rawvideo -pix_fmt ") + c.tightPixelFormat + " -s " + c.size + " -i ";
        std::vector<Reading> readings = {{raw + "tight", c.tightPixelFormat},
                                         {raw + "out", c.tightPixelFormat}};
        if (c.y4mPixelFormat != nullptr) {
            readings.push_back({"-i out.y4m", c.y4mPixelFormat});
            readings.push_back({raw + "tight", c.y4mPixelFormat});
        }
        if (std::string(c.format) == "NV16") {
            // FFmpeg reads NV16 but converts it to nothing: its planes apart, as yuv422p.
            const size_t luma = 33 * 17;
            std::string planar;
            for (size_t frame = 0; frame < 2; ++frame) {
                const std::string one = tight.substr(frame * c.tightFrameBytes, c.tightFrameBytes);
                std::string cb;
                std::string cr;
                for (size_t i = luma; i < one.size(); i += 2) {
                    cb += one[i];
                    cr += one[i + 1];
                }
                planar += one.substr(0, luma) + cb + cr;
            }
            gWriteText(mFolder + "planar", planar);
            readings.back() = {"-f rawvideo -pix_fmt yuv422p -s 33x17 -i planar", "yuv422p"};
        }
        const std::vector<std::vector<std::string>> sums = frameSums(readings);
        ASSERT_EQ(sums[0].size(), 2u) << what;
        EXPECT_EQ(sums[1], sums[0]) << what;
        if (c.y4mPixelFormat != nullptr) {
            EXPECT_EQ(sums[2], sums[3]) << what;
        }
    }
}

// A device's NV12: a 2048-byte stride, the chroma at a 4096-aligned offset past its luma's
// padding rows, unpacked from the command line's numbers alone; its layout document says so with
// no plane stretched to reach the next.
TEST_F(DumpToolTest, ADeviceNv12DumpUnpacksFromTheCommandLineAlone) {
    const std::string layout =
        "--format NV12 --size 1920x1080 --strides 2048,2048 --offsets 0,2228224";
    ASSERT_EQ(run("\"$FFMPEG\" -v error -f lavfi -i testsrc2=size=1920x1080 -frames:v 3 -pix_fmt "
                  "nv12 -f rawvideo -y camera.nv12 && \"$TOOL\" pack " +
                  layout + " --raw camera.nv12 --output dump.bin")
                  .status,
              0);
    EXPECT_EQ(gReadText(mFolder + "dump.bin").size(), 3u * (2228224 + 540 * 2048));
    const ToolRun unpack =
        run("\"$TOOL\" unpack " + layout + " --y4m frames.y4m --raw frames.nv12 dump.bin");
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    const std::string source = "-f rawvideo -pix_fmt nv12 -s 1920x1080 -i ";
    const std::vector<std::vector<std::string>> sums =
        frameSums({{source + "camera.nv12", "nv12"},
                   {source + "frames.nv12", "nv12"},
                   {source + "camera.nv12", "yuv420p"},
                   {"-i frames.y4m", "yuv420p"}});
    ASSERT_EQ(sums[0].size(), 3u);
    EXPECT_EQ(sums[1], sums[0]);
    EXPECT_EQ(sums[3], sums[2]);
    const ToolRun json = run("\"$TOOL\" --json " + layout);
    ASSERT_EQ(json.status, 0) << json.err;
    for (const char* text : {"\"sizeInBytes\" : 2211840", "\"offsetInBytes\" : 2228224",
                             "\"sizeInBytes\" : 1105920", "\"bufferSizeInBytes\" : 3334144"})
        EXPECT_NE(json.out.find(text), std::string::npos) << text << " in " << json.out;
}

// Samples of ramps across and down through a colour filter, as a sensor of the format packs
// them: R, G and B each a + b x + c y at 16 bits.
struct Ramp {
    int32_t at;
    int32_t across;
    int32_t down;
};
constexpr Ramp kRamps[3] = {{4000, 37, 11}, {30000, -23, 29}, {50000, 13, -41}};

// RAW16's little-endian words, or RAW10's and RAW12's high bytes and a byte of low bits, packed
// here as Android's graphics header describes them; each sample the ramp's value at its bits.
std::string gBayerSamples(const std::string& format, const std::string& order, int width,
                          int height) {
    const int bits = format == "RAW10" ? 10 : format == "RAW12" ? 12 : 16;
    std::string bytes;
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const char colour = order[(y % 2) * 2 + x % 2];
            const Ramp& ramp = kRamps[colour == 'R' ? 0 : colour == 'G' ? 1 : 2];
            row[x] =
                static_cast<uint32_t>(ramp.at + ramp.across * x + ramp.down * y) >> (16 - bits);
        }
        const int group = bits == 10 ? 4 : bits == 12 ? 2 : 1;
        for (int x = 0; x < width; x += group) {
            if (bits == 16) {
                bytes += static_cast<char>(row[x]);
                bytes += static_cast<char>(row[x] >> 8);
                continue;
            }
            uint32_t low = 0;
            for (int i = 0; i < group; ++i) {
                bytes += static_cast<char>(row[x + i] >> (bits - 8));
                low |= (row[x + i] & ((1u << (bits - 8)) - 1)) << (i * (bits - 8));
            }
            bytes += static_cast<char>(low);
        }
    }
    return bytes;
}

// The demosaic against FFmpeg's conversion of the same samples (at 16 bits) to RGB: within the
// change of the picture over one pixel across and one down. FFmpeg, as Debian packages it, fills
// a 2x2 tile's missing colours from the tile's own samples, a pixel away at most, where the tool
// takes the mean of the nearest ones on either side (exact on ramps); a wrong colour order is off
// by thousands. The grey pictures of RAW10 and RAW12 are their samples at the high bits.
TEST_F(DumpToolTest, RawBayerBecomesAGreyAndAColourPictureCloseToFfmpegs) {
    const struct {
        const char* format;
        const char* order;
    } cases[] = {{"RAW16", "RGGB"}, {"RAW16", "BGGR"}, {"RAW16", "GRBG"},
                 {"RAW16", "GBRG"}, {"RAW10", "RGGB"}, {"RAW12", "GBRG"}};
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    std::string ffmpeg = "\"$FFMPEG\" -v error";
    std::string outputs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string format = cases[i].format;
        const std::string order = cases[i].order;
        const std::string n = std::to_string(i);
        gWriteText(mFolder + "dump-" + n, gBayerSamples(format, order, kWidth, kHeight));
        gWriteText(mFolder + "samples-" + n, gBayerSamples("RAW16", order, kWidth, kHeight));
        const std::string layout = "--format " + format + " --size 64x48";
        const ToolRun unpack =
            run("\"$TOOL\" unpack " + layout + " --bayer " + order + " --png colour-" + n +
                ".png dump-" + n + " && \"$TOOL\" unpack " + layout + " --png grey-" + n +
                ".png dump-" + n);
        ASSERT_EQ(unpack.status, 0) << format << " " << order << ": " << unpack.err;
        std::string lower = order;
        for (char& c : lower)
            c = static_cast<char>(tolower(c));
        ffmpeg += " -i colour-" + n + ".png -f rawvideo -pix_fmt bayer_" + lower +
                  "16le -s 64x48 -i samples-" + n + " -i grey-" + n + ".png";
        outputs += " -map " + std::to_string(3 * i) + ":v -pix_fmt rgb48le -f rawvideo -y ours-" +
                   n + " -map " + std::to_string(3 * i + 1) +
                   ":v -pix_fmt rgb48le -f rawvideo -y theirs-" + n + " -map " +
                   std::to_string(3 * i + 2) + ":v -pix_fmt gray16le -f rawvideo -y grey-" + n;
    }
    const ToolRun converted = run(ffmpeg + outputs);
    ASSERT_EQ(converted.status, 0) << converted.err;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string what = std::string(cases[i].format) + " " + cases[i].order;
        const std::string n = std::to_string(i);
        const int bits = std::string(cases[i].format) == "RAW16"   ? 16
                         : std::string(cases[i].format) == "RAW10" ? 10
                                                                   : 12;
        const std::string ours = gReadText(mFolder + "ours-" + n);
        const std::string theirs = gReadText(mFolder + "theirs-" + n);
        ASSERT_EQ(ours.size(), size_t{kWidth} * kHeight * 6) << what;
        ASSERT_EQ(theirs.size(), ours.size()) << what;
        int tolerance = 0;
        for (const Ramp& ramp : kRamps)
            tolerance = std::max(tolerance, std::abs(ramp.across) + std::abs(ramp.down));
        // The samples' bits are the ramp's highest: a step below them is lost.
        tolerance += (1 << (16 - bits)) - 1;
        int most = 0;
        for (size_t at = 0; at < ours.size(); at += 2) {
            const auto word = [at](const std::string& bytes) {
                return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
            };
            most = std::max(most, std::abs(word(ours) - word(theirs)));
        }
        EXPECT_LE(most, tolerance) << what;
        // The grey picture: each sample, at the high bits, as the source's were made.
        std::string expected = gReadText(mFolder + "samples-" + n);
        for (size_t at = 0; at < expected.size(); at += 2) {
            const uint32_t value =
                static_cast<uint8_t>(expected[at]) | static_cast<uint8_t>(expected[at + 1]) << 8;
            const uint32_t high = value >> (16 - bits) << (16 - bits);
            expected[at] = static_cast<char>(high);
            expected[at + 1] = static_cast<char>(high >> 8);
        }
        EXPECT_EQ(gReadText(mFolder + "grey-" + n), expected) << what;
    }
}

// Only the frames asked for, and of each only the rectangle: what FFmpeg cuts of the source.
TEST_F(DumpToolTest, FramesAndACropAreWhatFfmpegCutsOfTheSource) {
    constexpr size_t kFrame = 64 * 48 * 3 / 2;
    gWriteText(mFolder + "tight", gPattern(4 * kFrame, 3));
    const std::string layout = "--format NV12 --size 64x48 --strides 80,80 --offsets 0,4096";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw tight --output dump").status, 0);
    const ToolRun unpack = run("\"$TOOL\" unpack " + layout +
                               " --frames 1-2 --crop 32x15+8+4 --y4m cut.y4m --raw cut.nv12 "
                               "--png cut-%d.png dump");
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_EQ(files(), std::vector<std::string>(
                           {"cut-1.png", "cut-2.png", "cut.nv12", "cut.y4m", "dump", "tight"}));
    const std::string source = "-f rawvideo -pix_fmt nv12 -s 64x48 -i tight";
    // exact: FFmpeg would round a crop of 4:2:0 to even sizes otherwise.
    const std::string cut = "select='between(n\\,1\\,2)',crop=32:15:8:4:exact=1";
    const std::vector<std::vector<std::string>> sums =
        frameSums({{"-i cut.y4m", "yuv420p"},
                   {source, "yuv420p", cut},
                   {"-f rawvideo -pix_fmt nv12 -s 32x15 -i cut.nv12", "nv12"},
                   {source, "nv12", cut},
                   {"-i cut-2.png", "rgb24"}});
    ASSERT_EQ(sums[0].size(), 2u);
    EXPECT_EQ(sums[0], sums[1]);
    EXPECT_EQ(sums[2], sums[3]);
    EXPECT_EQ(sums[4].size(), 1u) << "a picture FFmpeg reads";
    const ToolRun past = run("\"$TOOL\" unpack " + layout + " --frames 2-4 --raw past.nv12 dump");
    EXPECT_EQ(past.status, 2);
    EXPECT_EQ(past.err,
              "mmutils-layout: dump 'dump': frame 4 is past its end: it holds 4 frames (0 to 3)\n");
    EXPECT_EQ(run("ls past.nv12").status, 2) << "nothing written";
}

// The range and the matrix a PNG of YUV is made by, and the range a Y4M says: BT.601's
// limited-range red, read at full range and by BT.709.
TEST_F(DumpToolTest, TheRangeAndTheMatrixAreTheOptions) {
    gWriteText(mFolder + "red", std::string("\x51\x51\x51\x51\x5A\xF0", 6));
    const std::string layout = "--format NV12 --size 2x2";
    ASSERT_EQ(run("\"$TOOL\" pack " + layout + " --raw red --output dump").status, 0);
    const struct {
        const char* options;
        int r, g, b;
    } cases[] = {
        {"", 255, 0, 0},
        {"--range full", 238, 14, 14},   // 81 is not black at full range
        {"--matrix BT709", 255, 24, 0},  // BT.709 weighs green less in luma
    };
    for (const auto& c : cases) {
        ASSERT_EQ(
            run("\"$TOOL\" unpack " + layout + " " + c.options + " --png red.png dump").status, 0)
            << c.options;
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&image, (mFolder + "red.png").c_str()));
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        EXPECT_NEAR(rgb[0], c.r, 2) << c.options;
        EXPECT_NEAR(rgb[1], c.g, 2) << c.options;
        EXPECT_NEAR(rgb[2], c.b, 2) << c.options;
    }
    ASSERT_EQ(run("\"$TOOL\" unpack " + layout + " --y4m limited.y4m dump && \"$TOOL\" unpack " +
                  layout + " --range full --y4m full.y4m dump")
                  .status,
              0);
    const ToolRun ranges =
        run("for y4m in limited.y4m full.y4m; do ffprobe -v error -show_entries stream=color_range "
            "-of csv=p=0 $y4m; done");
    EXPECT_EQ(ranges.out, "tv\npc\n");
}

// The names the help gives the tight forms are FFmpeg's: each one it lists as a pixel format.
TEST_F(DumpToolTest, TheHelpNamesTheTightFormsAsFfmpegDoes) {
    const ToolRun help = run("\"$TOOL\" unpack --help");
    ASSERT_EQ(help.status, 0);
    const ToolRun formats = run("\"$FFMPEG\" -v error -pix_fmts");
    ASSERT_EQ(formats.status, 0);
    const auto known = [&](const std::string& name) {
        return formats.out.find(" " + name + " ") != std::string::npos;
    };
    const size_t start = help.out.find("\n    --raw FILE");
    const std::string raw = help.out.substr(start, help.out.find("\n    --jpeg FILE") - start);
    for (const char* name : {"nv21", "nv12", "nv16", "yuv420p", "p010le", "yuyv422", "gray",
                             "gray16le", "bayer_rggb16le", "rgba", "bgra", "rgb24"}) {
        EXPECT_NE(raw.find(std::string(" ") + name), std::string::npos) << name;
        EXPECT_TRUE(known(name)) << name;
    }
    EXPECT_FALSE(known("yv12"));
    EXPECT_EQ(raw.find("yv12"), std::string::npos) << raw;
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
    // Each PNG is more than 512 KiB: the first is cut short, while the next are compressed.
    const ToolRun png = run("trap '' XFSZ; ulimit -f 512; exec \"$TOOL\" unpack " + layout +
                            " --png f-%d.png dump");
    EXPECT_EQ(png.status, 3);
    EXPECT_EQ(png.err, "mmutils-layout: cannot write the PNG to 'f-0.png': File too large\n");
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
    // What a layout's parser quotes of it is echoed as every text from outside: escaped, cut.
    const std::string key = "\x1b[31m\a" + std::string(100, 'k');
    gWriteText(mFolder + "dup.json", "{\"" + key + "\": 1, \"" + key + "\": 2}");
    gWriteText(mFolder + "long.json", "{\"requests\": 1" + std::string(5000, '7') + "}");
    ASSERT_EQ(mkdir((mFolder + "folder").c_str(), 0755), 0);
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
        {"unpack --layout dup.json --y4m out dump",
         "--layout 'dup.json': not JSON: * Line 1, Column 115   Duplicate key: "
         "'\\x1b[31m\\x07kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk'... (cut: 106 "
         "bytes in all)"},
        {"unpack --layout long.json --y4m out dump",
         "--layout 'long.json': not JSON: * Line 1, Column 14   "
         "'1777777777777777777777777777777777777777777777777777777777777777'... (cut: 5001 bytes "
         "in all) is not a number."},
        // A folder where a file is read; standard input for two files.
        {"unpack --layout folder --y4m out dump", "cannot read --layout 'folder': it is a folder"},
        {"pack --format NV21 --size 64x48 --y4m folder --output out",
         "cannot read --y4m 'folder': it is a folder"},
        {"pack --format NV21 --size 64x48 --png folder --output out",
         "cannot read --png 'folder': it is a folder"},
        {"unpack --layout - --y4m out -" + in("{}"),
         "unpack: --layout - and the DUMP - would both read standard input"},
        {"pack --layout - --raw - --output out" + in("{}"),
         "pack: --layout - and --raw - would both read standard input"},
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
        // A layout of the command line's, and how pictures are made.
        {"unpack --format NV12 --size 64x48 --offsets 0,100 --raw out dump",
         "unpack: the command line's layout: planes[1].offsetInBytes: 100, but the planes before "
         "it end at 3072"},
        {"unpack --format NV21 --size 64x48 --bayer RGGB --png out dump",
         "--bayer: YCrCb_420_SP (0x11) holds no sensor samples"},
        {"unpack --format RGBA_8888 --size 64x48 --matrix BT709 --png out dump",
         "--matrix: RGBA_8888 (0x1) is not YUV"},
        {"unpack --format NV21 --size 64x48 --range full --raw out dump",
         "--range makes pictures of --png and --y4m, and there is none"},
        {"pack --format NV21 --size 64x48 --matrix bt709 --raw tight --output out",
         "--matrix makes pictures of --png, and there is none"},
        // Frames and a rectangle that are not there.
        {"unpack --format NV21 --size 64x48 --frames 1 --raw out dump",
         "dump 'dump': frame 1 is past its end: it holds 1 frame (0)"},
        {"unpack --format NV21 --size 64x48 --crop 64x48+2+0 --raw out dump",
         "--crop '64x48+2+0': the rectangle 64x48+2+0 is not inside the picture's 64x48"},
        {"unpack --format NV21 --size 64x48 --crop 8x8+1+0 --raw out dump",
         "--crop '8x8+1+0': the rectangle 8x8+1+0 has its left edge at 1, not a multiple of the 2 "
         "pixels across a group of plane 1 covers"},
        // A layout document's field the tool does not read, and one that disagrees.
        {"unpack --layout - --raw out dump" +
             in(R"({"requests": [{"format": "NV12", "width": 64, "height": 48, "planes": [)"
                R"({"rowStride": 64}, {}]}]})"),
         "--layout '-': requests[0].planes[0]: 'rowStride' is not a field of a plane"},
        {"unpack --layout - --raw out dump" +
             in(R"({"requests": [{"format": "NV12", "width": 64, "height": 48, "planes": [)"
                R"({"rows": 64}, {}]}]})"),
         "--layout '-': requests[0].planes[0].rows: 64, but requests[0].planes[0].sizeInBytes "
         "3072 at rowStrideInBytes 64 is 48 rows"},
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
        EXPECT_EQ(files(), std::vector<std::string>(
                               {"dump", "dup.json", "folder", "long.json", "tight", "two.json"}))
            << c.arguments;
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

// Every file a run writes, each PNG frame's name as it expands too, is compared with the dump, the
// layout file and the other outputs as one file: by device and inode where it exists, by the path
// through every link where it does not yet. A clash is bad input naming both, found before that
// file is written; every file stays as it was.
TEST_F(DumpToolTest, AnOutputIsNeverAFileTheRunReadsNorAnotherOfItsOutputs) {
    gWriteText(mFolder + "tight", gPattern(64 * 48 * 3 / 2 * 3, 4));
    ASSERT_EQ(run("\"$TOOL\" --json --format NV21 --size 64x48 > L.json && "
                  "\"$TOOL\" pack --layout L.json --raw tight --output dump")
                  .status,
              0);
    struct Case {
        std::string setup;  // in a folder holding dump, tight and L.json
        std::string arguments;
        std::string error;  // after "mmutils-layout: "
    };
    const Case cases[] = {
        // The dump under a PNG frame's name: the first frame's, and a later one's.
        {"cp dump f-0.png", "unpack --layout L.json --png f-%d.png f-0.png",
         "cannot write the PNG to 'f-0.png': it is also the dump"},
        {"cp dump f-2.png", "unpack --layout L.json --png f-%d.png f-2.png",
         "cannot write the PNG to 'f-2.png': it is also the dump"},
        // Two names of one file that does not exist yet.
        {"true", "unpack --layout L.json --y4m a.out --raw ./a.out dump",
         "cannot write the raw frames to './a.out': it is also the Y4M 'a.out'"},
        {"ln -s . here", "unpack --layout L.json --y4m here/o --raw o dump",
         "cannot write the raw frames to 'o': it is also the Y4M 'here/o'"},
        {"ln -s made link", "unpack --layout L.json --y4m link --raw made dump",
         "cannot write the raw frames to 'made': it is also the Y4M 'link'"},
        // A stream's name equal to a later PNG frame's.
        {"true", "unpack --layout L.json --y4m x-1.png --png x-%d.png dump",
         "cannot write the PNG to 'x-1.png': it is also the Y4M 'x-1.png'"},
        // The dump by a link, a second name, or standard input; the layout file.
        {"ln -s dump link", "unpack --layout L.json --raw link dump",
         "cannot write the raw frames to 'link': it is also the dump"},
        {"ln dump second", "unpack --layout L.json --raw second dump",
         "cannot write the raw frames to 'second': it is also the dump"},
        {"true", "unpack --layout L.json --raw dump - < dump",
         "cannot write the raw frames to 'dump': it is also the dump"},
        {"true", "unpack --layout L.json --raw L.json dump",
         "cannot write the raw frames to 'L.json': it is also --layout 'L.json'"},
        {"true", "unpack --layout L.json --y4m - --raw - dump",
         "cannot write the raw frames to standard output: the Y4M goes there"},
        // pack's input and its layout.
        {"true", "pack --layout L.json --raw tight --output ./tight",
         "cannot write the dump to './tight': it is also --raw 'tight'"},
        {"true", "pack --layout L.json --raw - --output tight < tight",
         "cannot write the dump to 'tight': it is also --raw '-'"},
        {"true", "pack --layout L.json --raw tight --output L.json",
         "cannot write the dump to 'L.json': it is also --layout 'L.json'"},
    };
    // The names in the folder, and each regular file's checksum.
    const std::string state = "cd c && ls -A && find . -type f -exec md5sum {} + | sort";
    for (const Case& c : cases) {
        ASSERT_EQ(run("rm -rf c && mkdir c && cp dump tight L.json c && cd c && " + c.setup).status,
                  0)
            << c.setup;
        const std::string before = run(state).out;
        const ToolRun ran = run("cd c && \"$TOOL\" " + c.arguments);
        EXPECT_EQ(ran.status, 2) << c.arguments;
        EXPECT_EQ(ran.err, "mmutils-layout: " + c.error + "\n") << c.arguments;
        EXPECT_EQ(run(state).out, before) << "every file as it was: " << c.arguments;
    }
}

// A run of two outputs whose second cannot be renamed into place at the end, the run under way
// (its temporary files made) when it is made so: reading its dump from a FIFO, one buffer of
// which is written before. The first output stays as it was, and no temporary file is left.
TEST_F(DumpToolTest, RenamingTheOutputsIntoPlaceIsAllOrNothing) {
    gWriteText(mFolder + "tight", gPattern(640 * 480 * 3 / 2 * 2, 6));
    ASSERT_EQ(run("\"$TOOL\" pack --format NV21 --size 640x480 --raw tight --output dump").status,
              0);
    const bool immutable = run("touch probe && chattr +i probe && chattr -i probe").status == 0;
    struct Case {
        std::string change;  // made while the run is under way
        std::string error;   // after "mmutils-layout: cannot write the raw frames to 'sub/b.raw': "
    };
    const Case cases[] = {
        // Found before the first rename.
        {"rm sub/b.raw && mkdir -p sub/b.raw/inside", "it is a folder"},
        {"chattr +i sub/b.raw", "Operation not permitted"},
        // Found by the rename itself: the Y4M, renamed first, is put back.
        {"rm sub/.mmutils-layout-*",
         "No such file or directory; the output already renamed into place was put back as it "
         "was"},
    };
    for (const Case& c : cases) {
        if (c.change.find("chattr") != std::string::npos && !immutable) {
            printf("skipping '%s': this file system or user cannot make a file immutable\n",
                   c.change.c_str());
            continue;
        }
        const ToolRun ran =
            run("rm -rf c && mkdir -p c/sub && cd c && mkfifo fifo && echo earlier > a.y4m && "
                "echo earlier > sub/b.raw && buffer=$(( $(stat -c %s ../dump) / 2 )) && "
                "{ \"$TOOL\" unpack --format NV21 --size 640x480 --y4m a.y4m --raw sub/b.raw fifo "
                "2> err & } && exec 3> fifo && "
                // Returns once the tool has read most of the buffer: its outputs are open.
                "head -c $buffer ../dump >&3 && " +
                c.change + " && tail -c +$(( buffer + 1 )) ../dump >&3 && exec 3>&- && " +
                "{ wait $!; echo $?; } && chattr -i sub/b.raw 2> /dev/null; cat err");
        EXPECT_EQ(ran.out, "3\nmmutils-layout: cannot write the raw frames to 'sub/b.raw': " +
                               c.error + "\n")
            << c.change;
        EXPECT_EQ(gReadText(mFolder + "c/a.y4m"), "earlier\n") << c.change;
        EXPECT_EQ(files("c"), std::vector<std::string>({"a.y4m", "err", "fifo", "sub"}))
            << c.change;
        EXPECT_EQ(files("c/sub").size(), 1u) << c.change << ": no temporary file left";
    }
}

// A real process stopped by a real signal while it is under way: blocked reading its dump from a
// FIFO after a buffer, its temporary files made (named after the tool and its process). It ends by
// the signal, saying so in one line, with every temporary file removed and the earlier output as
// it was.
TEST_F(DumpToolTest, ARunStoppedByASignalLeavesNothingBehind) {
    gWriteText(mFolder + "tight", gPattern(640 * 480 * 3 / 2 * 3, 8));
    ASSERT_EQ(run("\"$TOOL\" pack --format NV21 --size 640x480 --raw tight --output dump").status,
              0);
    const std::string dump = gReadText(mFolder + "dump");
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        int signal;
        const char* name;
        std::vector<std::string> arguments;
        size_t written;  // bytes of the dump written before the signal
    };
    const std::vector<std::string> unpack = {"unpack",   "--format", "NV21", "--size",
                                             "640x480",  "--y4m",    "out",  "--png",
                                             "f-%d.png", "--raw",    "raw",  "fifo"};
    const std::vector<std::string> pack = {"pack",  "--format", "NV21",     "--size", "640x480",
                                           "--raw", "fifo",     "--output", "out"};
    const Case cases[] = {
        {SIGINT, "SIGINT", unpack, dump.size() * 2 / 3},
        {SIGTERM, "SIGTERM", unpack, dump.size() * 2 / 3},
        {SIGHUP, "SIGHUP", unpack, dump.size() / 3},
        {SIGQUIT, "SIGQUIT", unpack, dump.size() * 2 / 3},
        {SIGTERM, "SIGTERM", pack, dump.size() / 3},
    };
    for (const Case& c : cases) {
        const std::string folder = mFolder + "c-" + std::to_string(c.signal) + c.arguments[0] + "/";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkfifo((folder + "fifo").c_str(), 0600), 0);
        gWriteText(folder + "out", "earlier");
        std::vector<char*> argv = {const_cast<char*>(MMUTILS_LAYOUT_TOOL)};
        for (const std::string& argument : c.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As a shell starts it: the signals' default actions, none blocked; and no core file.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(c.signal, SIG_DFL);
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            const int err = open((folder + "../err-" + std::to_string(c.signal)).c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(folder.c_str()) != 0 || err < 0 || dup2(err, STDERR_FILENO) < 0)
                _exit(127);
            execv(MMUTILS_LAYOUT_TOOL, argv.data());
            _exit(127);
        }
        // Opens once the tool has opened its dump; the write returns once it has read all but
        // what the pipe holds, so the frames before are done.
        const int fifo = open((folder + "fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        ASSERT_EQ(write(fifo, dump.data(), c.written), static_cast<ssize_t>(c.written));
        const std::string temporary = ".mmutils-layout-" + std::to_string(child) + "-";
        size_t held = 0;
        for (const std::string& name : files(folder))
            held += name.rfind(temporary, 0) == 0 ? 1 : 0;
        EXPECT_GE(held, 1u) << c.name << ": the run is under way, its files named " << temporary;
        ASSERT_EQ(kill(child, c.signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(fifo);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << c.name << ": status " << status;
        EXPECT_EQ(files(folder), std::vector<std::string>({"fifo", "out"})) << c.name;
        EXPECT_EQ(gReadText(folder + "out"), "earlier") << c.name;
        // Its one line (an emulator may add one of its own about the signal).
        const std::string err = gReadText(folder + "../err-" + std::to_string(c.signal));
        EXPECT_EQ(err.substr(0, err.find('\n') + 1),
                  std::string("mmutils-layout: stopped by ") + c.name +
                      ": its temporary files removed, every file as it was before the run\n")
            << err;
        EXPECT_EQ(err.find("mmutils-layout:", 1), std::string::npos) << err;
    }
}

// An endless stream into numbered pictures, or anything past what a run holds back, is refused
// (the 1001st temporary file would be one too many), leaving nothing behind.
TEST_F(DumpToolTest, AnEndlessStreamIsRefusedPastTheFilesARunHoldsBack) {
    // One byte a buffer: a grey picture of one pixel.
    gWriteText(mFolder + "y8.json",
               R"({"requests": [{"format": 538982489, "width": 1, "height": 1, "planes": [)"
               R"({"offsetInBytes": 0, "sizeInBytes": 1, "rowStrideInBytes": 1}],)"
               R"( "status": {"name": "NO_ERROR"}}]})");
    const ToolRun endless =
        run("timeout 60 \"$TOOL\" unpack --layout y8.json --png f-%d.png - < /dev/zero");
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(endless.err,
              "mmutils-layout: dump '-': the stream goes past what a run holds back uncommitted, "
              "1000 temporary files: save it to a file first, or write the outputs to standard "
              "output\n");
    EXPECT_EQ(files(), std::vector<std::string>{"y8.json"});
    // At the limit, the run is whole.
    const ToolRun thousand =
        run("head -c 1000 /dev/zero | \"$TOOL\" unpack --layout y8.json --png f-%d.png -");
    EXPECT_EQ(thousand.status, 0) << thousand.err;
    EXPECT_EQ(files().size(), 1001u);
}

// A dangling symbolic link is followed as one to a file is: the file it names is made, and the
// link stays, for every output of every command. A file replaced keeps its mode, and its owner and
// group where the tool may set them; a new one is made as the umask says.
TEST_F(DumpToolTest, LinksAreFollowedAndAReplacedFileKeepsItsModeAndOwner) {
    gWriteText(mFolder + "tight", gPattern(64 * 48 * 3 / 2, 2));
    const std::string layout = " --format NV21 --size 64x48 ";
    ASSERT_EQ(run("\"$TOOL\" pack" + layout + "--raw tight --output dump").status, 0);
    const std::string commands[] = {
        "unpack" + layout + "--y4m link dump",   "unpack" + layout + "--png link dump",
        "unpack" + layout + "--raw link dump",   "pack" + layout + "--raw tight --output link",
        "--format NV21 --size 64x48 --svg link",
    };
    for (const std::string& command : commands) {
        const ToolRun ran =
            run("rm -rf made sub link && mkdir sub && ln -s sub/hop link && ln -s ../made sub/hop "
                "&& \"$TOOL\" " +
                command + " > /dev/null && readlink link && test -s made && echo made");
        EXPECT_EQ(ran.status, 0) << command << ": " << ran.err;
        EXPECT_EQ(ran.out, "sub/hop\nmade\n") << command;
    }
    EXPECT_EQ(run("ln -sf missing/made link && \"$TOOL\" unpack" + layout + "--raw link dump").err,
              "mmutils-layout: cannot write the raw frames to 'link': No such file or directory\n");

    const bool root = geteuid() == 0;
    const std::string owner =
        root ? "65534:65534" : std::to_string(geteuid()) + ":" + std::to_string(getegid());
    const ToolRun replaced = run("echo earlier > kept && chmod 640 kept && chown " + owner +
                                 " kept && \"$TOOL\" unpack" + layout +
                                 "--raw kept dump && stat -c '%a %u:%g' kept && cmp kept tight");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "640 " + owner + "\n");
    const ToolRun made =
        run("umask 027 && \"$TOOL\" unpack" + layout + "--raw new dump && stat -c %a new");
    EXPECT_EQ(made.out, "640\n") << made.err;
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
    const std::vector<uint8_t> now = gLibpngRgb(mFolder + "YCrCb_420_SP-640x480.png");
    ASSERT_EQ(now.size(), 640u * 480 * 3);
    EXPECT_TRUE(now == gLibpngRgb(MMUTILS_PICTURES_DIR "/YCrCb_420_SP-640x480.png"));
}

// ---- guess and compare ----

// A device's NV21 layout at 640x480 the host allocator would not make: a stride of 704 and 16
// padding rows below the luma picture, the chroma rows following.
constexpr char kDeviceNv21At640[] = R"({"requests": [{
    "format": 17, "width": 640, "height": 480, "planes": [
      {"offsetInBytes": 0, "sizeInBytes": 349184, "rowStrideInBytes": 704},
      {"offsetInBytes": 349184, "sizeInBytes": 174592, "rowStrideInBytes": 704}]}]})";
constexpr uint64_t kDeviceNv21At640Bytes = 349184 + 174592;

// A YV12 layout with a stride of its own per plane and its Cb plane on a page: Cr 240 rows of
// 352 bytes from 349184, then padding to 434176.
constexpr char kDeviceYv12At640[] = R"({"requests": [{
    "format": 842094169, "width": 640, "height": 480, "planes": [
      {"offsetInBytes": 0, "sizeInBytes": 349184, "rowStrideInBytes": 704},
      {"offsetInBytes": 349184, "sizeInBytes": 84992, "rowStrideInBytes": 352},
      {"offsetInBytes": 434176, "sizeInBytes": 84480, "rowStrideInBytes": 352}]}]})";
constexpr uint64_t kDeviceYv12At640Bytes = 434176 + 84480;

class GuessCompareToolTest : public DumpToolTest {
  protected:
    void SetUp() override {
        DumpToolTest::SetUp();
        gWriteText(mFolder + "nv21.json", kDeviceNv21At640);
        gWriteText(mFolder + "yv12.json", kDeviceYv12At640);
        // FFmpeg's test picture, three frames, as NV21 tight frames and as a Y4M.
        const ToolRun made =
            run("\"$FFMPEG\" -v error -f lavfi -i testsrc2=size=640x480 -frames:v 3 -pix_fmt nv21 "
                "-f rawvideo -y tight.nv21 && \"$TOOL\" pack --layout nv21.json --raw tight.nv21 "
                "--output nv21.dump && \"$TOOL\" unpack --layout nv21.json --y4m frames.y4m "
                "nv21.dump && \"$TOOL\" pack --layout yv12.json --y4m frames.y4m --fill 0x80 "
                "--output yv12.dump");
        ASSERT_EQ(made.status, 0) << made.err;
    }
};

TEST_F(GuessCompareToolTest, GuessFindsADevicesLayoutAndItsJsonUnpacksTheDump) {
    const ToolRun any = run("\"$TOOL\" guess --size 640x480 nv21.dump");
    ASSERT_EQ(any.status, 0) << any.err;
    EXPECT_NE(any.out.find("every format with picture facts tried"), std::string::npos);
    const std::string best = "[1] YCrCb_420_SP (0x11)  score ";
    ASSERT_NE(any.out.find(best), std::string::npos) << any.out;
    EXPECT_NE(any.out.find("3 buffers of " + std::to_string(kDeviceNv21At640Bytes) + " bytes",
                           any.out.find(best)),
              std::string::npos)
        << any.out;
    EXPECT_NE(any.out.find("starts after 16 padding rows below plane 0's picture"),
              std::string::npos)
        << any.out;

    const ToolRun json =
        run("\"$TOOL\" guess --format nv21 --json --size 640x480 nv21.dump >g.json");
    ASSERT_EQ(json.status, 0) << json.err;
    const ToolRun unpack = run("\"$TOOL\" unpack --layout g.json --raw back.nv21 nv21.dump");
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    EXPECT_TRUE(gReadText(mFolder + "back.nv21") == gReadText(mFolder + "tight.nv21"));
    Json::Value guesses;
    std::istringstream(gReadText(mFolder + "g.json")) >> guesses;
    ASSERT_GE(guesses["guesses"].size(), 2u);
    EXPECT_EQ(guesses["guesses"][0]["layout"], guesses["requests"][0]);
    EXPECT_EQ(guesses["guesses"][0]["bufferCount"].asUInt(), 3u);
    EXPECT_GT(guesses["guesses"][0]["score"].asDouble(), guesses["guesses"][1]["score"].asDouble());
}

// Formats only described: a device's padded layout of each, made from the command line's
// numbers, guessed with its format, named as the table names it, and its JSON read by unpack.
TEST_F(GuessCompareToolTest, GuessFindsTheLayoutOfAFormatOnlyDescribed) {
    struct Described {
        const char* format;
        const char* pixelFormat;  // FFmpeg's
        const char* layout;       // unpack's options of the device's layout
        const char* named;
    };
    const Described cases[] = {
        {"NV12", "nv12", "--strides 704,704 --offsets 0,360448", "[1] NV12 (0x3231564e)  score "},
        {"YCBCR_P010", "p010le", "--strides 1344,1344 --offsets 0,666624",
         "[1] YCBCR_P010 (0x36)  score "},
    };
    for (const Described& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string size = " --format " + std::string(c.format) + " --size 640x480 ";
        const ToolRun made =
            run(std::string("\"$FFMPEG\" -v error -f lavfi -i testsrc2=size=640x480 "
                            "-frames:v 2 -pix_fmt ") +
                c.pixelFormat + " -f rawvideo -y tight.raw && \"$TOOL\" pack" + size + c.layout +
                " --raw tight.raw --output device.dump");
        ASSERT_EQ(made.status, 0) << made.err;
        const ToolRun guess = run("\"$TOOL\" guess" + size + "device.dump");
        ASSERT_EQ(guess.status, 0) << guess.err;
        EXPECT_NE(guess.out.find(c.named), std::string::npos) << guess.out;
        const ToolRun json = run("\"$TOOL\" guess" + size + "--json device.dump >g.json && " +
                                 "\"$TOOL\" unpack --layout g.json --raw back.raw device.dump");
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_TRUE(gReadText(mFolder + "back.raw") == gReadText(mFolder + "tight.raw"));
    }
}

TEST_F(GuessCompareToolTest, GuessSaysWhenNothingExplainsTheFileAndRefusesBadInput) {
    ASSERT_EQ(run("head -c 460799 tight.nv21 >short && mkdir folder").status, 0);
    const ToolRun none = run("\"$TOOL\" guess --format NV21 --size 640x480 short");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err,
              "mmutils-layout: guess: dump 'short': no layout explains this file (460799 bytes; "
              "one tight frame of YCrCb_420_SP (0x11) 640x480 is 460800 bytes)\n");
    EXPECT_EQ(run("\"$TOOL\" guess --size 640x480 short").status, 1);

    const struct {
        const char* arguments;
        const char* error;  // after "mmutils-layout: "
    } cases[] = {
        {"guess --format NV21 nv21.dump", "guess: no --size: give the picture's WxH"},
        {"guess --size 640x480", "guess: no DUMP to read"},
        {"guess --size 640x480 a b", "guess: one DUMP, not 'a' and 'b'"},
        {"guess --size 640x480 --usage 3 nv21.dump",
         "guess: unknown option '--usage' (try mmutils-layout guess --help)"},
        {"guess --format BLOB --size 640x480 nv21.dump",
         "BLOB (0x21): the tool has no picture facts for this format, guess cannot read its "
         "buffers"},
        {"guess --size 640x480 folder", "cannot read dump 'folder': it is a folder"},
        {"guess --size 640x480 - <nv21.dump",
         "cannot read dump '-': standard input is not a regular file"},
        {"guess --size 640x480 missing", "cannot read dump 'missing': No such file or directory"},
    };
    for (const auto& c : cases) {
        const ToolRun bad = run(std::string("\"$TOOL\" ") + c.arguments);
        EXPECT_EQ(bad.status, 2) << c.arguments;
        EXPECT_EQ(bad.err, std::string("mmutils-layout: ") + c.error + "\n") << c.arguments;
        EXPECT_EQ(bad.out, "") << c.arguments;
    }
}

TEST_F(GuessCompareToolTest, DumpsOfOtherLayoutsCompareEqualAndAChangedSampleIsFoundWhereItIs) {
    const std::string nv21 = "--layout nv21.json nv21.dump";
    const ToolRun equal = run("\"$TOOL\" compare " + nv21 + " --layout yv12.json yv12.dump");
    ASSERT_EQ(equal.status, 0) << equal.err;
    EXPECT_NE(equal.out.find("compared as 8-bit Y; Cb and Cr at half the width and height"),
              std::string::npos);
    EXPECT_TRUE(equal.out.ends_with("\nthe dumps are equal within the tolerance\n")) << equal.out;

    // Frame 2's Cb at x 9, y 7: YV12's plane 2, row 7.
    const uint64_t at = 2 * kDeviceYv12At640Bytes + 434176 + 7 * 352 + 9;
    ASSERT_EQ(run("cp yv12.dump changed && printf '\\x01' | dd of=changed bs=1 seek=" +
                  std::to_string(at) + " conv=notrunc status=none")
                  .status,
              0);
    const ToolRun changed =
        run("\"$TOOL\" compare --json " + nv21 + " --diff d-%d.png --layout yv12.json changed");
    EXPECT_EQ(changed.status, 1) << changed.err;
    Json::Value report;
    std::istringstream(changed.out) >> report;
    const Json::Value& first = report["firstDifference"];
    EXPECT_EQ(first["frame"].asUInt(), 2u);
    EXPECT_EQ(first["component"].asString(), "Cb");
    EXPECT_EQ(first["x"].asUInt(), 9u);
    EXPECT_EQ(first["y"].asUInt(), 7u);
    EXPECT_EQ(first["b"].asUInt(), 1u);
    const std::string nv21Bytes = gReadText(mFolder + "nv21.dump");
    // NV21's Cb is the second of each pair: at 2 x + 1 of its row 7.
    EXPECT_EQ(first["a"].asUInt(),
              static_cast<uint8_t>(nv21Bytes[2 * kDeviceNv21At640Bytes + 349184 + 7 * 704 + 19]));
    EXPECT_FALSE(report["equal"].asBool());
    EXPECT_EQ(report["components"][1]["differingSamples"].asUInt(), 1u);
    EXPECT_EQ(report["components"][0]["differingSamples"].asUInt(), 0u);
    EXPECT_TRUE(report["frames"][2]["components"][0]["psnr"].isNull());
    EXPECT_TRUE(report["components"][0]["psnr"].isNull());
    for (const char* picture : {"d-0.png", "d-1.png", "d-2.png"}) {
        const ToolRun read = run(std::string("\"$FFMPEG\" -v error -i ") + picture +
                                 " -f rawvideo -pix_fmt gray - | wc -c");
        EXPECT_EQ(read.out, "307200\n") << picture << ": " << read.err;
    }
    // Within a tolerance that passes the change, equal.
    EXPECT_EQ(
        run("\"$TOOL\" compare --tolerance 255 " + nv21 + " --layout yv12.json changed").status, 0);

    // One dump two frames long: compared as far as both go, and said.
    ASSERT_EQ(
        run("head -c " + std::to_string(2 * kDeviceYv12At640Bytes) + " yv12.dump >two").status, 0);
    const ToolRun shorter = run("\"$TOOL\" compare " + nv21 + " --layout yv12.json - <two");
    EXPECT_EQ(shorter.status, 1) << shorter.err;
    EXPECT_NE(shorter.out.find("b: '-'  YV12 (0x32315659) 640x480, 2 frames\n"), std::string::npos)
        << shorter.out;
    EXPECT_NE(shorter.out.find("the dumps have 3 and 2 frames: the first 2 compared\n"),
              std::string::npos)
        << shorter.out;
    EXPECT_TRUE(
        shorter.out.ends_with("the dumps differ in their frame count; the frames compared "
                              "are equal within the tolerance\n"));
}

// FFmpeg's psnr filter on the tight frames, per frame and over all, beside compare's figures on
// the padded dumps, to two decimals.
TEST_F(GuessCompareToolTest, PsnrIsFfmpegsOnTheTightFrames) {
    const ToolRun made =
        run("\"$FFMPEG\" -v error -i frames.y4m -vf noise=alls=12:allf=t:all_seed=5 -f "
            "yuv4mpegpipe -y noisy.y4m && \"$TOOL\" pack --layout yv12.json --y4m noisy.y4m "
            "--output noisy.dump && \"$FFMPEG\" -nostdin -v info -f rawvideo -pix_fmt nv21 -s "
            "640x480 -i tight.nv21 -i noisy.y4m -lavfi "
            "'[0:v]format=yuv420p[a];[a][1:v]psnr=stats_file=psnr.log' -f null - 2>&1 | grep "
            "'PSNR y:' >summary.log");
    ASSERT_EQ(made.status, 0) << made.err;
    const ToolRun compared =
        run("\"$TOOL\" compare --json --layout nv21.json nv21.dump --layout yv12.json noisy.dump");
    ASSERT_EQ(compared.status, 1) << compared.err;
    Json::Value report;
    std::istringstream(compared.out) >> report;
    const auto twoDecimals = [](double value) {
        char text[32];
        snprintf(text, sizeof(text), "%.2f", value);
        return std::string(text);
    };
    // "key:value" out of FFmpeg's line, to two decimals.
    const auto field = [&](const std::string& line, const std::string& key) {
        const size_t at = line.find(key + ":");
        return at == std::string::npos ? std::string("missing")
                                       : twoDecimals(std::stod(line.substr(at + key.size() + 1)));
    };
    std::istringstream frames(gReadText(mFolder + "psnr.log"));
    size_t frame = 0;
    for (std::string line; std::getline(frames, line); ++frame) {
        const Json::Value& ours = report["frames"][static_cast<Json::ArrayIndex>(frame)];
        EXPECT_EQ(twoDecimals(ours["components"][0]["psnr"].asDouble()), field(line, "psnr_y"));
        EXPECT_EQ(twoDecimals(ours["components"][1]["psnr"].asDouble()), field(line, "psnr_u"));
        EXPECT_EQ(twoDecimals(ours["components"][2]["psnr"].asDouble()), field(line, "psnr_v"));
        EXPECT_EQ(twoDecimals(ours["psnr"].asDouble()), field(line, "psnr_avg"));
    }
    EXPECT_EQ(frame, 3u);
    const std::string summary = gReadText(mFolder + "summary.log");
    EXPECT_EQ(twoDecimals(report["components"][0]["psnr"].asDouble()), field(summary, "y"));
    EXPECT_EQ(twoDecimals(report["components"][1]["psnr"].asDouble()), field(summary, "u"));
    EXPECT_EQ(twoDecimals(report["components"][2]["psnr"].asDouble()), field(summary, "v"));
    EXPECT_EQ(twoDecimals(report["psnr"].asDouble()), field(summary, "average"));
}

TEST_F(GuessCompareToolTest, CompareRefusesBadInputInOneLineAndWritesNothing) {
    ASSERT_EQ(run("head -c 1000 nv21.dump >short && head -c " +
                  std::to_string(kDeviceNv21At640Bytes) + " nv21.dump >one.nv21")
                  .status,
              0);
    const std::vector<std::string> before = files();
    const std::string nv21 = "--layout nv21.json nv21.dump ";
    const struct {
        std::string arguments;
        std::string error;  // after "mmutils-layout: "
    } cases[] = {
        {nv21 + "--format RGBA_8888 --size 640x480 x",
         "compare: YCrCb_420_SP (0x11) (8-bit Y; Cb and Cr at half the width and height) and "
         "RGBA_8888 (0x1) (8-bit R, G, B and A) are not one family of pictures"},
        {nv21 + "--format YV12 --size 320x240 x",
         "compare: the pictures are 640x480 and 320x240: only pictures of one size compare "
         "sample by sample"},
        {nv21, "compare: one DUMP: compare takes two, each after its layout"},
        {"", "compare: no DUMP to compare: give LAYOUT DUMP [LAYOUT] DUMP"},
        {"nv21.dump yv12.dump",
         "compare: DUMP 'nv21.dump': no layout: give --format F --size WxH, or --layout FILE"},
        {nv21 + "--size 640x480 yv12.dump",
         "compare: DUMP 'yv12.dump': --size '640x480' needs a "
         "--format"},
        {nv21 + "yv12.dump --layout yv12.json",
         "compare: option '--layout' after the second DUMP: a layout goes before its DUMP"},
        {nv21 + "yv12.dump c", "compare: unexpected argument 'c' (compare takes two DUMPs)"},
        {"--layout nv21.json - - <nv21.dump",
         "compare: the first DUMP - and the second DUMP - would both read standard input"},
        {"--layout - nv21.dump --layout yv12.json - <nv21.json",
         "compare: the first --layout - and the second DUMP - would both read standard input"},
        {"--layout nv21.json one.nv21 --diff one.nv21 --layout yv12.json yv12.dump",
         "cannot write the PNG to 'one.nv21': it is also dump 'one.nv21'"},
        {nv21 + "--tolerance 65536 yv12.dump",
         "compare: --tolerance '65536' is not a difference of samples (a decimal number, 0 to "
         "65535)"},
        {nv21 + "--json --json --tolerance 1 --layout yv12.json yv12.dump --tolerance 2",
         "compare: option '--tolerance' is given twice"},
        {nv21 + "--diff none/d-%d.png --layout yv12.json yv12.dump",
         "cannot write the PNG to 'none/d-0.png': No such file or directory"},
        {nv21 + "--diff d.png --layout yv12.json yv12.dump",
         "--diff 'd.png': the dump holds more than one frame: give a name with its number, such "
         "as frame-%03d.png"},
        {nv21 + "short", "dump 'short': 1000 bytes are not a whole number of buffers"},
        {nv21 + "--layout yv12.json missing",
         "cannot read dump 'missing': No such file or directory"},
    };
    for (const auto& c : cases) {
        const ToolRun bad = run("\"$TOOL\" compare " + c.arguments);
        EXPECT_EQ(bad.status, 2) << c.arguments;
        const std::string expected = "mmutils-layout: " + c.error;
        EXPECT_EQ(bad.err.substr(0, expected.size()), expected) << c.arguments << ": " << bad.err;
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << c.arguments << ": " << bad.err;
        EXPECT_EQ(bad.out, "") << c.arguments;
        EXPECT_EQ(files(), before) << c.arguments;
    }
    // The second DUMP takes the first's layout when it has none, and the other options stand
    // anywhere.
    EXPECT_EQ(
        run("\"$TOOL\" compare --json --layout nv21.json nv21.dump --tolerance 1 nv21.dump").status,
        0);
}

}  // namespace
