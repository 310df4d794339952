/*
 * YUV4MPEG2 streams of a layout's pictures, which video tools and viewers read: a header line,
 * then per frame "FRAME" and the planes Y, Cb, Cr one after another, each without padding.
 * YCrCb_420_SP and YV12 are 4:2:0, YCbCr_422_I is 4:2:2, Y8 is monochrome.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "BufferLayout.h"

namespace mmutils::layout {

// Whether the layout's pictures have a Y4M form.
bool hasY4m(const BufferLayout& layout);

// Bytes of one frame's planes, without the frame's header.
size_t y4mPictureSize(const BufferLayout& layout);

struct ByteRun {
    const uint8_t* data;
    size_t size;
};

class Y4mWriter {
  public:
    // For a layout with a Y4M form; it must outlive the writer.
    explicit Y4mWriter(const BufferLayout& layout);

    // "YUV4MPEG2 W.. H.. F30:1 Ip A1:1 C..\n"
    std::string header() const;

    // One frame of a buffer, header first, as runs of bytes: into the buffer where a plane's rows
    // follow each other without padding, into the writer's own memory elsewhere. Valid until the
    // next call.
    const std::vector<ByteRun>& frame(const uint8_t* buffer);

  private:
    const BufferLayout& mLayout;
    std::vector<uint8_t> mPlanes;  // the frame's planes where they are converted or copied
    std::vector<ByteRun> mRuns;
};

class Y4mReader {
  public:
    Y4mReader() = default;
    ~Y4mReader();
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    // Reads the stream header of path ("-": standard input) and checks that its pictures are the
    // layout's: size and colour space. False with *pError naming what differs.
    bool open(const std::string& path, const BufferLayout& layout, std::string* pError);

    enum class Next { kFrame, kEnd, kError };
    // The next frame into buffer (layout.bufferSizeInBytes), every byte outside the picture fill.
    Next next(uint8_t fill, uint8_t* buffer, std::string* pError);

  private:
    const BufferLayout* mLayout = nullptr;
    std::string mName;
    FILE* mStream = nullptr;
    uint64_t mFrames = 0;  // read so far
    std::vector<uint8_t> mPlanes;
};

}  // namespace mmutils::layout
