// <ui/Fence.h> alone brings unique_fd, Flattenable, RefBase, String8 and Timers, as the
// platform's does. Built, never run: a header that lacks an include fails the build.
#include <ui/Fence.h>

static_assert(sizeof(android::base::unique_fd) == sizeof(int));
static_assert(sizeof(android::FlattenableUtils) > 0);
static_assert(sizeof(android::RefBase) > 0);
static_assert(sizeof(android::String8) > 0);
static_assert(sizeof(nsecs_t) == 8);
