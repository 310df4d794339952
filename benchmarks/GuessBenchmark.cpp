// How good the guess of a dump's layout is, and how fast: a table of dumps of known layouts
// (every format with picture facts, at two sizes; strides tight, aligned and odd; the planes
// right after each other, after padding rows (following plane 0's or plane by plane), on pages;
// FFmpeg's test pictures; one frame and several; padding of zeros and of stale bytes), the share
// whose true layout is the best guess and the share where it is among the first three, against
// their goals; then the time of a guess of a 100 MB dump. Run by scripts/bench.sh with a scratch
// folder: mmutils_guess_benchmark FOLDER.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Guess.h>
#include <system/graphics.h>

#include "GuessDumps.h"
#include "Sensor.h"

namespace mmutils::dump::test {
namespace {

constexpr double kBestGoal = 0.95;
constexpr double kFirstThreeGoal = 0.99;
constexpr double kHundredMegabytesGoalMs = 1000;
constexpr size_t kSourceFrames = 3;
constexpr size_t kTimedRuns = 5;
constexpr unsigned kMaxThreads = 4;

// FFmpeg's sources; %s is the picture size. The natural-looking one is shaded shapes with soft
// edges that drift from frame to frame, a fine texture and grain; the noisy one the test picture
// under strong noise.
struct Content {
    const char* name;
    const char* source;
};
constexpr Content kContents[] = {
    {"testsrc2", "testsrc2=size=%s:rate=30"},
    {"smptebars", "smptebars=size=%s:rate=30"},
    {"mandelbrot", "mandelbrot=size=%s:rate=30"},
    {"natural-looking",
     "color=c=gray:size=%s:rate=30,format=gbrp,"
     "geq=r='70+90*gt(sin((X+40*T)/47+1.3*sin(Y/61))+sin(Y/39+0.8*sin(X/53)),0.3)"
     "+25*sin(X/13+sin(Y/17))+10*sin(X/3.1+Y/4.7)'"
     ":g='60+70*gt(sin(X/71+2)+sin((Y+30*T)/29+1.1*sin(X/41)),-0.2)+20*sin(Y/11+sin(X/19))"
     "+8*sin(X/2.3-Y/3.9)'"
     ":b='50+60*gt(sin((X+Y)/57)+sin((X-Y)/43),0.5)+20*sin((X-Y)/15)',"
     "gblur=sigma=0.8,noise=alls=6:allf=t:all_seed=29"},
    {"noisy", "testsrc2=size=%s:rate=30,noise=alls=40:allf=t+u:all_seed=29"},
};

struct PictureSize {
    int32_t width;
    int32_t height;
};
// Widths whose rows in every format round up to a different stride at each alignment.
constexpr PictureSize kSizes[] = {{514, 290}, {1026, 577}, {2050, 1153}};

struct NamedStride {
    const char* name;
    StrideRule rule;
};
constexpr NamedStride kStrides[] = {
    {"tight", {StrideKind::kTight}},
    {"aligned 16", {StrideKind::kAligned, 16}},
    {"aligned 32", {StrideKind::kAligned, 32}},
    {"aligned 64", {StrideKind::kAligned, 64}},
    {"aligned 128", {StrideKind::kAligned, 128}},
    {"aligned 256", {StrideKind::kAligned, 256}},
    {"aligned 512", {StrideKind::kAligned, 512}},
    {"odd", {StrideKind::kOdd}},
};

struct NamedPlacement {
    const char* name;
    Placement placement;
};
constexpr NamedPlacement kPlacements[] = {
    {"right after", Placement::kRightAfter},
    {"after padding rows", Placement::kPaddingRows},
    {"after rows padded plane by plane", Placement::kOwnPaddingRows},
    {"after padding rows below plane 0 alone", Placement::kFirstPaddingRows},
    {"on a page", Placement::kPageAligned},
};

constexpr size_t kFrameCounts[] = {1, 3};

struct NamedPadding {
    const char* name;
    Padding padding;
};
constexpr NamedPadding kPaddings[] = {{"zeros", {}}, {"stale bytes", {.garbage = true}}};

std::string gQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The name of a format, as the tool prints it.
std::string gName(const FormatFacts& facts) {
    return formatNameOf(*IGrallocHelper::singleton(), facts.format);
}

// The four-character codes the format table gives the formats the platform has no code for.
constexpr int32_t kFormatNv12 = 0x3231564E;
constexpr int32_t kFormatI420 = 0x32315559;

std::string gSize(PictureSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Each format's tight frame as FFmpeg's rawvideo names it. A format with picture facts that has
// no row here has no sources: the run says so and fails.
struct FfmpegForm {
    int32_t format;
    const char* pixelFormat;
    bool swapChroma;  // 4:2:0 planar with Cr before Cb: FFmpeg's yuv420p with its planes swapped
    // Chroma interleaved in one plane, where FFmpeg writes it only planar: its planes interleaved
    // here.
    bool interleaveChroma = false;
};
constexpr FfmpegForm kFfmpegForms[] = {
    {HAL_PIXEL_FORMAT_RGBA_8888, "rgba", false},
    {HAL_PIXEL_FORMAT_RGB_888, "rgb24", false},
    {HAL_PIXEL_FORMAT_BGRA_8888, "bgra", false},
    {HAL_PIXEL_FORMAT_YCBCR_422_SP, "yuv422p", false, true},
    {HAL_PIXEL_FORMAT_YCRCB_420_SP, "nv21", false},
    {HAL_PIXEL_FORMAT_YCBCR_422_I, "yuyv422", false},
    {HAL_PIXEL_FORMAT_RAW16, "gray16le", false},
    // FFmpeg has no form of a sensor's packed samples: its 16-bit grey, packed here.
    {HAL_PIXEL_FORMAT_RAW10, "gray16le", false},
    {HAL_PIXEL_FORMAT_RAW12, "gray16le", false},
    {HAL_PIXEL_FORMAT_YCBCR_P010, "p010le", false},
    {HAL_PIXEL_FORMAT_Y8, "gray", false},
    {HAL_PIXEL_FORMAT_Y16, "gray16le", false},
    {kFormatI420, "yuv420p", false},
    {kFormatNv12, "nv12", false},
    {HAL_PIXEL_FORMAT_YV12, "yuv420p", true},
};

// Planar frames (Y, Cb, Cr) with their Cb and Cr interleaved in one plane, as the format's second
// plane orders them.
std::vector<uint8_t> gInterleaved(const std::vector<uint8_t>& planar, PictureSize size,
                                  const FormatFacts& facts) {
    const Layout tight = makeLayout(facts, size.width, size.height, {}, Placement::kRightAfter);
    const uint64_t luma = tight.planes[0].sizeInBytes;
    const uint64_t chroma = tight.planes[1].sizeInBytes / 2;  // each of Cb and Cr
    const bool cbFirst = facts.planes[1].samples[0] == Component::kCb;
    std::vector<uint8_t> out;
    for (uint64_t at = 0; at + luma + 2 * chroma <= planar.size(); at += luma + 2 * chroma) {
        out.insert(out.end(), planar.begin() + static_cast<ptrdiff_t>(at),
                   planar.begin() + static_cast<ptrdiff_t>(at + luma));
        const uint8_t* cb = planar.data() + at + luma;
        const uint8_t* cr = cb + chroma;
        for (uint64_t i = 0; i < chroma; ++i) {
            out.push_back(cbFirst ? cb[i] : cr[i]);
            out.push_back(cbFirst ? cr[i] : cb[i]);
        }
    }
    return out;
}

// 16-bit grey frames as a sensor's packed samples, their highest bits kept.
std::vector<uint8_t> gPacked(const std::vector<uint8_t>& grey, PictureSize size,
                             const FormatFacts& facts) {
    const Layout tight = makeLayout(facts, size.width, size.height, {}, Placement::kRightAfter);
    const uint64_t pixels = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height);
    const uint64_t frames = grey.size() / (2 * pixels);
    std::vector<uint8_t> packed(tight.bufferSizeInBytes * frames);
    std::vector<uint16_t> row(static_cast<size_t>(size.width));
    for (uint64_t f = 0; f < frames; ++f) {
        for (int32_t y = 0; y < size.height; ++y) {
            const uint8_t* in =
                grey.data() +
                2 * (f * pixels + static_cast<uint64_t>(y) * static_cast<uint64_t>(size.width));
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = static_cast<uint16_t>((in[2 * x] | in[2 * x + 1] << 8) >>
                                               (16 - facts.planes[0].bitsPerSample));
            writeSensorRow(tight, row.data(), static_cast<uint64_t>(y),
                           packed.data() + f * tight.bufferSizeInBytes);
        }
    }
    return packed;
}

// FFmpeg's frames of a source in a format's tight form; empty when FFmpeg has no such form.
std::vector<uint8_t> gFfmpegFrames(const char* source, PictureSize size, const FormatFacts& facts,
                                   size_t frames) {
    const FfmpegForm* form = nullptr;
    for (const FfmpegForm& row : kFfmpegForms) {
        if (row.format == facts.format)
            form = &row;
    }
    if (form == nullptr)
        return {};
    const std::string tightName = form->pixelFormat;
    const bool swapChroma = form->swapChroma;
    // Some sources round a size up to even: made so, and cut to the size in a form without
    // chroma subsampling, which would round the cut again.
    const PictureSize even = {size.width + size.width % 2, size.height + size.height % 2};
    char filled[2048];
    snprintf(filled, sizeof(filled), source, gSize(even).c_str());
    const std::string cut = std::string(filled) +
                            ",format=yuv444p,crop=" + std::to_string(size.width) + ":" +
                            std::to_string(size.height) + ":0:0";
    const std::string command = "ffmpeg -nostdin -v error -f lavfi -i " + gQuoted(cut) +
                                " -frames:v " + std::to_string(frames) +
                                (swapChroma ? " -vf format=yuv420p,shuffleplanes=0:2:1" : "") +
                                " -pix_fmt " + tightName + " -f rawvideo -";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    if (pclose(pipe) != 0)
        return {};
    if (form->interleaveChroma)
        return gInterleaved(bytes, size, facts);
    return facts.planes[0].packedLowBits != 0 ? gPacked(bytes, size, facts) : bytes;
}

struct Dump {
    size_t format;  // into the formats
    size_t size, stride, placement, content, frames, padding;
};

struct Outcome {
    bool best = false;
    bool firstThree = false;
    // The best guess's layout right, its format this one or one of the same bytes.
    bool bestOfSameBytes = false;
};

struct Share {
    size_t dumps = 0;
    size_t best = 0;
    size_t firstThree = 0;
    size_t bestOfSameBytes = 0;
    void add(Outcome outcome) {
        ++dumps;
        best += outcome.best;
        firstThree += outcome.firstThree;
        bestOfSameBytes += outcome.bestOfSameBytes;
    }
};

std::string gPercent(size_t part, size_t whole) {
    char text[16];
    snprintf(text, sizeof(text), "%.1f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
    return text;
}

// With sameBytes, also the share whose best guess is right but for a format of the same bytes.
void gPrintShares(const char* dimension, const std::vector<std::pair<std::string, Share>>& rows,
                  bool sameBytes = false) {
    printf("\n| %s | dumps | best guess right |%s among the first three |\n", dimension,
           sameBytes ? " best right, or of a format of the same bytes |" : "");
    printf("| --- | ---: | ---: |%s ---: |\n", sameBytes ? " ---: |" : "");
    for (const auto& [name, share] : rows)
        printf("| %s | %zu | %s |%s %s |\n", name.c_str(), share.dumps,
               gPercent(share.best, share.dumps).c_str(),
               sameBytes ? (" " + gPercent(share.bestOfSameBytes, share.dumps) + " |").c_str() : "",
               gPercent(share.firstThree, share.dumps).c_str());
}

// Runs work(i) for i in [0, count) on a few threads.
template <typename Work>
void gInParallel(size_t count, const Work& work) {
    const unsigned threads =
        std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
    std::atomic<size_t> next = 0;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < threads; ++i) {
        workers.emplace_back([&] {
            for (size_t item = next++; item < count; item = next++)
                work(item);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

Outcome gRank(const std::vector<LayoutGuess>& guesses, const Layout& layout) {
    Outcome outcome;
    for (size_t i = 0; i < guesses.size() && i < 3; ++i) {
        if (isLayout(guesses[i], layout)) {
            outcome.best = i == 0;
            outcome.firstThree = true;
        }
    }
    outcome.bestOfSameBytes = !guesses.empty() && isLayoutOfSameBytes(guesses[0], layout);
    return outcome;
}

double gMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of a guess of the file, mapping it included; median of kTimedRuns.
double gTimedGuess(const std::string& path, const FormatFacts* format, PictureSize size,
                   const Layout& layout, bool* pRight) {
    std::vector<double> times;
    for (size_t run = 0; run < kTimedRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat status;
        void* mapped = MAP_FAILED;
        if (fstat(fd, &status) == 0)
            mapped =
                mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (mapped == MAP_FAILED)
            return -1;
        const size_t bytes = static_cast<size_t>(status.st_size);
        const std::vector<LayoutGuess> guesses =
            guessLayouts({.dump = {static_cast<const uint8_t*>(mapped), bytes},
                          .format = format,
                          .width = size.width,
                          .height = size.height});
        munmap(mapped, bytes);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        *pRight = !guesses.empty() && isLayout(guesses[0], layout);
    }
    return gMedian(times);
}

int gRun(const std::string& folder) {
    std::vector<const FormatFacts*> formats;
    for (const FormatFacts& facts : allFormatFacts()) {
        if (factPlaneCount(facts) != 0)
            formats.push_back(&facts);
    }
    // One format at a time: its sources, sources[size][content], tight frames made once; then
    // its dumps.
    std::vector<Dump> dumps;
    std::vector<Outcome> outcomes;
    // The format not given: every format tried, on the test picture's dumps of the first size
    // padded with zeros.
    std::vector<Outcome> anyFormat;
    std::vector<std::string> missing;
    double seconds = 0;
    for (size_t f = 0; f < formats.size(); ++f) {
        // FFmpeg makes them side by side: one at a time they took as long as the guesses.
        std::vector<std::vector<std::vector<uint8_t>>> sources(
            std::size(kSizes), std::vector<std::vector<uint8_t>>(std::size(kContents)));
        gInParallel(std::size(kSizes) * std::size(kContents), [&](size_t item) {
            const size_t s = item / std::size(kContents);
            const Layout tight = makeLayout(*formats[f], kSizes[s].width, kSizes[s].height, {},
                                            Placement::kRightAfter);
            std::vector<uint8_t> frames =
                gFfmpegFrames(kContents[item % std::size(kContents)].source, kSizes[s], *formats[f],
                              kSourceFrames);
            if (frames.size() == tight.tightFrameSizeInBytes * kSourceFrames)
                sources[s][item % std::size(kContents)] = std::move(frames);
        });
        for (size_t s = 0; s < std::size(kSizes); ++s) {
            for (size_t c = 0; c < std::size(kContents); ++c) {
                if (sources[s][c].empty())
                    missing.push_back(gName(*formats[f]) + " " + gSize(kSizes[s]) + " " +
                                      kContents[c].name);
            }
        }
        const size_t first = dumps.size();
        for (size_t s = 0; s < std::size(kSizes); ++s)
            for (size_t st = 0; st < std::size(kStrides); ++st)
                for (size_t pl = 0; pl < std::size(kPlacements); ++pl)
                    for (size_t c = 0; c < std::size(kContents); ++c)
                        for (size_t fr = 0; fr < std::size(kFrameCounts); ++fr)
                            for (size_t pd = 0; pd < std::size(kPaddings); ++pd)
                                if (!sources[s][c].empty())
                                    dumps.push_back({f, s, st, pl, c, fr, pd});
        outcomes.resize(dumps.size());
        anyFormat.resize(dumps.size());
        const auto start = std::chrono::steady_clock::now();
        gInParallel(dumps.size() - first, [&](size_t item) {
            const size_t i = first + item;
            const Dump& dump = dumps[i];
            const PictureSize size = kSizes[dump.size];
            const Layout layout =
                makeLayout(*formats[f], size.width, size.height, kStrides[dump.stride].rule,
                           kPlacements[dump.placement].placement);
            const std::vector<uint8_t> bytes =
                padFrames(layout, sources[dump.size][dump.content].data(),
                          kFrameCounts[dump.frames], kPaddings[dump.padding].padding);
            GuessQuestion question = {.dump = bytes,
                                      .format = formats[f],
                                      .width = size.width,
                                      .height = size.height,
                                      .maxGuesses = 3};
            outcomes[i] = gRank(guessLayouts(question), layout);
            if (dump.content == 0 && dump.padding == 0 && dump.size == 0) {
                question.format = nullptr;
                anyFormat[i] = gRank(guessLayouts(question), layout);
            }
        });
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Share total;
    Share anyFormatTotal;
    std::vector<std::pair<std::string, Share>> anyFormatRows;
    std::vector<std::vector<std::pair<std::string, Share>>> byDimension(6);
    const auto addTo = [](std::vector<std::pair<std::string, Share>>* pRows,
                          const std::string& name, Outcome outcome) {
        auto row = std::find_if(pRows->begin(), pRows->end(),
                                [&](const auto& entry) { return entry.first == name; });
        if (row == pRows->end())
            row = pRows->insert(pRows->end(), {name, Share{}});
        row->second.add(outcome);
    };
    std::vector<std::pair<std::string, Share>> formatRows;
    std::vector<std::string> failures;
    for (size_t i = 0; i < dumps.size(); ++i) {
        const Dump& dump = dumps[i];
        const Outcome outcome = outcomes[i];
        total.add(outcome);
        addTo(&formatRows, gName(*formats[dump.format]), outcome);
        addTo(&byDimension[0], gSize(kSizes[dump.size]), outcome);
        addTo(&byDimension[1], kStrides[dump.stride].name, outcome);
        addTo(&byDimension[2], kPlacements[dump.placement].name, outcome);
        addTo(&byDimension[3], kContents[dump.content].name, outcome);
        addTo(&byDimension[4], std::to_string(kFrameCounts[dump.frames]), outcome);
        addTo(&byDimension[5], kPaddings[dump.padding].name, outcome);
        if (dump.content == 0 && dump.padding == 0 && dump.size == 0) {
            anyFormatTotal.add(anyFormat[i]);
            addTo(&anyFormatRows, gName(*formats[dump.format]), anyFormat[i]);
        }
        if (!outcome.best)
            failures.push_back(
                gName(*formats[dump.format]) + " " + gSize(kSizes[dump.size]) + ", " +
                kStrides[dump.stride].name + ", " + kPlacements[dump.placement].name + ", " +
                kContents[dump.content].name + ", " + std::to_string(kFrameCounts[dump.frames]) +
                " frame(s), " + kPaddings[dump.padding].name +
                (outcome.firstThree ? ": among the first three" : ": not among the first three"));
    }

    printf("guess accuracy: %zu dumps of known layouts, format given, in %.1f s\n", dumps.size(),
           seconds);
    // Every format with picture facts is in the table: one left out would pass unmeasured.
    for (const std::string& name : missing)
        printf("no FFmpeg source for %s: its dumps are left out  FAIL\n", name.c_str());
    gPrintShares("format", formatRows);
    const char* dimensions[] = {"size", "stride", "placement", "content", "frames", "padding"};
    for (size_t d = 0; d < byDimension.size(); ++d)
        gPrintShares(dimensions[d], byDimension[d]);
    printf("\nformat not given: testsrc2 %s, zeros, every format tried\n",
           gSize(kSizes[0]).c_str());
    gPrintShares("format", anyFormatRows, true);
    printf("\nbest guess wrong, format given (%zu):\n", failures.size());
    for (size_t i = 0; i < failures.size() && i < 40; ++i)
        printf("  %s\n", failures[i].c_str());
    if (failures.size() > 40)
        printf("  ... and %zu more\n", failures.size() - 40);

    const double bestShare = static_cast<double>(total.best) / std::max<size_t>(total.dumps, 1);
    const double firstThreeShare =
        static_cast<double>(total.firstThree) / std::max<size_t>(total.dumps, 1);
    bool passed = total.dumps > 0 && missing.empty();
    const auto verdict = [&](bool pass) {
        passed = passed && pass;
        return pass ? "PASS" : "FAIL";
    };
    printf("\n%-58s %7s (goal >= %.0f%%)  %s\n", "best guess right, format given",
           gPercent(total.best, total.dumps).c_str(), 100 * kBestGoal,
           verdict(bestShare >= kBestGoal));
    printf("%-58s %7s (goal >= %.0f%%)  %s\n", "among the first three, format given",
           gPercent(total.firstThree, total.dumps).c_str(), 100 * kFirstThreeGoal,
           verdict(firstThreeShare >= kFirstThreeGoal));
    printf("%-58s %7s / %s / %s  info\n",
           ("format not given (testsrc2 " + gSize(kSizes[0]) +
            ", zeros): best / of the same bytes / first three")
               .c_str(),
           gPercent(anyFormatTotal.best, anyFormatTotal.dumps).c_str(),
           gPercent(anyFormatTotal.bestOfSameBytes, anyFormatTotal.dumps).c_str(),
           gPercent(anyFormatTotal.firstThree, anyFormatTotal.dumps).c_str());

    // ---- 100 MB: 32 NV21 1920x1080 buffers of 1088 luma rows, FFmpeg's test picture ----
    const FormatFacts& nv21 = *findFormatFacts(HAL_PIXEL_FORMAT_YCRCB_420_SP);
    const PictureSize big = {1920, 1080};
    const size_t bigFrames = 32;
    // The host allocator's layout: 1088 luma rows, then 544 chroma rows.
    const Layout layout = makeLayout(nv21, big.width, big.height, {}, Placement::kPaddingRows);
    const std::vector<uint8_t> tight = gFfmpegFrames(kContents[0].source, big, nv21, bigFrames);
    if (tight.size() != layout.tightFrameSizeInBytes * bigFrames) {
        printf("FFmpeg made no NV21 frames for the 100 MB dump\n");
        return 1;
    }
    const std::vector<uint8_t> dump = padFrames(layout, tight.data(), bigFrames, {});
    const std::string path = folder + "/guess-100mb.dump";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(dump.data(), 1, dump.size(), file) != dump.size() ||
        fclose(file) != 0) {
        printf("cannot write %s\n", path.c_str());
        return 1;
    }
    bool right = false;
    const double givenMs = gTimedGuess(path, &nv21, big, layout, &right);
    printf(
        "%-58s %7.0f ms (goal <= %.0f ms, %s)  %s\n",
        ("guess of a " + std::to_string(dump.size() / 1000000) + " MB dump, format given").c_str(),
        givenMs, kHundredMegabytesGoalMs, right ? "right" : "wrong",
        verdict(givenMs >= 0 && givenMs <= kHundredMegabytesGoalMs && right));
    const double anyMs = gTimedGuess(path, nullptr, big, layout, &right);
    printf("%-58s %7.0f ms (%s)  info\n", "the same, every format tried", anyMs,
           right ? "right" : "wrong");
    unlink(path.c_str());
    return passed ? 0 : 1;
}

}  // namespace
}  // namespace mmutils::dump::test

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
        return 2;
    }
    return mmutils::dump::test::gRun(argv[1]);
}
