// Run modes and power. Every path between modes goes through RM_PIO, and
// RM_AutoDMA is reached only through RM_Auto; changes that involve normal
// mode are made at a swap start. A microcontroller that cannot be brought
// up marks itself failed and normal mode is refused (0x8000000B) from then on.
#include "display/blocks/brc/brc.h"
#include "display/blocks/led/led.h"
#include "display/blocks/vftg/vftg.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/platform_pipe/pipe.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

constexpr uint32_t kModeChangeTimedOut = 0x8000000Fu;
constexpr unsigned kModeChangeWaits = 94;
constexpr uint64_t kModeChangeWaitUs = 32000;
constexpr RuntimeProperty kNormalModeEnable = 76;

uint64_t us_ticks(uint64_t us) {
    constexpr uint64_t kSample = 1ull << 32;
    const uint64_t t = QumbTicksToMicroseconds(kSample);
    return t ? kSample * us / t : us;
}

}  // namespace

UPPipeLyx_Vardon::RunMode UPPipeLyx_Vardon::next_state(RunMode current, RunMode target) {
    if (current == target) return target;
    switch (current) {
        case RM_Invalid: GLB_LOG("%s: RM_Invalid passed, going to RM_Off\n", "next_state"); return RM_Off;
        case RM_Off: return RM_PIO;
        case RM_PIO: return target == RM_AutoDMA ? RM_Auto : target;
        case RM_Auto: return target == RM_AutoDMA ? RM_AutoDMA : RM_PIO;
        case RM_AutoDMA: return RM_Auto;
        default: return RM_PIO;
    }
}

// The register windows the modes read through are the stream's business
// once it keeps separate read and write offsets; this stream writes
// through one window, so the transitions only change the mode.
uint32_t UPPipeLyx_Vardon::transition(CorvaneRegisterStream* stream, RunMode from, RunMode to) {
    switch (from) {
        case RM_Off:
            if (to == RM_PIO) return kSuccess;
            break;
        case RM_PIO:
            if (to == RM_Off || to == RM_Auto) return kSuccess;
            if (to == RM_Normal) {
                const uint32_t status = power_up_normal(stream);
                if (status) m3Failed_ = true;
                return status;
            }
            break;
        case RM_Auto:
            if (to == RM_PIO || to == RM_AutoDMA) return kSuccess;
            break;
        case RM_AutoDMA:
            if (to == RM_Auto) return kSuccess;
            break;
        case RM_Normal:
            if (to != RM_PIO) break;
            power_down_normal(stream);
            return kSuccess;
        default: break;
    }
    GLB_LOG("GLB %s: Unknown state transition.\n", "set_run_mode");
    return kRefused;
}

uint32_t UPPipeLyx_Vardon::set_run_mode(CorvaneRegisterStream* stream, RunMode target) {
    _ziv_ktr_record(0x3180015D, 2, uint32_t(runMode_), uint32_t(target));
    while (runMode_ != target) {
        RunMode next = next_state(runMode_, target);
        if (uint32_t status = transition(stream, runMode_, next)) return status;
        runMode_ = next;
    }
    run_mode_taken();
    _ziv_ktr_record(0x3180015E, 0);
    return kSuccess;
}

// A mode reached: its refresh bounds, and whether the panel now runs in
// normal mode, which the host reads outside always-on timing.
void UPPipeLyx_Vardon::run_mode_taken() {
    update_refresh_bounds(false);
    if (runMode_ != RM_Normal && runMode_ != RM_Auto) return;
    const bool normal = runMode_ == RM_Normal;
    _ziv_ktr_record(normal ? 0x31800181 : 0x31800182, 0);
    _ziv_ktr_record(normal ? 0x31800355 : 0x31800356, 0);
    if (!aot_enabled()) publish_boolean("NormalModeActive", normal);
}

