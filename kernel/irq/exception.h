// Synchronous exceptions and SErrors: classification and the fatal path.
#pragma once
#include <stdint.h>

#include "arch/cpu.h"

enum ziv_fault_kind : uint32_t {
    ZIV_FAULT_UNKNOWN = 1,
    ZIV_FAULT_SVC = 2,
    ZIV_FAULT_INSTRUCTION = 3,
    ZIV_FAULT_DATA = 4,
    ZIV_FAULT_OTHER = 9,
    ZIV_FAULT_SERROR = 10,
};

extern "C" uint32_t _ziv_arch_fault_kind(uint32_t exception_class);
extern "C" void _ziv_arch_exception(ziv_exception_frame* frame, uint32_t exception_class);
