// Normal mode's frame path: each command the register-DMA engine starts is
// a frame handed to the timestamp queue with its target time; the timing
// microcontroller replays it then and reports the frame through its
// video-mode mailbox, whose frame update completes the swap. Its
// information records and events come the same way.
#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/tsq/tsq_hal.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

constexpr RuntimeProperty kPanicOnChargeOOB = 84, kPanicOnChargeParity = 85, kPanicOnStuckPolarity = 86;

// ActiveQ flags: status bits 4-11.
enum ActiveFlag : unsigned { kIdle, kRepeated, kIdleHold, kRetired, kBandwidth, kUnused, kPresented, kFailed };

// The host's target times are nanoseconds of system time; the queue runs
// on kernel ticks. 0 stays 0: show at once.
uint64_t ns_to_ticks(uint64_t ns) {
    if (!ns) return 0;
    constexpr uint64_t kSample = 1ull << 32;
    const uint64_t us = QumbTicksToMicroseconds(kSample);
    const uint64_t t = ns / 1000;
    return us ? t / us * kSample + t % us * kSample / us : t;
}

uint64_t now_ms() { return QumbTicksToMicroseconds(QumbAbsoluteTicks()) / 1000; }

}  // namespace

void UPPipeLyx_Vardon::submit_frame(uint32_t addressHigh, uint64_t address, uint32_t command) {
    FrameRecord r;
    if (!pop_frame(&r)) {
        GLB_LOG("%s: pop_frame failed with 0x%x\n", "submit_frame", kNotNow);
        return;
    }
    _ziv_ktr_record(0x31800124, 2, r.swapId, r.frameId);
    _ziv_ktr_record(0x3180017C, 1, uint32_t(QumbAbsoluteTicks()));
    if (!tsqManager_) return;
    // The queue's entry holds a 32-bit command address.
    if (addressHigh || address >> 32) {
        GLB_LOG("%s: command at 0x%llx is out of the queue's reach\n", "submit_frame",
                static_cast<unsigned long long>(address));
        return;
    }
    const uint64_t target = ns_to_ticks(r.targetTime);
    tsqManager_->enqueue(
        {target, uint32_t(address), command, r.swapId, r.frameId, r.minSubframes, r.maxSubframes, r.wait != 0});
    submitted_ = r;
    submittedPending_ = true;
    if (r.layer != kNoLayer) pendingComplete_ = {true, r.swapId, r.layer};
}

// The pending swap's layer reached the glass: told now on the frame it
// was given with, else with the next completion.
void UPPipeLyx_Vardon::layer_presented(bool current) {
    if (!pendingComplete_.pending) return;
    _ziv_ktr_record(0x3180040C, 1, pendingComplete_.swapId);
    if (owner_) {
        CompletionReporter& reporter = owner_->completions();
        if (current) reporter.layerPresented(pendingComplete_.swapId, pendingComplete_.layer, false);
        else reporter.deferLayerPresented(pendingComplete_.swapId, pendingComplete_.layer);
    }
    pendingComplete_ = {};
}

void UPPipeLyx_Vardon::layer_failed() {
    if (!pendingComplete_.pending) return;
    if (owner_) owner_->completions().layerPresented(pendingComplete_.swapId, pendingComplete_.layer, true);
    _ziv_ktr_record(0x31800408, 1, pendingComplete_.swapId);
    pendingComplete_ = {};
}

void UPPipeLyx_Vardon::frame_update_gated(const VideoModeMailboxHandler::ActiveRecord& r, uint32_t generation) {
    if (runMode_ != RM_Normal || !videoHandler_ || videoHandler_->generation() != generation) return;
    const int64_t offset = tsqManager_ ? tsqManager_->refresh_offset() : 0;
    frameTime_ = r.timestamp + uint64_t(offset);
    const uint32_t frameId = r.state & 0xF;
    _ziv_ktr_record(0x31800170, 1, frameId);
    _ziv_ktr_record(0x31800358, 1, uint32_t(frameTime_));
    const bool current = frameId == submitted_.frameId;
    if (r.flags[kPresented]) layer_presented(current);
    if (r.flags[kPresented] && current && submittedPending_) {
        submittedPending_ = false;
        lastDone_ = submitted_;
        ++framesDone_;
        if (owner_) owner_->frame_done_gated(framesDone_, true);
    }
    if (r.flags[kFailed]) {
        if (current) ZIV_abort("FU failed even though not coalesced with TSQ!\n");
        layer_failed();
        return;
    }
    const bool wasIdle = prevIdle_;
    prevIdle_ = r.flags[kIdle] != 0;
    if ((r.flags[kBandwidth] != 0) != prevBandwidth_) replay_bandwidth(r.flags[kBandwidth] != 0);
    if (r.flags[kRetired] && stream_ && stream_->engine) stream_->engine->retire_commands(1);
    if (owner_) update_idle_cache(wasIdle, r, current);
}

