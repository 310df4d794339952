/*
 * The kit's Fence as camera code uses it: over an eventfd or a pipe, signalled once readable,
 * waited on by poll, merged, copied, flattened; it owns its descriptor and closes it.
 */
#include <ui/Fence.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <latch>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

namespace {

using android::BAD_VALUE;
using android::Fence;
using android::INVALID_OPERATION;
using android::NO_ERROR;
using android::NO_MEMORY;
using android::sp;
using android::status_t;

// Drives android::Fence through descriptors whose readiness the tests control, covering waits,
// status, signal times, ownership, merging and flattening. Signal makes a descriptor, gives it up
// to one fence and keeps the writing side, so a test can look at the fence before and after it
// becomes readable. The three kinds become readable in different ways: a counter is raised, a byte
// arrives, or the only writer goes away. Where a Signal is used, its fence has to be taken first
// and once, because releasing the descriptor leaves the Signal without it. The last two tests
// follow the flattening cursors, which advance on success and stay put on a refusal.
enum class Kind { EventFd, Pipe, ClosedPipe };

// A descriptor for a fence, and the way to signal it: an eventfd written through a copy of its
// own, or a pipe's read end, written or left by its writer.
class Signal {
  public:
    // Leaves two separate descriptors, one to be given to a fence and one kept for signalling, so
    // that closing the first does not take away the second.
    explicit Signal(Kind kind = Kind::EventFd) : mKind(kind) {
        int ends[2] = {-1, -1};
        if (kind == Kind::EventFd) {
            ends[0] = eventfd(0, EFD_CLOEXEC);
            // The duplicate refers to the same eventfd counter under another number. The fence may
            // close ends[0] and a write through ends[1] still reaches any other copy of it.
            ends[1] = fcntl(ends[0], F_DUPFD_CLOEXEC, 0);
        } else {
            // A constructor cannot use ASSERT_EQ, which returns from the function. If the call
            // fails both ends stay -1 and the destructor closes nothing.
            EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        }
        mFenceFd = ends[0];
        mWriteFd = ends[1];
    }
    // Closes what the object still holds. release() and the ClosedPipe signal swap -1 into the
    // fields, so a descriptor that has moved on is not closed a second time.
    ~Signal() {
        if (mFenceFd >= 0) {
            close(mFenceFd);
        }
        if (mWriteFd >= 0) {
            close(mWriteFd);
        }
    }
    // A copy would hold the same descriptor numbers, and the two destructors would close them
    // twice.
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    // The descriptor, for a fence to own from now on.
    int release() { return std::exchange(mFenceFd, -1); }
    // Meant for one call per Signal: a second would find -1 and build a fence without a
    // descriptor.
    sp<Fence> fence() { return new Fence(release()); }

    // For ClosedPipe the signal is the hang-up of the pipe's only writer, with no byte written.
    // The other two kinds write and keep their writing end open.
    void signal() {
        const uint64_t one = 1;
        if (mKind == Kind::ClosedPipe) {
            close(std::exchange(mWriteFd, -1));
        } else {
            // An eventfd takes writes of 8 bytes and adds the value to its counter, here 0 + 1.
            // For a pipe one byte of any value makes the read end readable.
            ASSERT_EQ(write(mWriteFd, &one, mKind == Kind::EventFd ? sizeof(one) : 1),
                      mKind == Kind::EventFd ? 8 : 1);
        }
    }

