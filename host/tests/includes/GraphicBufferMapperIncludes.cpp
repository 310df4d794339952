// <ui/GraphicBufferMapper.h> alone brings <memory>, PixelFormat and Rect, as the platform's does.
// Built, never run: a header that lacks an include fails the build.
#include <ui/GraphicBufferMapper.h>

static_assert(sizeof(std::unique_ptr<int>) == sizeof(int*));
static_assert(android::PIXEL_FORMAT_RGBA_8888 == 1);
static_assert(sizeof(android::Rect) > 0);
