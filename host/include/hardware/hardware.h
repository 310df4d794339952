/*
 * Host stand-in for the platform's hardware module header, which <ui/PixelFormat.h> includes:
 * what code leans on it for, the pixel format codes and native handles. The module interface
 * itself (hw_module_t, hw_get_module) is not stood in for: on the host no HAL module is loaded.
 */
#pragma once

#include <stdint.h>

#include <cutils/native_handle.h>
#include <system/graphics.h>
