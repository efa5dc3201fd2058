// The ktr recorder's calls, bound weakly: the image links the recorder, a
// build without it records nothing.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/status.h"

extern "C" {
ziv_status_t ZIV_ktr_init(uint32_t records, _ziv_device* device) __attribute__((weak));
ziv_status_t ZIV_ktr_set_time_type(uint32_t type) __attribute__((weak));
ziv_status_t _ziv_ktr_record(uint32_t code, uint32_t count, ...) __attribute__((weak));
extern _ziv_device* const ZIV_dev_ktr_mbi __attribute__((weak));
}

namespace vorio {

constexpr uint32_t kKtrLoopSleep = 0x81000008;
constexpr uint32_t kKtrLoopWake = 0x8100000C;

inline void ktrRecord(uint32_t code) {
    if (_ziv_ktr_record) _ziv_ktr_record(code, 0);
}

}  // namespace vorio
