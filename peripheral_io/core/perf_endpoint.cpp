// The performance endpoint (index 3): how the service loop and the shim
// interrupts spend their time, in timebase ticks, and a snapshot of it for
// the host. The timing hooks are called by the loop (thread) and by the
// shim service interrupt (with interrupts masked by the kernel); the reset
// masks interrupts itself. It never becomes active and answers no hello.
#include <string.h>

#include "peripheral_io/core/endpoint.h"
#include "peripheral_io/core/perf_hooks.h"
#include "peripheral_io/core/shared_buffer.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"
#include "ziv/trace.h"

namespace vorio {

namespace {

constexpr uint8_t kStatisticsAddress = 13;
constexpr uint8_t kStatisticsSize = 14;
constexpr uint64_t kPageBytes = 4096;

// The block the host reads (840 bytes).
struct PerfSnapshot {
    uint64_t sinceReset;
    uint64_t busy;
    uint64_t sleep;
    uint64_t interrupt;
    uint32_t loops;
    uint32_t sleeps;
    uint64_t slots[kPerfSlots];
};
static_assert(sizeof(PerfSnapshot) == 840);
static_assert(offsetof(PerfSnapshot, loops) == 32 && offsetof(PerfSnapshot, slots) == 40);

struct PerfStats {
    uint64_t resetTime;
    uint64_t busyStart;
    uint64_t sleepStart;
    uint64_t interruptStart;
    uint8_t sleeping;
    uint64_t slotStart[kPerfSlots];
    PerfSnapshot snapshot;
};

// The snapshot's times are timebase ticks.
uint64_t now() { return ZIV_tracekit_get_ticks(); }

class PerfEndpoint final : public Endpoint {
public:
    PerfEndpoint() : Endpoint(kPerfEndpointIndex), stats{} { statistics.clear(); }
    void handleMessage(uint64_t word) override;

    PerfStats stats;
    SharedBuffer statistics;

private:
    void snapshot();
    bool setItem(uint8_t item, uint32_t value);
};

PerfEndpoint gPerfEndpoint;

void PerfEndpoint::snapshot() {
    stats.snapshot.sinceReset = now() - stats.resetTime;
    if (!statistics.isMapped) return;
    // A statistics buffer smaller than the block gets what fits.
    uint64_t bytes = statistics.size < sizeof(PerfSnapshot) ? statistics.size : sizeof(PerfSnapshot);
    memcpy(statistics.bytes(), &stats.snapshot, bytes);
    ZIV_cache_clean(statistics.bytes(), bytes);
}

bool PerfEndpoint::setItem(uint8_t item, uint32_t value) {
    bool accepted = false;
    if (item == kStatisticsAddress) accepted = statistics.setAddress(uint64_t(value) * kPageBytes);
    if (item == kStatisticsSize) accepted = statistics.setSize(value);
    statistics.mapIfComplete();
    return accepted;
}

void PerfEndpoint::handleMessage(uint64_t word) {
    record(word);
    IoMessage m = IoMessage::fromWord(word);
    switch (m.type) {
        case kRequestSnapshotStatistics:
            snapshot();
            acknowledge(*this, m, kReplyAcknowledge, 0);
            return;
        case kRequestResetStatistics: {
            uint32_t state = ZIV_disable_interrupts();
            perfReset();
            ZIV_restore_interrupts(state);
            acknowledge(*this, m, kReplyAcknowledge, 0);
            return;
        }
        case kRequestSetConfig:
            if (setItem(m.subtype, m.value)) {
                acknowledge(*this, m, kReplyAcknowledge, 0);
            } else {
                sendError(*this, m, kErrorInvalid, 0);
            }
            return;
        default: sendError(*this, m, kErrorUnsupported, 0); return;
    }
}

PerfStats& s() { return gPerfEndpoint.stats; }

// A period whose start is 0 was cut by a reset: it adds nothing, where
// now - 0 would add the whole time since boot.
uint64_t periodSince(uint64_t start) { return start ? now() - start : 0; }

}  // namespace

void perfReset() {
    PerfStats& p = s();
    p.busyStart = p.sleepStart = p.interruptStart = 0;
    p.snapshot.sinceReset = p.snapshot.busy = p.snapshot.sleep = p.snapshot.interrupt = 0;
    p.snapshot.loops = p.snapshot.sleeps = 0;
    memset(p.slotStart, 0, sizeof p.slotStart);
    memset(p.snapshot.slots, 0, sizeof p.snapshot.slots);
    p.resetTime = now();
}

void perfBusyStart() { s().busyStart = now(); }
void perfBusyEnd() {
    s().snapshot.busy += periodSince(s().busyStart);
    s().busyStart = 0;
}
void perfCountLoop() { ++s().snapshot.loops; }
void perfCountSleep() { ++s().snapshot.sleeps; }
void perfSleepStart() {
    s().sleepStart = now();
    s().sleeping = 1;
}
void perfSleepEnd() {
    s().snapshot.sleep += periodSince(s().sleepStart);
    s().sleeping = 0;
}
void perfInterruptStart() { s().interruptStart = now(); }
void perfInterruptEnd() { s().snapshot.interrupt += periodSince(s().interruptStart); }
void perfSlotStart(uint32_t slot) {
    if (slot < kPerfSlots) s().slotStart[slot] = now();
}
void perfSlotEnd(uint32_t slot) {
    if (slot < kPerfSlots) s().snapshot.slots[slot] += periodSince(s().slotStart[slot]);
}

}  // namespace vorio
