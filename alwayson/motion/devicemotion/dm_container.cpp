/*
 * Feeds motion samples to the filter of each attached client and delivers the attitude records
 * that result. start wires seven dispatcher clients to the motion run loop; their handlers feed
 * the filters or the shared state block the filters are bound to. reevaluate picks off, light or
 * full running from the list of clients and switches the accelerometer and magnetometer to match.
 * The gyro is switched on from accelStep, so it follows accelerometer samples, and each gyro
 * sample in turn is what sends the records.
 */
#include "alwayson/motion/devicemotion/dm_container.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/sensor_interface.h"

namespace {

// Limits on the largest single axis, not on the vector's length. The gyro's is in rad/s, as
// gyroStep converts before it compares.
constexpr float kGyroOverRange = 27.92f, kAccelOverRange = 6.4f;
constexpr float kDegreesToRadians = 0.017453292f;
// Counted in accelerometer samples, not in time: detectMotion takes one off for each still sample.
constexpr uint32_t kMotionHold = 200;
// 5000 µs is the 200 Hz that gyroOnNow writes to the log; change the two together.
constexpr uint32_t kGyroIntervalUs = 5000, kPartialSamples = 32;
constexpr uint8_t kOff = 0, kLight = 1, kFull = 2;
constexpr float kSpeedUnit = 5.9604645e-8f;  // 2^-24 m/s

void logGyroEnabled(uint32_t on) { MTQ_LOG_U32(1, "[MtqQelDMProvider] gyroEnabled,%d", on); }

// Skips clients without a service, which is why the callbacks below use attachedService without a
// null check.
template <typename F>
void forAttached(F f) {
    for (MtqQelDMClient* c = MtqQelDMClient::head(); c; c = c->nextClient)
        if (c->attachedService) f(*c);
}

void setBit(uint16_t& status, uint16_t bit, bool on) { status = on ? uint16_t(status | bit) : uint16_t(status & ~bit); }

}  // namespace

void MtqQelDMContainer::start(RunLoop* zma, MtqQelService*) {
    // Every client starts detached and on its six-axis filter. Both filters are bound to the same
    // shared block, so what one handler stores there reaches all of them.
    for (MtqQelDMClient* c = MtqQelDMClient::head(); c; c = c->nextClient) {
        c->container = this;
        c->attachedService = nullptr;
        c->mode = c->fullDM = c->visualLocalization = 0;
        c->kind = 1;
        c->status = 0;
        c->sixAxis.bindInputs(&shared);
        c->north.bindContext(&shared);
        c->filter = &c->sixAxis;
    }
    // Must come before the next line, which picks the range from the flag this reads.
    MtqQelServiceInterface::readMagnetometerFlag216();
    consistency.range = MtqQelServiceInterface::magnetometerFlag216() ? 4800.0f : 2400.0f;
    // Handlers are set before attach, and attach comes before any activation, so no sample can
    // arrive without a handler.
    accel_.setHandler(onAccel, this);
    gyro_.setHandler(onGyro, this);
    field_.setHandler(onField, this);
    bias_.setHandler(onBias, this);
    calibration_.setHandler(onCalibration, this);
    activity_.setHandler(onActivity, this);
    course_.setHandler(onCourse, this);
    MtqDispatcherClient* const all[] = {&accel_, &gyro_, &field_, &bias_, &calibration_, &activity_, &course_};
    for (MtqDispatcherClient* c : all) c->attach(zma);
    calibration_.activate();
    course_.activate();
    bias_.makePassive();
    // The activity is heard passively, as by the other motion objects: it
    // flows while somebody else runs the motion state.
    activity_.makePassive();
}

void MtqQelDMContainer::onAttach(MtqQelDMClient& c) {
    // The calibration may have arrived before this client did, so the stored one is replayed to
    // its filter. Kind 0 means none is held.
    if (c.fullDM && shared.calibration.kind != 0) {
        c.status |= kMtqDMCalibrated;
        c.filter->onCalibration(reinterpret_cast<const uint8_t*>(&shared.calibration));
    }
    if (c.fullDM) setBit(c.status, kMtqDMCalibrationFlag, calibrationFlag != 0);
    setBit(c.status, kMtqDMBiasReceived, biasReceived != 0);
    reevaluate();
}

