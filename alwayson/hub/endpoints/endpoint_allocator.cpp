#include "alwayson/hub/endpoints/endpoint_allocator.h"

uint32_t EndpointSharedMemoryAllocator::initialise() {
    uint64_t address = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    uint32_t status = ZIV_mc_register_remote(hostAddress_, capacity_, &address, &cookie, 0);
    if (status == 0) status = ZIV_mc_assume(cookie);
    if (status != 0 || address == 0) {
        if (cookie != ZIV_MC_INVALID_COOKIE) ZIV_mc_unregister(cookie);
        return status ? status : 0x80000001u;
    }
    base_ = reinterpret_cast<uint8_t*>(address);
    cookie_ = cookie;
    initialised_ = 1;
    return 0;
}

bool EndpointSharedMemoryAllocator::take(uint64_t bytes, uint64_t* offset) {
    if (bytes > capacity_ || used_ > capacity_ - bytes) return false;
    *offset = used_;
    used_ += bytes;
    return true;
}
