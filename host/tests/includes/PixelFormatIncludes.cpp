// <ui/PixelFormat.h> alone brings <hardware/hardware.h>, and with it the HAL's pixel format codes
// and native handles, as the platform's does. Built, never run: a header that lacks an include
// fails the build.
#include <ui/PixelFormat.h>

static_assert(sizeof(buffer_handle_t) == sizeof(void*));
static_assert(HAL_PIXEL_FORMAT_YCBCR_420_888 == 0x23);
static_assert(sizeof(android::PixelFormat) == 4);
