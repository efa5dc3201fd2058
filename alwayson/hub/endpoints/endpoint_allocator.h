// A region of host-visible memory the firmware provides to its mailbox
// endpoints in place of one the host gives each (the host learns the
// region from 0x8D, its capacity, and 0x8E, its address). Each endpoint
// reserves its total size at prepare and takes it at the bump offset when
// the host answers hello; its rings are laid from there and announced at
// offsets from the region's start. Everything runs on "main".
#pragma once
#include <stdint.h>

#include "ziv/mc.h"

class EndpointSharedMemoryAllocator {
public:
    // The region at host address `hostAddress` (4 KB aligned) of `capacity` bytes.
    EndpointSharedMemoryAllocator(uint64_t hostAddress, uint64_t capacity)
        : capacity_(capacity), hostAddress_(hostAddress) {}
    virtual ~EndpointSharedMemoryAllocator() = default;

    // Operation 0: maps the region as a memory cookie and assumes it, then
    // sets the flag; 0, or the kernel's status (nothing kept).
    virtual uint32_t initialise();
    bool initialised() const { return initialised_ != 0; }
    // Bookkeeping of what the endpoints will take (prepare, set sizes).
    void reserve(uint64_t bytes) { reserved_ += bytes; }
    void release(uint64_t bytes) { reserved_ = bytes > reserved_ ? 0 : reserved_ - bytes; }
    // `bytes` at the bump offset into `*offset`: false (nothing taken) when
    // they would pass the capacity.
    bool take(uint64_t bytes, uint64_t* offset);

    uint8_t* base() const { return base_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t hostAddress() const { return hostAddress_; }
    uint64_t reserved() const { return reserved_; }
    uint64_t used() const { return used_; }
    _ziv_mc_cookie cookie() const { return cookie_; }

private:
    uint64_t reserved_ = 0;
    uint8_t* base_ = nullptr;
    uint64_t capacity_;
    uint64_t hostAddress_;
    _ziv_mc_cookie cookie_ = ZIV_MC_INVALID_COOKIE;
    uint64_t used_ = 0;
    uint8_t initialised_ = 0;
};