// The register-DMA engine's replay takes bandwidth while bit 8 is set: the
// "REPLAY" entry's peak is the pipe's bandwidth word in its units.
void UPPipeLyx_Vardon::replay_bandwidth(bool on) {
    bandwidth_.requests.entries[kReplayEntry][1] = on ? float(bandwidth_word()) * 104.8576f : 0.0f;
    GLB::sumBandwidthRequests(bandwidth_.requests, nullptr, nullptr);
    prevBandwidth_ = on;
}

uint8_t UPPipeLyx_Vardon::bandwidth_word() const {
    const uint32_t ratio = GLB::computeBandwidthRatio({bandwidth_.lineTime, bandwidth_.width});
    return uint8_t(ratio > 0xFF ? 0xFF : ratio);
}

// The idle frames the microcontroller reports move the pipeline's idle-cache
// state: an idle run starts (4), a held frame (8), the end of a run (7),
// or caching ends (0; a refresh while caching is retried instead).
void UPPipeLyx_Vardon::update_idle_cache(bool wasIdle, const VideoModeMailboxHandler::ActiveRecord& r, bool current) {
    const bool idle = r.flags[kIdle] != 0, hold = r.flags[kIdleHold] != 0, repeated = r.flags[kRepeated] != 0;
    GLB::UnifiedPipeline& up = *owner_;
    const bool refreshed = up.idle_cache_state() == GLB::UnifiedPipeline::kIdleRefreshed;
    if (!wasIdle && idle) return up.set_idle_cache_state(4);
    if (wasIdle != idle) {
        // The run ended; a frame other than the current one counts as repeated.
        if (hold) return up.set_idle_cache_state(8);
        if (current && !repeated) return up.set_idle_cache_state(7);
    } else if (!repeated || (hold && !refreshed)) {
        return;
    }
    if (refreshed) up.idle_cache_retry();
    else up.set_idle_cache_state(0);
}

// The trace's 41 bytes: the record's fields packed in order (the value
// the statistics take at 12, the byte at 24, the flags at 27), then as much
// of the timing words as fits.
void UPPipeLyx_Vardon::frame_info_entry(const VideoModeMailboxHandler::InfoRecord& r, uint8_t* out) {
    uint8_t packed[50];
    uint8_t* p = packed;
    auto put = [&p](const void* v, size_t n) {
        memcpy(p, v, n);
        p += n;
    };
    put(&r.timestamp, 8), put(&r.w13, 4), put(&r.w7, 4), put(&r.w8, 4), put(&r.w3, 2);
    put(&r.w2, 1), put(&r.w6, 1), put(&r.w4, 1), put(&r.w5High, 1), put(&r.w5Mid, 1);
    put(&r.flags, 2), put(&r.moreFlags, 1), put(r.timing.words, sizeof r.timing.words);
    memcpy(out, packed, FrameInfoBuffer::kEntryBytes);
}

