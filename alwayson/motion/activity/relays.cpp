/*
 * Passes activity and step records on to the host-facing channels and drops those that bring
 * nothing new while the host is off. Listeners on the output side decide through follow() whether
 * the inputs are actively requested or merely overheard. Each relay keeps its last record as
 * state, and that copy decides what happens to the next one.
 */
#include "alwayson/motion/activity/relays.h"

#include <string.h>

#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"

namespace mtq_channels {
MtqDispatcher changedActivity, hostStepCount;
}  // namespace mtq_channels

namespace {

constexpr uint32_t kHostOn = 2;

// Without a service the host counts as off, so repeats are held back.
bool hostOn(const MtqQelService* s) { return s && s->endpointStateWord() == kHostOn; }

// Active while the output has an active consumer, else passive: the input
// is heard whenever it flows but not asked for by the relay itself.
void follow(MtqDispatcherClient& input, MtqDispatcherListener& demand) {
    if (demand.activeSubscribers()) input.activate();
    else input.makePassive();
}

}  // namespace

// Bytes outside these ranges, such as 6, 10 and 12 to 29, may change without making a new record.
// Both pointers need at least 72 readable bytes.
bool mtq_same_summary(const uint8_t* a, const uint8_t* b) {
    const uint8_t bytes[] = {4, 5, 7, 8, 9, 11, 30, 31};
    for (uint8_t i : bytes)
        if (a[i] != b[i]) return false;
    return memcmp(a, b, 4) == 0 && memcmp(a + 44, b + 44, 8) == 0 && memcmp(a + 56, b + 56, 16) == 0;
}

void MtqActivityChangeFilter::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    memset(stored, 0, sizeof stored);
    activity_.setHandler(onActivity, this);
    activity_.attach(zma);
    activity_.makePassive();
    demand_.attach(onDemand, this, zma);
}

uint32_t MtqActivityChangeFilter::onDemand(void* self, RunLoopEventSource*) {
    auto* f = static_cast<MtqActivityChangeFilter*>(self);
    follow(f->activity_, f->demand_);
    return 0;
}

uint32_t MtqActivityChangeFilter::onActivity(void* self, RunLoopEventSource*) {
    auto* f = static_cast<MtqActivityChangeFilter*>(self);
    uint8_t r[120];
    f->activity_.read(r);
    // The summary starts 8 bytes into the record. stored changes only on publishing, so slow
    // changes are measured against what was last sent.
    if (!hostOn(f->service_) && mtq_same_summary(f->stored, r + 8)) return 0;
    mtq_channels::changedActivity.publish(r);
    memcpy(f->stored, r + 8, sizeof f->stored);
    return 0;
}

void MtqStepRelay::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    steps_.setHandler(onStep, this);
    steps_.attach(zma);
    steps_.makePassive();
    // Passive: listening for elevation records must not by itself start
    // the elevation service and its barometer.
    elevation_.setHandler(onElevation, this);
    elevation_.attach(zma);
    elevation_.makePassive();
    demand_.attach(onDemand, this, zma);
}

uint32_t MtqStepRelay::onDemand(void* self, RunLoopEventSource*) {
    auto* r = static_cast<MtqStepRelay*>(self);
    follow(r->steps_, r->demand_);
    return 0;
}

uint32_t MtqStepRelay::onElevation(void* self, RunLoopEventSource*) {
    // Lets the next two step records through even if their count is unchanged.
    static_cast<MtqStepRelay*>(self)->countdown = 2;
    return 0;
}

uint32_t MtqStepRelay::onStep(void* self, RunLoopEventSource*) {
    auto* r = static_cast<MtqStepRelay*>(self);
    uint8_t s[64];
    r->steps_.read(s);
    const bool on = hostOn(r->service_);
    const bool quiet = !on && memcmp(s, r->held, 4) == 0 && r->countdown == 0;
    // A change first releases the newest held-back repeat. With stamps 10, 20, 30 at one count and
    // 40 at the next, 10 goes out at once, 20 and 30 wait, and at 40 both 30 and 40 are sent. The
    // zeroed start state matches lastPublished, so no empty record goes out.
    if (!on && !quiet && mtq::read_le<uint64_t>(r->held + 48) != r->lastPublished)
        mtq_channels::hostStepCount.publish(r->held);
    if (!quiet) {
        mtq_channels::hostStepCount.publish(s);
        r->lastPublished = mtq::read_le<uint64_t>(s + 48);
    }
    // Done for published and held-back records alike, so the next comparison is with the latest
    // input.
    memcpy(r->held, s, sizeof r->held);
    if (r->countdown > 0) --r->countdown;
    return 0;
}
