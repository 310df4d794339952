/*
 * Host stand-in of the system property calls: properties live in the file named by the
 * environment variable MMUTILS_PROPERTY_FILE, one "key=value" a line, read afresh on every call.
 * property_set rewrites that file.
 */
#include <cutils/properties.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr char kFileVariable[] = "MMUTILS_PROPERTY_FILE";
constexpr size_t kMaxValueLength = PROPERTY_VALUE_MAX - 1;
// Every process that loads the library reads the file at load: a device, a pipe or a huge file
// named by mistake must not hold it up.
constexpr size_t kMaxFileSizeInBytes = 64 * 1024;

enum class FileRead { kRead, kMissing, kIgnored };

// Said once a process for each file and reason: every read and write finds it again.
void gReportIgnored(const char* pPath, const char* pReason) {
    static std::mutex reportedLock;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> lock(reportedLock);
    if (reported.insert(std::string(pPath) + "\n" + pReason).second)
        fprintf(stderr, "properties_host: ignoring %s=%s: %s\n", kFileVariable, pPath, pReason);
}

// Reads the whole property file into content. A file that is not there reads as empty; one that
// is not a regular file or is larger than kMaxFileSizeInBytes is ignored (one line on stderr).
FileRead gReadFile(const char* pPath, std::string* pContent) {
    pContent->clear();
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd = open(pPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return FileRead::kMissing;
    }
    struct stat status = {};
    FileRead result = FileRead::kRead;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        gReportIgnored(pPath, "not a regular file");
        result = FileRead::kIgnored;
    } else {
        // The size is checked again while reading: the file may grow in between.
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(fd, buffer, sizeof(buffer))) > 0 &&
               pContent->size() <= kMaxFileSizeInBytes) {
            pContent->append(buffer, static_cast<size_t>(count));
        }
        if (pContent->size() > kMaxFileSizeInBytes ||
            static_cast<size_t>(status.st_size) > kMaxFileSizeInBytes) {
            gReportIgnored(pPath, "larger than 64 KiB");
            result = FileRead::kIgnored;
        }
    }
    close(fd);
    if (result != FileRead::kRead) {
        pContent->clear();
    }
    return result;
}

// Calls visit(line, value) for every line of content, value being empty unless the line
// defines key (then: the rest of the line after the first '=', verbatim).
template <typename Visit>
void gForEachLine(std::string_view content, std::string_view key, Visit visit) {
    while (!content.empty()) {
        const size_t end = content.find('\n');
        const std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        const bool defines = line.size() > key.size() && line[0] != '#' &&
                             line.substr(0, key.size()) == key && line[key.size()] == '=';
        visit(line, defines, defines ? line.substr(key.size() + 1) : std::string_view());
    }
}

// Copies at most kMaxValueLength characters of source and terminates; the length copied.
size_t gCopyValue(const char* pSource, size_t length, char* pValue) {
    const size_t copied = length < kMaxValueLength ? length : kMaxValueLength;
    memcpy(pValue, pSource, copied);
    pValue[copied] = '\0';
    return copied;
}

// The value of key's last definition in the file, into pValue; its length, 0 when undefined.
size_t gReadProperty(const char* key, char* pValue) {
    pValue[0] = '\0';
    const char* pPath = getenv(kFileVariable);
    std::string content;
    if (pPath == nullptr || gReadFile(pPath, &content) != FileRead::kRead) {
        return 0;
    }
    size_t valueLength = 0;
    gForEachLine(content, key, [&](std::string_view, bool defines, std::string_view value) {
        if (defines) {
            valueLength = gCopyValue(value.data(), value.size(), pValue);
        }
    });
    return valueLength;
}

// Writes content to a new file beside path and renames it over path, so that a reader sees the
// old file or the new one, never a part. 0, or the errno of the step that failed.
int gReplaceFile(const std::string& path, const std::string& content) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        error = errno != 0 ? errno : EIO;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
    if (value == nullptr) {
        return -1;
    }
    const size_t length = key == nullptr || key[0] == '\0' ? 0 : gReadProperty(key, value);
    if (length > 0) {
        return static_cast<int>(length);
    }
    value[0] = '\0';
    return default_value == nullptr
               ? 0
               : static_cast<int>(gCopyValue(default_value, strlen(default_value), value));
}

// Drops every definition of key from the file and, for a value that is not empty, adds one at the
// end: an empty value leaves the key undefined, as it was before it was first set. The file is
// made when it is not there; the other lines stay as they were.
extern "C" int property_set(const char* key, const char* value) {
    const char* pPath = getenv(kFileVariable);
    if (pPath == nullptr || key == nullptr || key[0] == '\0' || strchr(key, '=') != nullptr ||
        strchr(key, '\n') != nullptr) {
        return -EINVAL;
    }
    const std::string_view newValue = value == nullptr ? "" : value;
    if (newValue.size() > kMaxValueLength || newValue.find('\n') != std::string_view::npos) {
        return -EINVAL;
    }
    std::string content;
    if (gReadFile(pPath, &content) == FileRead::kIgnored) {
        return -EINVAL;
    }
    std::string rewritten;
    gForEachLine(content, key, [&](std::string_view line, bool defines, std::string_view) {
        if (!defines) {
            rewritten.append(line).push_back('\n');
        }
    });
    if (!newValue.empty()) {
        rewritten.append(key).append("=").append(newValue).push_back('\n');
    }
    return -gReplaceFile(pPath, rewritten);
}
