/*
 * Programs the statistics hardware during swaps and reads its counters back for the host. Dirty
 * bits carry work from init and power-on to program_swap, which writes the frame setup only while
 * the block is enabled and the control word whenever it is marked. Histogram reads bypass that
 * path and go straight to the registers through the stream they are given. Interrupts take two
 * steps: handle_interrupt collects pending bits, and service_interrupt later passes the work to
 * the host.
 */
#include "display/blocks/stats/stats.h"

#include "display/blocks/base/byte_fields.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"

namespace GLB {

namespace {

void put(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) { stream->write(offset, &value, 1); }
void put_le(uint8_t* r, uint32_t at, uint32_t v) { bytes::set(r, at, v); }

}  // namespace

bool UPBlock_Stats_v1::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    // Both groups start out pending; the config bit waits until the block is enabled.
    dirty_ = kDirtyControl | kDirtyConfig;
    enabled_ = false;
    binCount_ = 256;
    tap_ = 1;
    return true;
}

bool UPBlock_Stats_v1::did_boot(CorvaneRegisterStream*) {
    if (BlockManager* manager = host_->block_manager()) {
        const PBTBlockHandler::Shape shape = {
            int32_t(stats::kBlockType), 0, 0, stats::kHistogramBytes, nullptr, 0, false};
        PBTBlockHandler* h = PBTBlockHandler::create(
            shape, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) -> uint32_t {
                auto* self = static_cast<UPBlock_Stats_v1*>(c);
                // Tells the host that there are no statistics, where get_histogram would return 0
                // for a disabled block and leave the record as it was.
                if (!self->host_->statistics_available()) return stats::kNoStatistics;
                return self->get_histogram(self->host_->current_stream(), const_cast<void*>(r));
            },
            nullptr, nullptr);
        if (h) {
            manager->add(h);
            h->release();
        }
    }
    // Only status bit 0 counts as work; set even when there is no block manager.
    irq_mask_ = 1;
    return true;
}

void UPBlock_Stats_v1::add_runtime_properties(PropMgr& manager) {
    manager.addTypedProp<kUInt32>(
        stats::kTapPoint, 1,
        [](void* c, PropBase* property, const PropBase::Args* args, void*) -> uint32_t {
            auto* self = static_cast<UPBlock_Stats_v1*>(c);
            if (!args || !args->changed) return 0;
            // Any nonzero property value becomes 1, since the tap point is a single bit.
            self->tap_ = property->value() != 0;
            self->dirty_ |= kDirtyConfig;
            self->host_->request_refresh();
            return 0;
        },
        this, nullptr);
}

bool UPBlock_Stats_v1::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    // Assigned rather than or-ed, so bits pending from before power-on are replaced.
    dirty_ = uint8_t(kDirtyConfig | (enabled_ ? kDirtyControl : 0));
    return true;
}

void UPBlock_Stats_v1::config(CorvaneRegisterStream* stream) {
    // Nine bits are needed because the full count, 256, is 0x100.
    put(stream, stats::kBins, binCount_ & 0x1FF);
    uint32_t w = 0, h = 0;
    host_->frame_size(&w, &h);
    // Widened before multiplying so that a large frame can't overflow 32 bits.
    const uint64_t pixels = uint64_t(w) * h;
    if (!pixels) {
        GLB_LOG("%s: frame size is null (%ux%u): cannot compute inverse value\n", "config", w, h);
        put(stream, stats::kReciprocal, stats::kReciprocalOfNothing);
    } else {
        // 2^28 divided by the samples of all three channels: 1920 x 1080 gives 268435456 / 6220800
        // = 43. A frame without pixels takes the branch above, which avoids dividing by zero.
        put(stream, stats::kReciprocal, uint32_t(0x10000000ull / (3 * pixels)) & 0x0FFFFFFF);
    }
    put(stream, stats::kZero, 0);
    put(stream, stats::kFrameSize, h << 16 | (w & 0xFFFF));
    dirty_ &= uint8_t(~kDirtyConfig);
}

uint32_t UPBlock_Stats_v1::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    // Runs before the control write, so the frame setup is in place when the enable bit goes out.
    // While disabled the bit stays set and the setup is written by a later swap.
    if ((dirty_ & kDirtyConfig) && enabled_) config(stream);
    if (dirty_ & kDirtyControl) {
        // Enabled with tap 1 gives 5: the tap in bit 2, the enable in bit 0.
        put(stream, stats::kControl, uint32_t(tap_ & 1) << 2 | (enabled_ ? 1 : 0));
        dirty_ &= uint8_t(~kDirtyControl);
    }
    return 0;
}

void UPBlock_Stats_v1::enable_interrupts(CorvaneRegisterStream* stream, bool on) {
    enableInterruptsAt(stream, stats::kIrqEnable, on);
}

// The pipe hears of a frame's statistics at once, from the interrupt path.
bool UPBlock_Stats_v1::handle_interrupt(CorvaneRegisterStream* stream) {
    const uint32_t status = stream->read(stats::kIrqStatus);
    // At once and without the stream's lock: this runs at interrupt level.
    if (status)
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, stream->baseOffset + stats::kIrqStatus,
                                            &status, 1, 1);
    // Every status bit read is written back above, but only those in irq_mask_ become work.
    const uint32_t taken = status & irq_mask_;
    // Atomic because pending bits are shared with the servicing side. The result includes bits
    // left from earlier interrupts, so this can return true when nothing new was taken.
    const uint32_t pending = __atomic_or_fetch(&pending_, taken, __ATOMIC_ACQ_REL);
    if (taken & 1) host_->stats_irq_handle();
    return pending != 0;
}

void UPBlock_Stats_v1::service_interrupt(uint64_t a, uint64_t b) {
    if (takeInterruptWork()) host_->stats_irq_filter(a, !host_->pipeline_mode_is_4(), b);
}

uint32_t UPBlock_Stats_v1::get_histogram(CorvaneRegisterStream* stream, void* record) {
    if (!stream) {
        GLB_LOG("GLB %s: Invalid argument ", "get_histogram");
        return kBadArgument;
    }
    // Returns success without touching the record. A caller can tell by the first word, which is
    // set to 1 only after a full read.
    if (!enabled_ || !record) return 0;
    auto* r = static_cast<uint8_t*>(record);
    // The record interleaves channels while the registers keep them apart: bin 10 of channel 2
    // goes from 0xFE828 to byte 4 + 120 + 8 = 132. The 256 bins end at 3076, where the bin count
    // follows.
    for (uint32_t i = 0; i < binCount_ && i < 256; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            put_le(r, 4 + 12 * i + 4 * c,
                   stream->read(stats::kHistogram + c * stats::kChannelStep + 4 * i) & stats::kBinMask);
    put_le(r, 3076, binCount_);
    r[3080] = tap_ == 0 ? 1 : 0;
    put_le(r, 0, 1);
    return 0;
}

uint32_t UPBlock_Stats_v1::get_stats(CorvaneRegisterStream* stream, uint32_t* a, uint32_t* b, uint32_t* c) {
    if (!stream || !a || !b || !c) {
        GLB_LOG("GLB %s: Invalid argument ", "get_stats");
        return kBadArgument;
    }
    // While disabled the outputs keep the caller's values although the result is still 0.
    if (enabled_) {
        *a = stream->read(stats::kSummary) & 0xFF;
        *b = stream->read(stats::kSummary + 4) & 0xFF;
        *c = stream->read(stats::kSummary + 8) & 0xFF;
    }
    return 0;
}

}  // namespace GLB
