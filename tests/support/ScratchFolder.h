/*
 * A folder of this test process's own for the files its tests write, so that two runs of the
 * suite on one machine (two clones, a build beside CI) never meet, and no name in a shared /tmp
 * can be planted ahead of a run. It is made with mkdtemp under $TMPDIR (else /tmp) on first use
 * and removed after the last test; when a test failed it is kept, and its path printed, so that
 * its files can be looked at.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mmutils::test {

// The folder, without a trailing '/'.
const std::string& scratchFolder();

// A name inside the folder.
std::string scratchPath(std::string_view name);

// A folder of the running test's own inside it, named after the test and made on the call;
// ending in '/'.
std::string testFolder();

// The names in a folder, but . and .., sorted.
std::vector<std::string> folderNames(const std::string& folder);

// Points TMPDIR at a folder for the life of the object, for what a program under test makes
// there; then TMPDIR is as it was.
class ScopedTmpdir {
  public:
    explicit ScopedTmpdir(const std::string& folder);
    ~ScopedTmpdir();
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

  private:
    std::optional<std::string> mFormer;
};

}  // namespace mmutils::test