// One wait of a mode change: 32 ms in the gate, woken early by the event.
uint32_t UPPipeLyx_Vardon::mode_change_wait(void* event, unsigned* waits) {
    owner_->gate()->sleepUntil(event, QumbAbsoluteTicks() + us_ticks(kModeChangeWaitUs));
    if (*waits >= kModeChangeWaits - 1 && modeChangeTimeout_) {
        GLB_LOG("%s: run mode change timed out\n", "set_run_mode_safe");
        return kModeChangeTimedOut;
    }
    ++*waits;
    return kSuccess;
}

// Swap starts take the change; between them the caller waits in the gate,
// unless it does not wait: then the change stays pending and the swap
// start that makes it also ends it.
uint32_t UPPipeLyx_Vardon::defer_run_mode(RunMode target, unsigned* waits, bool wait) {
    _ziv_ktr_record(0x31800165, 0);
    GLB_LOG("%s: deferring: %u -> %u\n", "set_run_mode_safe", unsigned(runMode_), unsigned(target));
    uint32_t status = kSuccess;
    while (runMode_ != target) {
        owner_->swap_begin_gated();
        if (runMode_ == target) break;
        // A microcontroller that could not start brings the target no nearer.
        if (target == RM_Normal && m3Failed_) {
            status = kAbsent;
            break;
        }
        if (!wait && deferredRunMode_ == target) {
            changeUnwaited_ = true;
            return kSuccess;
        }
        if ((status = mode_change_wait(&deferredRunMode_, waits))) break;
    }
    _ziv_ktr_record(0x31800166, 0);
    changePending_ = false;
    owner_->swap_begin_gated();
    return status;
}

uint32_t UPPipeLyx_Vardon::ready_for_run_mode_change(CorvaneRegisterStream* stream) {
    if (!changePending_) return kRefused;
    if (deferredRunMode_ == RM_Invalid) return kNotNow;
    const RunMode target = deferredRunMode_;
    deferredRunMode_ = RM_Invalid;
    GLB_LOG("%s: initiating deferred run mode change: %u -> %u\n", "ready_for_run_mode_change", unsigned(runMode_),
            unsigned(target));
    _ziv_ktr_record(0x31800168, 0);
    const uint32_t status = set_run_mode(stream, target);
    if (status) GLB_LOG("%s: set_run_mode failed with 0x%x\n", "ready_for_run_mode_change", status);
    if (owner_ && owner_->gate()) owner_->gate()->wakeup(&deferredRunMode_, 0);
    if (changeUnwaited_) {
        changeUnwaited_ = false;
        finish_requested_change(stream, target, status);
    }
    return kSuccess;
}

// The end of a change no caller waits for: a microcontroller that could not
// start leaves the pipe in RM_PIO, so it goes back to automatic mode, which
// becomes the active mode again, and the property that asked reads false.
void UPPipeLyx_Vardon::finish_requested_change(CorvaneRegisterStream* stream, RunMode target, uint32_t status) {
    _ziv_ktr_record(0x31800166, 0);
    if (status) {
        if (!(target == RM_Normal && m3Failed_)) ZIV_abort("set_run_mode_safe: 0x%x", status);
        GLB_LOG("%s: transition to %u failed with 0x%x\n", "omkv_normal_mode_changed", unsigned(target), status);
        activeRunMode_ = RM_Auto;
        if (PropBase* wanted = owner_->props() ? owner_->props()->find(kNormalModeEnable) : nullptr)
            wanted->narrow_gated(0);
        if (uint32_t back = set_run_mode(stream, RM_Auto)) ZIV_abort("set_run_mode_safe: 0x%x", back);
    }
    end_run_mode_change();
}

void UPPipeLyx_Vardon::end_run_mode_change() {
    changePending_ = false;
    if (owner_ && owner_->gate()) owner_->gate()->wakeup(&changePending_, 0);
    _ziv_ktr_record(0x31800162, 0);
}

