# Debian's host builds of the Android platform libraries: headers under /usr/include/android,
# libraries under /usr/lib/<triplet>/android (off the default search path, so every binary that
# links them carries that folder in its run path).

set(ANDROID_PLATFORM_INCLUDE_DIR "/usr/include/android" CACHE PATH "Android platform headers")
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    message(FATAL_ERROR "CMAKE_LIBRARY_ARCHITECTURE is not set: cannot locate /usr/lib/<triplet>/android")
endif()
set(ANDROID_PLATFORM_LIBRARY_DIR "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android"
    CACHE PATH "Android platform libraries")

if(NOT EXISTS "${ANDROID_PLATFORM_INCLUDE_DIR}/utils/Vector.h")
    message(FATAL_ERROR "Android platform headers not found in ${ANDROID_PLATFORM_INCLUDE_DIR}: "
                        "install android-libutils-dev android-liblog-dev android-libcutils-dev "
                        "android-platform-system-core-headers")
endif()

foreach(lib utils log cutils)
    find_library(ANDROID_${lib}_LIBRARY NAMES ${lib} PATHS "${ANDROID_PLATFORM_LIBRARY_DIR}"
                 NO_DEFAULT_PATH REQUIRED)
    add_library(android::${lib} SHARED IMPORTED)
    # Imported include directories are system directories: the platform's own warnings are not ours.
    set_target_properties(android::${lib} PROPERTIES
        IMPORTED_LOCATION "${ANDROID_${lib}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${ANDROID_PLATFORM_INCLUDE_DIR}")
endforeach()

list(APPEND CMAKE_BUILD_RPATH "${ANDROID_PLATFORM_LIBRARY_DIR}")
list(APPEND CMAKE_INSTALL_RPATH "${ANDROID_PLATFORM_LIBRARY_DIR}")
