/*
 * Keeps a producer's gralloc buffer and an in-memory copy of its latest frame in step, and dumps
 * either one. The constructor fixes the layout and the size of the copy; each produce() then draws
 * and refreshes the copy, which dumpKeptFrame() reads without touching the gralloc buffer.
 */
#include "PreviewStream.h"

#include <string.h>

#include <hardware/gralloc.h>
#include <mmutils/IGrallocHelper.h>

namespace camera {

PreviewStream::PreviewStream(uint32_t width, uint32_t height) : mProducer(width, height) {
    mStatus = mProducer.initCheck();
    if (mStatus != android::NO_ERROR)
        return;
    // The library's layout of the buffer: how many bytes a copy of it takes, and where its
    // planes are in the copy.
    const mmutils::dump::Error error = mmutils::dump::layoutOfHandle(
        *mmutils::IGrallocHelper::singleton(), mProducer.buffer()->handle, &mLayout);
    // Any layout error becomes UNKNOWN_ERROR, and produce() then returns it without drawing.
    mStatus = error.ok() ? android::NO_ERROR : android::UNKNOWN_ERROR;
    mKeptFrame.resize(mLayout.bufferSizeInBytes);
}

android::status_t PreviewStream::produce(uint32_t frameNumber) {
    if (mStatus != android::NO_ERROR)
        return mStatus;
    if (const android::status_t status = mProducer.produce(frameNumber);
        status != android::NO_ERROR)
        return status;
    void* memory = nullptr;
    const android::sp<android::GraphicBuffer>& buffer = mProducer.buffer();
    if (const android::status_t status = buffer->lock(GRALLOC_USAGE_SW_READ_OFTEN, &memory);
        status != android::NO_ERROR)
        return status;
    // Copies the whole buffer, padding included, so the plane offsets and strides in mLayout hold
    // for the copy too. Both lock failures return before this, leaving the previous copy in place.
    memcpy(mKeptFrame.data(), memory, mKeptFrame.size());
    return buffer->unlock();
}

mmutils::dump::Error PreviewStream::dumpBuffer(mmutils::dump::OutputKind kind,
                                               const std::string& path) const {
    return mmutils::dump::dumpHandle(mProducer.buffer()->handle, kind, path);
}

mmutils::dump::Error PreviewStream::dumpKeptFrame(mmutils::dump::OutputKind kind,
                                                  const std::string& path) const {
    return mmutils::dump::writeBuffer(mLayout, mKeptFrame.data(), mKeptFrame.size(), kind, path);
}

}  // namespace camera
