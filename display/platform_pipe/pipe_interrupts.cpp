// The pipe's interrupts: the filter acknowledges the status at interrupt
// level and keeps it pending; the handler, on the pipeline's workloop,
// reports underruns and bus errors as the boot arguments chose, lets every
// block react, and at a frame done takes the frame's record and completes
// the pipeline's frame.
#include <stdio.h>

#include "display/blocks/config/config.h"
#include "display/blocks/genpipe/gen_pipe.h"
#include "display/blocks/led/led.h"
#include "display/blocks/ltm/ltm.h"
#include "display/blocks/wpc/wpc.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/event/event_sources.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/abort.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

// The owner is the pipe that attach handed to init, so the cast back must stay in step with that
// call.
bool filter(void* owner, InterruptEventSource*) { return static_cast<UPPipeLyx_Vardon*>(owner)->int_filter(); }

// The gated handler's result is dropped here.
void handler(void* owner, InterruptEventSource*, uint32_t) {
    static_cast<UPPipeLyx_Vardon*>(owner)->int_handler_gated();
}

// The block number is a template argument because the source accepts only a plain function; each
// block thus gets its own filter and handler.
template <unsigned Which>
bool block_filter(void* owner, InterruptEventSource*) {
    return static_cast<UPPipeLyx_Vardon*>(owner)->block_int_filter(Which);
}

template <unsigned Which>
void block_handler(void* owner, InterruptEventSource*, uint32_t) {
    static_cast<UPPipeLyx_Vardon*>(owner)->block_int_handler(Which);
}

}  // namespace

// 0 is the LTM block, any other number the LED block. Null when the pipe lacks that block.
UPBlock* UPPipeLyx_Vardon::irq_block(unsigned which) const {
    return which == 0 ? static_cast<UPBlock*>(ltm_block()) : static_cast<UPBlock*>(led_block());
}

bool UPPipeLyx_Vardon::block_int_filter(unsigned which) {
    UPBlock* b = irq_block(which);
    if (!b) return false;
    // With the hardware down its registers are not consulted; only what the block already
    // remembers counts.
    return hardware_up() ? b->handle_interrupt(stream_) : b->has_pending_interrupt();
}

void UPPipeLyx_Vardon::block_int_handler(unsigned which) {
    UPBlock* b = irq_block(which);
    if (!b) return;
    if (hardware_up()) {
        // The stream travels as an integer, and 0 takes the place of the swap id that
        // int_handler_gated passes.
        b->service_interrupt(reinterpret_cast<uint64_t>(stream_), 0);
    } else {
        b->clear_pending_interrupt();
    }
}

bool UPPipeLyx_Vardon::attach_block_irqs(_ziv_device* provider) {
    // These arrays, blockIrq_ and irq_block share one numbering, so a change of order has to be
    // made in all of them.
    static constexpr InterruptEventSource::Handler kHandlers[2] = {block_handler<0>, block_handler<1>};
    static constexpr InterruptEventSource::Filter kFilters[2] = {block_filter<0>, block_filter<1>};
    static constexpr uint32_t kIndexes[2] = {kLtmSourceIndex, kLedSourceIndex};
    for (unsigned i = 0; i < 2; ++i) {
        // Lines already attached and blocks that are absent are passed over, so a repeated call
        // adds no second source.
        if (blockIrq_[i] || !irq_block(i)) continue;
        auto* source = new InterruptEventSource();
        // On failure the new source is released here, while one attached in an earlier pass stays
        // in blockIrq_ for detach to release.
        if (!source->init(this, kHandlers[i], kFilters[i], provider, kIndexes[i])) {
            GLB_LOG("GLB %s: Setting up interrupt event source %d failed\n", "setup_int", int(5 + i));
            source->release();
            return false;
        }
        owner_->getWorkloop()->addEventSource(source);
        source->disable();  // power-on enables it
        blockIrq_[i] = source;
    }
    return true;
}

void UPPipeLyx_Vardon::enable_interrupts(CorvaneRegisterStream* stream, bool on) {
    for (UPBlock* b : slots_)
        if (b) b->enable_interrupts(stream, on);
    // Bits left from before are dropped before the enable register is written; clearing them
    // afterwards could lose a fresh interrupt.
    if (on) __atomic_store_n(&pendingIrq_, 0, __ATOMIC_RELEASE);
    // The fixed mask, the bits blocks asked for through set_block_int_enabled and, when it
    // applies, the timer bit. Switching off writes 0 but leaves blockIrqMask_ for the next enable.
    write(stream, kIrqEnable, on ? kIrqMask | blockIrqMask_ | (aot_enabled() ? kAotTimerIrq : 0) : 0);
    irqEnabled_ = on;
    write(stream, 0x45884, on ? 12 : 0);
    if (irq_) on ? irq_->enable() : irq_->disable();
    for (InterruptEventSource* source : blockIrq_)
        if (source) on ? source->enable() : source->disable();
}

