// The estimation beside the radio: while the baseband may transmit
// (battery in, not charging from a cable, a charge to speak of) or loads its
// firmware, the gyroscope reads its interference, so losing either state
// puts the bias taken without it back and restarts the estimate cold.
#include <string.h>

#include "alwayson/motion/calibration/bias_estimation.h"
#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr uint32_t kCharging = 2;
constexpr uint64_t kBasebandLoadUs = 10'000'000;

}  // namespace

void MtqEmbeddedBiasEstimation::battery(const uint8_t* r) {
    batteryConnected = r[3] != 0;
    const uint8_t possible = r[3] != 0 && r[2] == 0;
    MTQ_LOG_U32X2(2, "SENSOR,GBE,battery status %u,%u", batteryConnected, r[2]);
    if (possible == coexistencePossible) return;
    coexistencePossible = possible;
    MTQ_LOG_U32(1, "[GBE] coex possible %d", possible);
    if (!possible) leaveCoexistence();
    regate();
}

// The bias taken without the radio's interference stands again, and the
// estimate restarts cold.
void MtqEmbeddedBiasEstimation::leaveCoexistence() {
    if (reference.ready) mtq_channels::gyroBias.publish(&reference);
    updatedSincePublish = 0;
    estimator.reset(kMtqColdStartAgeUs);
}

uint32_t MtqEmbeddedBiasEstimation::onChargeStatus(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    uint8_t v[12];
    e->chargeClient_.read(v);
    uint32_t state;
    int64_t level;
    memcpy(&state, v, 4);
    memcpy(&level, v + 4, 8);
    e->chargeStatus(state, level);
    return 0;
}

void MtqEmbeddedBiasEstimation::chargeStatus(uint32_t state, int64_t level) {
    if (uint32_t* w = MtqBinaryLog::reserve(3, 2)) {
        w[0] = batteryConnected;
        w[1] = state;
        w[2] = level >= 1;
        MtqBinaryLog::commit(MTQ_FORMAT("SENSOR,[GBE],charge status %u,%u,%u"));
    }
    const uint8_t now = !batteryConnected || state != kCharging || level < 1;
    if (now == cloaked) return;
    cloaked = now;
    MTQ_LOG_U32(1, "[GBE] coex cloaked %d", now);
    if (now) leaveCoexistence();
    regate();
}

uint32_t MtqEmbeddedBiasEstimation::onBasebandLoading(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    uint8_t v;
    e->basebandClient_.read(&v);
    e->basebandLoad(v & 1);
    return 0;
}

void MtqEmbeddedBiasEstimation::basebandLoad(bool loading) {
    MTQ_LOG_U32(1, "[GBE] onBasebandFirmwareLoadStatus(), isLoading (%u)", loading);
    if (!loading) Callout::cancel(&basebandTimeout_);
    else if (!basebandLoading) Callout::schedule(&basebandTimeout_, kBasebandLoadUs, 0);
    setBasebandLoading(loading);
}

// A load that never reports its end stops guarding after 10 s.
uint32_t MtqEmbeddedBiasEstimation::onBasebandTimeout(void* self) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    MTQ_LOG0(1, "[GBE] onBasebandFirmwareLoadTimeout()");
    e->setBasebandLoading(false);
    return 0;
}

void MtqEmbeddedBiasEstimation::setBasebandLoading(bool loading) {
    const bool ended = basebandLoading && !loading;
    basebandLoading = loading;
    if (ended) leaveCoexistence();
}