void MtqQelDMContainer::reevaluate() {
    uint32_t modes = 0, attached = 0, north = 0;
    for (MtqQelDMClient* c = MtqQelDMClient::head(); c; c = c->nextClient) {
        // A nonzero mode counts even on a client without a service, while the north count also
        // needs a service and fullDM.
        modes += c->mode;
        attached += c->attachedService != nullptr;
        north += c->mode != 0 && c->attachedService && c->fullDM;
    }
    // One attached client with mode 0 gives kLight; any nonzero mode gives kFull. Entering either
    // does not start the gyro here: the next accelStep does that.
    const uint8_t next = modes > 0 ? kFull : attached > 0 ? kLight : kOff;
    if (state_ == kOff && next != kOff) {
        // The shared state is reset and the backlog dropped before activation, so nothing from the
        // previous run is mixed into the new one.
        shared.reset();
        accel_.skipBacklog();
        accel_.activate();
    } else if (state_ != kOff && next == kOff) {
        accel_.deactivate();
        if (gyroOn()) {
            gyro_.deactivate();
            bias_.makePassive();
            shared.gyroIntervalUs = 0;
            logGyroEnabled(0);
        }
    }
    const uint8_t wanted = north > 0;
    // Acts only on a change, so another client coming or going does not throw away the fields
    // already held.
    if (wanted != magnetometerWanted_) {
        magnetometerWanted_ = wanted;
        if (wanted) {
            // With no field held, sendRecords keeps north records back until a fresh one arrives.
            shared.fields.clear();
            consistency.reset();
            field_.skipBacklog();
            field_.activate();
        } else {
            field_.makePassive();
        }
    }
    // Written on every call, even without a change, and before state_ is overwritten, so that both
    // the old and the new state are recorded.
    uint32_t* w = MtqBinaryLog::reserve(3);
    w[0] = state_;
    w[1] = next;
    w[2] = magnetometerWanted_;
    MtqBinaryLog::commit(MTQ_FORMAT("[MtqQelDMProvider] state,%d->%d,hasActiveMagnetometerClient,%d"));
    state_ = next;
}

uint32_t MtqQelDMContainer::onAccel(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    MtqAxisSample a;
    while (s->accel_.read(&a)) s->accelStep({a.x, a.y, a.z}, a.timestamp);
    return 0;
}

MtqDMAttitude MtqQelDMContainer::attitudeOf(MtqQelDMClient& c) {
    return {*c.filter->attitude(), *c.filter->rotationRate(), c.filter->userAcceleration()};
}

// The stream carries specific force; the filters take the direction of
// gravity, as the motion state does.
void MtqQelDMContainer::accelStep(MtqVec3 a, uint64_t t) {
    const MtqVec3 down = mtq::negated(a);
    // The shared block takes the sample before the filters do, so a filter that reads it sees the
    // current one.
    shared.feedAccel(down);
    const bool over = mtq::maxAbs(a) > kAccelOverRange;
    forAttached([&](MtqQelDMClient& c) {
        if (over) c.status |= kMtqDMAccelOverRange;
        if (c.filter->feedAccel(down, t)) c.status |= kMtqDMAccelApplied;
        if (c.attachedService->alwaysOnQel && c.filter->isReady())
            c.attachedService->publishAccelRate(
                mtqdm::accelRateRecord(attitudeOf(c), t, shared.gyroRestart != 0, motionHold_ != 0));
    });
    // A sample still read after switching off must not turn the gyro on again.
    if (state_ == kOff) return;
    // Has to run before the choice below, which reads motionHold_.
    detectMotion();
    // Full running keeps the gyro on; light running has it only until the hold after the last
    // motion runs out.
    const bool wantGyro = state_ == kFull || (state_ == kLight && motionHold_ != 0);
    if (gyroOn() && !wantGyro) {
        gyroOff();
        notifyQuiescent(t);
        // gyroOff has set gyroRestart, so going on would notify the filters a second time for the
        // same sample.
        return;
    }
    if (!gyroOn() && wantGyro) gyroOnNow();
    if (shared.gyroRestart) notifyQuiescent(t);
}

void MtqQelDMContainer::detectMotion() {
    const MtqRing<MtqVec3, 16>& r = shared.accel;
    // The test compares two pairs of samples; with fewer than four the hold stays as it is.
    if (r.count < 4) return;
    const uint32_t n = r.count;
    float d = 0;
    for (int i = 0; i < 3; ++i)
        d = fmaxf(d, fabsf(mtq::component(r[n - 1], i) + mtq::component(r[n - 2], i) - mtq::component(r[n - 3], i) -
                           mtq::component(r[n - 4], i)));
    // Half the summed difference is the change between the means of the newest two samples and the
    // two before. On one axis 0, 0, 0.02, 0.02 gives 0.04 * 0.5 = 0.02, which is motion. The 200th
    // still sample in a row brings the hold to 0, and accelStep drops the gyro in the same call if
    // running light.
    if (d * 0.5f >= 0.01f) motionHold_ = kMotionHold;
    else if (motionHold_ != 0) --motionHold_;
}