// Callers come one at a time, in the command gate; a change that involves
// normal mode waits for a swap start. Without a pipeline (no swaps start)
// it is made at once.
uint32_t UPPipeLyx_Vardon::set_run_mode_safe(CorvaneRegisterStream* stream, RunMode target) {
    return change_run_mode(stream, target, true);
}

uint32_t UPPipeLyx_Vardon::request_run_mode(CorvaneRegisterStream* stream, RunMode target) {
    return change_run_mode(stream, target, false);
}

uint32_t UPPipeLyx_Vardon::change_run_mode(CorvaneRegisterStream* stream, RunMode target, bool wait) {
    if (target == RM_Normal && m3Failed_) return kAbsent;
    _ziv_ktr_record(0x31800161, 2, uint32_t(runMode_), uint32_t(target));
    const bool gated = owner_ && owner_->gate();
    unsigned waits = 0;
    uint32_t status = kSuccess;
    while (gated && changePending_ && !status) {
        // A change no caller waits for has no one else to start its swap.
        if (changeUnwaited_) owner_->swap_begin_gated();
        if (changePending_) status = mode_change_wait(&changePending_, &waits);
    }
    if (!status && runMode_ != target) {
        deferredRunMode_ = target;
        changePending_ = true;
        if (target != RM_Normal && runMode_ != RM_Normal) {
            GLB_LOG("%s: no need to defer: %u -> %u\n", "set_run_mode_safe", unsigned(runMode_), unsigned(target));
            status = set_run_mode(stream, target);
        } else {
            if (runMode_ == RM_Off || runMode_ == RM_PIO) {
                GLB_LOG("%s: no need to defer: %u -> %u\n", "set_run_mode_safe", unsigned(runMode_), 2u);
                status = set_run_mode(stream, RM_Auto);
                if (status) GLB_LOG("%s: set_run_mode failed with 0x%x\n", "set_run_mode_safe", status);
            }
            if (!status) {
                if (gated) {
                    status = defer_run_mode(target, &waits, wait);
                } else {
                    deferredRunMode_ = RM_Invalid;
                    status = set_run_mode(stream, target);
                }
            }
        }
    }
    if (changeUnwaited_) return kSuccess;
    end_run_mode_change();
    if (status && !(target == RM_Normal && m3Failed_)) ZIV_abort("set_run_mode_safe: 0x%x", status);
    return status;
}

uint32_t UPPipeLyx_Vardon::normal_mode_changed(CorvaneRegisterStream* stream, bool wanted) {
    if (wanted && m3Failed_) return kAbsent;
    const RunMode mode = wanted ? RM_Normal : RM_Auto;
    if (mode == activeRunMode_) return kSuccess;
    if (changePending_) {
        GLB_LOG("%s: run mode change already pending\n", "omkv_normal_mode_changed");
        return kBusy;
    }
    const RunMode previous = activeRunMode_;
    activeRunMode_ = mode;
    if (runMode_ < RM_Auto) return kSuccess;
    GLB_LOG("%s: requesting transtition to %s mode\n", "omkv_normal_mode_changed", wanted ? "normal" : "auto");
    // Asked from the host: the change must not wait on the swap in flight.
    uint32_t status = request_run_mode(stream, mode);
    if (status) {
        GLB_LOG("%s: transition to %u failed with 0x%x\n", "omkv_normal_mode_changed", unsigned(mode), status);
        if (wanted && previous >= RM_Auto && previous != RM_Invalid) {
            activeRunMode_ = previous;
            set_run_mode_safe(stream, previous);
        }
    }
    return status;
}

