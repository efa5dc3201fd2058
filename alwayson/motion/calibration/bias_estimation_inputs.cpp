// The estimation's slower inputs: activity (proactive runs, relaxed mean
// mode), the configure command, the gyroscope's interval, range tracking,
// and the timed reports.
#include <math.h>
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/calibration/bias_estimation.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

// Times are in microseconds: a run is cut off once more than 10 s have passed, and relaxed mean
// mode needs 15 minutes at rest.
constexpr uint64_t kProactiveLongestUs = 10'000'001, kRelaxAfterUs = 900'000'000;
constexpr uint32_t kStationary = 1;
constexpr uint8_t kLogLevelAt = 10, kRangeTrackingAt = 8, kProactiveAt = 11, kIgnoreDynamicAt = 25,
                  kTemperatureOnlyAt = 26, kBasebandGuardAt = 48;
constexpr uint8_t kOneSecondPacket = 17, kRangePacket = 53, kPeriodPacket = 54;
constexpr uint16_t kNever = 0xFFFF;

// Copies the bytes instead of casting the pointer, since a field may sit at an unaligned offset:
// the proactive interval is a uint16_t at byte 11.
template <typename T>
T at(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void mtq_log_u64(const char* format, uint64_t value) {
    // reserve can return null; the record is then dropped and nothing is committed.
    if (uint32_t* w = MtqBinaryLog::reserve(2, 1)) {
        MtqBinaryLog::putU64(w, value);
        MtqBinaryLog::commit(format);
    }
}

uint32_t MtqEmbeddedBiasEstimation::onActivity(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    uint8_t r[120];
    e->activityClient_.read(r);
    e->takeActivity(at<uint32_t>(r + 8), at<uint64_t>(r + 24));
    return 0;
}

// Advances the proactive run by one activity record, then the relaxed mean clock. `since` counts
// from proactiveStart, which is the last run's start or, if that run converged, its end.
void MtqEmbeddedBiasEstimation::takeActivity(uint32_t code, uint64_t time) {
    const uint64_t since = time - proactiveStart;
    if (proactiveOn) {
        if (uint32_t* w = MtqBinaryLog::reserve(4, 1)) {
            w[0] = code;
            w[1] = estimator.converged;
            MtqBinaryLog::putU64(w + 2, since);
            MtqBinaryLog::commit(MTQ_FORMAT("[GBE] runProactiveBiasEstimator(): Enable->Off (0x%x,%u,%llu)"));
        }
        // The order decides the status: a run past its limit ends with 5 even if the bias has
        // converged or the device has moved. The status then stays until sendOneSecondReport
        // clears it.
        if (since >= kProactiveLongestUs) {
            status = 5;
            proactiveOn = 0;
        } else if (code != kStationary) {
            status = 4;
            proactiveOn = 0;
        } else if (estimator.converged) {
            status = 3;
            // Moving the start makes the next wait count from convergence; the other endings leave
            // it at the run's start. With a 60 s interval, a run begun at 100 s that converges at
            // 104 s holds off the next until after 164 s.
            proactiveStart = time;
            proactiveOn = 0;
        }
        regate();
    } else if (!outputDemand && (!proactiveEverOn || proactiveInterval < since) && code == kStationary) {
        // The first run needs no wait, because proactiveEverOn is still 0.
        mtq_log_u64(MTQ_FORMAT("[GBE] runProactiveBiasEstimator(), Off->Enable (%llu)"), since);
        proactiveOn = 1;
        proactiveEverOn = 1;
        proactiveStart = time;
        regate();
    }
    if (code != kStationary) {
        if (relaxedMean) MTQ_LOG0(2, "SENSOR,GyroBiasEstimator,exit relaxed mean mode");
        relaxedMean = 0;
    } else if (previousActivity != kStationary) {
        // The clock starts at the first stationary record after another code. With rest from 10 s
        // on, the first stationary record at 910 s or later enters the mode.
        stationarySince = time;
    } else if (!relaxedMean && time - stationarySince >= kRelaxAfterUs) {
        MTQ_LOG0(2, "SENSOR,GyroBiasEstimator,enter relaxed mean mode");
        relaxedMean = 1;
    }
    previousActivity = code;
}

void MtqEmbeddedBiasEstimation::configure(const uint8_t* r) {
    setRangeTracking(r[kRangeTrackingAt] != 0);
    if (r[kIgnoreDynamicAt]) {
        MTQ_LOG0(1, "disabling dynamic bias estimation!");
        // Clears what was learned, so no old dynamic bias lingers, and puts the covariance back to
        // its initial value.
        for (int i = 0; i < 3; ++i) {
            estimator.dynamicBias[i] = 0;
            estimator.p[i] = kMtqBiasInitialCovariance;
        }
    }
    ignoreDynamic = r[kIgnoreDynamicAt] != 0;
    temperatureOnly = r[kTemperatureOnlyAt];
    const uint16_t seconds = at<uint16_t>(r + kProactiveAt);
    // Widened before multiplying, as 65,534 s is about 6.6e10 us and overflows 32 bits. An
    // interval of all ones can't be less than `since`, so no further run follows the first.
    proactiveInterval = seconds == kNever ? ~0ull : uint64_t(seconds) * 1'000'000;
    basebandClient_.enable(r[kBasebandGuardAt] != 0);
}

uint32_t MtqEmbeddedBiasEstimation::onInterval(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    uint32_t period;
    e->intervalClient_.read(&period);
    // A zero period is ignored and the last known one stays.
    if (period != 0) e->gyroPeriod = period;
    return 0;
}

uint32_t MtqEmbeddedBiasEstimation::onProperty212(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    uint8_t v[5];
    e->property212Client_.read(v);
    e->setRangeTracking(v[0] & 1);
    return 0;
}

void MtqEmbeddedBiasEstimation::trackTemperature(float c) {
    periodMin = fminf(periodMin, c);
    periodMax = fmaxf(periodMax, c);
    if (!rangeTracking || !isfinite(c)) return;
    // The cast truncates toward zero, so 25.9 counts as 25 and -3.7 as -3. NaN and infinities must
    // be turned away before it, since converting them to an integer is undefined.
    const int32_t whole = int32_t(c);
    if (whole < trackedMin) trackedMin = whole;
    if (whole > trackedMax) trackedMax = whole;
}

void MtqEmbeddedBiasEstimation::setRangeTracking(bool on) {
    const bool was = rangeTracking;
    rangeTracking = on;
    // Only the change from on to off reports. The extremes start over even if the packet could not
    // go out.
    if (!was || on) return;
    uint8_t packet[20] = {kRangePacket};
    memcpy(packet + 4, &errorMin, 4);
    memcpy(packet + 8, &errorMax, 4);
    memcpy(packet + 12, &trackedMin, 4);
    memcpy(packet + 16, &trackedMax, 4);
    if (reportsToHost()) service_->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    errorMin = 3.4028235e38f;
    errorMax = 1.1754944e-38f;
    trackedMin = 2147483647;
    trackedMax = -2147483647 - 1;
}

// Each load takes the next number from a counter shared by all estimations. If one loads (1) and
// then another (2), the first falls silent until it loads again (3).
void MtqEmbeddedBiasEstimation::modelLoaded() { loadSerial_ = ++newestLoad_; }

// An estimation without a model never has a temperature bias, so it has
// nothing to tell; with both models loaded the host's latest choice speaks.
bool MtqEmbeddedBiasEstimation::reportsToHost() const {
    // The test against 0 matters before any load, when both numbers are 0 and would match.
    return service_ && loadSerial_ != 0 && loadSerial_ == newestLoad_;
}

uint32_t MtqEmbeddedBiasEstimation::onOneSecond(void* self) {
    static_cast<MtqEmbeddedBiasEstimation*>(self)->sendOneSecondReport();
    return 0;
}

void MtqEmbeddedBiasEstimation::sendOneSecondReport() {
    // Without a run ending since the last report, the status says just converged (1) or not (2).
    if (status == 0) status = estimator.converged ? 1 : 2;
    if (gyroPeriod > 0xFFFF && reportsToHost()) {
        // The report's period is 16 bits: a longer one would go wrong.
        if (uint32_t* w = MtqBinaryLog::reserve(1, 1)) {
            w[0] = gyroPeriod;
            MtqBinaryLog::commit(MTQ_FORMAT("[GBE] gyro period %u us does not fit the one-second report; dropped"));
        }
    } else if (reportsToHost() && int8_t(service_->configuration()[kLogLevelAt]) != -1) {
        uint8_t packet[36] = {kOneSecondPacket, 1, uint8_t(status >= 3 && status <= 5), status};
        const uint16_t period = uint16_t(gyroPeriod);
        memcpy(packet + 4, &period, 2);
        memcpy(packet + 8, estimator.dynamicBias, 12);
        memcpy(packet + 20, estimator.p, 12);
        memcpy(packet + 32, &lastTemperature, 4);
        service_->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    }
    // Cleared even when nothing was sent, so a run's ending is not carried into a later report.
    status = 0;
}

uint32_t MtqEmbeddedBiasEstimation::onTemperatureReport(void* self) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    uint8_t packet[12] = {kPeriodPacket};
    memcpy(packet + 4, &e->periodMin, 4);
    memcpy(packet + 8, &e->periodMax, 4);
    if (e->reportsToHost()) e->service_->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    // The limits start at opposite extremes so that the first temperature replaces both; a period
    // without one reports a minimum above its maximum.
    e->periodMin = 3.4028235e38f;
    e->periodMax = -3.4028235e38f;
    return 0;
}
