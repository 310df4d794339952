// The output kinds, their writers and readers, and the runs over them.
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <mmutils/dump/Dump.h>

#include "CacheLine.h"
#include "InputFile.h"
#include "Jpeg.h"
#include "Png.h"
#include "TightFrame.h"
#include "Y4m.h"

namespace mmutils::dump {
namespace {

// A write that failed: the file's own reason, found as it is finished.
Error gWrite(OutputFile* pFile, const void* data, size_t size) {
    if (pFile->write(data, size))
        return {};
    Error error = pFile->finish();
    return error.ok() ? pFile->notWritten("the output was cut short") : error;
}

// An input file, or standard input for "-", closed with the reader.
class InputStream {
  public:
    ~InputStream() {
        if (mStream != nullptr && mStream != stdin)
            fclose(mStream);
    }
    Error open(const std::string& path) { return openInput(path, &mStream, &mIsStream); }
    FILE* get() const { return mStream; }
    bool isStream() const { return mIsStream; }

  private:
    FILE* mStream = nullptr;
    bool mIsStream = false;
};

// ---- Y4M ----

class Y4mFrameWriter : public FrameWriter {
  public:
    Y4mFrameWriter(const Layout& layout, const Rendering& rendering)
        : mWriter(layout, rendering.range) {}
    Error begin(OutputFile* pFile) override {
        const std::string header = mWriter.header();
        return gWrite(pFile, header.data(), header.size());
    }
    Error frame(const uint8_t* buffer, OutputFile* pFile) override {
        for (const ByteRun& run : mWriter.frame(buffer)) {
            if (Error error = gWrite(pFile, run.data, run.size); !error.ok())
                return error;
        }
        return {};
    }

  private:
    Y4mWriter mWriter;
};

class Y4mFrameReader : public FrameReader {
  public:
    Y4mFrameReader(const Layout& layout, const Rendering&) : mLayout(layout) {}
    Error open(const std::string& path) override {
        Error error = mInput.open(path);
        return error.ok() ? mReader.open(mInput.get(), mLayout) : error;
    }
    uint64_t frameCount() const override { return 0; }
    bool isStream() const override { return mInput.isStream(); }
    NextFrame next(uint8_t fill, uint8_t* buffer, Error* pError) override {
        return mReader.next(fill, buffer, pError);
    }

  private:
    const Layout& mLayout;
    InputStream mInput;
    Y4mReader mReader;
};

// ---- PNG ----

// PNGs compressed on the run's threads, several at once, each written whole to its file and the
// file finished then, in frame order.
class PngFrameWriter : public FrameWriter {
  public:
    PngFrameWriter(const Layout& layout, const Rendering& rendering, unsigned threadCount)
        : mLayout(layout), mRendering(rendering), mKeeps(threadCount > 1), mPipeline(threadCount) {}

    uint8_t* bufferMemory() override {
        if (!mKeeps)
            return nullptr;
        if (mNext == nullptr) {
            if (mSpare.empty()) {
                mNext = std::make_unique<std::vector<uint8_t>>();
            } else {
                mNext = std::move(mSpare.back());
                mSpare.pop_back();
            }
        }
        return cacheLineBytes(mNext.get(), mLayout.bufferSizeInBytes);
    }

