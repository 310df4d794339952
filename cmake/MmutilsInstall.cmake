# What `cmake --install` puts in place: the library with its public header, the dump library with
# its headers, a CMake package and pkg-config files; and the host kit the library runs on here: the stand-ins, the simulated
# allocator and their headers, each in a folder of the package's own, so that nothing named after
# a platform library lands in <libdir> or <includedir>. Included by the top level after every
# target exists. The tool installs itself from tools/.

include(CMakePackageConfigHelpers)

set(MMUTILS_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeq_mmutils)
set(MMUTILS_HOST_STAND_INS
    mmutils_host_ui mmutils_host_gralloc_extra mmutils_host_properties mmutils_host_simgralloc)
set(MMUTILS_HOST_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zeq_mmutils)
set(MMUTILS_HOST_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zeq_mmutils/host)

# Installed libraries find the stand-ins in the private folder, and Debian's Android libraries
# where they are, wherever the prefix is.
set_target_properties(zeq_mmutils PROPERTIES
    INSTALL_RPATH "$ORIGIN/zeq_mmutils;${ANDROID_PLATFORM_LIBRARY_DIR}")
set_target_properties(${MMUTILS_HOST_STAND_INS} PROPERTIES
    INSTALL_RPATH "$ORIGIN;${ANDROID_PLATFORM_LIBRARY_DIR}")
# The dump library finds libzeq_mmutils beside it, and the libui stand-in in the private folder.
set_target_properties(zeq_mmutils_dump PROPERTIES
    INSTALL_RPATH "$ORIGIN;$ORIGIN/zeq_mmutils;${ANDROID_PLATFORM_LIBRARY_DIR}")

install(TARGETS zeq_mmutils zeq_mmutils_dump LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/mmutils/IGrallocHelper.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mmutils)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/mmutils/dump
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mmutils)
install(TARGETS ${MMUTILS_HOST_STAND_INS} LIBRARY DESTINATION ${MMUTILS_HOST_INSTALL_LIBDIR})
# Kit users reach the status record and the attributes through the extension's own header.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/host/include/ DESTINATION ${MMUTILS_HOST_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/hardware/mmutils/gralloc/platform/GrallocExtra.h
    DESTINATION ${MMUTILS_HOST_INSTALL_INCLUDEDIR})

# The package describes the library itself rather than exporting the target: an export would have
# to carry the host stand-ins the library links privately, with their build-tree include folders.
get_target_property(MMUTILS_SOVERSION zeq_mmutils SOVERSION)
set(MMUTILS_SONAME ${CMAKE_SHARED_LIBRARY_PREFIX}zeq_mmutils${CMAKE_SHARED_LIBRARY_SUFFIX}.${MMUTILS_SOVERSION})
get_target_property(MMUTILS_DUMP_SOVERSION zeq_mmutils_dump SOVERSION)
set(MMUTILS_DUMP_SONAME
    ${CMAKE_SHARED_LIBRARY_PREFIX}zeq_mmutils_dump${CMAKE_SHARED_LIBRARY_SUFFIX}.${MMUTILS_DUMP_SOVERSION})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zeq_mmutilsConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfig.cmake
    INSTALL_DESTINATION ${MMUTILS_PACKAGE_INSTALL_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR MMUTILS_HOST_INSTALL_INCLUDEDIR
        MMUTILS_HOST_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfig.cmake
    ${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfigVersion.cmake
    DESTINATION ${MMUTILS_PACKAGE_INSTALL_DIR})

# The .pc files find their prefix from where they lie, so an install with --prefix works too.
file(RELATIVE_PATH MMUTILS_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" MMUTILS_PC_TO_PREFIX "${MMUTILS_PC_TO_PREFIX}")
foreach(module zeq_mmutils zeq_mmutils-dump zeq_mmutils-host)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${module}.pc.in ${CMAKE_BINARY_DIR}/package/${module}.pc
        @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/package/${module}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
