/*
 * Dumping buffers as the files other tools read (YUV4MPEG2 video, PNG pictures, tight raw frames,
 * the JPEG of a camera's BLOB buffer, or the padded buffers as they are beside their layout), and
 * reading such files back into padded buffers. The calls a camera HAL or its tests make are
 * writeBuffer, for a padded buffer in memory, and dumpHandle, for a gralloc buffer handle; the
 * rest is what they are made of, and what mmutils-layout unpack and pack run on.
 *
 * Nothing here prints or ends the process: every failure is an Error, and a file is written whole
 * or not at all (the files of one call are renamed into place only once every one is complete).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>
#include <mmutils/dump/Frames.h>
#include <mmutils/dump/Layout.h>
#include <mmutils/dump/OutputFile.h>
#include <mmutils/dump/Rendering.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

enum class OutputKind {
    kY4m,           // YUV4MPEG2 video, a frame per buffer: the YUV formats and luma alone
    kPng,           // a picture per buffer, a file each
    kTightRaw,      // the frames without padding, one after another, as other tools read raw video
    kJpeg,          // the JPEG stream of each BLOB buffer, a file each
    kPaddedBuffer,  // the buffers as they are, padding and all: a dump
    kLayout,        // the layout, once, as the JSON document mmutils-layout writes
};

// Writes the frames of one output; made for a layout and a rendering, which must outlive it.
class FrameWriter {
  public:
    virtual ~FrameWriter() = default;
    // What a stream starts with (a Y4M's header), once.
    virtual Error begin(OutputFile* pFile);
    // One padded buffer of the layout. kBadInput when the buffer holds no such frame (a BLOB
    // without a JPEG), kNotWritten when the file could not take it (this frame's or, for a
    // writer that keeps frames, an earlier one's). For a file per frame the writer finishes the
    // file (OutputFile::finish) once the frame is in it: before it returns, or, keeping the
    // frame, in a later call or in end().
    virtual Error frame(const uint8_t* buffer, OutputFile* pFile) = 0;
    // Memory of the layout's buffer size for the next buffer to be read into, kept by a writer
    // that keeps frames past frame() (PNG on several threads) so that it needs no copy of its
    // own; the same until frame() is called. Null (the default): the writer keeps no frame.
    virtual uint8_t* bufferMemory();
    // After the last frame: writes the frames kept. kNotWritten as for frame().
    virtual Error end();
};

// Reads frames of one input kind, each as a padded buffer; made for a layout and a rendering,
// which must outlive it.
class FrameReader {
  public:
    virtual ~FrameReader() = default;
    // path "-": standard input. kCannotRead (the reason), or kBadInput when the input is not of
    // the layout.
    virtual Error open(const std::string& path) = 0;
    // 0 where the count is known only at the end.
    virtual uint64_t frameCount() const = 0;
    // Whether the input is a stream (a pipe, a terminal), which no file's size bounds.
    virtual bool isStream() const { return frameCount() == 0; }
    // The next frame into buffer (layout.bufferSizeInBytes), every byte outside the picture fill.
    virtual NextFrame next(uint8_t fill, uint8_t* buffer, Error* pError) = 0;
};

// An output kind: one row of the table every writer and reader is found by.
struct OutputKindFacts {
    OutputKind kind;
    const char* what;  // how messages name an output of the kind: "the Y4M"
    // For a file per frame, a name with the frame's number: "frame-%03d.png"; null for one
    // stream of every frame.
    const char* example;
    bool readsPicture;             // the kind needs the picture's facts, not its bytes
    bool (*takes)(const Layout&);  // which layouts it takes
    const char* refusal;           // why it refuses another, after the format's name
    // threadCount: the threads the writer may compress on, the calling thread one of them.
    std::unique_ptr<FrameWriter> (*writer)(const Layout&, const Rendering&, unsigned threadCount);
    std::unique_ptr<FrameReader> (*reader)(const Layout&, const Rendering&);  // null: not read
};

std::span<const OutputKindFacts> allOutputKinds();
const OutputKindFacts& outputKindFacts(OutputKind kind);

// The name of a file per frame may hold the frame's number, as printf's %d or %0Nd (N a digit),
// and %% for a percent sign. kBadInput for any other '%', or a second number; *pNumbered says
// whether there is one.
Error checkFrameName(std::string_view pattern, bool* pNumbered);
// The name of frame index (from 0).
std::string frameName(std::string_view pattern, uint64_t index);

struct Output {
    OutputKind kind;
    std::string path;  // "-": standard output; for a file per frame, a name as checkFrameName takes
};

// A file a run reads besides its frames (a layout), which no output may be: how messages name it
// ("--layout 'L.json'"), and its path ("-": standard input).
struct Input {
    std::string what;
    std::string path;
};

// What a run that reads a stream may hold back uncommitted, in temporary files, before it is
// refused: an endless one would otherwise fill the disk before it ends. A file's size bounds the
// run that reads it; what goes to standard output is not held.
struct HeldLimits {
    size_t files = 1000;
    uint64_t bytes = uint64_t{256} << 20;
};

// The threads a caller may give a run to use every processor: those this process may run on
// (its affinity), at least 1.
unsigned processorCount();

// What a run is given besides its layout, its frames and its outputs.
struct RunOptions {
    std::vector<Input> inputs = {};
    // Called after each frame is read and given to every output (a PNG may still be
    // compressing), when set.
    std::function<void()> frameDone = {};
    HeldLimits limits = {};
    Rendering rendering = {};       // how pictures are made of the samples
    FrameSelection selection = {};  // writeFrames: the frames written, and their rectangle
    // PNGs are compressed on this many threads, the calling thread one of them (1 starts none;
    // processorCount() uses every processor), several frames at once and each in strips side by
    // side; the files are the same, byte for byte, whatever the count.
    unsigned threadCount = 1;
};

// The selected frames of the dump (a DumpReader, or any other source of buffers of the layout)
// to every output, their pictures made by the rendering and
// cropped as the selection says (outputs of pictures only). Outputs that cannot be made where
// they are named, a crop outside the picture and frames past the end of a dump of known length
// are refused before any frame is read (for a file per frame, the first frame's name; every
// later one before it is written, past the first as kNotWritten). No output may be the dump, an
// input or another output (kSameFile). Every file is written to a temporary name and renamed into
// place only when every output is complete: a run that fails leaves every file as it was, a
// stream that ends before the last frame selected included. A stream past the limits is
// kBadInput. On an error *pAbout is the index of the output it concerns, or outputs.size() when
// it concerns the dump or the selection (a frame it cannot give; the message then begins "buffer
// N: " where the fault is in one buffer).
Error writeFrames(const Layout& layout, FrameSource* pDump, std::span<const Output> outputs,
                  const RunOptions& run, size_t* pAbout);

// Every frame of the input as a padded buffer of the layout to a dump at outputPath, every byte
// outside the picture fill; written whole or not at all. An error of the output is kCannotWrite,
// kSameFile or kNotWritten, any other the input's.
Error packFrames(const Layout& layout, FrameReader* pInput, uint8_t fill,
                 const std::string& outputPath, const RunOptions& run);

// ---- in-process dumps ----

// Padded buffers of the layout in memory (sizeInBytes, a whole number of buffers; one, most
// often) to path as the kind: kPaddedBuffer writes, beside the buffers, their layout to
// layoutPathOf(path), so that mmutils-layout unpack can read them later on another
// machine. The layout is checked first; the rendering says how pictures are made of it.
// threadCount as RunOptions has it: by default the call starts no thread, a HAL's own threads
// being its to plan.
Error writeBuffer(const Layout& layout, const uint8_t* buffer, size_t sizeInBytes, OutputKind kind,
                  const std::string& path, const Rendering& rendering = {},
                  unsigned threadCount = 1);

// Where writeBuffer and dumpHandle put the layout of a padded dump at path: path + ".json".
std::string layoutPathOf(const std::string& path);

// A buffer handle's picture: its layout asked of the library by the handle, the buffer locked
// for reading through GraphicBufferMapper, written as writeBuffer writes it, and unlocked again
// whatever happened. kNoLayout when the library cannot describe the buffer, kBadInput when the
// kind does not take its format, kLockFailed when it cannot be locked; nothing is written then.
// threadCount as for writeBuffer.
Error dumpHandle(buffer_handle_t handle, OutputKind kind, const std::string& path,
                 const Rendering& rendering = {}, unsigned threadCount = 1);

}  // namespace mmutils::dump

#pragma GCC visibility pop
