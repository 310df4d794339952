/*
 * YUV4MPEG2 streams of a layout's pictures, which video tools and viewers read: a header line,
 * then per frame "FRAME" and the planes Y, Cb, Cr one after another, each without padding. Any
 * layout with a planar form has one: 4:2:0, 4:2:2 or monochrome, as its chroma's divisors say, of
 * 8 bits or, in 16-bit little-endian words, more (C420p10, Cmono16). The header says the range
 * with the XCOLORRANGE extension FFmpeg reads and writes.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/dump/Frames.h>
#include <mmutils/dump/Layout.h>
#include <mmutils/dump/Rendering.h>

namespace mmutils::dump {

// Whether the layout's pictures have a Y4M form.
bool hasY4m(const Layout& layout);

// Bytes of one frame's planes, without the frame's header.
size_t y4mPictureSize(const Layout& layout);

struct ByteRun {
    const uint8_t* data;
    size_t size;
};

class Y4mWriter {
  public:
    // For a layout with a Y4M form; it must outlive the writer.
    Y4mWriter(const Layout& layout, ColourRange range);

    // "YUV4MPEG2 W.. H.. F30:1 Ip A1:1 C.. XCOLORRANGE=LIMITED\n"
    std::string header() const;

    // One frame of a buffer, header first, as runs of bytes: into the buffer where a plane's rows
    // follow each other without padding, into the writer's own memory elsewhere. Valid until the
    // next call.
    const std::vector<ByteRun>& frame(const uint8_t* buffer);

  private:
    const Layout& mLayout;
    ColourRange mRange;
    std::vector<uint8_t> mPlanes;  // the frame's planes where they are split or copied
    std::vector<ByteRun> mRuns;
};

class Y4mReader {
  public:
    Y4mReader() = default;
    Y4mReader(const Y4mReader&) = delete;
    Y4mReader& operator=(const Y4mReader&) = delete;

    // Reads the stream header from stream (which the caller keeps open) and checks that its
    // pictures are the layout's: size and colour space. kBadInput naming what differs.
    Error open(FILE* stream, const Layout& layout);

    // The next frame into buffer (layout.bufferSizeInBytes), every byte outside the picture fill.
    NextFrame next(uint8_t fill, uint8_t* buffer, Error* pError);

  private:
    const Layout* mLayout = nullptr;
    FILE* mStream = nullptr;
    uint64_t mFrames = 0;  // read so far
    std::vector<uint8_t> mPlanes;
};

}  // namespace mmutils::dump