void MtqQelDMContainer::gyroOff() {
    // Old rates must not outlive the pause, so the rates, magnitudes and rotation are all cleared
    // while the gyro is off.
    shared.rotationRate = {0, 0, 0};
    shared.previousRawRate = {0, 0, 0};
    shared.gyroMagnitudes.clear();
    shared.resetRotation();
    shared.gyroRestart = 2;
    gyro_.deactivate();
    bias_.makePassive();
    shared.gyroIntervalUs = 0;
    logGyroEnabled(0);
}

void MtqQelDMContainer::gyroOnNow() {
    // Dropped before activation so that samples from before the pause do not reach the filters as
    // new ones.
    gyro_.skipBacklog();
    gyro_.activate();
    bias_.activate();
    shared.partialSamples = kPartialSamples;
    shared.gyroIntervalUs = kGyroIntervalUs;
    shared.rotationDecimation = 1;
    uint32_t* w = MtqBinaryLog::reserve(3);
    // The format prints a float, so its bits are stored in the record's 32-bit word.
    w[0] = MtqBinaryLog::floatWord(200.0f);
    w[1] = 1;
    w[2] = kPartialSamples;
    MtqBinaryLog::commit(
        MTQ_FORMAT("GyroInterval, GyroFreq, %.1f, rotationDecimation, %u, numSamplesForPartialGyroStats, %u"));
    logGyroEnabled(1);
}

void MtqQelDMContainer::notifyQuiescent(uint64_t t) {
    forAttached([&](MtqQelDMClient& c) { c.filter->feedQuiescent(2, t); });
    // Set again on each quiescent step, and lastGyroTime moves along with the accelerometer's
    // time.
    shared.gyroRestart = 2;
    shared.lastGyroTime = t;
}

uint32_t MtqQelDMContainer::onGyro(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    MtqGyroSample g;
    while (s->gyro_.read(&g)) s->gyroStep({g.x, g.y, g.z}, g.timestamp);
    return 0;
}

void MtqQelDMContainer::gyroStep(MtqVec3 w, uint64_t t) {
    w = mtq::scaled(w, kDegreesToRadians);
    const bool over = mtq::maxAbs(w) > kGyroOverRange;
    forAttached([&](MtqQelDMClient& c) {
        if (over) c.status |= kMtqDMGyroOverRange;
        c.filter->feedGyro(w, t);
    });
    // Here the filters go first and the shared block second, the reverse of accelStep; records are
    // sent in a separate pass, after both have taken the sample.
    shared.feedGyro(w, t);
    forAttached([&](MtqQelDMClient& c) { sendRecords(c, t); });
}

void MtqQelDMContainer::sendRecords(MtqQelDMClient& c, uint64_t t) {
    MtqQelDMService* s = c.attachedService;
    const MtqDMAttitude a = attitudeOf(c);
    // Stands before the split on fullDM, so a client of either sort publishes its rate, even one
    // still waiting for a field.
    if (s->qelClient && c.filter->isReady()) s->publishGyroRate(mtqdm::gyroRateRecord(a, t));
    if (!c.fullDM) {
        setBit(c.status, kMtqDMFilterReady, c.filter->isReady());
        uint8_t r[kMtqDMRecord3Bytes];
        mtqdm::record3(c.status, a, r);
        // Cleared once the record is built, so an event is reported in one record and not repeated
        // in the next.
        c.status &= ~kMtqDMEventBits;
        s->deliverRecord(r, sizeof r, t);
        return;
    }
    // Returns before the status is touched, so pending event bits wait for the first record that
    // goes out.
    if (shared.fields.count == 0) return;
    MtqDMNorth n = {shared.calibration.kind,
                    shared.calibration.quality,
                    mtq::ringNewest(shared.fields),
                    -1.0f,
                    180.0f,
                    mtqcompass::offset(shared.calibration)};
    setBit(c.status, kMtqDMFilterReady, c.filter->isReady());
    const bool heading = c.filter->headingAccuracy(&n.heading, &n.accuracy);
    // Restores the values that mean no heading, whatever the failed call may have written to them.
    if (!heading) n.heading = -1.0f, n.accuracy = 180.0f;
    setBit(c.status, kMtqDMHasHeading, heading);
    setBit(c.status, kMtqDMCourseMode, c.filter->isInCourseMode());
    setBit(c.status, kMtqDMVisualHeading, c.filter->hasVisualLocalization());
    uint8_t r[kMtqDMRecord2Bytes];
    mtqdm::record2(c.status, a, n, r);
    c.status &= ~kMtqDMEventBits;
    s->deliverRecord(r, sizeof r, t);
}