  private:
    Kind mKind;
    // Becomes -1 once a fence owns the descriptor.
    int mFenceFd = -1;
    // Becomes -1 once a ClosedPipe has signalled.
    int mWriteFd = -1;
};

// F_GETFD reads the descriptor's flags and changes nothing; it fails for a number that is not
// open. Numbers are reused, so ask before anything else opens a descriptor.
bool gIsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

TEST(Fence, SignalsOnceItsDescriptorIsReadable) {
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {{"eventfd", Kind::EventFd},
                 {"pipe", Kind::Pipe},
                 {"pipe whose writer left", Kind::ClosedPipe}};
    // Each kind goes through the same steps: pending in every query first, then signalled in every
    // query.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Signal signal(row.kind);
        sp<Fence> fence = signal.fence();
        ASSERT_TRUE(fence->isValid());
        EXPECT_EQ(fence->getStatus(), Fence::Status::Unsignaled);
        EXPECT_EQ(fence->getSignalTime(), Fence::SIGNAL_TIME_PENDING);
        // A timeout of 0 looks once and does not block, so an unsignalled fence answers -ETIME at
        // once.
        EXPECT_EQ(fence->wait(0), -ETIME);
        EXPECT_EQ(fence->wait(5), -ETIME) << "a timeout that runs out";

        signal.signal();
        EXPECT_EQ(fence->wait(0), NO_ERROR);
        EXPECT_EQ(fence->wait(Fence::TIMEOUT_NEVER), NO_ERROR);
        EXPECT_EQ(fence->waitForever("test"), NO_ERROR);
        EXPECT_EQ(fence->getStatus(), Fence::Status::Signaled);
        // The clock for the upper bound is read after the signal time, so a monotonic time taken
        // earlier cannot exceed it.
        const nsecs_t signalTime = fence->getSignalTime();
        EXPECT_TRUE(Fence::isValidTimestamp(signalTime));
        EXPECT_LE(signalTime, systemTime(SYSTEM_TIME_MONOTONIC));
        EXPECT_EQ(fence->getSignalTime(), signalTime) << "the first time it was seen signalled";
    }
}

// Signalled stays signalled, as a sync fence does, even when the code under test reads the
// eventfd empty.
TEST(Fence, StaysSignalledWhenItsDescriptorIsReadEmpty) {
    Signal signal;
    sp<Fence> fence = signal.fence();
    signal.signal();
    // This wait has to come before the read below. It is where the fence sees the signal; had the
    // eventfd been emptied first, a poll would find nothing to report.
    ASSERT_EQ(fence->wait(0), NO_ERROR);
    uint64_t count = 0;
    // Reading returns the 8-byte counter and sets it back to 0, so the descriptor is no longer
    // readable. The answers that follow can only come from what the fence remembers.
    ASSERT_EQ(read(fence->get(), &count, sizeof(count)), 8);
    EXPECT_EQ(fence->wait(0), NO_ERROR);
    EXPECT_EQ(fence->getStatus(), Fence::Status::Signaled);
}

TEST(Fence, WaitReturnsWhenAnotherThreadSignals) {
    Signal signal(Kind::Pipe);
    sp<Fence> fence = signal.fence();
    // Both threads arrive before either goes on, so the waiter is running when the signal is sent.
    // It may not have entered wait() yet; either order must end in NO_ERROR.
    std::latch waiting(2);
    // Starts as a failure, so a wait that never stored its result would show. It is read only
    // after join(), which makes the waiter's write visible here.
    status_t status = BAD_VALUE;
    std::thread waiter([&] {
        waiting.arrive_and_wait();
        status = fence->wait(Fence::TIMEOUT_NEVER);
    });
    waiting.arrive_and_wait();
    EXPECT_EQ(fence->getStatus(), Fence::Status::Unsignaled);
    signal.signal();
    waiter.join();
    EXPECT_EQ(status, NO_ERROR);
}

TEST(Fence, WithoutADescriptorItCountsAsSignalled) {
    // Four ways to have no descriptor. The -5 row shows that a negative number is not kept as
    // given: get() answers -1 for it too.
    const sp<Fence> fences[] = {Fence::NO_FENCE, new Fence(), new Fence(-5),
                                new Fence(android::base::unique_fd())};
    for (const sp<Fence>& fence : fences) {
        EXPECT_FALSE(fence->isValid());
        EXPECT_EQ(fence->get(), -1);
        EXPECT_EQ(fence->wait(0), NO_ERROR);
        EXPECT_EQ(fence->wait(Fence::TIMEOUT_NEVER), NO_ERROR);
        EXPECT_EQ(fence->getSignalTime(), Fence::SIGNAL_TIME_INVALID);
        EXPECT_EQ(fence->getStatus(), Fence::Status::Invalid);
        // Cleared first, so that the EBADF checked below comes from this dup() and not from an
        // earlier call.
        errno = 0;
        EXPECT_EQ(fence->dup(), -1);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(fence->getFdCount(), 0u);
    }
    EXPECT_EQ(Fence::TIMEOUT_NEVER, -1);
    EXPECT_EQ(Fence::SIGNAL_TIME_PENDING, INT64_MAX);
    EXPECT_EQ(Fence::SIGNAL_TIME_INVALID, -1);
    // Valid times run from 0 to INT64_MAX - 1; the values just outside, -1 and INT64_MAX, are the
    // two special constants.
    const struct {
        nsecs_t time;
        bool valid;
    } timestamps[] = {{-1, false}, {0, true}, {1, true}, {INT64_MAX - 1, true}, {INT64_MAX, false}};
    for (const auto& row : timestamps) {
        EXPECT_EQ(Fence::isValidTimestamp(row.time), row.valid) << row.time;
    }
}

