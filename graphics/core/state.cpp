#include "graphics/core/state.h"

#include "ziv/interrupts.h"

vrez_state vrez;
_ziv_lock vrezTraceLock, vrezRegisterLock, vrezCounterLock, vrezGpuLock, vrezEventRingLock;
_ziv_semaphore vrezPowerOnSemaphore, vrezSamplerStoppedSemaphore;
_ziv_timer_call vrezProgressTimer;
uint64_t vrezProgressPeriodUs;

bool vrezMayBlock() { return ZIV_arch_in_thread_context() && ZIV_are_interrupts_enabled(); }