    Error frame(const uint8_t* buffer, OutputFile* pFile) override {
        // With one thread the PNG is written before add() returns, from the buffer as it is.
        PngSource source;
        if (!mKeeps) {
            if (Error error = pngSource(mLayout, mRendering, buffer, &source); !error.ok())
                return error;
        } else {
            // Goal: 30 frames in 0.6 of FFmpeg's time, which the reading thread bounds. The
            // buffer is read into memory the frame keeps (a copy cost RGBA frames much of their
            // time, docs/benchmarks.md), memory a frame written gave back (fresh memory costs a
            // page fault every 4 KiB). Frames are dropped on this thread, which gives them.
            uint8_t* kept = bufferMemory();
            if (buffer != kept)
                memcpy(kept, buffer, mLayout.bufferSizeInBytes);
            std::shared_ptr<std::vector<uint8_t>> memory(
                mNext.release(), [this](std::vector<uint8_t>* p) { mSpare.emplace_back(p); });
            if (Error error = pngSource(mLayout, mRendering, kept, &source); !error.ok())
                return error;
            source.fill = [fill = std::move(source.fill), memory](
                              uint32_t firstRow, uint32_t rowCount, uint8_t* out,
                              size_t strideInBytes, std::vector<uint8_t>* pScratch) {
                fill(firstRow, rowCount, out, strideInBytes, pScratch);
            };
        }
        mUnwritten.push_back(pFile);
        PngWriteFailure failure;
        if (!mPipeline.add(source.picture, std::move(source.fill), output(pFile), &failure))
            return failed(failure);
        return {};
    }

    Error end() override {
        PngWriteFailure failure;
        return mPipeline.finish(&failure) ? Error{} : failed(failure);
    }

  private:
    // Where a PNG's bytes go; a failure's error, in the file's words, is kept for failed().
    PngOutput output(OutputFile* pFile) {
        const auto keep = [this](Error error, std::string* pError) {
            if (error.ok())
                return true;
            *pError = error.message;
            mFailure = std::move(error);
            return false;
        };
        return {.write =
                    [pFile, keep](const uint8_t* data, size_t sizeInBytes, std::string* pError) {
                        return keep(gWrite(pFile, data, sizeInBytes), pError);
                    },
                .end =
                    [this, pFile, keep](std::string* pError) {
                        mUnwritten.pop_front();
                        ++mWritten;
                        return keep(pFile->finish(), pError);
                    }};
    }

    // A failed file's error, or, when the PNG could not be made, the words of its file.
    Error failed(const PngWriteFailure& failure) {
        if (!mFailure.ok())
            return mFailure;
        return mUnwritten[failure.frame - mWritten]->notWritten("cannot make the PNG: " +
                                                                failure.reason);
    }

    const Layout& mLayout;
    const Rendering& mRendering;
    const bool mKeeps;  // frames stay past frame(): compressed on other threads
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mSpare;  // memory of frames written
    std::unique_ptr<std::vector<uint8_t>> mNext;  // what bufferMemory() gave, until frame()
    std::deque<OutputFile*> mUnwritten;           // the files of the frames given, not yet ended
    uint64_t mWritten = 0;                        // frames ended
    Error mFailure;
    PngPipeline mPipeline;  // after the memory: its frames give theirs back as they go
};

// One picture.
class PngFrameReader : public FrameReader {
  public:
    PngFrameReader(const Layout& layout, const Rendering& rendering)
        : mLayout(layout), mRendering(rendering) {}
    Error open(const std::string& path) override { return mInput.open(path); }
    uint64_t frameCount() const override { return 1; }
    NextFrame next(uint8_t fill, uint8_t* buffer, Error* pError) override {
        if (mRead)
            return NextFrame::kEnd;
        mRead = true;
        *pError = readPng(mInput.get(), mLayout, mRendering, fill, buffer);
        return pError->ok() ? NextFrame::kFrame : NextFrame::kError;
    }

  private:
    const Layout& mLayout;
    const Rendering& mRendering;
    InputStream mInput;
    bool mRead = false;
};

// ---- tight raw ----

class TightFrameWriter : public FrameWriter {
  public:
    TightFrameWriter(const Layout& layout, const Rendering&)
        : mLayout(layout), mTight(layout.tightFrameSizeInBytes) {}
    Error frame(const uint8_t* buffer, OutputFile* pFile) override {
        copyToTight(mLayout, buffer, mTight.data());
        return gWrite(pFile, mTight.data(), mTight.size());
    }

