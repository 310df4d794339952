/*
 * A dump: whole buffers of one layout back to back, as a HAL, a codec or a test writes them; or
 * the tight frames pack reads. Read one frame at a time, so that a file of any length needs the
 * memory of one frame.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "BufferLayout.h"

namespace mmutils::layout {

// What a file holds: padded buffers of the layout (a dump), or its tight frames (--raw).
enum class FrameKind { kBuffers, kTightFrames };

// False with *pError when sizeInBytes is not a whole number (at least one) of frames of the kind:
// the numbers (the file's size, one buffer's, one tight frame's), and a hint when the file is a
// whole number of frames of the other kind, a dump already unpacked say. name is the file as the
// user gave it.
bool checkDumpSize(const BufferLayout& layout, FrameKind kind, const std::string& name,
                   uint64_t sizeInBytes, std::string* pError);

class DumpReader {
  public:
    DumpReader() = default;
    ~DumpReader();
    DumpReader(const DumpReader&) = delete;
    DumpReader& operator=(const DumpReader&) = delete;

    // A path, or "-" for standard input. A regular file's size is checked here; a stream's when
    // it ends.
    bool open(const std::string& path, const BufferLayout& layout, FrameKind kind,
              std::string* pError);
    // The same over a descriptor the caller keeps open.
    bool open(int fd, const std::string& name, const BufferLayout& layout, FrameKind kind,
              std::string* pError);

    // The frames of a regular file; 0 for a stream, whose length is known only at its end.
    uint64_t frameCount() const { return mFrameCount; }

    enum class Next { kFrame, kEnd, kError };
    // kFrame: *ppFrame holds the next frame's bytes until the next call. kError: *pError says
    // why (a read error, or a stream that ends within a frame).
    Next next(const uint8_t** ppFrame, std::string* pError);

  private:
    const BufferLayout* mLayout = nullptr;
    FrameKind mKind = FrameKind::kBuffers;
    std::string mName;
    int mFd = -1;
    bool mOwnsFd = false;
    uint64_t mFrameCount = 0;
    uint64_t mBytesRead = 0;
    std::vector<uint8_t> mFrame;
};

}  // namespace mmutils::layout
