// Register windows of the chip devices: the mapped check that precedes every
// register access of a driver. It is a macro so that the assertion
// "(handle)->rdi_mapped" names the driver's own source file.
#pragma once
#include <stdint.h>

#include "ziv/abort.h"
#include "ziv/device.h"

struct ziv_rdi_view {
    bool rdi_mapped;
};

static inline ziv_rdi_view ziv_rdi_view_of(const _ziv_rdi* rdi) {
    return ziv_rdi_view{(rdi->flags & ZIV_RDI_MAPPED) != 0};
}

#define ZIV_RDI_CHECK_MAPPED(rdi)                                \
    do {                                                         \
        const ziv_rdi_view ziv_rdi_view_ = ziv_rdi_view_of(rdi); \
        const ziv_rdi_view* handle = &ziv_rdi_view_;             \
        ZIV_ASSERT((handle)->rdi_mapped);                        \
    } while (0)

// Maps a device's window through the device layer. Until the device layer
// maps windows (the reference is weak), a window is used at its physical
// address, which the register accessors accept as well.
extern "C" ziv_status_t ZIV_dev_map_registers(_ziv_device* device) __attribute__((weak));

static inline ziv_status_t ziv_dev_map_window(_ziv_device* device) {
    if (ZIV_dev_map_registers) return ZIV_dev_map_registers(device);
    device->rdi.flags |= ZIV_RDI_MAPPED;
    return ZIV_ST_OK;
}