  private:
    const Layout& mLayout;
    std::vector<uint8_t> mTight;
};

class TightFrameReader : public FrameReader {
  public:
    TightFrameReader(const Layout& layout, const Rendering&) : mLayout(layout) {}
    Error open(const std::string& path) override {
        return mReader.open(path, mLayout, FrameKind::kTightFrames);
    }
    uint64_t frameCount() const override { return mReader.frameCount(); }
    NextFrame next(uint8_t fill, uint8_t* buffer, Error* pError) override {
        const uint8_t* tight = nullptr;
        const NextFrame next = mReader.next(&tight, pError);
        if (next == NextFrame::kFrame)
            copyToBuffer(mLayout, tight, fill, buffer);
        return next;
    }

  private:
    const Layout& mLayout;
    DumpReader mReader;
};

// ---- JPEG ----

class JpegFrameWriter : public FrameWriter {
  public:
    JpegFrameWriter(const Layout& layout, const Rendering&) : mLayout(layout) {}
    Error frame(const uint8_t* buffer, OutputFile* pFile) override {
        JpegStream jpeg;
        if (Error error = findJpeg(buffer, mLayout.bufferSizeInBytes, &jpeg); !error.ok())
            return error;
        Error error = gWrite(pFile, jpeg.data, jpeg.size);
        return error.ok() ? pFile->finish() : error;
    }

  private:
    const Layout& mLayout;
};

// ---- padded buffers, and their layout ----

class PaddedFrameWriter : public FrameWriter {
  public:
    PaddedFrameWriter(const Layout& layout, const Rendering&) : mLayout(layout) {}
    Error frame(const uint8_t* buffer, OutputFile* pFile) override {
        return gWrite(pFile, buffer, mLayout.bufferSizeInBytes);
    }

  private:
    const Layout& mLayout;
};

class LayoutWriter : public FrameWriter {
  public:
    LayoutWriter(const Layout& layout, const Rendering&) : mLayout(layout) {}
    Error begin(OutputFile* pFile) override {
        Answer answer;
        answer.layout = mLayout;
        const std::string text = answersJson({&answer, 1});
        return gWrite(pFile, text.data(), text.size());
    }
    Error frame(const uint8_t*, OutputFile*) override { return {}; }