TEST(Fence, OwnsItsDescriptorAndItsCopiesAreTheCallers) {
    for (const bool fromUniqueFd : {false, true}) {
        SCOPED_TRACE(fromUniqueFd ? "unique_fd" : "int");
        Signal signal;
        int fd = -1;
        int copy = -1;
        {
            sp<Fence> fence = fromUniqueFd ? new Fence(android::base::unique_fd(signal.release()))
                                           : signal.fence();
            fd = fence->get();
            // Taken while the fence lives, to be looked at after the fence has closed its own
            // descriptor.
            copy = fence->dup();
            ASSERT_GE(copy, 0);
            EXPECT_NE(copy, fd);
            EXPECT_TRUE(gIsOpen(fd));
        }
        EXPECT_FALSE(gIsOpen(fd)) << "closed with its fence";
        EXPECT_TRUE(gIsOpen(copy)) << "a copy is the caller's";
        // The new fence takes the copy over and closes it at the end of the round, so the test
        // does not close it.
        sp<Fence> again = new Fence(copy);
        signal.signal();
        EXPECT_EQ(again->wait(0), NO_ERROR) << "the copy is the same eventfd";
    }
}

TEST(Fence, MergeSignalsOnceBothHave) {
    Signal first(Kind::EventFd);
    Signal second(Kind::Pipe);
    // The two source fences are temporaries that the test drops at the end of this statement, so
    // the merged fence cannot count on anyone else keeping them.
    sp<Fence> merged = Fence::merge("both", first.fence(), second.fence());
    ASSERT_TRUE(merged->isValid());
    EXPECT_EQ(merged->getStatus(), Fence::Status::Unsignaled);
    first.signal();
    // Not before the second: a wait that lets the merge see the first one and must run out.
    EXPECT_EQ(merged->wait(20), -ETIME);
    second.signal();
    EXPECT_EQ(merged->wait(Fence::TIMEOUT_NEVER), NO_ERROR);
    EXPECT_EQ(merged->getStatus(), Fence::Status::Signaled);
}

// A fence without a descriptor, or one signalled already, waits for nothing: the merge is a copy
// of the other, or NO_FENCE.
TEST(Fence, MergeWithAFenceThatWaitsForNothingIsACopyOfTheOther) {
    Signal pending;
    Signal done;
    sp<Fence> pendingFence = pending.fence();
    sp<Fence> doneFence = done.fence();
    done.signal();
    const sp<Fence> waitsForNothing[] = {Fence::NO_FENCE, nullptr, doneFence};
    for (const sp<Fence>& other : waitsForNothing) {
        // Tries both argument orders, and with them both overloads: the plain string name when the
        // other fence comes first, the String8 name when it comes second.
        for (const bool otherFirst : {true, false}) {
            sp<Fence> merged = otherFirst
                                   ? Fence::merge("one", other, pendingFence)
                                   : Fence::merge(android::String8("one"), pendingFence, other);
            ASSERT_TRUE(merged->isValid());
            EXPECT_NE(merged->get(), pendingFence->get()) << "a descriptor of its own";
            EXPECT_EQ(merged->getStatus(), Fence::Status::Unsignaled);
        }
    }
    // Compares pointers: the result must be the shared NO_FENCE object itself, not merely some
    // fence without a descriptor.
    EXPECT_EQ(Fence::merge("none", Fence::NO_FENCE, doneFence), Fence::NO_FENCE);
    EXPECT_EQ(Fence::merge("none", nullptr, nullptr), Fence::NO_FENCE);
    sp<Fence> copy = Fence::merge("copy", Fence::NO_FENCE, pendingFence);
    pending.signal();
    EXPECT_EQ(copy->wait(0), NO_ERROR) << "the same signal";
}

