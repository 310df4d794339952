/*
 * Gives a test process one temporary folder, made on the first call that needs it. scratchPath and
 * testFolder both build on scratchFolder, whose static initialiser also sets gFolder; the gtest
 * environment reads that pointer after the last test to remove the folder or, after a failure, to
 * keep it. ScopedTmpdir swaps the variable that gMakeFolder reads, so it moves the folder only if
 * it is active at first use.
 */
#include "ScratchFolder.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace mmutils::test {

namespace {

// Null until a test asks for the folder. Never freed: the environment below reads it after the
// last test.
std::string* gFolder = nullptr;

class ScratchEnvironment : public ::testing::Environment {
  public:
    void TearDown() override {
        if (gFolder == nullptr)
            return;
        if (::testing::UnitTest::GetInstance()->Failed()) {
            fprintf(stderr, "scratch files of this run kept in %s\n", gFolder->c_str());
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(*gFolder, ignored);
    }
};

// Registered before main runs the tests; gtest owns the environment.
[[maybe_unused]] const bool gRegistered =
    (::testing::AddGlobalTestEnvironment(new ScratchEnvironment), true);

std::string* gMakeFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mmutils-XXXXXX";
    // mkdtemp replaces the X's in place, so on success pattern holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        perror(("cannot make a scratch folder " + pattern).c_str());
        abort();
    }
    return new std::string(pattern);
}

}  // namespace

const std::string& scratchFolder() {
    static const std::string* const folder = gFolder = gMakeFolder();
    return *folder;
}

std::string scratchPath(std::string_view name) {
    return scratchFolder() + "/" + std::string(name);
}

std::string testFolder() {
    const std::string folder =
        scratchPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::error_code error;
    // create_directory is also false for a folder that already exists, so a second call in one
    // test adds a failure.
    if (!std::filesystem::create_directory(folder, error))
        ADD_FAILURE() << "cannot make " << folder << ": " << error.message();
    return folder + "/";
}

ScopedTmpdir::ScopedTmpdir(const std::string& folder) {
    // Copied, because setenv may invalidate the pointer from getenv. An unset variable leaves
    // mFormer empty, and the destructor then unsets it again.
    if (const char* former = getenv("TMPDIR"); former != nullptr)
        mFormer = former;
    setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
    if (mFormer)
        setenv("TMPDIR", mFormer->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

std::vector<std::string> folderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives no entries, so the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mmutils::test
