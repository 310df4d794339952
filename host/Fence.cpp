/*
 * Host stand-in of libui's Fence over a pollable descriptor: waits by poll(), merges through a
 * pipe that a thread writes once both sources have signalled.
 */
#include <ui/Fence.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <thread>
#include <utility>

namespace android {
namespace {

// NO_ERROR when fd is readable (or its pipe's writer gone) within timeoutMs, -ETIME when not.
status_t gPoll(int fd, int timeoutMs) {
    pollfd entry = {.fd = fd, .events = POLLIN, .revents = 0};
    int ready = 0;
    do {
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return -errno;
    }
    if (ready == 0) {
        return -ETIME;
    }
    return (entry.revents & (POLLERR | POLLNVAL)) != 0 ? BAD_VALUE : NO_ERROR;
}

// Makes the merged fence's pipe readable once both sources have signalled (or failed), and gives
// up when the merged fence is gone first: its read end closed, which the write end reports.
void gSignalWhenBoth(base::unique_fd first, base::unique_fd second, base::unique_fd writeEnd) {
    pollfd entries[] = {{.fd = first.get(), .events = POLLIN, .revents = 0},
                        {.fd = second.get(), .events = POLLIN, .revents = 0},
                        {.fd = writeEnd.get(), .events = 0, .revents = 0}};
    int pending = 2;
    while (pending > 0) {
        if (poll(entries, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (entries[2].revents != 0) {
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (entries[i].revents != 0) {
                entries[i].fd = -1;  // poll() skips it from now on
                --pending;
            }
        }
    }
    const char signal = 1;
    [[maybe_unused]] const ssize_t written = write(writeEnd.get(), &signal, 1);
}

// True when the fence waits for something: it has a descriptor, not yet signalled.
bool gPending(const sp<Fence>& fence) {
    return fence != nullptr && fence->getSignalTime() == Fence::SIGNAL_TIME_PENDING;
}

}  // namespace

const sp<Fence> Fence::NO_FENCE = sp<Fence>(new Fence);

Fence::Fence(int fenceFd) : mFenceFd(fenceFd >= 0 ? fenceFd : -1) {}

Fence::Fence(base::unique_fd fenceFd) : mFenceFd(std::move(fenceFd)) {}

int Fence::dup() const {
    return fcntl(mFenceFd.get(), F_DUPFD_CLOEXEC, 0);
}

nsecs_t Fence::noteSignalled() const {
    nsecs_t seen = SIGNAL_TIME_PENDING;
    const nsecs_t now = systemTime(SYSTEM_TIME_MONOTONIC);
    return mSignalTimeNs.compare_exchange_strong(seen, now) ? now : seen;
}

status_t Fence::wait(int timeoutMs) {
    if (!isValid() || mSignalTimeNs.load() != SIGNAL_TIME_PENDING) {
        return NO_ERROR;
    }
    const status_t status = gPoll(mFenceFd.get(), timeoutMs);
    if (status == NO_ERROR) {
        noteSignalled();
    }
    return status;
}

status_t Fence::waitForever(const char* /*logname*/) {
    return wait(TIMEOUT_NEVER);
}

nsecs_t Fence::getSignalTime() const {
    if (!isValid()) {
        return SIGNAL_TIME_INVALID;
    }
    const nsecs_t seen = mSignalTimeNs.load();
    if (seen != SIGNAL_TIME_PENDING) {
        return seen;
    }
    const status_t status = gPoll(mFenceFd.get(), 0);
    if (status == NO_ERROR) {
        return noteSignalled();
    }
    return status == -ETIME ? SIGNAL_TIME_PENDING : SIGNAL_TIME_INVALID;
}

sp<Fence> Fence::merge(const char* /*name*/, const sp<Fence>& f1, const sp<Fence>& f2) {
    const bool firstPending = gPending(f1);
    const bool secondPending = gPending(f2);
    if (!firstPending && !secondPending) {
        return NO_FENCE;
    }
    if (!firstPending || !secondPending) {
        base::unique_fd copy((firstPending ? f1 : f2)->dup());
        sp<Fence> merged = copy.ok() ? new (std::nothrow) Fence(std::move(copy)) : nullptr;
        return merged != nullptr ? merged : NO_FENCE;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return NO_FENCE;
    }
    base::unique_fd readEnd(ends[0]);
    base::unique_fd writeEnd(ends[1]);
    base::unique_fd first(f1->dup());
    base::unique_fd second(f2->dup());
    // Made before the thread starts: the thread must see the read end open until the fence goes.
    sp<Fence> merged = new (std::nothrow) Fence(std::move(readEnd));
    if (!first.ok() || !second.ok() || merged == nullptr) {
        return NO_FENCE;
    }
    try {
        std::thread(gSignalWhenBoth, std::move(first), std::move(second), std::move(writeEnd))
            .detach();
    } catch (...) {
        return NO_FENCE;
    }
    return merged;
}

sp<Fence> Fence::merge(const String8& name, const sp<Fence>& f1, const sp<Fence>& f2) {
    return merge(name.c_str(), f1, f2);
}

size_t Fence::getFlattenedSize() const {
    return sizeof(uint32_t);
}

size_t Fence::getFdCount() const {
    return isValid() ? 1 : 0;
}

status_t Fence::flatten(void*& buffer, size_t& size, int*& fds, size_t& count) const {
    if (size < getFlattenedSize() || count < getFdCount()) {
        return NO_MEMORY;
    }
    FlattenableUtils::write(buffer, size, static_cast<uint32_t>(getFdCount()));
    if (isValid()) {
        *fds++ = mFenceFd.get();
        --count;
    }
    return NO_ERROR;
}

status_t Fence::unflatten(void const*& buffer, size_t& size, int const*& fds, size_t& count) {
    if (isValid()) {
        return INVALID_OPERATION;
    }
    if (size < getFlattenedSize()) {
        return NO_MEMORY;
    }
    uint32_t numFds = 0;
    memcpy(&numFds, buffer, sizeof(numFds));  // read before anything moves
    if (numFds > 1) {
        return BAD_VALUE;
    }
    if (count < numFds) {
        return NO_MEMORY;
    }
    FlattenableUtils::advance(buffer, size, sizeof(numFds));
    if (numFds == 1) {
        mFenceFd.reset(*fds++);
        --count;
    }
    return NO_ERROR;
}

}  // namespace android
