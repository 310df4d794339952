/*
 * Host stand-in of the gralloc extension library: every call is answered by the simulated
 * allocator.
 */
#include <GrallocExtra.h>

#include "SimGrallocCalls.h"

extern "C" {

int gralloc_extra_query(buffer_handle_t handle, uint32_t attribute, void* pOut) {
    return simgralloc::query(handle, attribute, pOut);
}

int gralloc_extra_perform(buffer_handle_t handle, uint32_t attribute, void* pIn) {
    return simgralloc::perform(handle, attribute, pIn);
}

int gralloc_extra_sf_set_status(SfInfoRecord* pRecord, uint32_t mask, uint32_t value) {
    return simgralloc::setStatus(pRecord, mask, value);
}

}  // extern "C"
