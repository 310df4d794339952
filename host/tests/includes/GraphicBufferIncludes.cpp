// <ui/GraphicBuffer.h> alone brings <string>, RefBase, the native window buffer, PixelFormat and
// Rect, as the platform's does. Built, never run: a header that lacks an include fails the build.
#include <ui/GraphicBuffer.h>

static_assert(sizeof(std::string) > 0);
static_assert(sizeof(android::RefBase) > 0);
static_assert(sizeof(ANativeWindowBuffer) > 0);
static_assert(android::PIXEL_FORMAT_BGRA_8888 == 5);
static_assert(sizeof(android::Rect) > 0);
