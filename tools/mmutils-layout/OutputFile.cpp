/*
 * Takes an output from open() through its writes to finish() and commit(). Two members hold the
 * state: mStream is the stream that takes the bytes, and mTemporaryPath names a temporary file
 * that still has to be renamed or removed. Failures in finish() and commit() end in discard(),
 * which the destructor calls too, so clearing mTemporaryPath after the rename is what lets a
 * committed file stay.
 */
#include "OutputFile.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mmutils::layout {
namespace {

// The folder of path as mkstemp needs it: "" for a bare name, else up to and with the last '/'.
std::string gFolderOf(const std::string& path) {
    // "/data/a.svg" gives "/data/", "/a.svg" gives "/" and "a.svg" gives "", so a file name can be
    // appended directly.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The mode a new file would get from fopen: read and write for all, less the umask.
mode_t gNewFileMode() {
    // The umask can be read only by setting it, so it is put back at once. With a umask of 022 the
    // result is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const std::string& path, std::string* pReason) {
    discard();
    if (path == "-") {
        mFinished = false;
        mStream = stdout;
        mPath = path;
        return true;
    }
    std::string target = path;
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) {
            *pReason = S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file";
            return false;
        }
        // Through a symbolic link, the file it points to is replaced, not the link.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            free(resolved);
        }
    } else if (errno != ENOENT) {
        *pReason = strerror(errno);
        return false;
    }
    // The temporary file shares the target's folder because rename() cannot move a file across
    // file systems.
    std::string temporary = gFolderOf(target) + ".mmutils-layout-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *pReason = strerror(errno);
        return false;
    }
    mStream = fdopen(fd, "w");
    // mkstemp creates the file for its owner alone (0600), so the usual mode is set here.
    if (mStream == nullptr || fchmod(fd, gNewFileMode()) != 0) {
        *pReason = strerror(errno);
        // Once fdopen succeeds the stream owns fd, so fd is closed directly only when there is no
        // stream.
        if (mStream == nullptr)
            close(fd);
        unlink(temporary.c_str());
        return false;
    }
    mPath = target;
    mTemporaryPath = temporary;
    mWriteError = 0;
    mFinished = false;
    return true;
}

bool OutputFile::write(const void* data, size_t size) {
    if (mStream == nullptr) {
        errno = EBADF;
        return false;
    }
    if (size > 0 && fwrite(data, 1, size, mStream) != size) {
        if (mWriteError == 0)
            mWriteError = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool OutputFile::finish(std::string* pReason) {
    if (mFinished)
        return true;
    if (mStream == nullptr) {
        *pReason = strerror(EBADF);
        return false;
    }
    // Cleared so that an errno left by an earlier call is not reported as this output's failure.
    errno = 0;
    bool ok = fflush(mStream) == 0 && ferror(mStream) == 0 && mWriteError == 0;
    int error = mWriteError != 0 ? mWriteError : errno;
    if (mStream != stdout) {
        // fclose stands first so that it runs even after a failure; it can also report a late
        // write error itself.
        ok = (fclose(mStream) == 0) && ok;
        if (error == 0)
            error = errno;
    }
    mStream = nullptr;
    if (!ok) {
        *pReason = strerror(error != 0 ? error : EIO);
        discard();
        return false;
    }
    mFinished = true;
    return true;
}

bool OutputFile::commit(std::string* pReason) {
    if (!finish(pReason))
        return false;
    if (!mTemporaryPath.empty() && rename(mTemporaryPath.c_str(), mPath.c_str()) != 0) {
        *pReason = strerror(errno);
        discard();
        return false;
    }
    mTemporaryPath.clear();
    return true;
}

void OutputFile::discard() {
    // Standard output belongs to the process and is left open.
    if (mStream != nullptr && mStream != stdout)
        fclose(mStream);
    mStream = nullptr;
    if (!mTemporaryPath.empty())
        unlink(mTemporaryPath.c_str());
    mTemporaryPath.clear();
    mFinished = false;
}

}  // namespace mmutils::layout
