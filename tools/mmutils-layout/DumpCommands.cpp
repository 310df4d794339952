/*
 * Runs unpack and pack over a checked layout, one buffer at a time, and turns the result into an
 * exit status with one line on standard error. Both refuse bad options first, then open the input,
 * then the outputs, and only then enter the frame loop. Unpack hands each buffer to every chosen
 * output and keeps the files in RunOutputs until all are finished and can be renamed. Pack fills
 * one buffer over and over from raw frames, a Y4M stream or a single PNG and commits one dump at
 * the end.
 */
#include "DumpCommands.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <system/graphics.h>

#include "DumpReader.h"
#include "Echo.h"
#include "JpegExtractor.h"
#include "OutputFile.h"
#include "Png.h"
#include "Progress.h"
#include "TightFrame.h"
#include "ToolConstants.h"
#include "Y4m.h"

namespace mmutils::layout {
namespace {

// Prints the line and returns the status, so a caller can report and leave in one return
// statement.
int gBadInput(const std::string& message) {
    fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    return kExitBadInput;
}

// Kept apart from the printing because the same words serve two statuses: bad input when an output
// is refused at the start, not written when it fails during the run.
std::string gCannotWrite(const char* what, const std::string& path, const std::string& reason) {
    return std::string("cannot write ") + what + " to " + quoted(path) + ": " + reason;
}

int gNotWritten(const char* what, const std::string& path, const std::string& reason) {
    fprintf(stderr, "%s: %s\n", kProgramName, gCannotWrite(what, path, reason).c_str());
    return kExitNotWritten;
}

// A --png or --jpeg name: false with *pError when a '%' in it is not %d, %0Nd or %%.
bool gCheckPattern(const char* option, const std::string& pattern, bool* pNumbered,
                   std::string* pError) {
    // In "f-%03d.png" the '%' is at 2, so end starts at 3, the '0' and '3' move it to 5, and the
    // 'd' there is accepted. "%d" is accepted with end at 3. "%3d" and "%10d" are refused, as a
    // width needs a leading 0 and one digit from 1 to 9.
    size_t numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        // Both percent signs are passed over together, so the second is not taken for the start of
        // a number.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (end + 1 < pattern.size() && pattern[end] == '0' && pattern[end + 1] >= '1' &&
            pattern[end + 1] <= '9')
            end += 2;
        // The size test comes first so that a name ending in '%' is refused without reading past
        // it. The count goes up only once a 'd' is found, and a second number in one name is
        // refused.
        if (end >= pattern.size() || pattern[end] != 'd' || ++numbers > 1) {
            *pError = std::string(option) + " " + quoted(pattern) +
                      ": a name takes one frame number, as %d or %03d, and %% for a percent sign";
            return false;
        }
        i = end;
    }
    *pNumbered = numbers == 1;
    return true;
}

// Expects a pattern that gCheckPattern accepted: it reads one or two characters past a '%' without
// testing the length. A pattern without a number gives the same name for every index.
std::string gFrameName(const std::string& pattern, uint64_t index) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
        } else if (pattern[i + 1] == '%') {
            name += '%';
            ++i;
        } else {
            // The width is a minimum: with %03d, index 7 gives "007" and index 1234 gives "1234".
            // Without a width, digits stays 0 and nothing is padded.
            size_t digits = 0;
            if (pattern[i + 1] == '0') {
                digits = static_cast<size_t>(pattern[i + 2] - '0');
                i += 2;
            }
            const std::string number = std::to_string(index);
            name += std::string(digits > number.size() ? digits - number.size() : 0, '0') + number;
            // Steps onto the 'd', whether or not a width was skipped before it; the loop then
            // moves past it.
            ++i;
        }
    }
    return name;
}

// Two names of one file: equal paths, or one existing file.
bool gSameFile(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    // Device and inode numbers together identify a file, so links and different spellings of one
    // path are caught. A path that stat cannot find counts as distinct unless its text is equal.
    struct stat first = {};
    struct stat second = {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// False with *pError when two of the named files (empty names left out) are one.
bool gDistinct(const std::vector<std::pair<const char*, std::string>>& files, std::string* pError) {
    // Compares each pair once. Options not given are empty and have to be skipped, or two of them
    // would count as the same name. Two outputs both named "-" are equal text and so refused,
    // which keeps two streams from mixing on standard output.
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = i + 1; j < files.size(); ++j) {
            if (!files[i].second.empty() && !files[j].second.empty() &&
                gSameFile(files[i].second, files[j].second)) {
                *pError = std::string(files[i].first) + " and " + files[j].first +
                          " name one file, " + quoted(files[i].second);
                return false;
            }
        }
    }
    return true;
}

