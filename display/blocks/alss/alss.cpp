/*
 * Programs measuring windows into a register block, reads back their four-channel results and
 * passes samples to one callback. Configuration and capture changes stay in memory and set dirty_,
 * and the next program_swap writes them to the registers. An interrupt leads to capture_frame,
 * which fetches the results and, for a new frame number, has send_data fill a ring entry. deliver
 * then runs the callback on the scheduler's thread, and the entry's busy flag passes ownership
 * between the two sides. init must succeed first, as it allocates the windows, the results and the
 * scheduler.
 */
#include "display/blocks/alss/alss.h"

#include <stdlib.h>
#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/pipeline/scheduler/async_scheduler.h"

namespace GLB {

namespace {

// Bits of the control register: bit 0 turns the block on, bit 1 asks for a set of results and
// reads as 0 once they are ready.
constexpr uint32_t kActive = 1, kRequest = 2;
// Byte offsets in the configuration record. Sixteen window slots of 20 bytes from byte 8 end at
// 328, where the region sizes begin. The values, 4 channels x 16 windows x 8 bytes from 344, end
// at 856, the active byte.
constexpr uint32_t kSlotBytes = 20, kSlots = 8, kRegionsAt = 328, kValuesAt = 344, kActiveAt = 856;
constexpr uint32_t kKindSample = 0, kKindAborted = 1, kSchedulerStack = 4096;

void put(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) { stream->write(offset, &value, 1); }

}  // namespace

UPBlock_ALSS::~UPBlock_ALSS() {
    // The scheduler goes first because its thread runs deliver, which reads holder_ and the ring.
    if (scheduler_) scheduler_->release();
    ::free(windows_);
    ::free(holder_);
    for (uint64_t* r : results_) ::free(r);
}

bool UPBlock_ALSS::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    if (!scheduler_) {
        scheduler_ = new UPAsynchronousScheduler();
        if (!scheduler_->init("glb_alss", 0, kSchedulerStack, 16)) {
            scheduler_->release();
            scheduler_ = nullptr;
        }
    }
    if (!scheduler_) {
        GLB_LOG("%s: UPAsynchronousScheduler allocation failed\n", "init");
        return false;
    }
    active_ = false;
    memset(ring_, 0, sizeof ring_);
    ringIndex_ = 0;
    if (!windows_) windows_ = static_cast<Window*>(calloc(alss::kWindows, sizeof(Window)));
    for (uint64_t*& r : results_)
        if (!r) r = static_cast<uint64_t*>(calloc(alss::kWindows, sizeof(uint64_t)));
    // Whatever was allocated is kept on failure: a later init reuses it and the destructor frees
    // it.
    if (!windows_ || !results_[0] || !results_[1] || !results_[2] || !results_[3]) return false;
    memset(windows_, 0, alss::kWindows * sizeof(Window));
    memset(regions_, 0, sizeof regions_);
    fromAlwaysOn_ = false;
    return true;
}

bool UPBlock_ALSS::did_boot(CorvaneRegisterStream* stream) {
    if (BlockManager* manager = host_->block_manager()) {
        using Self = UPBlock_ALSS;
        PBTBlockHandler* h = PBTBlockHandler::create(
            {int32_t(alss::kBlockType), 0, 0, alss::kRecordBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->get_config(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_config(static_cast<const uint8_t*>(r));
            },
            nullptr);
        if (h) {
            manager->add(h);
            h->release();
        }
    }
    irq_mask_ = host_->alss_supported();
    // The shadow starts from the value found at boot, so that program_swap changes bit 0 and keeps
    // the other bits.
    controlShadow_ = host_->alss_supported() ? stream->read(alss::kControl) : 0;
    return true;
}

bool UPBlock_ALSS::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    // Sequence numbers are masked to 16 bits, so this value matches none of them and the first
    // results after power-on are always read.
    lastSequence_ = 0xFFFFFFFFu;
    return true;
}