bool UPPipeLyx_Vardon::did_power_on(CorvaneRegisterStream* stream) {
    create_block_handlers();
    if (!aot_enabled()) publish_boolean("Vyp is generic pipe", true);
    rearm_temperature_monitor();
    blackPending_ = blackShown_ = false;
    tap_.state = pipe_blocks::Tap::kIdle;
    if (uint32_t status = set_run_mode_safe(stream, RM_PIO)) {
        GLB_LOG("%s: transition to RM_PIO failed with 0x%x\n", "did_power_on", status);
        return false;
    }
    if (restorePending_) {
        if (!savedLocked_)
            for (unsigned i = 0; i < kSavedCount; ++i)
                if (i != 6) write(stream, kSavedRegs[i], savedRegs_[i]);
        restorePending_ = false;
    }
    write_2d_backlight_presence(stream);
    for (unsigned i = 0; i < kSlots; ++i)
        if (slots_[i] && !slots_[i]->did_power_on(stream)) {
            GLB_LOG("GLB %s: Block %d did_power_on() failed\n", "did_power_on", int(i));
            return false;
        }
    for (unsigned i = 0; i < kSlots; ++i)
        if (slots_[i] && !slots_[i]->did_program_static(stream, false)) {
            GLB_LOG("GLB %s: Block %d did_program_static() failed\n", "did_power_on", int(i));
            return false;
        }
    enable_interrupts(stream, true);
    if (uint32_t status = set_run_mode_safe(stream, activeRunMode_ == RM_Normal ? RM_Auto : activeRunMode_)) {
        GLB_LOG("%s: transition to %u failed with 0x%x\n", "did_power_on", unsigned(RM_Auto), status);
        return false;
    }
    if (!init_timing_mode_params()) return false;
    const uint32_t b = bandwidth_word();
    write(stream, kBandwidthWord, b << 8 | b);
    return true;
}

// The saved-register restore leaves this word to the presence byte; early
// silicon keeps it elsewhere and has no generation word.
void UPPipeLyx_Vardon::write_2d_backlight_presence(CorvaneRegisterStream* stream) {
    constexpr uint32_t kPresence = 0x4596C, kEarlyPresence = 0x458C0, kGeneration3 = 0x45970;
    const uint32_t present = has_2d_backlight() ? 1 : 0;
    write(stream, early_silicon() ? kEarlyPresence : kPresence, present);
    if (!early_silicon() && present) write(stream, kGeneration3, pcc2dGeneration_ == 3 ? 1 : 0);
}

void UPPipeLyx_Vardon::will_power_off(CorvaneRegisterStream* stream) {
    if (uint32_t status = set_run_mode_safe(stream, RM_PIO))
        GLB_LOG("%s: transition to RM_PIO failed with 0x%x\n", "will_power_off", status);
    enable_interrupts(stream, false);
    for (UPBlock* b : slots_)
        if (b) b->will_power_off(stream);
    if (uint32_t status = set_run_mode_safe(stream, RM_Off))
        GLB_LOG("%s: transition to RM_Off failed with 0x%x\n", "will_power_off", status);
    restorePending_ = true;
    reset_brightness_correction();
}

// The LED stage programs swaps and the BRC stage runs only once the display
// is on: power-off clears both, so every display-on after a power-on sends
// this again. The timing generator has no operation of its own for event 2.
bool UPPipeLyx_Vardon::handle_pipe_event(CorvaneRegisterStream*, uint32_t event) {
    if (event == 2) {
        _ziv_ktr_record(0x31800424, 0);
        return true;
    }
    if (event != 1) return true;
    _ziv_ktr_record(0x31800420, 0);
    if (GLB::UPBlock_PCC2DLed_v1* led = led_block()) led->display_on();
    if (GLB::UPBlock_PCC2DBrc_v1* brc = brc_block()) brc->display_on();
    if (owner_) owner_->request_refresh();
    return true;
}

// A refresh asked while the PDC keeps long frames waits one of them out.
bool UPPipeLyx_Vardon::refresh_waits_for_long_frame() {
    constexpr RuntimeProperty kPdcSaveLongFrames = 113;
    const PropBase* keep = owner_ && owner_->props() ? owner_->props()->find(kPdcSaveLongFrames) : nullptr;
    return runMode_ == RM_Normal && keep && keep->value();
}
