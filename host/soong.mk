# The host stand-ins as modules of the Makefile that mini-soong writes from Android.bp, read after
# it: make -f <mini-soong's Makefile> -f host/soong.mk MMUTILS_HOST_LIBRARY_DIR=... MMUTILS_CPP_STD=...
#
# mini-soong gives every library that Android.bp links the variables <module>_INCLUDES and the
# prerequisite <module>.so. For Debian's platform libraries the headers are set here; for what
# Debian lacks (libui, libgralloc_extra, the property calls of libcutils) the stand-ins' headers are
# this folder's and their libraries those of the CMake build in MMUTILS_HOST_LIBRARY_DIR.

$(if $(MMUTILS_HOST_LIBRARY_DIR),,$(error MMUTILS_HOST_LIBRARY_DIR: the CMake build's host/ folder))
$(if $(MMUTILS_CPP_STD),,$(error MMUTILS_CPP_STD: the cpp_std that Android.bp declares))

MMUTILS_HOST_DIR := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
ANDROID_INCLUDE_DIR := /usr/include/android
ANDROID_LIBRARY_DIR := /usr/lib/$(shell dpkg-architecture -qDEB_HOST_MULTIARCH)/android

# System headers: the platform's own warnings are not ours. <cutils/properties.h> needs the
# stand-in's <sys/system_properties.h>.
libcutils_INCLUDES = -isystem $(ANDROID_INCLUDE_DIR) -I$(MMUTILS_HOST_DIR)/include
libutils_INCLUDES = -isystem $(ANDROID_INCLUDE_DIR)
liblog_INCLUDES = -isystem $(ANDROID_INCLUDE_DIR)
libui_INCLUDES = -I$(MMUTILS_HOST_DIR)/include
libgralloc_extra_INCLUDES = -I$(MMUTILS_HOST_DIR)/../hardware/mmutils/gralloc/platform
libjsoncpp_INCLUDES = -isystem /usr/include/jsoncpp

vpath lib%.so $(MMUTILS_HOST_LIBRARY_DIR)
LDFLAGS += -L$(MMUTILS_HOST_LIBRARY_DIR) \
	-Wl,-rpath,$(CURDIR):$(MMUTILS_HOST_LIBRARY_DIR):$(ANDROID_LIBRARY_DIR)
# property_get and property_set are libcutils' on a device; Debian's libcutils does not export them.
LDLIBS += -lproperties_host

# mini-soong passes a standard of its own and drops -Werror: the ones Android.bp declares.
CXXFLAGS += -std=$(MMUTILS_CPP_STD) -Werror

# A module's sources compiled side by side, then linked as the Makefile's command says.
CC := $(MMUTILS_HOST_DIR)/soong-cc.sh
