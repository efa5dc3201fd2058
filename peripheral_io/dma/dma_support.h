// Small helpers of the DMA side: the time, ktr events and masked sections.
#pragma once
#include <stdint.h>

#include "ziv/interrupts.h"
#include "ziv/ktr.h"
#include "ziv/trace.h"

namespace vorio {

// Timebase ticks: the host reads response slots and dumps in them.
inline uint64_t nowTicks() { return ZIV_tracekit_get_ticks(); }

inline void traceEvent(uint32_t code, uint32_t argument) { _ziv_ktr_record(code, 1, argument); }

// Interrupts masked for the lifetime of the object.
class InterruptsMasked {
public:
    InterruptsMasked() : state_(ZIV_disable_interrupts()) {}
    ~InterruptsMasked() { ZIV_restore_interrupts(state_); }
    InterruptsMasked(const InterruptsMasked&) = delete;
    InterruptsMasked& operator=(const InterruptsMasked&) = delete;

private:
    uint32_t state_;
};

// ktr events of this side.
constexpr uint32_t kKtrActivate = 0x81000010;
constexpr uint32_t kKtrDeactivate = 0x81000014;
constexpr uint32_t kKtrConfigureChannel = 0x8100002C;

}  // namespace vorio