void UPPipeLyx_Vardon::set_block_int_enabled(UPBlock* block, bool enable) {
    const uint32_t mask = block ? block->interrupt_mask() : 0;
    if (!mask) {
        GLB_LOG("GLB %s: Block with no irq mask playing with enables.\n", "set_block_int_enabled");
        return;
    }
    // The choice is remembered even while interrupts are off: a mask of 0x5 with bit 0x4 disabled
    // becomes 0x1, and the next enable_interrupts writes it.
    blockIrqMask_ = enable ? blockIrqMask_ | mask : blockIrqMask_ & ~mask;
    if (irqEnabled_ && stream_) enable_interrupts(stream_, true);
}

bool UPPipeLyx_Vardon::attach(UnifiedPipeline* owner, CorvaneRegisterStream* stream, _ziv_device* provider) {
    owner_ = owner;
    stream_ = stream;
    irqProvider_ = provider;
    init_boot_settings(owner);
    if (blockManager_ && owner) blockManager_->set_workloop(owner->getWorkloop());
    // A repeated attach refreshes the pointers above but creates no second source. Without an
    // owner there is no workloop to add one to, and that still counts as success.
    if (irq_ || !owner) return true;
    irq_ = new InterruptEventSource();
    // Nulling the pointer after a failure lets a later attach try again and keeps detach away from
    // a released source.
    if (!irq_->init(this, handler, filter, provider, kFrameSourceIndex)) {
        GLB_LOG("GLB %s: Setting up interrupt event source %d failed\n", "setup_int", 0);
        irq_->release();
        irq_ = nullptr;
        return false;
    }
    owner->getWorkloop()->addEventSource(irq_);
    irq_->disable();  // power-on enables it
    return attach_block_irqs(provider);
}

// Each source is disabled before its release and then nulled, so a second detach finds nothing to
// do. The owner goes last; from then on swap_in_flight returns null.
void UPPipeLyx_Vardon::detach() {
    if (irq_) {
        irq_->disable();
        irq_->release();
        irq_ = nullptr;
    }
    // Taken by reference so that the array element itself is nulled.
    for (InterruptEventSource*& source : blockIrq_) {
        if (!source) continue;
        source->disable();
        source->release();
        source = nullptr;
    }
    if (blockManager_) blockManager_->set_workloop(nullptr);
    owner_ = nullptr;
}

bool UPPipeLyx_Vardon::int_filter() {
    // Taken before any register access, so the frame-done time lies as close to the interrupt as
    // possible.
    const uint64_t t = QumbAbsoluteTicks();
    if (!hardware_up()) {
        bool pending = false;
        // The call stands left of the || so that each block is asked, even after one has reported
        // something pending.
        for (UPBlock* b : slots_)
            if (on_pipe_line(b)) pending = b->has_pending_interrupt() || pending;
        return pending || __atomic_load_n(&pendingIrq_, __ATOMIC_ACQUIRE) != 0;
    }
    const bool blocks = block_checks();
    const uint32_t status = stream_->read(kIrqStatus);
    // Bit 0 (a power-state change) is the power-state wait's to take.
    if (status > 1) {
        // Only the bits seen are acknowledged and kept: a status of 0x5 acknowledges 0x4 and
        // leaves bit 0 alone. A status of just 1 never gets here.
        const uint32_t ack = status & ~1u;
        // At once, whatever the stream queues for the register-DMA engine.
        CorvaneRegisterStream::shadow_write(stream_->window, stream_->observer, stream_->baseOffset + kIrqStatus, &ack,
                                            1, 1);
        // Bits are added, not stored, because the handler may not yet have taken those of an
        // earlier interrupt.
        __atomic_fetch_or(&pendingIrq_, ack, __ATOMIC_ACQ_REL);
    }
    // In normal mode neither the time nor the swap id is recorded here.
    if ((status & kFrameDoneBit) && runMode_ != RM_Normal) {
        frameDoneTime_ = t;
        if (platform_.pipeKind == 2) frameDoneSwapId_ = current_swap_id();
    }
    // Reads the accumulated word, not this status, so bits still waiting from before also call for
    // the handler.
    return blocks || __atomic_load_n(&pendingIrq_, __ATOMIC_ACQUIRE) != 0;
}

// The blocks on the pipe's own line (all but the LTM and LED blocks, which
// have lines of their own).
bool UPPipeLyx_Vardon::on_pipe_line(const UPBlock* block) const {
    // False for an empty slot too, which lets the loops over slots_ skip their own null test.
    return block && block != irq_block(0) && block != irq_block(1);
}

