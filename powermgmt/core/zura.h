// Services of Zura's core that every part uses: the patch values, the
// host-shared buffer, the endpoint, device mapping, feature locks and ktr.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/workloop.h"

// The patch values, copied at the platform start; a feature flag is
// cleared there when its part of pm_config is missing.
struct zura_patch_values {
    uint32_t dart, dock, pwrg, nrgd, pmon, pmut, smpl, tcap, tgph, bdid, pbat, fstd, scht, anrg, pnrb, smsk, cmsk, denp,
        socr;
};
extern zura_patch_values zura_patch;
// Reads the DENP record again (the host may patch it while running).
uint32_t zura_reread_denp();

// pm_buffer: 0xF000 host-shared bytes, registered by the init message.
constexpr uint32_t kPmBufferBytes = 0xF000;
bool pm_buffer_ready();
uint8_t* pm_buffer_at(uint32_t offset);  // null before the init message or out of range
void pm_buffer_invalidate(uint32_t offset, uint32_t bytes);
void pm_buffer_clean(uint32_t offset, uint32_t bytes);
// Checked copies: invalidate then read; write then clean. False (nothing
// copied) when the range leaves the buffer or the buffer is not there yet.
bool pm_buffer_read(uint32_t offset, void* out, uint32_t bytes);
bool pm_buffer_write(uint32_t offset, const void* data, uint32_t bytes);

// Message word: bits 52-55 type, 48-51 subtype, 0-47 payload.
constexpr uint64_t zura_word(uint32_t type, uint32_t subtype, uint64_t payload) {
    return (uint64_t(type & 0xF) << 52) | (uint64_t(subtype & 0xF) << 48) | (payload & 0xFFFFFFFFFFFFull);
}
constexpr uint32_t zura_type(uint64_t word) { return uint32_t(word >> 52) & 0xF; }
constexpr uint32_t zura_subtype(uint64_t word) { return uint32_t(word >> 48) & 0xF; }
// Sends on endpoint 32, waiting without limit for room.
void zura_send(uint64_t word);

// Resolves and maps a device's register window (rdi base and size).
void zura_map_device(_ziv_device* device);

// A feature's lock with a recursion counter: a property set and a host
// message may run the same provider's work from different threads.
struct pm_feature_lock {
    _ziv_lock lock;
    void* owner;
    uint32_t depth;
};
void pm_lock_init(pm_feature_lock* lock);
void pm_lock_take(pm_feature_lock* lock);
void pm_lock_release(pm_feature_lock* lock);

// Power states as the kernel numbers them. Every part's power callback acts
// only between running (33) and the states that take the core's devices and
// timers down (1, 2, 8); the idle states 16 and 32, entered whenever the
// core has nothing to do, keep them. State 1 is left only by a cold start.
constexpr bool zura_going_down(uint32_t old_state, uint32_t new_state) {
    return old_state == 33 && (new_state == 1 || new_state == 2 || new_state == 8);
}
constexpr bool zura_coming_up(uint32_t old_state, uint32_t new_state) {
    return new_state == 33 && (old_state == 2 || old_state == 8);
}

// ktr record of the power-management core; with DOCK the sampler's codes
// (0x86b00000 and up) go to the auxiliary output instead.
void zura_ktr(uint32_t code, uint64_t a, uint64_t b, uint64_t c, uint64_t d);

// The kernel's endpoint workloop (priority 57).
_ziv_workloop* zura_endpoint_workloop();

// ---- Start-up and the host endpoint ----
constexpr uint32_t kZuraEndpoint = 32;

// The image's main: patch values, platform start, hello; never returns.
[[noreturn]] void zura_main();
void zura_platform_init();
void zura_host_hello();
uint32_t zura_capabilities();
void zura_power_domain_hook();
void zura_domain_change(uint32_t kind, uint32_t direction, uint32_t level, uint32_t pending);
void zura_irq_unmask();
// The secondary controller's output, on wrapper line 0x10000.
void zura_irq_dispatch(void* context);

// Receive hook of endpoint 32 (interrupt context) and the endpoint action.
uint32_t pm_endpoint_hook(void* source, uint64_t word);
uint32_t pm_endpoint_action(void* context);
// One host message as the action runs it.
void zura_dispatch(uint64_t word);
void pm_power_callback(void* context, uint32_t old_state, uint32_t new_state);

// The last type-2 word that could not be queued.
struct zura_request_error {
    uint64_t time_us;
    uint32_t command;  // bits 44-51 of the word
    uint32_t status;   // 0x8000000e full, 0x80000007 not ready
};
zura_request_error zura_last_request_error();

// True once the init message was answered.
bool zura_initialised();

// The auxiliary output's write (channel 1-4): false when the channel is
// not mapped and enabled, or full.
extern "C" bool zura_aux_write(uint32_t channel, const void* data, uint32_t bytes);
// Clears doorbell `index` of the mailbox doorbell block.
void zura_doorbell_clear(uint32_t index);
