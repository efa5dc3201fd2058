// The pipe's interrupts on the frame path: the filter acknowledges the
// status at interrupt level and keeps it pending; the handler, on the
// pipeline's workloop, takes a frame done's record and completes the
// pipeline's frame.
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

}  // namespace

void UPPipeLyx_Vardon::enable_interrupts(CorvaneRegisterStream* stream, bool on) {
    if (on) __atomic_store_n(&pendingIrq_, 0, __ATOMIC_RELEASE);
    write(stream, kIrqEnable, on ? kIrqMask : 0);
    write(stream, 0x45884, on ? 12 : 0);
    if (irq_) on ? irq_->enable() : irq_->disable();
}

bool UPPipeLyx_Vardon::attach(UnifiedPipeline* owner, CorvaneRegisterStream* stream, _ziv_device* provider) {
    owner_ = owner;
    stream_ = stream;
    irqProvider_ = provider;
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
    return true;
}

void UPPipeLyx_Vardon::detach() {
    if (irq_) {
        irq_->disable();
        irq_->release();
        irq_ = nullptr;
    }
    if (blockManager_) blockManager_->set_workloop(nullptr);
    owner_ = nullptr;
}

bool UPPipeLyx_Vardon::int_filter() {
    if (!stream_) return false;
    const uint32_t status = stream_->read(kIrqStatus);
    // Bit 0 (a power-state change) is the power-state wait's to take.
    if (status > 1) {
        const uint32_t ack = status & ~1u;
        // At once, whatever the stream queues for the register-DMA engine.
        CorvaneRegisterStream::shadow_write(stream_->window, stream_->observer, stream_->baseOffset + kIrqStatus, &ack,
                                            1, 1);
        __atomic_fetch_or(&pendingIrq_, ack, __ATOMIC_ACQ_REL);
    }
    return __atomic_load_n(&pendingIrq_, __ATOMIC_ACQUIRE) != 0;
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
            while (pop_frame(&lastDone_) && lastDone_.frameId != shown) {
            }
            ++framesDone_;
            _ziv_ktr_record(0x31800358, 0);
            if (owner_) owner_->frame_done_gated(framesDone_, false);
        }
    }
    _ziv_ktr_record(0x318001E6, 0);
}