  private:
    const Layout& mLayout;
};

// Every writer but PNG's writes on the calling thread alone.
template <typename Made>
std::unique_ptr<FrameWriter> gMakeWriter(const Layout& layout, const Rendering& rendering,
                                         unsigned) {
    return std::make_unique<Made>(layout, rendering);
}

std::unique_ptr<FrameWriter> gMakePngWriter(const Layout& layout, const Rendering& rendering,
                                            unsigned threadCount) {
    return std::make_unique<PngFrameWriter>(layout, rendering, threadCount);
}

template <typename Made>
std::unique_ptr<FrameReader> gMakeReader(const Layout& layout, const Rendering& rendering) {
    return std::make_unique<Made>(layout, rendering);
}

bool gHasPicture(const Layout& layout) {
    return layout.hasPicture();
}

bool gHoldsJpeg(const Layout& layout) {
    return layout.facts != nullptr && layout.facts->byteStream;
}

bool gAny(const Layout&) {
    return true;
}

constexpr OutputKindFacts kOutputKinds[] = {
    {.kind = OutputKind::kY4m,
     .what = "the Y4M",
     .example = nullptr,
     .readsPicture = true,
     .takes = hasY4m,
     .refusal = "is not a YUV format with a YUV4MPEG2 form",
     .writer = gMakeWriter<Y4mFrameWriter>,
     .reader = gMakeReader<Y4mFrameReader>},
    {.kind = OutputKind::kPng,
     .what = "the PNG",
     .example = "frame-%03d.png",
     .readsPicture = true,
     .takes = hasPng,
     .refusal = "has no PNG form",
     .writer = gMakePngWriter,
     .reader = gMakeReader<PngFrameReader>},
    {.kind = OutputKind::kTightRaw,
     .what = "the raw frames",
     .example = nullptr,
     .readsPicture = true,
     .takes = gHasPicture,
     .refusal = "has no picture facts",
     .writer = gMakeWriter<TightFrameWriter>,
     .reader = gMakeReader<TightFrameReader>},
    {.kind = OutputKind::kJpeg,
     .what = "the JPEG",
     .example = "frame-%03d.jpg",
     .readsPicture = false,
     .takes = gHoldsJpeg,
     .refusal = "is not BLOB, the format JPEG streams come in",
     .writer = gMakeWriter<JpegFrameWriter>,
     .reader = nullptr},
    {.kind = OutputKind::kPaddedBuffer,
     .what = "the dump",
     .example = nullptr,
     .readsPicture = false,
     .takes = gAny,
     .refusal = "",
     .writer = gMakeWriter<PaddedFrameWriter>,
     .reader = nullptr},
    {.kind = OutputKind::kLayout,
     .what = "the layout",
     .example = nullptr,
     .readsPicture = false,
     .takes = gAny,
     .refusal = "",
     .writer = gMakeWriter<LayoutWriter>,
     .reader = nullptr},
};

// An output of the run as it is written.
struct ActiveOutput {
    const Output* output;
    const OutputKindFacts* facts;
    std::unique_ptr<FrameWriter> writer;
    OutputFile* stream = nullptr;  // null for a file per frame
    OutputFile* first = nullptr;   // a file per frame: the first frame's
    bool numbered = false;
};

Error gNeedsNumber(const OutputKindFacts& facts) {
    return Error::of(ErrorKind::kBadInput,
                     std::string("the dump holds more than one frame: give a name with its "
                                 "number, such as ") +
                         facts.example);
}

// A frame asked for that the dump does not hold: "frame 5 is past its end: it holds 4 frames (0
// to 3)", the frames' numbers where the dump's length was known before it was read.
Error gPastTheEnd(uint64_t frame, uint64_t frames, bool numbered) {
    std::string holds = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (numbered && frames != 0)
        holds += frames == 1 ? " (0)" : " (0 to " + std::to_string(frames - 1) + ")";
    return Error::of(ErrorKind::kBadInput,
                     "frame " + std::to_string(frame) + " is past its end: it holds " + holds);
}

// A stream past what a run holds back: kBadInput, the limit named; none within them, and none
// for a run of a file, which its size bounds. newFiles: files about to be made.
Error gCheckHeld(bool stream, const OutputSet& files, size_t newFiles, const HeldLimits& limits) {
    std::string limit;
    if (!stream)
        return {};
    if (files.heldFiles() + newFiles > limits.files)
        limit = std::to_string(limits.files) + " temporary files";
    else if (files.heldBytes() > limits.bytes)
        limit = std::to_string(limits.bytes) + " bytes";
    if (limit.empty())
        return {};
    return Error::of(ErrorKind::kBadInput,
                     "the stream goes past what a run holds back uncommitted, " + limit +
                         ": save it to a file first, or write the outputs to standard output");
}

}  // namespace

Error FrameWriter::begin(OutputFile*) {
    return {};
}

uint8_t* FrameWriter::bufferMemory() {
    return nullptr;
}

Error FrameWriter::end() {
    return {};
}

unsigned processorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::span<const OutputKindFacts> allOutputKinds() {
    return kOutputKinds;
}

const OutputKindFacts& outputKindFacts(OutputKind kind) {
    for (const OutputKindFacts& facts : kOutputKinds) {
        if (facts.kind == kind)
            return facts;
    }
    return kOutputKinds[0];  // every kind has a row
}

Error checkFrameName(std::string_view pattern, bool* pNumbered) {
    size_t numbers = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (end + 1 < pattern.size() && pattern[end] == '0' && pattern[end + 1] >= '1' &&
            pattern[end + 1] <= '9')
            end += 2;
        if (end >= pattern.size() || pattern[end] != 'd' || ++numbers > 1)
            return Error::of(
                ErrorKind::kBadInput,
                "a name takes one frame number, as %d or %03d, and %% for a percent sign");
        i = end;
    }
    *pNumbered = numbers == 1;
    return {};
}