uint32_t UPPipeLyx_Vardon::m3_info_callback_gated(uint32_t type, const void* data) {
    if (type == VideoModeMailboxHandler::kInfoTiming) {
        if (aot_enabled() || !data || !link_is_up()) return kSuccess;
        const auto* t = static_cast<const VideoModeMailboxHandler::TimingRecord*>(data);
        const uint64_t now = now_ms();
        pmuValues_.a = uint64_t(t->words[1]) << 32 | t->words[0];
        pmuValues_.b = uint64_t(t->words[3]) << 32 | t->words[2];
        pmuValues_.c = t->words[4];
        // What 'DCAL' gets back: the values the configuration read, as they grew.
        pmu_.value1 = pmuValues_.a, pmu_.value2 = pmuValues_.b, pmu_.value3 = pmuValues_.c;
        pmuKnown_ = true;
        if (now - pmuValues_.savedMs >= kPmuSaveMs) {
            pmu_.stamp = pmuValues_.savedMs = now;
            save_pmu_data(false);
        }
        return kSuccess;
    }
    if (type == VideoModeMailboxHandler::kInfoRecord) {
        if (!data) return kSuccess;
        const auto* r = static_cast<const VideoModeMailboxHandler::InfoRecord*>(data);
        if (owner_ && owner_->frame_info().tracing()) {
            uint8_t entry[FrameInfoBuffer::kEntryBytes];
            frame_info_entry(*r, entry);
            owner_->frame_info().record(entry);
        }
        FrameInfoStats& s = frameInfoStats_;
        const int32_t v = int32_t(r->w7);
        s.last = v;
        s.minimum = s.any && s.minimum < v ? s.minimum : v;
        s.maximum = s.any && s.maximum > v ? s.maximum : v;
        s.any = true;
        s.byte = r->w4;
        s.bits = uint8_t(r->flags >> 3 & 3);
        return kSuccess;
    }
    GLB_LOG("%s: unexpected InfoType: %d\n", "m3_info_callback_gated", int(type));
    return kSuccess;
}

// The reset powers the display off and on, which waits for frames the
// gate's caller may hold: it runs on the driver's worker, the pipeline
// kept alive until it has run.
void UPPipeLyx_Vardon::schedule_display_reset() {
    GLB::UPAsynchronousScheduler* worker = owner_ ? owner_->low_scheduler() : nullptr;
    if (!worker) return;
    owner_->retain();
    auto reset = [](uint64_t pipeline, uint64_t, uint64_t, uint64_t) {
        auto* up = reinterpret_cast<GLB::UnifiedPipeline*>(uintptr_t(pipeline));
        up->inGate([up] {
            up->reset_hardware_gated();
            return 0u;
        });
        up->release();
    };
    GLB::UPAsynchronousScheduler::ArgumentID id;
    if (worker->startThreadWithAction(reset, &id, uint64_t(uintptr_t(owner_))) != kSuccess) {
        GLB_LOG("GLB %s: the display reset could not be scheduled\n", "m3_event_callback_gated");
        owner_->release();
    }
}

// Signal: the event's id; code: its byte argument; value: its 32-bit argument.
uint32_t UPPipeLyx_Vardon::m3_event_callback_gated(const CtrlMailboxHandler::event_descriptor_t* e) {
    const char* where = "m3_event_callback_gated";
    const int64_t offset = tsqManager_ ? tsqManager_->tsq()->offset() : 0;
    const unsigned long long t = e->timestamp + uint64_t(offset);
    const uint32_t signal = e->id, code = e->byteArgument, value = e->d;
    switch (signal) {
        case 2:
            if (code == 3) GLB_LOG("%s: Replay WB FAIL %llu\n", where, t);
            break;
        case 3:
            if (code == 3) GLB_LOG("%s: BIS WB FAIL %llu\n", where, t);
            break;
        case 4:
            if (code != 5) break;
            if (prop_value(kPanicOnStuckPolarity)) ZIV_abort("GLB: polarity stuck!");
            GLB_LOG("GLB: polarity stuck! Resetting display\n");
            schedule_display_reset();
            break;
        case 15:
            if (code == 6) {
                if (prop_value(kPanicOnChargeOOB)) ZIV_abort("GLB: panel charge out of bounds [0x%x]", value);
                GLB_LOG("GLB: panel charge out of bounds [0x%x]\n", value);
            } else if (code == 7) {
                if (prop_value(kPanicOnChargeParity)) ZIV_abort("GLB: panel charge parity violation [0x%x]", value);
                GLB_LOG("GLB: panel charge parity violation [0x%x]\n", value);
            }
            break;
        case 20:
            if (code == 16 && teExpected_) {
                GLB_LOG("GLB %s: TE did not fire as expected. Received: %d\n", where, 16);
                break;
            }
            GLB_LOG("GLB %s: unexpected signal %d\n", where, int(code));
            return kAbsent;
        default: break;
    }
    return kSuccess;
}