uint32_t UPBlock_ALSS::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    if (!host_->alss_supported() || !dirty_ || !windows_) return 0;
    controlShadow_ = (controlShadow_ & ~kActive) | (active_ ? kActive : 0);
    put(stream, alss::kControl, controlShadow_);
    for (uint32_t k = 0; k < alss::kWindows; ++k) {
        const Window& w = windows_[k];
        put(stream, alss::kEnables + 4 * k, w.enable);
        // A disabled window gets only its enable register written; its corner registers keep their
        // old contents.
        if (!w.enable) continue;
        // x goes in the low half and y in the high half: x0 = 100 and y0 = 50 give 0x00320064.
        put(stream, alss::kCorner0 + 4 * k, (w.x0 & 0xFFFF) | w.y0 << 16);
        put(stream, alss::kCorner1 + 4 * k, (w.x1 & 0xFFFF) | w.y1 << 16);
    }
    // Nine bits are needed because the largest size accepted, 256, is 0x100.
    for (uint32_t i = 0; i < 3; ++i) put(stream, alss::kRegions + 4 * i, regions_[i] & 0x1FF);
    dirty_ = false;
    return 0;
}

// Region sizes above 2^8 are refused, those before kept; the windows then
// stay as they were.
uint32_t UPBlock_ALSS::configure(const uint8_t* r, bool fromAlwaysOn) {
    // send_data checks this flag, so samples reach the callback only while the latest
    // configuration came through the AlssRecord overload.
    fromAlwaysOn_ = fromAlwaysOn;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t size = bytes::at<uint32_t>(r, kRegionsAt + 4 * i);
        if (size > (1u << region_size_bits())) return kBadArgument;
        regions_[i] = size;
    }
    // The record describes the first 16 windows only. The others stay as init cleared them,
    // disabled.
    for (uint32_t i = 0; i < alss::kRecordWindows; ++i) {
        const uint8_t* slot = r + kSlots + kSlotBytes * i;
        Window& w = windows_[i];
        w.x0 = bytes::at<uint32_t>(slot, 0), w.y0 = bytes::at<uint32_t>(slot, 4);
        w.x1 = bytes::at<uint32_t>(slot, 8), w.y1 = bytes::at<uint32_t>(slot, 12);
        w.enable = slot[16];
    }
    dirty_ = true;
    return 0;
}

// The record is read by byte offset, so the layout of AlssRecord has to match the offsets at the
// top.
uint32_t UPBlock_ALSS::configure(const AlssRecord& record) {
    return configure(reinterpret_cast<const uint8_t*>(&record), true);
}

uint32_t UPBlock_ALSS::get_config(uint8_t* r) {
    memset(r, 0, alss::kRecordBytes);
    bytes::set(r, 0, uint32_t(1));
    for (uint32_t i = 0; i < alss::kRecordWindows; ++i) {
        uint8_t* slot = r + kSlots + kSlotBytes * i;
        const Window& w = windows_[i];
        bytes::set(slot, 0, w.x0), bytes::set(slot, 4, w.y0), bytes::set(slot, 8, w.x1), bytes::set(slot, 12, w.y1);
        slot[16] = w.enable;
    }
    for (uint32_t i = 0; i < 3; ++i) bytes::set(r, kRegionsAt + 4 * i, regions_[i]);
    // Values are stored channel by channel, unlike in the registers: channel 1, window 2 is at 344
    // + 8 * 18 = 488.
    for (uint32_t c = 0; c < alss::kChannels; ++c)
        for (uint32_t i = 0; i < alss::kRecordWindows; ++i)
            bytes::set(r, kValuesAt + 8 * (16 * c + i), get_value(i, c));
    r[kActiveAt] = active_;
    return 0;
}

uint32_t UPBlock_ALSS::set_config(const uint8_t* r) {
    configure(r, false);
    active_ = r[kActiveAt] != 0;
    return 0;
}

uint64_t UPBlock_ALSS::get_value(uint32_t window, uint32_t channel) const {
    if (window >= alss::kWindows || channel >= alss::kChannels || !results_[channel]) return 0;
    return results_[channel][window];
}

void UPBlock_ALSS::start_capture(uint64_t now) {
    // This has to be set before send_data, which does nothing while inactive. The sample sent here
    // carries the results already held and the last frame number.
    active_ = true;
    send_data(now, lastFrame_);
    dirty_ = true;
}

void UPBlock_ALSS::stop_capture() {
    active_ = false;
    dirty_ = true;
}

// Once registered, the callback stays for the block's life.
void UPBlock_ALSS::set_callback(alssCallback callback, void* context) {
    // The first registration wins and later ones are ignored. A null context is refused just like
    // a null callback.
    if (holder_ || !callback || !context) return;
    holder_ = static_cast<Holder*>(calloc(1, sizeof(Holder)));
    if (holder_) holder_->callback = callback, holder_->context = context;
}

void UPBlock_ALSS::service_interrupt(uint64_t stream, uint64_t frame) {
    if (takeInterruptWork()) capture_frame(reinterpret_cast<CorvaneRegisterStream*>(stream), uint32_t(frame));
}