bool UPPipeLyx_Vardon::block_checks() {
    // No short cut here either: handle_interrupt must run on each block of this line, whichever
    // fired first.
    bool fired = false;
    for (UPBlock* b : slots_)
        if (on_pipe_line(b)) fired = b->handle_interrupt(stream_) || fired;
    return fired;
}

GLB::SwapRequest* UPPipeLyx_Vardon::swap_in_flight() const { return owner_ ? owner_->swaps().current() : nullptr; }

// 0 means that no swap is in flight.
uint32_t UPPipeLyx_Vardon::current_swap_id() const {
    const GLB::SwapRequest* swap = swap_in_flight();
    return swap ? swap->body.swapId : 0;
}

uint32_t UPPipeLyx_Vardon::int_handler_gated() {
    _ziv_ktr_record(0x318001E5, 0);
    // Taking and clearing is one atomic step, so bits the filter adds from now on wait for the
    // next run instead of being lost.
    const uint32_t p = __atomic_exchange_n(&pendingIrq_, 0, __ATOMIC_ACQ_REL);
    CorvaneRegisterStream* s = stream_;
    // Read once, before the frame is completed, so the blocks and note_frame all work with the
    // same id.
    const uint32_t id = current_swap_id();
    uint32_t result = 0;
    // Mode-set waits end at any frame done.
    if ((p & kFrameDoneBit) && owner_) owner_->frame_ended();
    // With the hardware down the blocks only forget what they had pending, and no register is
    // touched.
    if (!hardware_up()) {
        for (UPBlock* b : slots_)
            if (on_pipe_line(b)) b->clear_pending_interrupt();
    } else {
        // Read ahead of the reports because the underrun message includes both results.
        const bool decomp[2] = {decompression_failed(0), decompression_failed(1)};
        if (p & kUnderrunBit) report_underrun(p, decomp);
        if (decomp[0] || decomp[1]) report_decompression_failure(decomp);
        report_pipe_errors(p);
        // At a frame done each block is told, whatever its mask; pipe_interrupt goes only to
        // blocks whose mask meets the pending bits. The first non-zero result is kept, but later
        // blocks still get their call.
        for (UPBlock* b : slots_) {
            if (!b) continue;
            if (p & kFrameDoneBit) b->frame_done(s, id);
            if (!(b->interrupt_mask() & p)) continue;
            const uint32_t r = b->pipe_interrupt(s, p, id);
            if (!result) result = r;
        }
        for (UPBlock* b : slots_)
            if (on_pipe_line(b)) b->service_interrupt(reinterpret_cast<uint64_t>(s), id);
        // Comes before complete_shown_frame, so the trace and the tap are taken before the owner
        // hears that the frame is done.
        if (p & kFrameDoneBit) frame_done_work();
        if (runMode_ != RM_Normal) {
            if (p & kFrameDoneBit) complete_shown_frame();
            if ((p & kFrameBit) && frame_ended_cleanly()) {
                note_frame(id);
                // A clean frame end overrides whatever result the blocks returned.
                result = 0;
            }
        }
    }
    _ziv_ktr_record(0x318001E6, 0);
    return result;
}

bool UPPipeLyx_Vardon::decompression_failed(unsigned which) const {
    // Adding the number to kGenPipe0 relies on the two generic pipe slots being neighbours. An
    // absent pipe counts as not failed.
    const auto* gp = static_cast<const GLB::UPBlock_GenPipe_v12*>(slots_[kGenPipe0 + which]);
    return gp && gp->decompression_failed(stream_, decompErrorAction_ == 1);
}

// The frame that ended: the white point's pending direct matrix goes to the
// microcontroller, the latency trace is taken and an armed tap captured.
void UPPipeLyx_Vardon::frame_done_work() {
    if (runMode_ == RM_Normal)
        if (GLB::UPBlock_WPC* wpc = wpc_block()) wpc->hand_over_direct_matrix();
    if (GLB::UPBlock_Config* config = config_block()) config->trace_latency(stream_);
    tap_frame_ended();
}

