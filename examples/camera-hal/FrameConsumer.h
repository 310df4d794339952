/*
 * The framework's side of a capture, in another process as on a device: it is handed a stream
 * buffer's handle and release fence, waits on the fence, imports the handle through the mapper,
 * asks the library for the buffer's layout by handle and reads the buffer where the library says
 * its planes lie: the YUV frame sample by sample, the BLOB buffer's JPEG by its trailer.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <cutils/native_handle.h>
#include <ui/PixelFormat.h>
#include <utils/Errors.h>

namespace camerahal {

// What travels with a handle: the description the importer gives the mapper.
struct BufferDescription {
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    android::PixelFormat format;
    uint64_t usage;
};

// Samples in rows back to back: the luma plane, then each chroma plane at half the width and
// height (rounded up), whatever the buffer's own layout.
struct YuvFrame {
    int32_t format = 0;  // the concrete format the library reports
    std::vector<uint8_t> y;
    std::vector<uint8_t> cb;
    std::vector<uint8_t> cr;
};

// The BLOB buffer's JPEG, decoded to Y, Cb, Cr for every pixel.
struct JpegFrame {
    size_t streamSizeInBytes = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// How long the consumer waits on a release fence before it gives the frame up.
constexpr int kReleaseTimeoutMs = 10000;

// Each waits on releaseFenceFd (taking it on), imports rawHandle (which stays the caller's) and
// reads the buffer into *pOut. The fence's status, the mapper's or the library's; NAME_NOT_FOUND
// for a YUV layout this consumer does not read, BAD_VALUE for a BLOB buffer without a trailer
// or whose JPEG does not decode. *pOut is filled only on success.
android::status_t readYuvFrame(buffer_handle_t rawHandle, const BufferDescription& description,
                               int releaseFenceFd, YuvFrame* pOut);
android::status_t readJpegFrame(buffer_handle_t rawHandle, const BufferDescription& description,
                                int releaseFenceFd, JpegFrame* pOut);

}  // namespace camerahal
