/*
 * Files written whole or not at all. The bytes go to a temporary file in the target's folder,
 * which a commit renames over the target; an output that is never committed (a failed write, an
 * early return) is removed, so no half-written file is ever left under the target's name. "-"
 * stands for standard output, which is written as it goes.
 *
 * A name is followed through symbolic links, a dangling one too: the file a link points to is
 * written (made, when it does not exist yet), and the link stays. A file replaced keeps its mode
 * and, where the process may set them, its owner and group; a new file is made as open(2) makes
 * one, read and write for all less the umask.
 *
 * Temporary names are ".mmutils-layout-PID-XXXXXX", PID the process that made them: one left by
 * a process that was killed (SIGKILL, a power cut) can be told for what it is and removed.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mmutils/dump/Error.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

// Where a name's file is: the absolute path through every symbolic link, the file a dangling link
// would make included, and the device and inode where the file exists. Two names are one file
// when either matches.
struct FileIdentity {
    std::string path;
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;  // where it exists
    uint32_t owner = 0;
    uint32_t group = 0;
};

// The file path names; an errno where it cannot be found out (ENOENT for a missing folder).
int identify(const std::string& path, FileIdentity* pIdentity);

class OutputSet;

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses, without opening it, a path that names something other than a regular file (a
    // folder, a FIFO, a device): writing there could block or could not be undone. A new name in
    // an existing folder is fine. what names the output in messages ("the Y4M"): kCannotWrite,
    // "cannot write the Y4M to 'PATH': REASON" ("to standard output" for "-").
    Error open(const std::string& path, const char* what);

    // False on a failed write, with errno saying why; the output is then not committed.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // The stream, for writers that take one (libpng); its errors are found by commit().
    FILE* stream() const { return mStream; }

    // Flushes and closes the temporary file, which stays under its temporary name until commit():
    // a run of several outputs renames them only once every one is written. kNotWritten, as
    // open() words it, when any byte was lost; the temporary file is removed then.
    Error finish();

    // Finishes (when not yet done) and renames the temporary file over the path. kNotWritten
    // when any byte was lost; the temporary file is removed then.
    Error commit();

    // Gives the output up: the temporary file is removed, and the error says why in the words
    // open() uses (kNotWritten).
    Error notWritten(const std::string& reason);

    // The bytes in the temporary file so far; 0 for standard output.
    uint64_t heldBytes() const;

  private:
    friend class OutputSet;

    Error open(const std::string& path, const char* what, const OutputSet* pSet);
    // Finishes the outputs and renames them into place, all or none (OutputSet::commit()).
    static Error commitAll(std::span<OutputFile* const> outputs);
    void discard();
    // "cannot write WHAT to WHERE: REASON".
    Error failure(ErrorKind kind, const std::string& reason) const;

    FILE* mStream = nullptr;
    bool mFinished = false;
    const char* mWhat = "";
    std::string mName;           // as given, for messages
    FileIdentity mTarget;        // where the output goes
    std::string mTemporaryPath;  // empty for standard output
    int mWriteError = 0;         // the errno of the first failed write
    uint64_t mFinishedBytes = 0;
};

// The outputs of one run: each written whole to its temporary file, and all renamed into place
// together by commit(), or none. No output may be a file the run reads, another output, or a
// temporary file of the run: each name is compared, as it is opened, with every one before it as
// FileIdentity compares them.
class OutputSet {
  public:
    OutputSet() = default;
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // A file the run reads, by its path ("-": standard input) or an open descriptor; what names
    // it in messages ("the dump", "--layout 'L.json'"). A stream that is no file is no file to
    // guard.
    void addInput(const std::string& path, std::string what);
    void addInput(int fd, std::string what);

    // A new output at path; null with *pError when it cannot be written there, as
    // OutputFile::open words it: kCannotWrite, or kSameFile where it is a file named before
    // ("cannot write the PNG to 'f-0.png': it is also the dump").
    OutputFile* open(const std::string& path, const char* what, Error* pError);

    // The temporary files of the outputs not yet committed, and their bytes.
    size_t heldFiles() const;
    uint64_t heldBytes() const;

    // Finishes every output and renames each over its path. Every destination is checked, and an
    // existing one kept aside under a temporary name, before the first rename; if a rename still
    // fails, the outputs already renamed are put back as they were (earlier files restored, new
    // ones removed) and the message says so. kNotWritten; every temporary file is removed then.
    Error commit();

    // How messages name the file of the run that identity is (an input, an output, a temporary
    // file), or null.
    const std::string* claimant(const FileIdentity& identity) const;

  private:
    void claim(const FileIdentity& identity, std::string what);

    std::vector<std::unique_ptr<OutputFile>> mFiles;
    std::vector<std::string> mClaimants;  // how messages name each claimed file
    std::map<std::string, size_t> mByPath;
    std::map<std::pair<uint64_t, uint64_t>, size_t> mByInode;
    size_t mStandardOutput = 0;  // 1 + the index of the output on standard output
};

// For a program that ends itself on a signal, from a thread that waits for it (sigwait), not in
// a handler: removes every temporary file the dump library holds in this process and makes every
// later open and commit fail, so that nothing of a run in progress is left. A commit in progress
// is waited for, and ends whole first. Thread-safe.
struct AbandonedOutputs {
    size_t temporaryFiles = 0;  // removed
    size_t committed = 0;       // outputs committed in this process before
};
AbandonedOutputs abandonOutputs();

}  // namespace mmutils::dump

#pragma GCC visibility pop