std::string frameName(std::string_view pattern, uint64_t index) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
        } else if (pattern[i + 1] == '%') {
            name += '%';
            ++i;
        } else {
            size_t digits = 0;
            if (pattern[i + 1] == '0') {
                digits = static_cast<size_t>(pattern[i + 2] - '0');
                i += 2;
            }
            const std::string number = std::to_string(index);
            name += std::string(digits > number.size() ? digits - number.size() : 0, '0') + number;
            ++i;
        }
    }
    return name;
}

Error writeFrames(const Layout& layout, FrameSource* pDump, std::span<const Output> outputs,
                  const RunOptions& run, size_t* pAbout) {
    *pAbout = outputs.size();
    if (Error error = checkLayout(layout); !error.ok())
        return error;
    // The pictures written: of the crop, in the same buffers, the filter's order as seen from it.
    const FrameSelection& selection = run.selection;
    Layout cropped;
    Rendering rendering = run.rendering;
    if (selection.crop) {
        if (Error error = cropLayout(layout, *selection.crop, &cropped); !error.ok())
            return error;
        rendering.bayer =
            bayerOrderAt(run.rendering.bayer, selection.crop->left, selection.crop->top);
    }
    const Layout& pictures = selection.crop ? cropped : layout;
    const uint64_t known = pDump->frameCount();  // 0: a stream, known at its end
    const uint64_t furthest = std::max(selection.first, selection.last.value_or(0));
    if (known != 0 && furthest >= known)
        return gPastTheEnd(furthest, known, true);
    const uint64_t last = selection.last.value_or(known != 0 ? known - 1 : UINT64_MAX);
    if (last < selection.first)
        return Error::of(ErrorKind::kBadInput, "frame " + std::to_string(last) +
                                                   " comes before frame " +
                                                   std::to_string(selection.first));
    const bool oneFrame = last == selection.first;
    OutputSet files;
    files.addInput(pDump->descriptor(), "the dump");
    for (const Input& input : run.inputs)
        files.addInput(input.path, input.what);
    const bool stream = known == 0;
    std::vector<ActiveOutput> active;
    const auto about = [&](size_t index, Error error) {
        *pAbout = index;
        return error;
    };
    // Every output is refused before anything is read when it cannot be written where named; a
    // file per frame by its first frame's name, which is opened now.
    for (size_t i = 0; i < outputs.size(); ++i) {
        const OutputKindFacts& facts = outputKindFacts(outputs[i].kind);
        if (!facts.takes(layout))
            return about(i,
                         Error::of(ErrorKind::kBadInput, formatText(layout) + " " + facts.refusal));
        if (selection.crop && !facts.readsPicture)
            return about(i, Error::of(ErrorKind::kBadInput,
                                      std::string(facts.what) + " is not a picture to crop"));
        // A crop's layout has the dump's buffers: what a writer keeps of them is a whole buffer.
        ActiveOutput output = {.output = &outputs[i],
                               .facts = &facts,
                               .writer = facts.writer(facts.readsPicture ? pictures : layout,
                                                      rendering, run.threadCount)};
        Error error;
        if (facts.example == nullptr) {
            output.stream = files.open(outputs[i].path, facts.what, &error);
            if (output.stream != nullptr)
                error = output.writer->begin(output.stream);
        } else if (error = checkFrameName(outputs[i].path, &output.numbered); error.ok()) {
            if (!output.numbered && !oneFrame && known != 1)
                return about(i, gNeedsNumber(facts));
            output.first =
                files.open(frameName(outputs[i].path, selection.first), facts.what, &error);
        }
        if (!error.ok())
            return about(i, error);
        active.push_back(std::move(output));
    }
    // The buffers are read into the memory of the first writer that keeps them, if one does.
    FrameWriter* keeper = nullptr;
    for (const ActiveOutput& output : active) {
        if (keeper == nullptr && output.writer->bufferMemory() != nullptr)
            keeper = output.writer.get();
    }
    // A failure past this point leaves every file as it was: no output has been renamed yet.
    uint64_t index = 0;
    for (; index <= last; ++index) {
        const uint8_t* buffer = nullptr;
        Error error;
        uint8_t* memory =
            keeper != nullptr && index >= selection.first ? keeper->bufferMemory() : nullptr;
        const NextFrame next = index < selection.first ? pDump->skip(&error)
                               : memory != nullptr     ? pDump->nextInto(memory, &error)
                                                       : pDump->next(&buffer, &error);
        if (memory != nullptr)
            buffer = memory;
        if (next == NextFrame::kEnd)
            break;
        if (next == NextFrame::kError)
            return error;
        if (index < selection.first)
            continue;
        for (size_t i = 0; i < active.size(); ++i) {
            ActiveOutput& output = active[i];
            if (index > selection.first && output.stream == nullptr && !output.numbered)
                return about(i, gNeedsNumber(*output.facts));
            OutputFile* file = output.stream != nullptr ? output.stream : output.first;
            if (index > selection.first && output.stream == nullptr) {
                if (error = gCheckHeld(stream, files, 1, run.limits); !error.ok())
                    return error;
                file =
                    files.open(frameName(output.output->path, index), output.facts->what, &error);
                if (file == nullptr) {
                    // Found only now, past the first frame; a file of the run's own is still
                    // bad input.
                    if (error.kind == ErrorKind::kCannotWrite)
                        error.kind = ErrorKind::kNotWritten;
                    return about(i, error);
                }
            }
            error = output.writer->frame(buffer, file);
            if (error.kind == ErrorKind::kBadInput) {
                error.message = "buffer " + std::to_string(index) + ": " + error.message;
                return error;
            }
            if (!error.ok())
                return about(i, error);
        }
        if (Error error = gCheckHeld(stream, files, 0, run.limits); !error.ok())
            return error;
        if (run.frameDone)
            run.frameDone();
    }
    // A stream, whose length was not known before it ended.
    if (index <= selection.first || (selection.last && index <= *selection.last))
        return gPastTheEnd(index <= selection.first ? selection.first : last, index, false);
    // A writer that keeps frames writes them now.
    for (size_t i = 0; i < active.size(); ++i) {
        if (Error error = active[i].writer->end(); !error.ok())
            return about(i, error);
    }
    return files.commit();
}

