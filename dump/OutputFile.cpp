#include <mmutils/dump/OutputFile.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace mmutils::dump {
namespace {

// The folder of path as mkstemp needs it: "" for a bare name, else up to and with the last '/'.
std::string gFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr char kTemporaryPrefix[] = ".mmutils-layout-";
constexpr int kTemporaryAttempts = 100;

// A new file in folder under a name of its own, made as fopen makes a file (read and write for
// all, less the umask). Not mkstemp: its files are the owner's alone, and reading the umask to
// widen them means setting it, which other threads of a process that loads the library would see.
int gMakeTemporary(const std::string& folder, std::string* pPath) {
    static std::atomic<uint32_t> sCount{0};
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        char suffix[32];
        snprintf(suffix, sizeof(suffix), "%06x",
                 static_cast<unsigned>((static_cast<uint32_t>(now.tv_nsec) ^
                                        static_cast<uint32_t>(getpid()) * 2654435761u ^
                                        sCount.fetch_add(1) * 40503u) &
                                       0xFFFFFF));
        *pPath = folder + kTemporaryPrefix + suffix;
        const int fd = ::open(pPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

Error OutputFile::open(const std::string& path, const char* what) {
    discard();
    mWhat = what;
    mName = path;
    mPath = path;
    if (path == "-") {
        mFinished = false;
        mStream = stdout;
        return {};
    }
    std::string target = path;
    struct stat status = {};
    if (stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode))
            return failure(ErrorKind::kCannotWrite,
                           S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
        // Through a symbolic link, the file it points to is replaced, not the link.
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            target = resolved;
            free(resolved);
        }
    } else if (errno != ENOENT) {
        return failure(ErrorKind::kCannotWrite, strerror(errno));
    }
    std::string temporary;
    const int fd = gMakeTemporary(gFolderOf(target), &temporary);
    if (fd < 0)
        return failure(ErrorKind::kCannotWrite, strerror(errno));
    mStream = fdopen(fd, "w");
    if (mStream == nullptr) {
        const Error error = failure(ErrorKind::kCannotWrite, strerror(errno));
        close(fd);
        unlink(temporary.c_str());
        return error;
    }
    mPath = target;
    mTemporaryPath = temporary;
    mWriteError = 0;
    mFinished = false;
    return {};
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

Error OutputFile::finish() {
    if (mFinished)
        return {};
    if (mStream == nullptr)
        return failure(ErrorKind::kNotWritten, strerror(EBADF));
    errno = 0;
    bool ok = fflush(mStream) == 0 && ferror(mStream) == 0 && mWriteError == 0;
    int error = mWriteError != 0 ? mWriteError : errno;
    if (mStream != stdout) {
        ok = (fclose(mStream) == 0) && ok;
        if (error == 0)
            error = errno;
    }
    mStream = nullptr;
    if (!ok) {
        const Error failed = failure(ErrorKind::kNotWritten, strerror(error != 0 ? error : EIO));
        discard();
        return failed;
    }
    mFinished = true;
    return {};
}

Error OutputFile::commit() {
    if (Error error = finish(); !error.ok())
        return error;
    if (!mTemporaryPath.empty() && rename(mTemporaryPath.c_str(), mPath.c_str()) != 0) {
        const Error error = failure(ErrorKind::kNotWritten, strerror(errno));
        discard();
        return error;
    }
    mTemporaryPath.clear();
    return {};
}

Error OutputFile::notWritten(const std::string& reason) {
    discard();
    return failure(ErrorKind::kNotWritten, reason);
}

Error OutputFile::failure(ErrorKind kind, const std::string& reason) const {
    return {.kind = kind,
            .message = std::string("cannot write ") + mWhat + " to " +
                       (mName == "-" ? "standard output" : quoted(mName)) + ": " + reason};
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    struct stat first = {};
    struct stat second = {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void OutputFile::discard() {
    if (mStream != nullptr && mStream != stdout)
        fclose(mStream);
    mStream = nullptr;
    if (!mTemporaryPath.empty())
        unlink(mTemporaryPath.c_str());
    mTemporaryPath.clear();
    mFinished = false;
}

}  // namespace mmutils::dump
