// The pipe's interrupts on the frame path: the filter acknowledges the
// status at interrupt level and keeps it pending; the handler, on the
// pipeline's workloop, takes a frame done's record and completes the
// pipeline's frame.
#include "display/blocks/led/led.h"
#include "display/blocks/ltm/ltm.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/event/event_sources.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "ziv/ktr.h"

using namespace GLB;

namespace {

bool filter(void* owner, InterruptEventSource*) { return static_cast<UPPipeLyx_Vardon*>(owner)->int_filter(); }

void handler(void* owner, InterruptEventSource*, uint32_t) {
    auto* pipe = static_cast<UPPipeLyx_Vardon*>(owner);
    pipe->int_handler_gated();
}

template <unsigned Which>
bool block_filter(void* owner, InterruptEventSource*) {
    return static_cast<UPPipeLyx_Vardon*>(owner)->block_int_filter(Which);
}

template <unsigned Which>
void block_handler(void* owner, InterruptEventSource*, uint32_t) {
    static_cast<UPPipeLyx_Vardon*>(owner)->block_int_handler(Which);
}

}  // namespace

UPBlock* UPPipeLyx_Vardon::irq_block(unsigned which) const {
    return which == 0 ? static_cast<UPBlock*>(ltm_block()) : static_cast<UPBlock*>(led_block());
}

bool UPPipeLyx_Vardon::block_int_filter(unsigned which) {
    UPBlock* b = irq_block(which);
    if (!b) return false;
    return stream_ ? b->handle_interrupt(stream_) : b->has_pending_interrupt();
}

void UPPipeLyx_Vardon::block_int_handler(unsigned which) {
    UPBlock* b = irq_block(which);
    if (!b) return;
    if (stream_) {
        b->service_interrupt(0, 0);
    } else {
        b->clear_pending_interrupt();
    }
}

bool UPPipeLyx_Vardon::attach_block_irqs(_ziv_device* provider) {
    static constexpr InterruptEventSource::Handler kHandlers[2] = {block_handler<0>, block_handler<1>};
    static constexpr InterruptEventSource::Filter kFilters[2] = {block_filter<0>, block_filter<1>};
    static constexpr uint32_t kIndexes[2] = {kLtmSourceIndex, kLedSourceIndex};
    for (unsigned i = 0; i < 2; ++i) {
        if (blockIrq_[i] || !irq_block(i)) continue;
        auto* source = new InterruptEventSource();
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
    if (on) __atomic_store_n(&pendingIrq_, 0, __ATOMIC_RELEASE);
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
    blockIrqMask_ = enable ? blockIrqMask_ | mask : blockIrqMask_ & ~mask;
    if (irqEnabled_ && stream_) enable_interrupts(stream_, true);
}

bool UPPipeLyx_Vardon::attach(UnifiedPipeline* owner, CorvaneRegisterStream* stream, _ziv_device* provider) {
    owner_ = owner;
    stream_ = stream;
    irqProvider_ = provider;
    init_boot_settings(owner);
    if (blockManager_ && owner) blockManager_->set_workloop(owner->getWorkloop());
    if (irq_ || !owner) return true;
    irq_ = new InterruptEventSource();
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

void UPPipeLyx_Vardon::detach() {
    if (irq_) {
        irq_->disable();
        irq_->release();
        irq_ = nullptr;
    }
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
    if (!stream_) return false;
    const bool blocks = block_checks();
    const uint32_t status = stream_->read(kIrqStatus);
    // Bit 0 (a power-state change) is the power-state wait's to take.
    if (status > 1) {
        const uint32_t ack = status & ~1u;
        // At once, whatever the stream queues for the register-DMA engine.
        CorvaneRegisterStream::shadow_write(stream_->window, stream_->observer, stream_->baseOffset + kIrqStatus, &ack,
                                            1, 1);
        __atomic_fetch_or(&pendingIrq_, ack, __ATOMIC_ACQ_REL);
    }
    return blocks || __atomic_load_n(&pendingIrq_, __ATOMIC_ACQUIRE) != 0;
}

// The blocks on the pipe's own line (all but the LTM and LED blocks, which
// have lines of their own).
bool UPPipeLyx_Vardon::on_pipe_line(const UPBlock* block) const {
    return block && block != irq_block(0) && block != irq_block(1);
}

bool UPPipeLyx_Vardon::block_checks() {
    bool fired = false;
    for (UPBlock* b : slots_)
        if (on_pipe_line(b)) fired = b->handle_interrupt(stream_) || fired;
    return fired;
}

void UPPipeLyx_Vardon::int_handler_gated() {
    _ziv_ktr_record(0x318001E5, 0);
    const uint32_t p = __atomic_exchange_n(&pendingIrq_, 0, __ATOMIC_ACQ_REL);
    // A frame shows the frame id latched at its start: the oldest record
    // is done only when the frame that ended carried it, so a swap
    // programmed during a frame completes at the end of the next one.
    // Records older than the one shown were overtaken before any frame
    // carried them: they go with it.
    if ((p & kFrameDoneBit) && owner_) owner_->frame_ended();
    if (p & kFrameDoneBit) tap_frame_ended();
    if ((p & kFrameDoneBit) && runMode_ != RM_Normal && stream_ && frameRead_ != frameWrite_) {
        const uint32_t shown = stream_->read(kFrameIdShown) >> 8 & 0xF;
        uint32_t at = frameRead_;
        while (at != frameWrite_ && frames_[at].frameId != shown) at = (at + 1) % kFrameSlots;
        if (at != frameWrite_) {
            while (pop_frame(&lastDone_) && lastDone_.frameId != shown) {}
            ++framesDone_;
            _ziv_ktr_record(0x31800358, 0);
            if (owner_) owner_->frame_done_gated(framesDone_, true);
        }
    }
    for (UPBlock* b : slots_)
        if (on_pipe_line(b)) b->service_interrupt(0, 0);
    _ziv_ktr_record(0x318001E6, 0);
}
