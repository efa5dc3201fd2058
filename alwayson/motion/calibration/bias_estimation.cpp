/*
 * Feeds gyroscope and accelerometer samples to the bias estimator and publishes its result on
 * gyroBias. Each gyroscope sample advances the estimate and, once the temperature bias is valid,
 * may correct it from the windows of recent samples. Accelerometer samples supply the gravity
 * direction and set the pace of publishing. Demand for the output switches the accelerometer on
 * and helps decide whether the gyroscope is requested or merely listened to. The handlers share
 * the estimator, the gravity state and updatedSincePublish, which carries an accepted correction
 * to the next record.
 */
#include "alwayson/motion/calibration/bias_estimation.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"

namespace mtq_channels {
MtqDispatcher gyroBias;
}

namespace {

constexpr float kRadians = 0.017453292f;
constexpr uint64_t kGapUs = 1'000'000, kNotReadyUs = 3'000'000;
constexpr uint64_t kOneSecondUs = 1'000'000, kTemperaturePeriodUs = 600'000'000;
constexpr uint32_t kGravitySettled = 100;
constexpr float kGravityTau = 1.0f, kAccelStep = 0.01f, kDecimatorTau = 0.016f;

}  // namespace

void MtqEmbeddedBiasEstimation::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    gravityLowPass_.configure(kGravityTau, kAccelStep);
    decimator_.configure(kDecimatorTau, kAccelStep);
    gyroClient_.setHandler(onGyro, this);
    accelClient_.setHandler(onAccel, this);
    activityClient_.setHandler(onActivity, this);
    // This channel and the property channels below belong to the service, so their clients learn
    // their dispatcher here, before the loop attaches them.
    intervalClient_.dispatcher = &service->gyroIntervalChannel;
    intervalClient_.setHandler(onInterval, this);
    property212Client_.dispatcher = &service->property212Channel;
    property212Client_.setHandler(onProperty212, this);
    chargeClient_.dispatcher = &service->property214Channel;
    chargeClient_.setHandler(onChargeStatus, this);
    basebandClient_.dispatcher = &service->property215Channel;
    basebandClient_.setHandler(onBasebandLoading, this);
    MtqDispatcherClient* const clients[] = {&gyroClient_,        &accelClient_,  &activityClient_, &intervalClient_,
                                            &property212Client_, &chargeClient_, &basebandClient_};
    for (MtqDispatcherClient* c : clients) c->attach(zma);
    demand_.attach(onDemand, this, zma);
    Callout::init(&oneSecond_, onOneSecond, this);
    Callout::init(&temperatureReport_, onTemperatureReport, this);
    Callout::init(&basebandTimeout_, onBasebandTimeout, this);
    for (Callout* c : {&oneSecond_, &temperatureReport_, &basebandTimeout_}) zma->addEventSource(&c->source);
    intervalClient_.activate();
    // Activity is read whenever the motion state runs, without running it:
    // its demand would keep the accelerometer on from boot.
    activityClient_.makePassive();
    property212Client_.activate();
    chargeClient_.activate();
    gyroClient_.makePassive();
    Callout::schedule(&oneSecond_, kOneSecondUs, kOneSecondUs);
    Callout::schedule(&temperatureReport_, kTemperaturePeriodUs, kTemperaturePeriodUs);
}

// A passive client still reads samples while something else runs the gyroscope but doesn't keep it
// on. Call this after a change to either flag.
void MtqEmbeddedBiasEstimation::regate() {
    if (proactiveOn || outputDemand) gyroClient_.activate();
    else gyroClient_.makePassive();
}

// Both bits can be set at once. Cloaking removes only the coexistence bit.
uint8_t MtqEmbeddedBiasEstimation::gateBits() const {
    return uint8_t((coexistencePossible && !cloaked ? kMtqGateCoexistence : 0) |
                   (basebandLoading ? kMtqGateBasebandLoading : 0));
}

uint32_t MtqEmbeddedBiasEstimation::onGyro(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    MtqGyroSample s;
    while (e->gyroClient_.read(&s)) e->takeGyro(s);
    return 0;
}

void MtqEmbeddedBiasEstimation::takeGyro(const MtqGyroSample& s) {
    const uint64_t t = s.timestamp;
    // After a pause of more than 1 s the not-ready timing starts afresh, and the estimator is told
    // how old its last update is. This must come before lastSample is overwritten.
    if (t - lastSample > kGapUs) {
        notReadySince = 0;
        notReadyLogged = 0;
        estimator.reset(t - lastUpdate);
    }
    lastSample = t;
    estimator.lastSampleTime = t;
    lastTemperature = s.temperature;
    trackTemperature(s.temperature);
    model_->temperatureInput(s.temperature);
    // With the dynamic part ignored, a valid temperature bias alone makes the estimate ready.
    // Returning here leaves the gyroscope window and the process noise untouched.
    if (ignoreDynamic) {
        if (estimator.temperatureValid) {
            estimator.ready = 1;
            lastUpdate = t;
        }
        return;
    }
    // The factor is pi/180, so the window and all that is derived from it are in radians: a
    // reading of 90 becomes about 1.571.
    gyroWindow_.push(s.x * kRadians, s.y * kRadians, s.z * kRadians);
    // Process noise up to t goes in before the correction measured at t, the usual
    // predict-then-update order.
    estimator.addProcessNoise(t);
    if (estimator.temperatureValid) zeroVelocityUpdate(t);
    lastUpdate = t;
    if (estimator.ready) return;
    if (notReadySince == 0) {
        notReadySince = t;
    } else if (!notReadyLogged && estimator.lastZupt - notReadySince > kNotReadyUs) {
        notReadyLogged = 1;
        mtq_log_u64(MTQ_FORMAT("MtqEmbeddedBiasEstimation failed to be ready in %llu (us)"), kNotReadyUs);
    }
}

