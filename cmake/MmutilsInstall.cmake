# What `cmake --install` puts in place: the library with its public header, the host stand-ins it
# runs on (here they are the platform), a CMake package and a pkg-config file. Included by the top
# level after every target exists. The tool installs itself from tools/.

include(CMakePackageConfigHelpers)

set(MMUTILS_PACKAGE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zeq_mmutils)
set(MMUTILS_HOST_STAND_INS
    mmutils_host_ui mmutils_host_gralloc_extra mmutils_host_properties mmutils_host_simgralloc)

# Installed libraries find each other beside themselves, and Debian's Android libraries where
# they are, wherever the prefix is.
set_target_properties(zeq_mmutils ${MMUTILS_HOST_STAND_INS} PROPERTIES
    INSTALL_RPATH "$ORIGIN;${ANDROID_PLATFORM_LIBRARY_DIR}")

install(TARGETS zeq_mmutils ${MMUTILS_HOST_STAND_INS}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/mmutils/IGrallocHelper.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mmutils)

# The package describes the library itself rather than exporting the target: an export would have
# to carry the host stand-ins the library links privately, with their build-tree include folders.
get_target_property(MMUTILS_SOVERSION zeq_mmutils SOVERSION)
set(MMUTILS_SONAME ${CMAKE_SHARED_LIBRARY_PREFIX}zeq_mmutils${CMAKE_SHARED_LIBRARY_SUFFIX}.${MMUTILS_SOVERSION})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zeq_mmutilsConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfig.cmake
    INSTALL_DESTINATION ${MMUTILS_PACKAGE_INSTALL_DIR}
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfig.cmake
    ${CMAKE_BINARY_DIR}/package/zeq_mmutilsConfigVersion.cmake
    DESTINATION ${MMUTILS_PACKAGE_INSTALL_DIR})

# The .pc file finds its prefix from where it lies, so an install with --prefix works too.
file(RELATIVE_PATH MMUTILS_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" MMUTILS_PC_TO_PREFIX "${MMUTILS_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zeq_mmutils.pc.in ${CMAKE_BINARY_DIR}/package/zeq_mmutils.pc
    @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/zeq_mmutils.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