Error packFrames(const Layout& layout, FrameReader* pInput, uint8_t fill,
                 const std::string& outputPath, const RunOptions& run) {
    if (Error error = checkLayout(layout); !error.ok())
        return error;
    OutputSet files;
    for (const Input& input : run.inputs)
        files.addInput(input.path, input.what);
    Error error;
    OutputFile* output =
        files.open(outputPath, outputKindFacts(OutputKind::kPaddedBuffer).what, &error);
    if (output == nullptr)
        return error;
    std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
    for (;;) {
        const NextFrame next = pInput->next(fill, buffer.data(), &error);
        if (next == NextFrame::kEnd)
            break;
        if (next == NextFrame::kError)
            return error;
        if (error = gWrite(output, buffer.data(), buffer.size()); !error.ok())
            return error;
        if (error = gCheckHeld(pInput->isStream(), files, 0, run.limits); !error.ok())
            return error;
        if (run.frameDone)
            run.frameDone();
    }
    return files.commit();
}

Error writeBuffer(const Layout& layout, const uint8_t* buffer, size_t sizeInBytes, OutputKind kind,
                  const std::string& path, const Rendering& rendering, unsigned threadCount) {
    if (Error error = checkLayout(layout); !error.ok())
        return error;
    DumpReader reader;
    if (Error error = reader.open(buffer, sizeInBytes, layout, FrameKind::kBuffers); !error.ok())
        return error;
    std::vector<Output> outputs = {{.kind = kind, .path = path}};
    if (kind == OutputKind::kPaddedBuffer)
        outputs.push_back({.kind = OutputKind::kLayout, .path = layoutPathOf(path)});
    RunOptions run;
    run.rendering = rendering;
    run.threadCount = threadCount;
    size_t about = 0;
    return writeFrames(layout, &reader, outputs, run, &about);
}

std::string layoutPathOf(const std::string& path) {
    return path + ".json";
}

}  // namespace mmutils::dump
