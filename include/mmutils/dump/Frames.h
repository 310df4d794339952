/*
 * Reading buffers of a layout: a dump, whole padded buffers back to back as a HAL, a codec or a
 * test writes them, or tight frames (each plane's picture rows without padding). From memory, a
 * file, a descriptor or a stream, one frame at a time, so that a dump of any length needs the
 * memory of one frame.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <span>
#include <string>
#include <vector>

#include <mmutils/dump/Error.h>
#include <mmutils/dump/Layout.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

// What a file holds: padded buffers of the layout (a dump), or its tight frames.
enum class FrameKind { kBuffers, kTightFrames };

// What a reader of frames found next.
enum class NextFrame { kFrame, kEnd, kError };

// kBadInput when sizeInBytes is not a whole number (at least one) of frames of the kind: the
// numbers (the size, one buffer's, one tight frame's), and a hint when it is a whole number of
// frames of the other kind, a dump already unpacked say.
Error checkDumpSize(const Layout& layout, FrameKind kind, uint64_t sizeInBytes);

// Frames one at a time, each a padded buffer of a layout, for a run over them (writeFrames).
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // How many frames there are; 0 where that is known only at the end.
    virtual uint64_t frameCount() const = 0;
    // The descriptor of the file the frames are read from, for telling it from an output's; -1
    // where there is none.
    virtual int descriptor() const { return -1; }
    // kFrame: *ppFrame holds the next frame's bytes until the next call. kError: *pError says
    // why.
    virtual NextFrame next(const uint8_t** ppFrame, Error* pError) = 0;
    // The same, the frame put in pFrame (a frame's size) instead: for a caller that keeps frames
    // past the next call.
    virtual NextFrame nextInto(uint8_t* pFrame, Error* pError) = 0;
    // Past the next frame; a source that can do so without reading it may.
    virtual NextFrame skip(Error* pError) {
        const uint8_t* frame = nullptr;
        return next(&frame, pError);
    }
};

class DumpReader : public FrameSource {
  public:
    DumpReader() = default;
    ~DumpReader() override;
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // The layout must outlive the reader. A path ("-": standard input), a descriptor or a stream
    // the caller keeps open, or size bytes in memory. What has a size (a regular file, memory) is
    // checked here, a stream when it ends. kCannotRead (the reason) or kBadInput.
    Error open(const std::string& path, const Layout& layout, FrameKind kind);
    Error open(int fd, const Layout& layout, FrameKind kind);
    Error open(FILE* stream, const Layout& layout, FrameKind kind);
    Error open(const uint8_t* data, size_t size, const Layout& layout, FrameKind kind);

    // The frames of a regular file or of memory; 0 for a stream, known only at its end.
    uint64_t frameCount() const override { return mFrameCount; }

    // The descriptor read, for telling its file from an output's; -1 for memory.
    int descriptor() const override;

    // kFrame: *ppFrame holds the next frame's bytes until the next call. kError: *pError says
    // why (kCannotRead, or kBadInput for a stream that ends within a frame, or a file that holds
    // fewer frames than it did when opened). A file is read as far as the frames it held then.
    NextFrame next(const uint8_t** ppFrame, Error* pError) override;
    // Past the next frame without reading it where the input can seek (a regular file, memory);
    // as next() otherwise.
    NextFrame skip(Error* pError) override;
    // Read into pFrame, not through the reader's memory.
    NextFrame nextInto(uint8_t* pFrame, Error* pError) override;

  private:
    Error start(const Layout& layout, FrameKind kind);
    bool readSome(uint8_t* data, size_t size, size_t* pGot, Error* pError);

    const Layout* mLayout = nullptr;
    FrameKind mKind = FrameKind::kBuffers;
    int mFd = -1;
    bool mOwnsFd = false;
    FILE* mStream = nullptr;
    const uint8_t* mMemory = nullptr;
    uint64_t mMemorySize = 0;
    uint64_t mFrameCount = 0;
    uint64_t mFramesRead = 0;
    uint64_t mBytesRead = 0;
    std::vector<uint8_t> mFrame;  // a frame from a cache line's boundary, at mFrameStart
    uint8_t* mFrameStart = nullptr;
};

// A regular file's bytes where they lie, mapped for reading: only the pages that are read are
// loaded, so a reader of a sample of a large dump reads little of it.
class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // kCannotRead (the reason) when path cannot be opened or mapped, or is not a regular file
    // (standard input, a pipe, a folder): those have no bytes to be read in place.
    Error open(const std::string& path);
    // Empty for an empty file.
    std::span<const uint8_t> bytes() const { return {mData, mSizeInBytes}; }

  private:
    void release();

    const uint8_t* mData = nullptr;
    size_t mSizeInBytes = 0;
};

}  // namespace mmutils::dump

#pragma GCC visibility pop
