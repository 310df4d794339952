/*
 * A camera HAL's preview stream with the debug dump HAL engineers add to look at what the
 * pipeline drew: the frame producer of examples/frame-producer draws each NV21 frame into its
 * gralloc buffer, the stream keeps a copy of the latest frame in memory of its own (as a HAL keeps
 * frames for a later capture), and either is dumped as a file with the dump library, from inside
 * the HAL. On a workstation the host kit stands in for libui; FrameDumpTest.cpp runs it there.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <mmutils/dump/Dump.h>
#include <utils/Errors.h>

#include "FrameProducer.h"

namespace camera {

class PreviewStream {
  public:
    PreviewStream(uint32_t width, uint32_t height);

    // NO_ERROR once the buffer is allocated and its layout known; the failing status otherwise.
    android::status_t initCheck() const { return mStatus; }

    // Draws frame frameNumber into the gralloc buffer, and keeps a copy of it in memory.
    android::status_t produce(uint32_t frameNumber);

    // The debug dumps: the gralloc buffer by its handle, and the copy kept in memory, both laid
    // out as the library says the buffer is.
    mmutils::dump::Error dumpBuffer(mmutils::dump::OutputKind kind, const std::string& path) const;
    mmutils::dump::Error dumpKeptFrame(mmutils::dump::OutputKind kind,
                                       const std::string& path) const;

  private:
    FrameProducer mProducer;
    mmutils::dump::Layout mLayout;
    std::vector<uint8_t> mKeptFrame;  // one padded buffer of mLayout
    android::status_t mStatus = android::NO_INIT;
};

}  // namespace camera