// The results: 64 windows x 4 channels, read window-major (byte 16 j + 4 c)
// in both the low-word and the high-bit area.
void UPBlock_ALSS::capture_frame(CorvaneRegisterStream* stream, uint32_t frame) {
    const uint64_t t = host_->now();
    if (!active_) {
        // The interrupt is acknowledged even when no capture is active, but no results are
        // requested.
        put(stream, alss::kAck, 1);
        return;
    }
    controlShadow_ = stream->read(alss::kControl) | kRequest;
    put(stream, alss::kControl, controlShadow_);
    put(stream, alss::kAck, 1);
    bool ready = false;
    // The wait is bounded. If the request bit never clears, the previous results stay in place and
    // the frame is still reported with them.
    for (uint32_t i = 0; i < alss::kReadyPolls && !ready; ++i) ready = !(stream->read(alss::kControl) & kRequest);
    if (ready) {
        const uint32_t seq = stream->read(alss::kSequence) & 0xFFFF;
        // An unchanged sequence number means these results were already read, which saves 512
        // register reads.
        if (seq != lastSequence_) {
            for (uint32_t c = 0; c < alss::kChannels; ++c)
                for (uint32_t j = 0; j < alss::kWindows; ++j) {
                    const uint32_t at = 16 * j + 4 * c;
                    // A result has 37 bits, 32 from the low word and 5 from the high one: low 0x10
                    // and high 0x3 give 0x300000010.
                    results_[c][j] = stream->read(alss::kLow + at) | uint64_t(stream->read(alss::kHigh + at) & 0x1F)
                                                                         << 32;
                }
            lastSequence_ = seq;
        }
    }
    // Several interrupts for one frame number give at most one sample.
    if (frame != lastFrame_) {
        send_data(t, frame);
        lastFrame_ = frame;
    }
}

void UPBlock_ALSS::send_data(uint64_t timestamp, uint32_t frame) {
    if (!active_ || !fromAlwaysOn_ || !holder_) return;
    const uint32_t k = ringIndex_;
    ringIndex_ = (k + 1) % alss::kRing;
    // A busy entry means the ring has come round to a sample not yet delivered. The acquire pairs
    // with the release in deliver, so the callback is done with an entry before it is filled
    // again.
    if (__atomic_load_n(&ring_[k].busy, __ATOMIC_ACQUIRE)) {
        GLB_LOG("%s: capture buffer exhausted, aborting capture\n", "send_data");
        // After an abort no samples are queued until start_capture or set_config turns the capture
        // on again.
        active_ = false;
        ringIndex_ = 0;
        memset(ring_, 0, sizeof ring_);
        if (scheduler_)
            scheduler_->startThreadWithAction(deliver, nullptr, uint64_t(uintptr_t(this)), alss::kRing, kKindAborted,
                                              0);
        return;
    }
    Entry& e = ring_[k];
    __atomic_store_n(&e.busy, 1, __ATOMIC_RELEASE);
    memset(&e.sample, 0, sizeof e.sample);
    // Only the low 32 bits of channel 0 go into a sample, and disabled windows read as 0 from the
    // memset.
    for (uint32_t i = 0; i < alss::kRecordWindows; ++i)
        if (windows_[i].enable) e.sample.values[i] = uint32_t(get_value(i, 0));
    e.sample.frame = frame;
    e.sample.timestamp = timestamp;
    if (scheduler_) scheduler_->startThreadWithAction(deliver, nullptr, uint64_t(uintptr_t(this)), k, kKindSample, 0);
}

// On the scheduler's thread: the callback, then the entry is free again.
void UPBlock_ALSS::deliver(uint64_t block, uint64_t entry, uint64_t kind, uint64_t) {
    auto* self = reinterpret_cast<UPBlock_ALSS*>(uintptr_t(block));
    if (!self->holder_) return;
    if (kind == kKindAborted) {
        // An abort comes with a null sample, so the callback has to look at the kind first.
        self->holder_->callback(self->holder_->context, kKindAborted, nullptr, 0);
        return;
    }
    Entry& e = self->ring_[entry % alss::kRing];
    self->holder_->callback(self->holder_->context, kKindSample, &e.sample, 0);
    // From here send_data may overwrite the entry, so the callback must copy what it wants to keep
    // before it returns.
    __atomic_store_n(&e.busy, 0, __ATOMIC_RELEASE);
}

}  // namespace GLB
