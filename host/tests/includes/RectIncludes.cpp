// <ui/Rect.h> alone brings the log macros, as the platform's does. Built, never run: a header
// that lacks an include fails the build.
#include <ui/Rect.h>

#if !defined(ALOGE) || !defined(ALOGD) || !defined(LOG_ALWAYS_FATAL_IF)
#error "<ui/Rect.h> does not bring <log/log.h> and <utils/Log.h>"
#endif

static_assert(sizeof(android::Rect) == 4 * sizeof(int32_t));
