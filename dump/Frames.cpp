/*
 * Reads dumps one frame at a time from a descriptor, a stdio stream or memory, and maps whole
 * files read-only. A reader has to be opened first, which fixes the layout and whether a frame is
 * a padded buffer or a tight one. Where the size is known it is checked on opening; for a pipe or
 * a stdio stream the check waits until the data ends. After that, each call gives one frame and
 * moves the position on, or reports the end or an error. The layout and any memory given are kept
 * by pointer, not copied.
 */
#include <mmutils/dump/Frames.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "CacheLine.h"
#include "InputFile.h"

namespace mmutils::dump {
namespace {

// May be 0 when the layout has no such size. checkDumpSize and start() turn that into an error
// before anything is divided by it.
uint64_t gFrameSize(const Layout& layout, FrameKind kind) {
    return kind == FrameKind::kBuffers ? layout.bufferSizeInBytes : layout.tightFrameSizeInBytes;
}

}  // namespace

// Sets its outputs only on success; the stream is then the caller's to close, unless it is stdin.
// *pIsStream is true for whatever is not a regular file, a pipe for example.
Error openInput(const std::string& path, FILE** ppStream, bool* pIsStream) {
    FILE* stream = path == "-" ? stdin : fopen(path.c_str(), "rbe");
    struct stat status = {};
    if (stream == nullptr || fstat(fileno(stream), &status) != 0) {
        // The message is made before fclose, which may change errno.
        const Error error = Error::of(ErrorKind::kCannotRead, strerror(errno));
        if (stream != nullptr && stream != stdin)
            fclose(stream);
        return error;
    }
    if (S_ISDIR(status.st_mode)) {
        if (stream != stdin)
            fclose(stream);
        return Error::of(ErrorKind::kCannotRead, "it is a folder");
    }
    *ppStream = stream;
    *pIsStream = !S_ISREG(status.st_mode);
    return {};
}

// Accepts a whole, nonzero number of frames; otherwise the message also tests the other kind of
// frame. With buffers of 120 bytes and tight frames of 100, 300 bytes read as buffers fail (300 %
// 120 = 60) but are 3 tight frames, so the message asks whether the dump is already unpacked.
Error checkDumpSize(const Layout& layout, FrameKind kind, uint64_t sizeInBytes) {
    const uint64_t frame = gFrameSize(layout, kind);
    if (frame != 0 && sizeInBytes != 0 && sizeInBytes % frame == 0)
        return {};
    const bool buffers = kind == FrameKind::kBuffers;
    const uint64_t buffer = layout.bufferSizeInBytes;
    const uint64_t tight = layout.tightFrameSizeInBytes;
    Error error = {.kind = ErrorKind::kBadInput,
                   .message = std::to_string(sizeInBytes) + " bytes are not a whole number of " +
                              (buffers ? "buffers" : "tight frames") + ": one buffer of " +
                              formatText(layout) + " " + std::to_string(layout.width) + "x" +
                              std::to_string(layout.height) + " is " + std::to_string(buffer) +
                              " bytes"};
    if (tight == 0)
        return error;
    error.message += ", one tight frame " + std::to_string(tight) + " bytes";
    const uint64_t other = buffers ? tight : buffer;
    if (other != 0 && sizeInBytes != 0 && sizeInBytes % other == 0) {
        const uint64_t count = sizeInBytes / other;
        const char* noun = buffers ? (count == 1 ? " tight frame" : " tight frames")
                                   : (count == 1 ? " buffer" : " buffers");
        error.message += " (the file is " + std::to_string(count) + noun +
                         (buffers ? ": already unpacked?)" : ": a padded dump?)");
    }
    return error;
}

DumpReader::~DumpReader() {
    if (mOwnsFd)
        close(mFd);
}

Error DumpReader::open(const std::string& path, const Layout& layout, FrameKind kind) {
    if (path == "-")
        return open(STDIN_FILENO, layout, kind);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::of(ErrorKind::kCannotRead, strerror(errno));
    if (Error error = open(fd, layout, kind); !error.ok()) {
        close(fd);
        mFd = -1;
        return error;
    }
    // Set only after the inner open(), because start() clears it; set earlier, it would be lost
    // and the descriptor never closed.
    mOwnsFd = true;
    return {};
}

Error DumpReader::open(int fd, const Layout& layout, FrameKind kind) {
    struct stat status = {};
    if (fstat(fd, &status) != 0)
        return Error::of(ErrorKind::kCannotRead, strerror(errno));
    if (S_ISDIR(status.st_mode))
        return Error::of(ErrorKind::kCannotRead, "it is a folder");
    if (Error error = start(layout, kind); !error.ok())
        return error;
    mFd = fd;
    // Only a regular file has a size to check now. checkDumpSize refuses an empty one, so an
    // mFrameCount of 0 means that the number of frames is unknown.
    if (S_ISREG(status.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(status.st_size);
        if (Error error = checkDumpSize(layout, kind, size); !error.ok())
            return error;
        mFrameCount = size / gFrameSize(layout, kind);
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return {};
}

// The stream remains the caller's to close. Its size is not looked at even when it is a regular
// file, so a partial last frame shows only once it is read.
Error DumpReader::open(FILE* stream, const Layout& layout, FrameKind kind) {
    if (Error error = start(layout, kind); !error.ok())
        return error;
    mStream = stream;
    return {};
}

// The bytes must outlive the reader. The size is checked before start(), so a wrong one leaves the
// reader as it was.
Error DumpReader::open(const uint8_t* data, size_t size, const Layout& layout, FrameKind kind) {
    if (Error error = checkDumpSize(layout, kind, size); !error.ok())
        return error;
    if (Error error = start(layout, kind); !error.ok())
        return error;
    mMemory = data;
    mMemorySize = size;
    mFrameCount = size / gFrameSize(layout, kind);
    return {};
}

// Clears the previous source and position, so each open() calls it before storing its own source.
Error DumpReader::start(const Layout& layout, FrameKind kind) {
    if (mOwnsFd)
        close(mFd);
    mOwnsFd = false;
    mFd = -1;
    mStream = nullptr;
    mMemory = nullptr;
    mMemorySize = 0;
    mFrameCount = 0;
    mFramesRead = 0;
    mBytesRead = 0;
    mFrameStart = nullptr;  // the frame's size may be another
    // Only the address is kept, and the frame size is read through it on each call: the layout
    // must outlive the reader and not change while it is in use.
    mLayout = &layout;
    mKind = kind;
    if (gFrameSize(layout, kind) == 0)
        return checkDumpSize(layout, kind, 0);
    return {};
}

// At the end of the input it returns true with *pGot at 0; false is for a read error alone. Fewer
// bytes than asked for are normal, from a pipe for instance, which is why nextInto() loops.
bool DumpReader::readSome(uint8_t* data, size_t size, size_t* pGot, Error* pError) {
    if (mStream != nullptr) {
        *pGot = fread(data, 1, size, mStream);
        if (*pGot == 0 && ferror(mStream)) {
            *pError = Error::of(ErrorKind::kCannotRead, strerror(errno));
            return false;
        }
        return true;
    }
    for (;;) {
        const ssize_t got = read(mFd, data, size);
        if (got >= 0) {
            *pGot = static_cast<size_t>(got);
            return true;
        }
        // A signal can interrupt read() before any byte arrives; that is no failure, so the call
        // is repeated.
        if (errno != EINTR) {
            *pError = Error::of(ErrorKind::kCannotRead, strerror(errno));
            return false;
        }
    }
}

// Gives -1 when the reader is open on memory.
int DumpReader::descriptor() const {
    return mStream != nullptr ? fileno(mStream) : mFd;
}

// The frame lies in the caller's memory, or else in the reader's own buffer, which the following
// call overwrites. *ppFrame is to be used only when the result is kFrame.
NextFrame DumpReader::next(const uint8_t** ppFrame, Error* pError) {
    const uint64_t size = gFrameSize(*mLayout, mKind);
    if (mMemory != nullptr) {
        // Equality is enough, since open() took only a whole number of frames and the position
        // moves by one frame at a time.
        if (mBytesRead == mMemorySize)
            return NextFrame::kEnd;
        *ppFrame = mMemory + mBytesRead;
        mBytesRead += size;
        return NextFrame::kFrame;
    }
    // Allocated on first use, so a caller that reads through nextInto() into its own storage does
    // not pay for it.
    if (mFrameStart == nullptr)
        mFrameStart = cacheLineBytes(&mFrame, size);
    *ppFrame = mFrameStart;
    return nextInto(mFrameStart, pError);
}

// pFrame needs room for one whole frame and may be partly overwritten when the result is not
// kFrame.
NextFrame DumpReader::nextInto(uint8_t* pFrame, Error* pError) {
    const uint64_t size = gFrameSize(*mLayout, mKind);
    if (mMemory != nullptr) {
        const uint8_t* frame = nullptr;
        const NextFrame found = next(&frame, pError);
        if (found == NextFrame::kFrame)
            memcpy(pFrame, frame, size);
        return found;
    }
    if (mFrameCount != 0 && mFramesRead == mFrameCount)
        return NextFrame::kEnd;
    uint64_t filled = 0;
    while (filled < size) {
        size_t got = 0;
        if (!readSome(pFrame + filled, size - filled, &got, pError))
            return NextFrame::kError;
        if (got == 0)
            break;
        filled += got;
    }
    mBytesRead += filled;
    if (filled == size) {
        ++mFramesRead;
        return NextFrame::kFrame;
    }
    if (mFrameCount != 0) {
        const char* noun = mKind == FrameKind::kBuffers ? " buffers" : " tight frames";
        *pError =
            Error::of(ErrorKind::kBadInput,
                      "the file shrank while it was read: it held " + std::to_string(mFrameCount) +
                          noun + " when opened, " + std::to_string(mFramesRead) + " now");
        return NextFrame::kError;
    }
    // A stream that ended within a frame or held none.
    if (filled != 0 || mBytesRead == 0) {
        *pError = checkDumpSize(*mLayout, mKind, mBytesRead);
        return NextFrame::kError;
    }
    return NextFrame::kEnd;
}

MappedFile::~MappedFile() {
    release();
}

// An empty file has size 0 and no mapping, so there is nothing to unmap. Pointers into the old
// data are invalid afterwards.
void MappedFile::release() {
    if (mSizeInBytes != 0)
        munmap(const_cast<uint8_t*>(mData), mSizeInBytes);
    mData = nullptr;
    mSizeInBytes = 0;
}

// The previous mapping is released only once the new file is ready, so a failed open leaves it
// usable.
Error MappedFile::open(const std::string& path) {
    if (path == "-")
        return Error::of(ErrorKind::kCannotRead, "standard input is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::of(ErrorKind::kCannotRead, strerror(errno));
    struct stat status = {};
    Error error;
    if (fstat(fd, &status) != 0)
        error = Error::of(ErrorKind::kCannotRead, strerror(errno));
    else if (!S_ISREG(status.st_mode))
        error = Error::of(ErrorKind::kCannotRead,
                          S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
    void* mapped = MAP_FAILED;
    const size_t size = static_cast<size_t>(status.st_size);
    // mmap refuses a length of 0, so an empty file skips it and opens with a null pointer and size
    // 0.
    if (error.ok() && size != 0) {
        mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED)
            error = Error::of(ErrorKind::kCannotRead, strerror(errno));
    }
    close(fd);  // the mapping keeps the file
    if (!error.ok())
        return error;
    release();
    mData = size != 0 ? static_cast<const uint8_t*>(mapped) : nullptr;
    mSizeInBytes = size;
    return {};
}

NextFrame DumpReader::skip(Error* pError) {
    const uint64_t size = gFrameSize(*mLayout, mKind);
    // Only memory and a regular file opened by descriptor can be stepped over; other input has to
    // be read through next() and dropped.
    const bool seekable = mMemory != nullptr || (mFd >= 0 && mFrameCount != 0);
    if (!seekable) {
        const uint8_t* frame = nullptr;
        return next(&frame, pError);
    }
    if (mBytesRead == mFrameCount * size)
        return NextFrame::kEnd;
    if (mMemory == nullptr && lseek(mFd, static_cast<off_t>(size), SEEK_CUR) < 0) {
        *pError = Error::of(ErrorKind::kCannotRead, strerror(errno));
        return NextFrame::kError;
    }
    mBytesRead += size;
    return NextFrame::kFrame;
}

}  // namespace mmutils::dump