void MtqEmbeddedBiasEstimation::zeroVelocityUpdate(uint64_t t) {
    // Set ahead of the window checks: a valid temperature bias is enough to be ready, and full
    // windows are needed only to refine the dynamic part.
    estimator.ready = 1;
    if (gyroWindow_.count() < kMtqBiasWindow) return;
    // The accelerometer window has to be full only when it gates the update; the flag passed to
    // update() tells the estimator which case applies.
    if (accelGating && accelWindow_.count() < kMtqBiasWindow) return;
    MtqStillWindow w;
    for (int i = 0; i < 3; ++i) {
        w.mean[i] = gyroWindow_.axis[i].mean();
        w.variance[i] = gyroWindow_.axis[i].variance();
        w.accelVariance[i] = accelWindow_.axis[i].variance();
    }
    // Set on success but not cleared on failure, so an update survives later rejected windows
    // until a record has reported it.
    if (estimator.update(t, w, accelGating, relaxedMean)) updatedSincePublish = 1;
}

uint32_t MtqEmbeddedBiasEstimation::onAccel(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    MtqAxisSample s;
    while (e->accelClient_.read(&s)) e->takeAccel(s);
    return 0;
}

void MtqEmbeddedBiasEstimation::takeAccel(const MtqAxisSample& s) {
    gravityLowPass_.update({s.x, s.y, s.z});
    // The count stops at 100, which at the 0.01 s step is 1 s of samples, one time constant of the
    // low-pass. Until then no gravity is taken from it and nothing is published from here.
    if (gravityCount_ < kGravitySettled) ++gravityCount_;
    if (gravityCount_ >= kGravitySettled) {
        const MtqVec3 g = gravityLowPass_.value;
        const float n = sqrtf(g.x * g.x + g.y * g.y + g.z * g.z);
        // A vector this short has no usable direction, and dividing by its length would blow up.
        // The filter and the count start over, so the next gravity comes 100 samples later.
        if (n >= 1e-6f) {
            gravity[0] = g.x / n;
            gravity[1] = g.y / n;
            gravity[2] = g.z / n;
            gravityValid = 1;
            publishRecord();
        } else {
            gravityLowPass_ = {};
            gravityLowPass_.configure(kGravityTau, kAccelStep);
            gravityCount_ = 0;
        }
    }
    // The window keeps every second sample, filtered: 30 of them span the
    // gyroscope's.
    decimator_.update({s.x, s.y, s.z});
    // The phase flips between 1 and 0, so the first, third and fifth samples are kept. The filter
    // above runs on every sample, which damps fast motion before half of them are dropped.
    if ((accelPhase_ ^= 1) != 0) accelWindow_.push(decimator_.value.x, decimator_.value.y, decimator_.value.z);
}

uint32_t MtqEmbeddedBiasEstimation::onDemand(void* self, RunLoopEventSource*) {
    auto* e = static_cast<MtqEmbeddedBiasEstimation*>(self);
    const uint8_t demand = e->demand_.activeSubscribers() != 0;
    // Only the change between no subscriber and some matters; a second subscriber must not restart
    // the gravity filter.
    if (demand == e->outputDemand) return 0;
    e->outputDemand = demand;
    if (demand) {
        // The accelerometer was off, so the old direction may no longer hold. Assigning an empty
        // filter also wipes its settings, hence the configure() that follows.
        e->gravityLowPass_ = {};
        e->gravityLowPass_.configure(kGravityTau, kAccelStep);
        e->gravityCount_ = 0;
        e->gravityValid = 0;
        // Samples queued before this demand are discarded before activation, so they don't enter
        // the fresh filter.
        e->accelClient_.skipBacklog();
        e->accelClient_.activate();
    } else {
        e->accelClient_.deactivate();
    }
    e->regate();
    return 0;
}

void MtqEmbeddedBiasEstimation::publishRecord() {
    const uint8_t gate = gateBits();
    // A skipped record leaves updatedSincePublish set, so the next one published still reports the
    // update.
    if ((gate & kMtqGateBasebandLoading) || !estimator.ready || !gravityValid) return;
    MtqBiasRecord r = {};
    for (int i = 0; i < 3; ++i) {
        // With a temperature bias of 0.010 and a dynamic one of 0.002 the record carries 0.012, or
        // 0.010 when temperatureOnly is set; the dynamic part is reported separately either way.
        r.bias[i] = estimator.temperatureBias[i] + (temperatureOnly ? 0.0f : estimator.dynamicBias[i]);
        r.dynamicBias[i] = estimator.dynamicBias[i];
        r.covariance[i] = estimator.p[i];
        r.gravity[i] = gravity[i];
    }
    const float error = model_->biasError();
    for (int i = 0; i < 3; ++i) r.error[i] = error;
    r.temperature = lastTemperature;
    r.ready = estimator.ready;
    r.converged = estimator.converged;
    r.dynamicDisabled = ignoreDynamic;
    r.worstCase = estimator.worstCase;
    r.temperatureOnly = temperatureOnly;
    r.updated = updatedSincePublish;
    r.gate = gate;
    mtq_channels::gyroBias.publish(&r);
    latest = r;
    // Keeps the last record made with the coexistence bit clear. leaveCoexistence() publishes it
    // again when the radio's state ends, so a record made under interference must not replace it.
    if (!(gate & kMtqGateCoexistence)) reference = r;
    updatedSincePublish = 0;
    if (!rangeTracking) return;
    // The range covers published records only, and only while rangeTracking is on.
    const float e = fmaxf(r.error[0], r.error[1]);
    errorMin = fminf(errorMin, e);
    errorMax = fmaxf(errorMax, e);
}