// A frame shows the frame id latched at its start: the oldest record is
// done only when the frame that ended carried it, so a swap programmed
// during a frame completes at the end of the next one. Records older than
// the one shown were overtaken before any frame carried them: they go with
// it.
void UPPipeLyx_Vardon::complete_shown_frame() {
    _ziv_ktr_record(0x31800358, 0);
    // Equal read and write positions mean an empty ring.
    if (frameRead_ == frameWrite_) return;
    // The frame id sits in bits 8 to 11: a register value of 0x1A35 gives 0xA.
    const uint32_t shown = stream_->read(kFrameIdShown) >> 8 & 0xF;
    // Looks without removing, so when no record carries the shown id the ring stays as it was and
    // nothing completes.
    uint32_t at = frameRead_;
    while (at != frameWrite_ && frames_[at].frameId != shown) at = (at + 1) % kFrameSlots;
    if (at == frameWrite_) return;
    // With ids 3, 4 and 5 queued and 4 shown, 3 and 4 are popped, lastDone_ holds 4 and 5 stays.
    // The search above guarantees that the loop meets its id.
    while (pop_frame(&lastDone_) && lastDone_.frameId != shown) {}
    // Counts completions, not records: overtaken ones add nothing.
    ++framesDone_;
    if (owner_) owner_->frame_done_gated(framesDone_, true);
}

// The frame interrupt with the frame-state bits (4-6) clear: the frame ran
// to its end.
bool UPPipeLyx_Vardon::frame_ended_cleanly() const { return !(stream_->read(kFrameState) & 0x70); }

void UPPipeLyx_Vardon::note_frame(uint32_t id) {
    const GLB::SwapRequest* swap = swap_in_flight();
    if (!swap) {
        _ziv_ktr_record(0x31800348, 0);
        _ziv_ktr_record(0x3180035C, 0);
    } else {
        _ziv_ktr_record(0x31800344, 1, uint64_t(swap->body.swapId));
        if (swap->body.state == 3 && !swap->body.swap_value)
            _ziv_ktr_record(0x31800360, 1, uint64_t(swap->body.swapId));
    }
    // Stored even without a swap, when the id is 0.
    frameDoneSwapId_ = id;
}

// The underrun's place and the latencies that led to it.
void UPPipeLyx_Vardon::report_underrun(uint32_t p, const bool decomp[2]) {
    // The event is posted whichever action was chosen.
    post_underrun();
    // The latency registers are read only when there is a message to build.
    if (fatalIrqAction_ == 1 || fatalIrqAction_ == 2) {
        auto r = [this](uint32_t reg) { return stream_->read(reg); };
        const uint32_t where = r(0x46034);
        char line[320];
        snprintf(line, sizeof line,
                 "GLB: display underrun [frame:%u] [line:%u] 0x%08x latencies: GP [%u, %u] PIODMA [%u] SMMU [%u] "
                 "REPLAY [%u] PDC [%u],DecompFail [GP0:%u] [GP1:%u], [Coord %08x] [ReplayDmaStatus %08x %08x %08x]",
                 where >> 16, where & 0xFFFF, p, r(0x4614C), r(0x46150), r(0x4616C), r(0x46170), r(0x46168), r(0x462A8),
                 unsigned(decomp[0]), unsigned(decomp[1]), r(0x46194), r(0x46188), 0u, 0u);
        // Action 2 without permission for boot arguments neither aborts nor logs, and execution
        // goes on to the clear below.
        if (fatalIrqAction_ == 2 && bootArgsAllowed()) ZIV_abort("%s", line);
        if (fatalIrqAction_ == 1) GLB_LOG("%s\n", line);
    }
    write(stream_, kUnderrunClear, 0);
}

void UPPipeLyx_Vardon::report_decompression_failure(const bool decomp[2]) {
    const char* format = "GLB: GP decompression failure: [GP0:%u] [GP1:%u]\n";
    // Follows the same pattern as the underrun, but with its own action setting.
    if (decompErrorAction_ == 2 && bootArgsAllowed()) ZIV_abort(format, unsigned(decomp[0]), unsigned(decomp[1]));
    if (decompErrorAction_ == 1) GLB_LOG(format, unsigned(decomp[0]), unsigned(decomp[1]));
}

// FIFO overflows and bus errors: fatal unless the boot arguments chose
// otherwise.
void UPPipeLyx_Vardon::report_pipe_errors(uint32_t p) {
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } kErrors[] = {{1u << 11, "sf_overflow"}, {1u << 30, "axi_rd_err"}, {1u << 31, "axi_wr_err"}};
    // Several bits can be set at once, and under action 1 each gets its own log line.
    for (const auto& e : kErrors) {
        if (!(p & e.bit)) continue;
        // Unlike the two reports above, this abort does not ask bootArgsAllowed.
        if (fatalIrqAction_ == 2) ZIV_abort("GLB %s: failure: %s [0x%x]\n", "int_handler_gated", e.name, p);
        if (fatalIrqAction_ == 1) GLB_LOG("GLB %s: failure: %s [0x%x]\n", "int_handler_gated", e.name, p);
    }
}

void UPPipeLyx_Vardon::post_underrun() { publish_boolean(kUnderrunEvent, true); }