std::string gNoPictureFacts(const BufferLayout& layout, const char* command) {
    return formatText(layout) + ": the tool has no picture facts for this format, " + command +
           " cannot read its buffers";
}

// The outputs of one run, each written whole to its temporary file and renamed over its path only
// when every output of the run is: a run that fails leaves every file as it was before.
class RunOutputs {
  public:
    // A new output at path; null with *pReason when it cannot be written there.
    OutputFile* open(const std::string& path, std::string* pReason) {
        // Each file has its own allocation, so the pointer handed out stays good when mFiles
        // grows. RunOutputs keeps ownership: callers write through the pointer and never delete
        // it.
        auto file = std::make_unique<OutputFile>();
        if (!file->open(path, pReason))
            return nullptr;
        mFiles.push_back(std::move(file));
        return mFiles.back().get();
    }
    // Renames them all; false with *pPath and *pReason when one cannot be.
    bool commitAll(std::string* pPath, std::string* pReason) {
        for (const auto& file : mFiles) {
            if (!file->commit(pReason)) {
                *pPath = file->path();
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<std::unique_ptr<OutputFile>> mFiles;  // removed, when not committed, as they go
};

// One file of the run written at once (a picture, a JPEG); false with *pReason.
template <typename Writer>
bool gWriteFile(RunOutputs* pOutputs, const std::string& path, std::string* pReason,
                Writer&& write) {
    // The file is finished here but not renamed; that waits for commitAll. It stays in the list
    // even when writing fails, and the caller is expected to give up the run.
    OutputFile* file = pOutputs->open(path, pReason);
    if (file == nullptr)
        return false;
    if (!write(file)) {
        // A writer may leave its own reason, as the PNG one can, and that wins. The JPEG writer
        // leaves none, so the output's error from finish is used, and the general text only when
        // neither has anything to say.
        std::string reason;
        if (!file->finish(&reason) && pReason->empty())
            *pReason = reason;
        if (pReason->empty())
            *pReason = "the output was cut short";
        return false;
    }
    return file->finish(pReason);
}

// Whether an output could be made at path, found before anything is read.
bool gCanWrite(const std::string& path, std::string* pReason) {
    // The probe is never committed and goes away on return, so nothing is renamed over path by
    // asking.
    OutputFile probe;
    return probe.open(path, pReason);
}

// Decides from the options and the layout alone, before the dump is opened. Once it returns true,
// a BLOB layout has only a --jpeg output, and any other layout has picture facts and at least one
// of the other three.
bool gCheckUnpack(const BufferLayout& layout, const UnpackOptions& options, bool* pPngNumbered,
                  bool* pJpegNumbered, std::string* pError) {
    const bool picture =
        !options.y4mPath.empty() || !options.pngPath.empty() || !options.rawPath.empty();
    if (!picture && options.jpegPath.empty()) {
        *pError = "unpack: no output: give --y4m, --png, --raw or --jpeg";
        return false;
    }
    // BLOB has no picture facts either, so it is let past the next test by its format code and
    // then held to --jpeg.
    const bool blob = layout.format == HAL_PIXEL_FORMAT_BLOB;
    if (layout.picture == nullptr && !blob) {
        *pError = gNoPictureFacts(layout, "unpack");
        return false;
    }
    if (blob && picture) {
        *pError = formatText(layout) +
                  " holds bytes without rows or components: unpack takes --jpeg for it";
        return false;
    }
    if (!blob && !options.jpegPath.empty()) {
        *pError = "--jpeg: " + formatText(layout) + " is not BLOB, the format JPEG streams come in";
        return false;
    }
    if (!options.y4mPath.empty() && !hasY4m(layout)) {
        *pError = "--y4m: " + formatText(layout) +
                  " is not a YUV format with a YUV4MPEG2 form; --png or --raw take it";
        return false;
    }
    *pPngNumbered = *pJpegNumbered = false;
    // The chain stops at the first failure, so *pError holds that one. The dump's "-" is replaced
    // by an empty name because there it means standard input, while for the outputs it means
    // standard output.
    return (options.pngPath.empty() ||
            gCheckPattern("--png", options.pngPath, pPngNumbered, pError)) &&
           (options.jpegPath.empty() ||
            gCheckPattern("--jpeg", options.jpegPath, pJpegNumbered, pError)) &&
           gDistinct({{"the dump", options.dumpPath == "-" ? "" : options.dumpPath},
                      {"--y4m", options.y4mPath},
                      {"--png", options.pngPath},
                      {"--raw", options.rawPath},
                      {"--jpeg", options.jpegPath}},
                     pError);
}

std::string gNeedsNumber(const char* option, const std::string& path) {
    return std::string(option) + " " + quoted(path) +
           ": the dump holds more than one frame: give a name with its number, such as "
           "frame-%03d" +
           (std::string(option) == "--png" ? ".png" : ".jpg");
}

// Writes runs of bytes; false, with the output's error kept for commit, when one fails.
bool gWriteRuns(OutputFile* pFile, const std::vector<ByteRun>& runs) {
    // Stops at the first failed run, since the bytes after a gap would be of no use.
    for (const ByteRun& run : runs) {
        if (!pFile->write(run.data, run.size))
            return false;
    }
    return true;
}

}  // namespace

int runUnpack(const BufferLayout& layout, const UnpackOptions& options) {
    std::string error;
    bool pngNumbered = false;
    bool jpegNumbered = false;
    if (!gCheckUnpack(layout, options, &pngNumbered, &jpegNumbered, &error))
        return gBadInput(error);
    // The dump is opened before any output, so a dump that cannot be read or does not fit the
    // layout creates no temporary files.
    DumpReader dump;
    if (!dump.open(options.dumpPath, layout, FrameKind::kBuffers, &error))
        return gBadInput(error);
    // Where the count is known up front, a missing frame number is refused here, before any work
    // is done. The loop repeats the test for a count that did not show the second frame.
    const bool several = dump.frameCount() > 1;
    if (several && !options.pngPath.empty() && !pngNumbered)
        return gBadInput(gNeedsNumber("--png", options.pngPath));
    if (several && !options.jpegPath.empty() && !jpegNumbered)
        return gBadInput(gNeedsNumber("--jpeg", options.jpegPath));

    // Every output is refused before anything is read when it cannot be written where named.
    RunOutputs outputs;
    // Both point to files owned by outputs and stay null when the option was not given; the loop
    // uses that to choose what to write.
    OutputFile* y4m = nullptr;
    OutputFile* raw = nullptr;
    std::optional<Y4mWriter> y4mWriter;
    if (!options.y4mPath.empty()) {
        y4mWriter.emplace(layout);
        y4m = outputs.open(options.y4mPath, &error);
        if (y4m == nullptr)
            return gBadInput(gCannotWrite("the Y4M", options.y4mPath, error));
        // The result is not looked at: the output keeps its error, and finish reports it at the
        // latest.
        y4m->write(y4mWriter->header());
    }
    if (!options.rawPath.empty()) {
        raw = outputs.open(options.rawPath, &error);
        if (raw == nullptr)
            return gBadInput(gCannotWrite("the raw frames", options.rawPath, error));
    }
    // Only the name for frame 0 is tried, as the number of frames may not be known yet. A later
    // name that cannot be opened ends the run as not written instead of bad input.
    for (const auto& [what, pattern] :
         {std::pair{"the PNG", options.pngPath}, std::pair{"the JPEG", options.jpegPath}}) {
        if (!pattern.empty() && !gCanWrite(gFrameName(pattern, 0), &error))
            return gBadInput(gCannotWrite(what, gFrameName(pattern, 0), error));
    }

    // Holds one frame without padding and is reused for each. It stays empty without --raw, so the
    // memory is not spent for the other outputs.
    std::vector<uint8_t> tight(options.rawPath.empty() ? 0 : layout.tightFrameSizeInBytes);
    std::vector<uint8_t> scratch;
    Progress progress(dump.frameCount());
    // A failure past this point leaves every file as it was: no output has been renamed yet.
    auto fail = [&](int status, const char* what, const std::string& path,
                    const std::string& message) {
        // Ends the progress display first, so that the error starts on a line of its own. For bad
        // input what and path are not used, which is why those calls pass empty strings.
        progress.end();
        return status == kExitBadInput ? gBadInput(message) : gNotWritten(what, path, message);
    };
    for (uint64_t index = 0;; ++index) {
        const uint8_t* buffer = nullptr;
        const DumpReader::Next next = dump.next(&buffer, &error);
        if (next == DumpReader::Next::kEnd)
            break;
        if (next == DumpReader::Next::kError)
            return fail(kExitBadInput, "", "", error);
        // The second buffer is the first proof of several frames when the count did not tell.
        // Going on would write frame 1 under the same name as frame 0.
        if (index == 1 && !options.pngPath.empty() && !pngNumbered)
            return fail(kExitBadInput, "", "", gNeedsNumber("--png", options.pngPath));
        if (index == 1 && !options.jpegPath.empty() && !jpegNumbered)
            return fail(kExitBadInput, "", "", gNeedsNumber("--jpeg", options.jpegPath));
        if (y4m != nullptr && !gWriteRuns(y4m, y4mWriter->frame(buffer))) {
            // A failed write returns only false; finish is called to get the reason for the
            // message.
            y4m->finish(&error);
            return fail(kExitNotWritten, "the Y4M", options.y4mPath, error);
        }
        if (raw != nullptr) {
            // Takes the picture bytes out of the padded buffer into tight, whose size is exactly
            // tightFrameSizeInBytes, so each frame in the raw file has the same length.
            copyToTight(layout, buffer, tight.data());
            if (!raw->write(tight.data(), tight.size())) {
                raw->finish(&error);
                return fail(kExitNotWritten, "the raw frames", options.rawPath, error);
            }
        }
        if (!options.pngPath.empty()) {
            const std::string path = gFrameName(options.pngPath, index);
            std::string reason;
            const bool written = gWriteFile(&outputs, path, &reason, [&](OutputFile* pFile) {
                return writePng(layout, buffer, pFile->stream(), &scratch, &reason);
            });
            if (!written)
                return fail(kExitNotWritten, "the PNG", path, reason);
        }
        if (!options.jpegPath.empty()) {
            JpegStream jpeg;
            // A buffer without a JPEG stream is a fault of the input, so it ends the run with the
            // bad-input status. The message counts buffers from 0, as the file names do.
            if (!findJpeg(buffer, layout.bufferSizeInBytes, &jpeg, &error))
                return fail(kExitBadInput, "", "",
                            "dump " + quoted(options.dumpPath) + ": buffer " +
                                std::to_string(index) + ": " + error);
            const std::string path = gFrameName(options.jpegPath, index);
            std::string reason;
            const bool written = gWriteFile(&outputs, path, &reason, [&](OutputFile* pFile) {
                return pFile->write(jpeg.data, jpeg.size);
            });
            if (!written)
                return fail(kExitNotWritten, "the JPEG", path, reason);
        }
        progress.frameDone();
    }
    progress.end();
    // Both streams are finished before the first rename, so an error that shows only at the end,
    // such as a full disk, is found while the old files are still in place. The PNG and JPEG files
    // were already finished in gWriteFile.
    if (y4m != nullptr && !y4m->finish(&error))
        return fail(kExitNotWritten, "the Y4M", options.y4mPath, error);
    if (raw != nullptr && !raw->finish(&error))
        return fail(kExitNotWritten, "the raw frames", options.rawPath, error);
    std::string failedPath;
    if (!outputs.commitAll(&failedPath, &error))
        return fail(kExitNotWritten, "an output", failedPath, error);
    return kExitAnswered;
}

// Checks its options in the order a user would mend them, and everything up to the opening of the
// output is reported as bad input.
int runPack(const BufferLayout& layout, const PackOptions& options) {
    std::string error;
    // Each test counts as 0 or 1, so the sum is the number of inputs given; both none and two are
    // refused with the same message.
    const int inputs =
        !options.rawPath.empty() + !options.y4mPath.empty() + !options.pngPath.empty();
    if (inputs != 1)
        return gBadInput("pack: give one of --raw, --y4m and --png");
    if (options.outputPath.empty())
        return gBadInput("pack: no --output");
    if (layout.picture == nullptr)
        return gBadInput(gNoPictureFacts(layout, "pack"));
    if (!options.y4mPath.empty() && !hasY4m(layout))
        return gBadInput("--y4m: " + formatText(layout) +
                         " is not a YUV format with a YUV4MPEG2 form; --png or --raw take it");
    // Standard input and standard output are two streams: "-" for both is fine.
    const auto input = [](const std::string& path) { return path == "-" ? "" : path; };
    if (!gDistinct({{"--raw", input(options.rawPath)},
                    {"--y4m", input(options.y4mPath)},
                    {"--png", input(options.pngPath)},
                    {"--output", options.outputPath}},
                   &error))
        return gBadInput(error);

    // Only the reader of the chosen input is opened. The loop picks its branch by png and rawPath,
    // so png must stay null unless --png was given.
    DumpReader raw;
    Y4mReader y4m;
    FILE* png = nullptr;
    uint64_t frames = 1;
    if (!options.rawPath.empty()) {
        if (!raw.open(options.rawPath, layout, FrameKind::kTightFrames, &error))
            return gBadInput(error);
        frames = raw.frameCount();
    } else if (!options.y4mPath.empty()) {
        if (!y4m.open(options.y4mPath, layout, &error))
            return gBadInput(error);
        // A Y4M stream is read until it ends and gives no frame count here, so progress starts
        // with 0 as its total. The PNG keeps the 1 set above.
        frames = 0;
    } else {
        // The 'e' in the mode closes the descriptor on exec. Standard input is borrowed, so each
        // fclose below is guarded against it.
        png = options.pngPath == "-" ? stdin : fopen(options.pngPath.c_str(), "rbe");
        if (png == nullptr)
            return gBadInput("cannot read " + quoted(options.pngPath) + ": " + strerror(errno));
    }

    // One padded buffer serves every frame. The fill byte goes to the readers each time, so
    // padding is set along with the picture rather than once up front.
    std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
    OutputFile output;
    // Opened after the input has passed its own checks, so a bad input leaves no trace at the
    // output. The PNG has to be closed by hand on this way out, as it is a plain FILE pointer.
    if (!output.open(options.outputPath, &error)) {
        if (png != nullptr && png != stdin)
            fclose(png);
        return gBadInput(gCannotWrite("the dump", options.outputPath, error));
    }
    Progress progress(frames);
    for (uint64_t index = 0;; ++index) {
        if (png != nullptr) {
            // A PNG holds one picture, so the second pass ends the loop. Only the pass with index
            // 0 reaches the read and the fclose, so the file is closed once.
            if (index == 1)
                break;
            const bool read =
                readPng(options.pngPath, png, layout, options.fill, buffer.data(), &error);
            if (png != stdin)
                fclose(png);
            if (!read)
                return gBadInput(error);
        } else if (!options.rawPath.empty()) {
            const uint8_t* tight = nullptr;
            const DumpReader::Next next = raw.next(&tight, &error);
            if (next == DumpReader::Next::kEnd)
                break;
            if (next == DumpReader::Next::kError) {
                progress.end();
                return gBadInput(error);
            }
            // Puts the rows of the tight frame at the offsets and strides of the layout, the
            // reverse of what unpack does with copyToTight.
            copyToBuffer(layout, tight, options.fill, buffer.data());
        } else {
            const Y4mReader::Next next = y4m.next(options.fill, buffer.data(), &error);
            if (next == Y4mReader::Next::kEnd)
                break;
            if (next == Y4mReader::Next::kError) {
                progress.end();
                return gBadInput(error);
            }
        }
        // After a failed write, commit is called for its error text: the output has kept the error
        // and reports it.
        if (!output.write(buffer.data(), buffer.size())) {
            output.commit(&error);
            progress.end();
            return gNotWritten("the dump", options.outputPath, error);
        }
        progress.frameDone();
    }
    progress.end();
    // The dump takes its name only here, after the last frame, so returning early from the loop
    // never replaces an existing file. An error found at this point still ends the run as not
    // written.
    if (!output.commit(&error))
        return gNotWritten("the dump", options.outputPath, error);
    return kExitAnswered;
}

}  // namespace mmutils::layout
