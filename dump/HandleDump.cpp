// A buffer handle's picture, read through the platform's mapper.
#include <hardware/gralloc.h>
#include <ui/GraphicBufferMapper.h>
#include <ui/Rect.h>

#include <mmutils/dump/Dump.h>

namespace mmutils::dump {

// Everything that can refuse the buffer runs before the lock, so the early returns leave nothing
// held. After lock succeeds there is one path down through unlock, and a new early return between
// the two would leave the buffer locked.
Error dumpHandle(buffer_handle_t handle, OutputKind kind, const std::string& path,
                 const Rendering& rendering, unsigned threadCount) {
    Layout layout;
    if (Error error = layoutOfHandle(*IGrallocHelper::singleton(), handle, &layout); !error.ok())
        return error;
    const OutputKindFacts& facts = outputKindFacts(kind);
    if (!facts.takes(layout))
        return {.kind = ErrorKind::kBadInput, .message = formatText(layout) + " " + facts.refusal};
    android::GraphicBufferMapper& mapper = android::GraphicBufferMapper::get();
    void* memory = nullptr;
    const android::status_t locked = mapper.lock(
        handle, GRALLOC_USAGE_SW_READ_OFTEN, android::Rect(layout.width, layout.height), &memory);
    if (locked != android::NO_ERROR)
        return {.kind = ErrorKind::kLockFailed,
                .message = "the buffer cannot be locked for reading: " + statusText(locked)};
    Error error = writeBuffer(layout, static_cast<const uint8_t*>(memory), layout.bufferSizeInBytes,
                              kind, path, rendering, threadCount);
    // Unlocks whether or not writeBuffer succeeded; memory must not be read after this.
    const android::status_t unlocked = mapper.unlock(handle);
    // An error from writeBuffer came first and is kept; the unlock status is reported when the
    // write itself went well.
    if (error.ok() && unlocked != android::NO_ERROR)
        error = {.kind = ErrorKind::kLockFailed,
                 .message = "the buffer cannot be unlocked: " + statusText(unlocked)};
    return error;
}

}  // namespace mmutils::dump
