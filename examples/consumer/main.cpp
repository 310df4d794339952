// Asks the installed library for one layout and prints it: exit status 0 when the answer is a
// plausible RGBA layout.
#include <stdio.h>

#include <mmutils/IGrallocHelper.h>

// Asks the shared helper for the layout of a 320x240 image and prints the size and row stride of
// each plane it reports. A failed query ends with status 1 before the layout is read.
int main() {
    constexpr int32_t kFormatRgba8888 = 0x1;
    mmutils::GrallocAllocRequest request;
    request.format = kFormatRgba8888;
    request.width = 320;
    request.height = 240;

    mmutils::IGrallocHelper* helper = mmutils::IGrallocHelper::singleton();
    mmutils::GrallocStaticInfo info;
    const android::status_t status = helper->query(&request, &info);
    if (status != android::NO_ERROR) {
        fprintf(stderr, "query failed: %d\n", status);
        return 1;
    }
    printf("%s %dx%d:", helper->formatName(info.format).c_str(), info.width, info.height);
    for (size_t i = 0; i < info.planes.size(); ++i) {
        printf(" plane %zu sizeInBytes %zu rowStrideInBytes %zu", i, info.planes[i].sizeInBytes,
               info.planes[i].rowStrideInBytes);
    }
    printf("\n");
    // The plane count is tested first, so planes[0] is not touched when the list is empty. Padding
    // is allowed: a row needs at least 4 * 320 = 1280 bytes, and the plane 240 rows of the
    // reported stride.
    const bool plausible = info.planes.size() == 1 && info.width == request.width &&
                           info.planes[0].rowStrideInBytes >= 4u * request.width &&
                           info.planes[0].sizeInBytes >= info.planes[0].rowStrideInBytes * 240u;
    return plausible ? 0 : 1;
}