uint32_t MtqQelDMContainer::onField(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    MtqFieldSample f;
    while (s->field_.read(&f)) s->fieldStep({f.x, f.y, f.z}, f.timestamp);
    return 0;
}

void MtqQelDMContainer::fieldStep(MtqVec3 m, uint64_t t) {
    MtqVec3 f = {0, 0, 0};
    uint8_t trusted = shared.magneticFieldTrusted;
    const MtqCompassRecord& k = shared.calibration;
    // The trust flag and the ring change only when the step reports a field; `trusted` starts from
    // the present flag, so a step that leaves it alone changes nothing.
    if (consistency.step(m, t, k.transform, k.quality, k.kind, shared.stillness, &f, &trusted,
                         &shared.magnitudeError)) {
        shared.magneticFieldTrusted = trusted;
        shared.fields.push(f);
    }
    forAttached([&](MtqQelDMClient& c) {
        if (!c.fullDM) return;
        const bool ok = c.filter->feedHeadingAid(f, t);
        // The mode is asked after the feed, so the answer lands in the bit for the mode the filter
        // is in now.
        setBit(c.status, c.filter->isInCourseMode() ? kMtqDMCourseAccepted : kMtqDMFieldAccepted, ok);
    });
}

uint32_t MtqQelDMContainer::onBias(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    MtqBiasRecord r;
    s->bias_.read(&r);
    // A record that is not ready leaves the last bias in force. biasReceived is never cleared
    // here, so onAttach can pass the bit to later clients.
    if (!r.ready) return 0;
    s->biasReceived = 1;
    s->shared.gyroBias = {r.bias[0], r.bias[1], r.bias[2]};
    forAttached([&](MtqQelDMClient& c) {
        c.status |= kMtqDMBiasReceived;
        if (r.updated) c.status |= kMtqDMBiasFlagged;
    });
    return 0;
}

uint32_t MtqQelDMContainer::onCalibration(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    uint8_t r[128];
    s->calibration_.read(r);
    forAttached([&](MtqQelDMClient& c) {
        if (!c.fullDM) return;
        c.filter->onCalibration(r);
        setBit(c.status, kMtqDMCalibrated, s->shared.calibration.kind != 0);
        setBit(c.status, kMtqDMCalibrationFlag, s->calibrationFlag != 0);
    });
    // This copy is what onAttach replays and fieldStep takes its transform from; it must not be
    // larger than the 128 bytes of r.
    memcpy(&s->shared.calibration, r, sizeof s->shared.calibration);
    s->calibrationFlag = r[101];
    return 0;
}

// A valid course goes to every attached north filter of kind 2 (course
// correction); status bit 5 says whether it took it.
uint32_t MtqQelDMContainer::onCourse(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    uint8_t r[kMtqCourseRecordBytes];
    s->course_.read(r);
    if (r[1] != 1) return 0;
    int32_t speed, speedUncertainty;
    float course, courseUncertainty;
    // The fields are copied out because a byte buffer promises neither the alignment nor the type
    // for a direct read.
    memcpy(&speed, r + 4, 4);
    memcpy(&speedUncertainty, r + 8, 4);
    memcpy(&course, r + 12, 4);
    memcpy(&courseUncertainty, r + 16, 4);
    forAttached([&](MtqQelDMClient& c) {
        if (!c.fullDM || c.kind != 2) return;
        // Speeds are whole multiples of 2^-24 m/s: 167772160 is 10 m/s, and an int32 reaches just
        // under 128 m/s.
        const bool taken = c.filter->feedCourse(course, courseUncertainty, float(speed) * kSpeedUnit,
                                                float(speedUncertainty) * kSpeedUnit);
        setBit(c.status, kMtqDMCourseAccepted, taken);
    });
    return 0;
}

uint32_t MtqQelDMContainer::onActivity(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDMContainer*>(self);
    uint8_t r[120];
    s->activity_.read(r);
    // The shared block takes the activity whether or not a client is attached; only north clients
    // of kind 2 get it directly. Both skip the record's first 8 bytes.
    s->shared.activityInput(r + 8);
    forAttached([&](MtqQelDMClient& c) {
        if (c.fullDM && c.kind == 2) c.filter->feedActivity(r + 8, c.kind);
    });
    return 0;
}
