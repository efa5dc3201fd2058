/*
 * Sends one diagnostics command and blocks the caller in its gate until the answer arrives or the
 * time runs out. The waiting side sleeps on the address of busy_, and answer stores the value,
 * sets answered_ and wakes that address.
 */
#include "display/framebuffer/m3/m3_diags.h"

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace GLB {

namespace {

constexpr const char* kWhere = "M3DiagsHandler::process_cmd_gated";

// Derives ticks per millisecond from a large sample to keep rounding small: at 24 ticks per
// microsecond, 2^32 ticks are 178956970 microseconds, which gives 24000. If the conversion yields
// 0, one tick per microsecond is assumed.
uint64_t ms_ticks(uint64_t ms) {
    constexpr uint64_t kSample = 1ull << 32;
    const uint64_t us = QumbTicksToMicroseconds(kSample);
    return us ? kSample * 1000 / us * ms : ms * 1000;
}

}  // namespace

uint32_t M3DiagsHandler::process_cmd_gated(diags_cmd_t* command, diags_rsp_t* response) {
    if (!command || !response) {
        GLB_LOG("%s: bad arguments\n", kWhere);
        return kBadArgument;
    }
    if (!gate_) {
        GLB_LOG("%s: please set the gate pointer first\n", kWhere);
        return kRefused;
    }
    if (!sender_) {
        GLB_LOG("%s: please set the mailbox handler\n", kWhere);
        return kRefused;
    }
    if (busy_) {
        GLB_LOG("%s: handler busy\n", kWhere);
        return kBusy;
    }
    response_ = kNoAnswer;
    answered_ = 0;
    // Waiting before the command goes: its answer may come at once.
    busy_ = 1;
    waiting_ = 1;
    if (!sender_->send_cmd_gated(command, set_)) {
        GLB_LOG("%s: handler not able to send command\n", kWhere);
        busy_ = waiting_ = 0;
        return kRefused;
    }
    const uint64_t deadline = timeoutMs_ ? QumbAbsoluteTicks() + ms_ticks(timeoutMs_) : 0;
    bool timedOut = false;
    // A wakeup alone does not end the wait; only answered_ or the deadline does. A deadline of 0
    // sleeps without limit.
    while (!answered_ && !timedOut)
        timedOut = deadline ? gate_->sleepUntil(&busy_, deadline) : (gate_->sleep(&busy_), false);
    waiting_ = 0;
    busy_ = 0;
    // An answer that arrives together with the time-out still counts, and the caller's response is
    // written only on success.
    if (!answered_) return kBusy;
    *response = response_;
    return kSuccess;
}

// Every wait ends with the handler free, a time-out included: an answer
// that comes after it is dropped.
void M3DiagsHandler::answer(diags_rsp_t response) {
    if (!waiting_) return;
    response_ = response;
    answered_ = 1;
    if (gate_) gate_->wakeup(&busy_, 0);
}

}  // namespace GLB
