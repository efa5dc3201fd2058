// The boot information the host's loader hands the firmware: its version,
// a flags word (bit 0: boot arguments may change the firmware's behaviour)
// and a ready byte. It is the value of the patch record 'BtIn' (21 bytes,
// little-endian: +0 u32 version, +16 u32 flags, +20 u8 ready); the linked
// value is version 0, flags 0, ready 1.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __attribute__((packed)) _ziv_boot_info_t {
    uint32_t version;
    uint32_t reserved[3];
    uint32_t flags;
    uint8_t ready;
} _ziv_boot_info_t;

#define ZIV_BOOT_INFO_ARGS_ALLOWED 1u

// The record as the loader left it (read it with volatile loads).
const volatile _ziv_boot_info_t* ZIV_boot_info(void);

#ifdef __cplusplus
}
#endif
