/*
 * A file written whole or not at all. The bytes go to a temporary file in the target's
 * folder, which commit() renames over the target; an output that is never committed (a failed
 * write, an early return) is removed, so no half-written file is ever left under the target's
 * name. "-" stands for standard output, which is written as it goes.
 */
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <string_view>

#include <mmutils/dump/Error.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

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

  private:
    void discard();
    // "cannot write WHAT to WHERE: REASON".
    Error failure(ErrorKind kind, const std::string& reason) const;

    FILE* mStream = nullptr;
    bool mFinished = false;
    const char* mWhat = "";
    std::string mName;           // as given, for messages
    std::string mPath;           // where the output goes
    std::string mTemporaryPath;  // empty for standard output
    int mWriteError = 0;         // the errno of the first failed write
};

// Whether two names are one file: equal names, or one existing file by device and inode.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace mmutils::dump

#pragma GCC visibility pop
