#include <mmutils/dump/OutputFile.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

namespace mmutils::dump {
namespace {

constexpr char kTemporaryPrefix[] = ".mmutils-layout-";
constexpr int kTemporaryAttempts = 100;
// As the kernel's own limit on links followed in one name.
constexpr int kMaxLinks = 40;

// The folder of path: "" for a bare name, else up to and with the last '/'.
std::string gFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Every temporary file the library holds in this process, for abandonOutputs(): made, renamed
// and removed under its lock. Never destroyed, so that it outlives every thread that may use it.
struct TemporaryFiles {
    std::mutex mutex;
    std::set<std::string> paths;
    bool abandoned = false;
    size_t committed = 0;
};

TemporaryFiles& gTemporaryFiles() {
    static TemporaryFiles* const sFiles = new TemporaryFiles;
    return *sFiles;
}

// A name of this process's own in folder (which ends in '/'): the tool's name, the process's id
// and a number of the moment.
std::string gTemporaryName(const std::string& folder) {
    static std::atomic<uint32_t> sCount{0};
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[48];
    snprintf(
        suffix, sizeof(suffix), "%d-%06x", static_cast<int>(getpid()),
        static_cast<unsigned>(
            (static_cast<uint32_t>(now.tv_nsec) ^ sCount.fetch_add(1) * 2654435761u) & 0xFFFFFF));
    return folder + kTemporaryPrefix + suffix;
}

// A new file in folder under a temporary name, made as open(2) makes a file (read and write for
// all, less the umask), and recorded; -1 with errno. Not mkstemp: its files are the owner's
// alone, and reading the umask to widen them means setting it, which other threads of a process
// that loads the library would see. A name pSet has for a file of its run (an output not made
// yet) is not taken.
int gMakeTemporary(const std::string& folder, const OutputSet* pSet, std::string* pPath) {
    TemporaryFiles& files = gTemporaryFiles();
    const std::lock_guard<std::mutex> lock(files.mutex);
    if (files.abandoned) {
        errno = ECANCELED;
        return -1;
    }
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        *pPath = gTemporaryName(folder);
        if (pSet != nullptr && pSet->claimant({.path = *pPath}) != nullptr)
            continue;
        const int fd = ::open(pPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            files.paths.insert(*pPath);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes a temporary file the library still holds; one abandonOutputs() took is gone already.
// Call with the lock held.
void gRemoveTemporary(TemporaryFiles& files, const std::string& path) {
    if (files.paths.erase(path) != 0)
        unlink(path.c_str());
}

// The file replaced keeps its owner and group where the process may set them, and its mode: the
// set-user-ID bit only with its owner and the set-group-ID bit only with its group, as a copy
// keeping its mode would.
void gKeepOwnerAndMode(int fd, const FileIdentity& replaced) {
    const bool owner = fchown(fd, replaced.owner, replaced.group) == 0;
    const bool group = owner || fchown(fd, static_cast<uid_t>(-1), replaced.group) == 0;
    fchmod(fd, replaced.mode & (0777 | S_ISVTX | (owner ? S_ISUID : 0) | (group ? S_ISGID : 0)));
}

// The destination's earlier file, when there is one, kept under a temporary name beside it until
// the run's renames are done: a second name of it (a hard link) where the file system has them,
// else the file itself moved there, over an empty file made for it so that nothing else is
// replaced. 0, or an errno: EISDIR or ENOTSUP for a destination that is now a folder or no
// regular file. Called with the lock held.
int gKeepAside(const std::string& target, std::string* pKept, bool* pMovedAside) {
    struct stat status = {};
    if (lstat(target.c_str(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(status.st_mode))
        return S_ISDIR(status.st_mode) ? EISDIR : ENOTSUP;
    const std::string folder = gFolderOf(target);
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        *pKept = gTemporaryName(folder);
        if (link(target.c_str(), pKept->c_str()) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        *pKept = gTemporaryName(folder);
        const int fd = ::open(pKept->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        int reason = fd < 0 ? errno : 0;
        if (fd >= 0) {
            close(fd);
            if (rename(target.c_str(), pKept->c_str()) == 0) {
                *pMovedAside = true;
                return 0;
            }
            reason = errno;
            unlink(pKept->c_str());
        }
        pKept->clear();
        return reason;
    }
    pKept->clear();
    return EEXIST;
}

}  // namespace

int identify(const std::string& path, FileIdentity* pIdentity) {
    FileIdentity identity;
    std::string at = path;
    struct stat status = {};
    for (int links = 0;; ++links) {
        if (lstat(at.c_str(), &status) != 0) {
            if (errno != ENOENT)
                return errno;
            break;  // made here
        }
        if (!S_ISLNK(status.st_mode)) {
            identity.exists = true;
            break;
        }
        if (links == kMaxLinks)
            return ELOOP;
        char target[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), target, sizeof(target));
        if (length < 0)
            return errno;
        if (static_cast<size_t>(length) == sizeof(target))
            return ENAMETOOLONG;
        const std::string next(target, static_cast<size_t>(length));
        at = !next.empty() && next[0] == '/' ? next : gFolderOf(at) + next;
    }
    const std::string folder = gFolderOf(at);
    const std::string name = at.substr(folder.size());
    if (name.empty() || name == "." || name == "..")
        return identity.exists || name != "" ? EISDIR : ENOENT;
    char* resolved = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (resolved == nullptr)
        return errno;
    const std::string real = resolved;
    free(resolved);
    identity.path = real + (real == "/" ? "" : "/") + name;
    if (identity.exists) {
        identity.device = static_cast<uint64_t>(status.st_dev);
        identity.inode = static_cast<uint64_t>(status.st_ino);
        identity.mode = static_cast<uint32_t>(status.st_mode);
        identity.owner = static_cast<uint32_t>(status.st_uid);
        identity.group = static_cast<uint32_t>(status.st_gid);
    }
    *pIdentity = std::move(identity);
    return 0;
}

OutputFile::~OutputFile() {
    discard();
}

Error OutputFile::open(const std::string& path, const char* what) {
    return open(path, what, nullptr);
}

Error OutputFile::open(const std::string& path, const char* what, const OutputSet* pSet) {
    discard();
    mWhat = what;
    mName = path;
    mTarget = {};
    mFinishedBytes = 0;
    mWriteError = 0;
    mFinished = false;
    if (path == "-") {
        mStream = stdout;
        return {};
    }
    FileIdentity target;
    if (const int error = identify(path, &target); error != 0)
        return failure(ErrorKind::kCannotWrite,
                       error == EISDIR ? "it is a folder" : strerror(error));
    if (target.exists && !S_ISREG(target.mode))
        return failure(ErrorKind::kCannotWrite,
                       S_ISDIR(target.mode) ? "it is a folder" : "it is not a regular file");
    if (pSet != nullptr) {
        if (const std::string* earlier = pSet->claimant(target))
            return failure(ErrorKind::kSameFile, "it is also " + *earlier);
    }
    std::string temporary;
    const int fd = gMakeTemporary(gFolderOf(target.path), pSet, &temporary);
    if (fd < 0)
        return failure(ErrorKind::kCannotWrite,
                       errno == ECANCELED ? "the run was stopped" : strerror(errno));
    if (target.exists)
        gKeepOwnerAndMode(fd, target);
    mTarget = std::move(target);
    mTemporaryPath = temporary;
    mStream = fdopen(fd, "w");
    if (mStream == nullptr) {
        const Error error = failure(ErrorKind::kCannotWrite, strerror(errno));
        close(fd);
        discard();
        return error;
    }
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

uint64_t OutputFile::heldBytes() const {
    if (mTemporaryPath.empty())
        return 0;
    if (mStream == nullptr)
        return mFinishedBytes;
    const off_t at = ftello(mStream);
    return at > 0 ? static_cast<uint64_t>(at) : 0;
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
        mFinishedBytes = heldBytes();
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
    OutputFile* const self = this;
    return commitAll({&self, 1});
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

void OutputFile::discard() {
    if (mStream != nullptr && mStream != stdout)
        fclose(mStream);
    mStream = nullptr;
    if (!mTemporaryPath.empty()) {
        TemporaryFiles& files = gTemporaryFiles();
        const std::lock_guard<std::mutex> lock(files.mutex);
        gRemoveTemporary(files, mTemporaryPath);
    }
    mTemporaryPath.clear();
    mFinished = false;
}

// ---- a run's outputs ----

void OutputSet::addInput(const std::string& path, std::string what) {
    if (path == "-") {
        addInput(STDIN_FILENO, std::move(what));
        return;
    }
    FileIdentity identity;
    if (identify(path, &identity) == 0)
        claim(identity, std::move(what));
}

void OutputSet::addInput(int fd, std::string what) {
    struct stat status = {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return;
    FileIdentity identity;
    identity.exists = true;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.inode = static_cast<uint64_t>(status.st_ino);
    claim(identity, std::move(what));
}

const std::string* OutputSet::claimant(const FileIdentity& identity) const {
    if (auto found = mByPath.find(identity.path); !identity.path.empty() && found != mByPath.end())
        return &mClaimants[found->second];
    if (auto found = mByInode.find({identity.device, identity.inode});
        identity.exists && found != mByInode.end())
        return &mClaimants[found->second];
    return nullptr;
}

void OutputSet::claim(const FileIdentity& identity, std::string what) {
    const size_t index = mClaimants.size();
    mClaimants.push_back(std::move(what));
    if (!identity.path.empty())
        mByPath.emplace(identity.path, index);
    if (identity.exists)
        mByInode.emplace(std::pair{identity.device, identity.inode}, index);
}

OutputFile* OutputSet::open(const std::string& path, const char* what, Error* pError) {
    auto file = std::make_unique<OutputFile>();
    if (path == "-" && mStandardOutput != 0) {
        file->mWhat = what;
        file->mName = path;
        *pError = file->failure(ErrorKind::kSameFile,
                                std::string(mFiles[mStandardOutput - 1]->mWhat) + " goes there");
        return nullptr;
    }
    *pError = file->open(path, what, this);
    if (!pError->ok())
        return nullptr;
    if (path == "-") {
        mStandardOutput = mFiles.size() + 1;
    } else {
        claim(file->mTarget, std::string(what) + " " + quoted(path));
        FileIdentity temporary = {.path = file->mTemporaryPath, .exists = true};
        struct stat status = {};
        if (fstat(fileno(file->mStream), &status) == 0) {
            temporary.device = static_cast<uint64_t>(status.st_dev);
            temporary.inode = static_cast<uint64_t>(status.st_ino);
        }
        claim(temporary, std::string("a temporary file of ") + what);
    }
    mFiles.push_back(std::move(file));
    return mFiles.back().get();
}

size_t OutputSet::heldFiles() const {
    size_t held = 0;
    for (const auto& file : mFiles)
        held += file->mTemporaryPath.empty() ? 0 : 1;
    return held;
}

uint64_t OutputSet::heldBytes() const {
    uint64_t held = 0;
    for (const auto& file : mFiles)
        held += file->heldBytes();
    return held;
}

Error OutputSet::commit() {
    std::vector<OutputFile*> files;
    for (const auto& file : mFiles)
        files.push_back(file.get());
    return OutputFile::commitAll(files);
}

Error OutputFile::commitAll(std::span<OutputFile* const> outputs) {
    for (OutputFile* file : outputs) {
        if (Error error = file->finish(); !error.ok())
            return error;
    }
    TemporaryFiles& files = gTemporaryFiles();
    const std::lock_guard<std::mutex> lock(files.mutex);
    struct Step {
        OutputFile* file;
        std::string kept;  // the destination's earlier file, until every rename is done
        bool movedAside = false;
        bool renamed = false;
    };
    std::vector<Step> steps;
    Error error;
    // Every destination checked, and an existing one kept, before the first rename.
    for (OutputFile* file : outputs) {
        if (file->mTemporaryPath.empty())
            continue;
        steps.push_back({.file = file, .kept = {}});
        if (files.abandoned) {
            error = file->failure(ErrorKind::kNotWritten, "the run was stopped");
            break;
        }
        if (const int reason =
                gKeepAside(file->mTarget.path, &steps.back().kept, &steps.back().movedAside);
            reason != 0) {
            error = file->failure(ErrorKind::kNotWritten, reason == EISDIR ? "it is a folder"
                                                          : reason == ENOTSUP
                                                              ? "it is not a regular file"
                                                              : strerror(reason));
            break;
        }
    }
    for (Step& step : steps) {
        if (!error.ok())
            break;
        if (rename(step.file->mTemporaryPath.c_str(), step.file->mTarget.path.c_str()) != 0) {
            error = step.file->failure(ErrorKind::kNotWritten, strerror(errno));
            break;
        }
        step.renamed = true;
        files.paths.erase(step.file->mTemporaryPath);
        step.file->mTemporaryPath.clear();
    }
    // Done: the earlier files go. Failed: each destination is put back as it was.
    size_t putBack = 0;
    std::string notPutBack;
    for (Step& step : steps) {
        const std::string& target = step.file->mTarget.path;
        if (error.ok() || (!step.renamed && !step.movedAside)) {
            if (!step.kept.empty())
                unlink(step.kept.c_str());
            continue;
        }
        const bool restored = step.kept.empty() ? unlink(target.c_str()) == 0
                                                : rename(step.kept.c_str(), target.c_str()) == 0;
        if (restored) {
            putBack += step.renamed ? 1 : 0;
        } else if (notPutBack.empty()) {
            notPutBack = "; " + quoted(step.file->mName) + " could not be put back (" +
                         strerror(errno) + ")" +
                         (step.kept.empty() ? "" : ": its earlier file is " + quoted(step.kept));
        }
    }
    if (error.ok()) {
        files.committed += steps.size();
        return {};
    }
    if (putBack != 0)
        error.message += putBack == 1 ? "; the output already renamed into place was put back "
                                        "as it was"
                                      : "; the " + std::to_string(putBack) +
                                            " outputs already renamed into place were put back "
                                            "as they were";
    error.message += notPutBack;
    for (OutputFile* file : outputs) {
        if (!file->mTemporaryPath.empty()) {
            gRemoveTemporary(files, file->mTemporaryPath);
            file->mTemporaryPath.clear();
        }
    }
    return error;
}

AbandonedOutputs abandonOutputs() {
    TemporaryFiles& files = gTemporaryFiles();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.abandoned = true;
    AbandonedOutputs abandoned = {.temporaryFiles = files.paths.size(),
                                  .committed = files.committed};
    for (const std::string& path : files.paths)
        unlink(path.c_str());
    files.paths.clear();
    return abandoned;
}

}  // namespace mmutils::dump
