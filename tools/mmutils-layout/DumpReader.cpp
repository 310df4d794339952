/*
 * Reads a dump, or a file of tight frames, one frame at a time into a single reused buffer. The
 * path form of open gets a descriptor and hands it to the descriptor form, which checks a regular
 * file's size and stores what next needs. A successful open must come before next, which
 * dereferences the stored layout pointer. The layout is not copied, so it must outlive the reader.
 */
#include "DumpReader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Echo.h"

namespace mmutils::layout {
namespace {

uint64_t gFrameSize(const BufferLayout& layout, FrameKind kind) {
    return kind == FrameKind::kBuffers ? layout.bufferSizeInBytes : layout.tightFrameSizeInBytes;
}

}  // namespace

bool checkDumpSize(const BufferLayout& layout, FrameKind kind, const std::string& name,
                   uint64_t sizeInBytes, std::string* pError) {
    const uint64_t frame = gFrameSize(layout, kind);
    // The zero tests come first because a frame size of 0 would make the modulo undefined, and
    // because an empty file counts as an error although 0 divides evenly.
    if (frame != 0 && sizeInBytes != 0 && sizeInBytes % frame == 0)
        return true;
    const bool buffers = kind == FrameKind::kBuffers;
    const uint64_t buffer = layout.bufferSizeInBytes;
    const uint64_t tight = layout.tightFrameSizeInBytes;
    *pError = std::string(buffers ? "dump " : "raw frames ") + quoted(name) + ": " +
              std::to_string(sizeInBytes) + " bytes are not a whole number of " +
              (buffers ? "buffers" : "tight frames") + ": one buffer of " + formatText(layout) +
              " " + std::to_string(layout.width) + "x" + std::to_string(layout.height) + " is " +
              std::to_string(buffer) + " bytes";
    // Without a tight frame size there is nothing more to compare with, so the message ends at the
    // buffer's size.
    if (tight == 0)
        return false;
    *pError += ", one tight frame " + std::to_string(tight) + " bytes";
    const uint64_t other = buffers ? tight : buffer;
    // With buffers of 4096 bytes and tight frames of 3000, a dump of 6000 bytes fails the check
    // above but divides by 3000, so the hint says the file is 2 tight frames.
    if (other != 0 && sizeInBytes != 0 && sizeInBytes % other == 0) {
        const uint64_t count = sizeInBytes / other;
        const char* noun = buffers ? (count == 1 ? " tight frame" : " tight frames")
                                   : (count == 1 ? " buffer" : " buffers");
        *pError += " (the file is " + std::to_string(count) + noun +
                   (buffers ? ": already unpacked?)" : ": a padded dump?)");
    }
    return false;
}

DumpReader::~DumpReader() {
    // Standard input and a descriptor passed in by the caller stay open.
    if (mOwnsFd)
        close(mFd);
}

bool DumpReader::open(const std::string& path, const BufferLayout& layout, FrameKind kind,
                      std::string* pError) {
    if (path == "-")
        return open(STDIN_FILENO, path, layout, kind, pError);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *pError = "cannot read " + quoted(path) + ": " + strerror(errno);
        return false;
    }
    // The descriptor is not owned yet when this fails, so the destructor would not close it; it is
    // closed here instead.
    if (!open(fd, path, layout, kind, pError)) {
        close(fd);
        return false;
    }
    mOwnsFd = true;
    return true;
}

bool DumpReader::open(int fd, const std::string& name, const BufferLayout& layout, FrameKind kind,
                      std::string* pError) {
    struct stat status = {};
    if (fstat(fd, &status) != 0) {
        *pError = "cannot read " + quoted(name) + ": " + strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *pError = "cannot read " + quoted(name) + ": it is a folder";
        return false;
    }
    // Stays 0 for a pipe or another stream, which also skips the size check below.
    mFrameCount = 0;
    if (S_ISREG(status.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(status.st_size);
        if (!checkDumpSize(layout, kind, name, size, pError))
            return false;
        // The check above has already refused a frame size of 0, so this division is exact and has
        // a nonzero divisor.
        mFrameCount = size / gFrameSize(layout, kind);
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    mLayout = &layout;
    mKind = kind;
    mName = name;
    mFd = fd;
    mBytesRead = 0;
    return true;
}

DumpReader::Next DumpReader::next(const uint8_t** ppFrame, std::string* pError) {
    const uint64_t size = gFrameSize(*mLayout, mKind);
    if (mFrame.size() != size)
        mFrame.resize(size);
    uint64_t filled = 0;
    // One read may return less than was asked for, as pipes often do, so reads repeat until the
    // frame is full or the input ends.
    while (filled < size) {
        const ssize_t got = read(mFd, mFrame.data() + filled, size - filled);
        // A signal interrupted the read before it gave any bytes; trying again loses nothing.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *pError = "cannot read " + quoted(mName) + ": " + strerror(errno);
            return Next::kError;
        }
        if (got == 0)
            break;
        filled += static_cast<uint64_t>(got);
    }
    mBytesRead += filled;
    if (filled == size) {
        *ppFrame = mFrame.data();
        return Next::kFrame;
    }
    // A stream that ended within a frame or held none, or a file that shrank while read.
    if (filled != 0 || mBytesRead == 0) {
        // Called for its message. With frames of 100 bytes, a stream of 250 gives two frames, then
        // 50 bytes, and the total of 250 is reported.
        checkDumpSize(*mLayout, mKind, mName, mBytesRead, pError);
        return Next::kError;
    }
    return Next::kEnd;
}

}  // namespace mmutils::layout