TEST(Fence, FlattensToItsDescriptorAndUnflattensIntoAnEmptyFence) {
    Signal signal;
    sp<Fence> fence = signal.fence();
    // Room for two words and two descriptors, though one of each is used, so the cursors can be
    // seen to move by exactly one: size from 8 to 4, count from 2 to 1.
    uint32_t words[2] = {0xEEEEEEEE, 0xEEEEEEEE};
    int fds[2] = {-7, -7};
    void* buffer = words;
    size_t size = sizeof(words);
    int* fdCursor = fds;
    size_t count = 2;
    ASSERT_EQ(fence->getFlattenedSize(), 4u);
    ASSERT_EQ(fence->getFdCount(), 1u);
    ASSERT_EQ(fence->flatten(buffer, size, fdCursor, count), NO_ERROR);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(buffer, &words[1]);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(fds[0], fence->get()) << "the fence's own descriptor, which it keeps";
    EXPECT_EQ(fdCursor, &fds[1]);
    EXPECT_EQ(count, 1u);

    // As a transport delivers it: a descriptor of the receiver's own.
    const int delivered[] = {fence->dup()};
    const void* in = words;
    size = 4;
    const int* fdsIn = delivered;
    count = 1;
    // Unflattening hands the delivered descriptor to this fence, which closes it; the test must
    // not.
    sp<Fence> received = new Fence();
    ASSERT_EQ(received->unflatten(in, size, fdsIn, count), NO_ERROR);
    EXPECT_EQ(received->get(), delivered[0]);
    EXPECT_EQ(in, &words[1]);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(fdsIn, delivered + 1);
    EXPECT_EQ(count, 0u);
    signal.signal();
    EXPECT_EQ(received->wait(0), NO_ERROR) << "the same fence";

    // No descriptor: a count of 0 and no descriptor, read back into a fence without one.
    buffer = words;
    size = 4;
    fdCursor = fds;
    count = 0;
    ASSERT_EQ(Fence::NO_FENCE->flatten(buffer, size, fdCursor, count), NO_ERROR);
    EXPECT_EQ(words[0], 0u);
    in = words;
    size = 4;
    sp<Fence> empty = new Fence();
    // The descriptor cursor already stands past the end of its array and count is 0, so reading a
    // descriptor here would be out of bounds.
    ASSERT_EQ(empty->unflatten(in, size, fdsIn, count), NO_ERROR);
    EXPECT_FALSE(empty->isValid());
}

TEST(Fence, RefusedFlatteningMovesNothing) {
    Signal signal;
    sp<Fence> fence = signal.fence();
    struct Case {
        const char* name;
        size_t size;
        size_t count;
        uint32_t word;    // for unflatten: the descriptor count it reads
        bool intoAFence;  // unflatten into a fence that has a descriptor
        status_t expected;
    };
    // A size of 3 is one byte short of the 4-byte count word; the second row has the word but no
    // descriptor slot.
    const Case flattens[] = {
        {"buffer too small", 3, 1, 0, false, NO_MEMORY},
        {"no room for the descriptor", 4, 0, 0, false, NO_MEMORY},
    };
    for (const Case& row : flattens) {
        SCOPED_TRACE(row.name);
        uint32_t word = 0xEEEEEEEE;
        int fd = -7;
        void* buffer = &word;
        size_t size = row.size;
        int* fds = &fd;
        size_t count = row.count;
        EXPECT_EQ(fence->flatten(buffer, size, fds, count), row.expected);
        EXPECT_EQ(buffer, &word);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(fds, &fd);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(word, 0xEEEEEEEEu);
    }
    // The two-descriptor row supplies as many descriptors as its word announces, so the refusal is
    // for the number itself and not for a shortage.
    const Case unflattens[] = {
        {"buffer too small", 3, 1, 1, false, NO_MEMORY},
        {"descriptor missing", 4, 0, 1, false, NO_MEMORY},
        {"two descriptors", 4, 2, 2, false, BAD_VALUE},
        {"a fence that has one", 4, 1, 1, true, INVALID_OPERATION},
    };
    for (const Case& row : unflattens) {
        SCOPED_TRACE(row.name);
        const uint32_t word = row.word;
        const int given[] = {-7, -7};
        const void* buffer = &word;
        size_t size = row.size;
        const int* fds = given;
        size_t count = row.count;
        sp<Fence> target = row.intoAFence ? fence : sp<Fence>(new Fence());
        // This is -1 for the empty fences and the open descriptor for the row that reuses the
        // fence above; a refusal must keep either.
        const int before = target->get();
        EXPECT_EQ(target->unflatten(buffer, size, fds, count), row.expected);
        EXPECT_EQ(buffer, &word);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(fds, given);
        EXPECT_EQ(count, row.count);
        EXPECT_EQ(target->get(), before);
    }
}

}  // namespace
