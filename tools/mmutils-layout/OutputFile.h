/*
 * A file the tool writes whole or not at all. The bytes go to a temporary file in the target's
 * folder, which commit() renames over the target; an output that is never committed (a failed
 * write, an early return) is removed, so no half-written file is ever left under the target's
 * name. "-" stands for standard output, which is written as it goes.
 */
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <string_view>

namespace mmutils::layout {

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Refuses, without opening it, a path that names something other than a regular file (a
    // folder, a FIFO, a device): writing there could block or could not be undone. A new name in
    // an existing folder is fine. False with *pReason (the words after "cannot write PATH: ").
    bool open(const std::string& path, std::string* pReason);

    // False on a failed write, with errno saying why; the output is then not committed.
    bool write(const void* data, size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // The stream, for writers that take one (libpng); its errors are found by commit().
    FILE* stream() const { return mStream; }

    // Flushes and closes the temporary file, which stays under its temporary name until commit():
    // a run of several outputs renames them only once every one is written. False with *pReason
    // when any byte was lost; the temporary file is removed then.
    bool finish(std::string* pReason);

    // Finishes (when not yet done) and renames the temporary file over the path. False with
    // *pReason when any byte was lost; the temporary file is removed then.
    bool commit(std::string* pReason);

    const std::string& path() const { return mPath; }

  private:
    void discard();

    FILE* mStream = nullptr;
    bool mFinished = false;
    std::string mPath;           // where the output goes
    std::string mTemporaryPath;  // empty for standard output
    int mWriteError = 0;         // the errno of the first failed write
};

}  // namespace mmutils::layout
