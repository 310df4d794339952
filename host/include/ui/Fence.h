/*
 * Host stand-in for libui's Fence: the owner of one descriptor that counts as signalled once it
 * is readable. On a device the descriptor is a sync fence; on the host any descriptor poll() can
 * wait on serves, such as an eventfd or a pipe's read end, which the code under test signals by
 * writing to it (or by closing the pipe's write end). Reference counted, made with new; a fence
 * closes its descriptor when its last reference goes.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include <android-base/unique_fd.h>
#include <utils/Errors.h>
#include <utils/Flattenable.h>
#include <utils/RefBase.h>
#include <utils/String8.h>
#include <utils/StrongPointer.h>
#include <utils/Timers.h>

namespace android {

class Fence : public LightRefBase<Fence>, public Flattenable<Fence> {
  public:
    // A fence without a descriptor: signalled from the start.
    static const sp<Fence> NO_FENCE;
    static constexpr nsecs_t SIGNAL_TIME_PENDING = INT64_MAX;
    static constexpr nsecs_t SIGNAL_TIME_INVALID = -1;
    static inline bool isValidTimestamp(nsecs_t time) { return time >= 0 && time < INT64_MAX; }

    enum { TIMEOUT_NEVER = -1 };

    Fence() = default;
    // Takes the descriptor on (a negative one counts as none).
    explicit Fence(int fenceFd);
    explicit Fence(base::unique_fd fenceFd);

    Fence(const Fence&) = delete;
    Fence& operator=(const Fence&) = delete;

    bool isValid() const { return mFenceFd.ok(); }
    int get() const { return mFenceFd.get(); }
    // A descriptor of the caller's own; -1 and errno when none can be made.
    int dup() const;

    // NO_ERROR once signalled (at once without a descriptor), -ETIME when timeoutMs runs out
    // first (TIMEOUT_NEVER: no limit); BAD_VALUE for a descriptor poll() reports invalid or in
    // error, the negated errno of a failed poll(). Once signalled a fence stays signalled, even
    // when its descriptor is read empty afterwards.
    status_t wait(int timeoutMs);
    status_t waitForever(const char* logname);

    // A fence that signals once both have. One without a descriptor, or already signalled, adds
    // nothing: the result is then a copy of the other's descriptor, or NO_FENCE when neither
    // waits. Otherwise the result is the read end of a new pipe, written by a thread of the kit
    // once both have signalled (it ends when the result goes first). NO_FENCE when no descriptor
    // or thread can be had.
    static sp<Fence> merge(const char* name, const sp<Fence>& f1, const sp<Fence>& f2);
    static sp<Fence> merge(const String8& name, const sp<Fence>& f1, const sp<Fence>& f2);

    // When the fence was first seen signalled, on SYSTEM_TIME_MONOTONIC: a host descriptor keeps
    // no time of its own, so this is the first wait(), getSignalTime() or getStatus() that found
    // it readable. SIGNAL_TIME_PENDING while unsignalled; SIGNAL_TIME_INVALID without a
    // descriptor or when poll() reports an error.
    nsecs_t getSignalTime() const;

    enum class Status { Invalid, Unsignaled, Signaled };
    Status getStatus() {
        const nsecs_t signalTime = getSignalTime();
        if (signalTime == SIGNAL_TIME_INVALID) {
            return Status::Invalid;
        }
        return signalTime == SIGNAL_TIME_PENDING ? Status::Unsignaled : Status::Signaled;
    }

    // Flattened: a 32-bit count of descriptors (0 or 1), the descriptor in fds. flatten hands out
    // the fence's own descriptor, which the fence keeps; unflatten takes the given one on, into a
    // fence that has none (INVALID_OPERATION otherwise). NO_MEMORY when the buffer or the
    // descriptor array is too small, BAD_VALUE for a count above 1; a refused call moves nothing.
    size_t getFlattenedSize() const;
    size_t getFdCount() const;
    status_t flatten(void*& buffer, size_t& size, int*& fds, size_t& count) const;
    status_t unflatten(void const*& buffer, size_t& size, int const*& fds, size_t& count);

  private:
    friend class LightRefBase<Fence>;
    ~Fence() = default;

    // The time the fence was first seen signalled, noted now if not yet.
    nsecs_t noteSignalled() const;

    base::unique_fd mFenceFd;
    mutable std::atomic<nsecs_t> mSignalTimeNs{SIGNAL_TIME_PENDING};
};

}  // namespace android
