// The sampler thread's periodic collection (its bit 0). With the host's
// sampler-active word set: records of source 0 at the source's minimum
// interval. Without it, into the runtime block's sample buffer: in counter
// mode 1 the hardware counters read directly, one sample after another;
// in the other modes the per-kick collector's periodic records. A stop or
// pause bit ends the round so the thread's loop can take it.
#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/host/host_layout.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/sampler/sampler.h"
#include "graphics/sampler/sources.h"

namespace vl = vrez_layout;

namespace {

constexpr uint32_t kControl = 0x11300, kCycleLow = 0x1108, kCycleHigh = 0x110c;
constexpr uint32_t kCounterSelect = 0x112f8, kCounterFirst = 0x11308, kCounterRest = 0x11310;
constexpr uint64_t kSampleTag = 0xfeedffffffffc003ull;
constexpr uint32_t kHeaderBytes = 32, kRecordWords = 8, kRecordBytes = 4 * kRecordWords, kMaxCounters = 64;
constexpr uint32_t kPeriodicKind = 3;

struct counter_sampler {
    uint64_t last_cycles;
    uint32_t samples;
} s_counters;

bool round_over() { return !vrez.sampling_active || (__atomic_load_n(&vrezSamplerEvents, __ATOMIC_SEQ_CST) & ~1u); }

uint64_t cycles() {
    uint32_t high = vrezGpuRead32(kCycleHigh), low, again;
    for (;;) {
        low = vrezGpuRead32(kCycleLow);
        again = vrezGpuRead32(kCycleHigh);
        if (again == high) return uint64_t(high) << 32 | low;
        high = again;
    }
}

void source0_round() {
    vrez_sources all;
    while (vrez.sampling_active && vrezSourcesTake(&all)) {
        if (round_over()) return;
        const uint8_t* s0 = all.source(0);
        if (!s0) return;
        vrezSamplerCollect(vrezSourceField<uint32_t>(s0, kSrcFirst), 0, 3, 0, 0, 0, nullptr);
        vrezSpin();
    }
}

void counter_round() {
    vrezGpuWrite32(kControl, (vrezGpuRead32(kControl) | 1u) & ~4u);
    s_counters.last_cycles = cycles();
    s_counters.samples = 0;
    while (!round_over()) {
        vrezCounterSample();
        vrezSpin();
    }
    if (!vrez.sampling_active) vrezGpuWrite32(kControl, vrezGpuRead32(kControl) & ~1u);
}

}  // namespace

bool vrezCounterSample() {
    volatile uint32_t* size_field = vrezRuntimeField<uint32_t>(vl::kSampleBufferBytes);
    volatile uint32_t* write = vrezSecondField<uint32_t>(vl::kSampleWriteOffset);
    uint32_t size = size_field ? *size_field : 0;
    uint8_t* buffer = size ? static_cast<uint8_t*>(vrezRuntimePointer(vl::kSampleBuffer, size, 8)) : nullptr;
    if (!buffer || !write) return false;
    static uint8_t sample[kHeaderBytes + kMaxCounters * kRecordBytes];
    ZIV_lock_lock(&vrezRegisterLock);
    uint64_t now = vrezHostTime(vrezTicks()), cycle = cycles();
    uint32_t n = vrezCounterSelection.count < kMaxCounters ? vrezCounterSelection.count : kMaxCounters, records = 0;
    for (uint32_t c = 0; c < n; ++c) {
        vrezGpuWrite32(kCounterSelect, c);
        uint32_t first = vrezGpuRead32(kCounterFirst);
        if (!first) continue;
        uint32_t values[kRecordWords] = {first};
        for (uint32_t i = 1; i < kRecordWords; ++i) values[i] = vrezGpuRead32(kCounterRest + 8 * (i - 1));
        memcpy(sample + kHeaderBytes + kRecordBytes * records++, values, kRecordBytes);
    }
    ZIV_lock_unlock(&vrezRegisterLock);
    uint32_t record_words = records * kRecordBytes / 8;
    uint64_t header[4] = {kSampleTag | uint64_t(record_words & 0xFF) << 6, now,
                          uint64_t(s_counters.samples) << 32 | uint32_t(cycle - s_counters.last_cycles), 0};
    memcpy(sample, header, kHeaderBytes);
    uint32_t bytes = kHeaderBytes + records * kRecordBytes;
    if (bytes > size) {
        vrezFirmwareLog("sampler: counter sample of %u bytes beyond the buffer's %u: dropped", bytes, size);
        return false;
    }
    uint32_t at = *write % size, first = size - at < bytes ? size - at : bytes;
    memcpy(buffer + at, sample, first);
    memcpy(buffer, sample + first, bytes - first);
    *write = (at + bytes) % size;
    s_counters.last_cycles = cycle;
    ++s_counters.samples;
    return true;
}

void vrezSamplerWork(uint32_t, uint32_t*) {
    volatile uint32_t* active = vrezSecondField<uint32_t>(vl::kSamplerActive);
    if (active && *active) return source0_round();
    if (!vrezRuntimeWord64(vl::kSampleBuffer)) return;
    volatile uint8_t* mode = vrezRuntimeField<uint8_t>(vl::kSamplerCounterMode);
    if (mode && *mode == 1) return counter_round();
    while (!round_over()) {
        vrezKickSampleCollect(0, kPeriodicKind, 0, 0, 0, nullptr);
        vrezSpin();
    }
}
