// Loads the library into this fresh process, asks it once for the layout of a buffer whose size
// disagrees with its stride, and reports whether the plane-size warning (a verbose diagnostic)
// appeared; then changes the log-level property and asks again, which must behave the same.
//
// Output: "verbose-at-load=<0|1> verbose-after-change=<0|1>". Exit status 0 when both queries ran.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include <mmutils/IGrallocHelper.h>
#include <simgralloc/SimGralloc.h>

#include "support/LogCapture.h"

namespace {

constexpr char kSingletonSymbol[] = "_ZN7mmutils14IGrallocHelper9singletonEv";
constexpr char kPlaneSizeWarning[] = "[checkPlaneSize] ";

// RGBA_8888 whose allocation is larger than stride x vertical stride x 4.
simgralloc::BufferAttributes gMismatchedBuffer() {
    simgralloc::BufferAttributes attributes;
    attributes.format = 0x1;
    attributes.width = 1920;
    attributes.height = 1080;
    attributes.stride = 1920;
    attributes.vstride = 1080;
    attributes.allocSizeInBytes = 8298496;
    return attributes;
}

bool gWriteLogLevel(const char* path, const char* level) {
    FILE* file = fopen(path, "w");
    if (file == nullptr)
        return false;
    fprintf(file, "debug.mmutils.gralloc.loglevel=%s\n", level);
    return fclose(file) == 0;
}

// Whether one query by handle logged a plane-size warning; -1 when the query failed.
int gQueryWarns(mmutils::IGrallocHelper* helper, buffer_handle_t handle,
                mmutils::testing::LogCapture& log) {
    log.clear();
    mmutils::GrallocStaticInfo info;
    const android::status_t status = helper->query(handle, &info, nullptr);
    if (status != android::NO_ERROR) {
        fprintf(stderr, "query by handle failed: %d\n", status);
        return -1;
    }
    return log.count(kPlaneSizeWarning) > 0 ? 1 : 0;
}

}  // namespace

int main() {
    const char* propertyFile = getenv("MMUTILS_PROPERTY_FILE");
    if (propertyFile == nullptr) {
        fprintf(stderr, "MMUTILS_PROPERTY_FILE is not set\n");
        return 2;
    }
    mmutils::testing::LogCapture log;

    void* library = dlopen(MMUTILS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    using Singleton = mmutils::IGrallocHelper* (*)();
    const auto singleton = reinterpret_cast<Singleton>(dlsym(library, kSingletonSymbol));
    if (singleton == nullptr) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 2;
    }
    mmutils::IGrallocHelper* helper = singleton();
    const buffer_handle_t handle = simgralloc::createBuffer(gMismatchedBuffer());
    if (handle == nullptr) {
        fprintf(stderr, "createBuffer failed\n");
        return 2;
    }

    const int atLoad = gQueryWarns(helper, handle, log);
    // The opposite level: the library read its property at load and must not read it again.
    if (!gWriteLogLevel(propertyFile, atLoad == 1 ? "0" : "1")) {
        fprintf(stderr, "cannot write %s\n", propertyFile);
        return 2;
    }
    const int afterChange = gQueryWarns(helper, handle, log);

    simgralloc::destroyBuffer(handle);
    dlclose(library);
    if (atLoad < 0 || afterChange < 0)
        return 1;
    printf("verbose-at-load=%d verbose-after-change=%d\n", atLoad, afterChange);
    return 0;
}
