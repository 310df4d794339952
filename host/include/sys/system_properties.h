/*
 * Host stand-in for the bits of bionic's <sys/system_properties.h> that <cutils/properties.h>
 * needs; glibc has no such header.
 */
#pragma once

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92
