// DRAM access for code that must touch host-shared memory while the host
// may sleep: one request source for the image (a forced wake-up of DRAM,
// granted through the forced-wake-up device, run on a run loop), and the
// reference-counted DRAM access window that follows the host's power state.
#pragma once
#include <stdint.h>

class RunLoop;

using QelDramCallback = void (*)(void* context);

// Attaches the request source to `runLoop` (the start-up gives "main").
void Qel_dram_attach(RunLoop* runLoop);
// A request while another callback is pending is ignored; one while the
// source is not idle only stores the callback. Once access is granted the
// callback runs on the run loop, then the access is released at once when
// `autoRelease` is set.
void Qel_dram_request(QelDramCallback callback, void* context, bool autoRelease);
inline void Qel_dram_request_auto(QelDramCallback callback, void* context) {
    Qel_dram_request(callback, context, true);
}
void Qel_dram_release();
// 0 idle, 1 requested, 2 granted.
uint32_t Qel_dram_state();
uint32_t Qel_dram_late_grants();

// DRAM holders, one bit each: setting the first turns the forced
// wake-up's watchdog off (it stays off after the last, see the source). A
// bit set twice or cleared twice stops the core. The access window and bit 0 follow the host's
// running state (33) from the attach on.
inline constexpr uint32_t kQelDramHoldHost = 0, kQelDramHoldTest = 1;
void Qel_dram_hold(uint32_t bit, bool on);
uint32_t Qel_dram_hold_word();

// The window: mapped while its count is above zero.
void Qel_dram_window_acquire();
void Qel_dram_window_release();
uint32_t Qel_dram_window_count();
