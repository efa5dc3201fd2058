/*
 * Takes accelerometer batches through to published activity and step records. Each batch is
 * negated, preprocessed and checked for stillness; when due, spectra go to the listeners and the
 * step counter runs, and on decision batches the classifier first feeds the two driving machines.
 * Every batch ends by merging the quiescence, a2 and a1 summaries for the record and the stream.
 * start() wires the parts together, and onDemand switches the accelerometer and youth streams.
 * GPS, notice and step state meet in updateFlags, which runs ahead of each classification.
 */
#include "alwayson/motion/activity/motion_state.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/activity/summary_merge.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

constexpr uint32_t kBatch = 32;
// Microseconds per sample: 8333 to 12500 is 120 down to 80 Hz, and 16667 to 25000 is 60 down to 40
// Hz.
constexpr uint64_t kMinInterval = 8333, kMaxInterval = 12500, kMin50 = 16667, kMax50 = 25000;
constexpr uint32_t kIntervalsAveraged = 16;
constexpr uint8_t kFlagVehicular = 1, kFlagGpsSlow = 2, kFlagNotice = 4, kFlagGpsFast = 8, kFlagBluetooth = 16;
constexpr float kFastSpeed = 7.0f;
constexpr int64_t kGpsRecent = 10'000'000, kNoStepsFor = 10'000'001, kNoticeRecent = 5'000'000;
constexpr float kLowBoundRecent = 4.5e7f;
constexpr uint8_t kNoticeInPocket = 16;
constexpr int64_t kGpsFreshForStream = 1'500'000;

// The difference is signed, so a `then` later than `now` gives a negative number instead of a huge
// one.
int64_t since(uint64_t now, uint64_t then) { return static_cast<int64_t>(now - then); }

}  // namespace

void MtqFeatureListener::onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float* z,
                                   const float* sum) {
    if (!acceptsRate(ring.rate)) return;
    const MtqAxisRing* axes[3] = {&ring.x, &ring.y, &ring.z};
    const uint32_t n = ring.x.count();
    for (int a = 0; a < 3; ++a)
        for (uint32_t i = 0; i < n; ++i) samples_[a][i] = (*axes[a])[i];
    features.onSpectra({float(ring.rate), ring.timestamp, samples_[0], samples_[1], samples_[2], n}, x, y, z, sum);
}

MtqMotionStateModule::MtqMotionStateModule() = default;

void MtqMotionStateModule::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    if (service) service->preprocessor = &preprocessor;
    accel100.rate = 100;
    preprocessor.start(&accel100);
    quiescence.start(&preprocessor, &a2);
    model.start(&kMtqClassModel);
    scores.start(model);
    MtqSpectrumListener* const listeners[] = {&features, &bands, &energy, &carry};
    for (MtqSpectrumListener* l : listeners) preprocessor.link(l);
    steps.start(&preprocessor, &bands, &carry, &energy.energy);

    accel_.setHandler(onAccel, this);
    accel_.attach(zma);
    activityDemand_.attach(onDemand, this, zma);
    stepDemand_.attach(onDemand, this, zma);
    youth.bind(sendGaitRecord, this);
    youth_.setHandler(onYouthRecords, this);
    youth_.attach(zma);
    notice_.setHandler(onNotice, this);
    notice_.attach(zma);
    notice_.activate();
}

uint32_t MtqMotionStateModule::onDemand(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqMotionStateModule*>(self);
    // Both topics share this handler and either one is enough, so the streams stop only when
    // neither has a subscriber.
    const bool wanted = m->activityDemand_.activeSubscribers() || m->stepDemand_.activeSubscribers();
    m->accel_.enable(wanted);
    m->youth_.enable(wanted);
    return 0;
}

uint32_t MtqMotionStateModule::onYouthRecords(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqMotionStateModule*>(self);
    MtqAttitudeRecord r;
    while (m->youth_.read(&r)) m->youth.process(r);
    return 0;
}

void MtqMotionStateModule::sendGaitRecord(void* self, const uint8_t* record) {
    auto* m = static_cast<MtqMotionStateModule*>(self);
    if (m->service_) m->service_->send(record, kMtqGaitRecordBytes, 1, Qel_get_current_timestamp());
}

uint32_t MtqMotionStateModule::onNotice(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqMotionStateModule*>(self);
    uint8_t v[4];
    m->notice_.read(v);
    m->notice[0] = v[1];
    m->notice[1] = v[2];
    // Stamped on arrival with the current clock; updateFlags compares it with sample time, and a
    // stamp ahead of that still counts as recent.
    m->noticeTime = Qel_get_current_timestamp();
    return 0;
}

uint32_t MtqMotionStateModule::onAccel(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqMotionStateModule*>(self);
    MtqAxisSample batch[kBatch];
    while (m->accel_.readBatch(batch, kBatch)) m->takeBatch(batch);
    return 0;
}

void MtqMotionStateModule::takeBatch(const MtqAxisSample* batch) {
    // The stream carries specific force (+1 g on z lying flat); the views,
    // the tilt and the class model take the direction of gravity.
    for (uint32_t i = 0; i < kBatch; ++i) {
        accel100.push(-batch[i].x, -batch[i].y, -batch[i].z);
        measureInterval(batch[i].timestamp);
    }
    accel100.timestamp = batch[kBatch - 1].timestamp;
    preprocessor.preprocessBatch();
    quiescence.gpsSpeed = gpsSpeed;
    quiescence.gpsTime = gpsSpeedTime;
    quiescence.evaluate();
    classifiedThisBatch_ = false;
    const bool decision = schedule();
    mergeAndPublish(decision, classifiedThisBatch_);
}

void MtqMotionStateModule::measureInterval(uint64_t timestamp) {
    const uint64_t d = timestamp - previousTimestamp_;
    previousTimestamp_ = timestamp;
    // Intervals that are too long or too short stay out of the average, and a timestamp that goes
    // backwards wraps to a huge value and is dropped too. The sum collected so far is kept.
    if (d < kMinInterval || d > kMaxInterval) return;
    intervalSum_ += d;
    if (++intervalCount_ < kIntervalsAveraged) return;
    averageInterval = static_cast<uint32_t>(intervalSum_ / kIntervalsAveraged);
    intervalSum_ = 0;
    intervalCount_ = 0;
}

bool MtqMotionStateModule::schedule() {
    int32_t& counter = preprocessor.sampleCounter;
    // A counter of 0 would divide evenly by any period and look due, so nothing runs between the
    // reset below and the next samples.
    if (counter < 1 || preprocessor.ring50.x.count() < kMtqViewSamples) return false;
    const bool spectraDue = counter % steps.period == 0;
    const bool decision = counter % int32_t(kMtqDecisionSamples) == 0;
    // Spectra go out before either branch, because classifier and step counter work on what the
    // listeners derive from them. decide() runs the steps itself, hence the else.
    if (spectraDue) preprocessor.distributeSpectra();
    if (decision) decide();
    else if (spectraDue) runSteps();
    if (counter % int32_t(kMtqViewSamples) == 0) counter = 0;
    return decision;
}

// The classifier byte the host hears (packet 28) is the carry position
// that gave the stride of steps just counted: the class in the low byte,
// the fast regime in the high one. Between walks the class means nothing
// (a still device's noise reads as a carry class too), so it is published
// only with counted steps, and "zma" sends it only when the class changes.
void MtqMotionStateModule::publishCarryPosition() {
    const uint8_t value[4] = {static_cast<uint8_t>(carry.classCode), static_cast<uint8_t>(carry.run)};
    mtq_channels::classifierByte.publish(value);
}

void MtqMotionStateModule::decide() {
    preprocessor.refreshTilt();
    mtq_channels::classificationTick.publish(&lastPublished);
    if (features.features.isReady()) {
        MTQ_LOG0(1, "Motion classification at 128 samples at 50hz\n");
        classify();
        classifiedThisBatch_ = true;
    }
    float variances[3] = {accel100.x.variance(), accel100.y.variance(), accel100.z.variance()};
    mtq_channels::accelVariance.publish(variances);
    runSteps();
}

void MtqMotionStateModule::runSteps() {
    const uint64_t twice = 2ull * averageInterval;
    // Two 100 Hz intervals make one at 50 Hz: 10000 becomes 20000 and is taken. Outside the range
    // the previous interval stays in use.
    if (twice >= kMin50 && twice < kMax50) interval50 = twice;
    else MTQ_LOG0(1, "Unsupported sample rate");
    steps.sampleInterval = interval50;
    const int32_t before = steps.stepCount;
    steps.run();
    // A walk's last step, counted once the device stands, is no news of
    // how it is carried.
    if (steps.stepCount - steps.closingSteps > before) publishCarryPosition();
}

void MtqMotionStateModule::updateFlags(uint64_t now) {
    const float s = static_cast<float>(steps.totals.totalSteps);
    const float delta = s - publishedSteps;
    publishedSteps = s;
    if (delta > 0) lastStepTime = now;
    flags &= static_cast<uint8_t>(~(kFlagGpsSlow | kFlagNotice | kFlagGpsFast));
    // Needs a speed above 7 that is newer than the last step and less than 45 s old, so a later
    // step cancels it.
    if (gpsLowBoundTime > static_cast<float>(lastStepTime) && gpsLowBoundSpeed > kFastSpeed &&
        static_cast<float>(now) - gpsLowBoundTime < kLowBoundRecent)
        flags |= kFlagGpsFast;
    // Raised by a GPS speed above 7 that is less than 10 s old, once no step has come for just
    // over 10 s.
    if (since(gpsSpeedTime, now) > -kGpsRecent && since(now, lastStepTime) >= kNoStepsFor && gpsSpeed > kFastSpeed)
        flags |= kFlagGpsSlow;
    if (notice[0] == kNoticeInPocket && since(noticeTime, now) > -kNoticeRecent) flags |= kFlagNotice;
    MtqDrivingContext ctx = {};
    ctx.delta = delta;
    ctx.output = 2;
    // referenceTime and the class code below still belong to the previous decision, since
    // classify() calls this first.
    ctx.referenceTime = referenceTime;
    ctx.now = now;
    ctx.lastStepTime = lastStepTime;
    ctx.gpsSpeedTime = gpsSpeedTime;
    ctx.flagA = (flags & kFlagBluetooth) != 0;
    ctx.flagB = (flags & kFlagGpsSlow) != 0;
    ctx.flagC = (flags & kFlagGpsFast) != 0;
    ctx.flagD = (flags & kFlagNotice) != 0;
    ctx.gpsLowBoundTime = gpsLowBoundTime;
    ctx.classCode = lastClassCode;
    // Both machines get the same context, but only a2 is enabled and can receive the confirmation.
    a1.postContextEvents(ctx, false, false);
    a2.postContextEvents(ctx, true, confirm != 0);
}

void MtqMotionStateModule::classify() {
    const uint64_t now = preprocessor.newest;
    updateFlags(now);
    // A latch set for one decision holds back the scores at the next two: it moves to latchSeen,
    // then to latchPrevious, and is gone at the third.
    const uint8_t latch = latchSeen | latchPrevious;
    latchPrevious = latchSeen;
    latchSeen = latchCurrent;
    MtqDrivingStateMachine* const machines[2] = {&a1, &a2};
    const bool a2Vehicular = a2.machine.state >= 5 && a2.machine.state <= 9;
    float likelihoods[kMtqClasses];
    // Needed on the skipped path too, where the scores still use them while a2 is in a vehicle
    // state.
    model.likelihoods(features.features.features(), likelihoods);
    if (preprocessor.rotate && quiescence.flatInFrame()) {
        for (MtqDrivingStateMachine* m : machines) m->postClassEvent(kMtqTypeUnknown, 0);
        // Must come before the class code is overwritten, as the scores test the previous one.
        scores.update(likelihoods, true, a2Vehicular, latch, lastClassCode, machines);
        lastClassCode = kMtqTypeUnknown;
        posterior.reset();
        // Zero means no series is running; the next classified decision starts one at its own
        // time.
        referenceTime = 0;
        return;
    }
    const uint32_t code = posterior.decide(features.features.features(), now);
    if (referenceTime == 0) referenceTime = now;
    // Scores go in ahead of the class event, so a machine reacting to it finds sums that hold this
    // decision, unless the latch blocked them.
    scores.update(likelihoods, false, a2Vehicular, latch, lastClassCode, machines);
    for (MtqDrivingStateMachine* m : machines) m->postClassEvent(code, gpsSpeed);
    lastClassCode = code;
    MtqActivitySummary s;
    a1.summary(&s);
    // Follows a1 alone; the skipped path returns earlier and leaves the bit as it was.
    flags = static_cast<uint8_t>((flags & ~kFlagVehicular) | ((s.typeMask & kMtqVehicularBits) ? kFlagVehicular : 0));
}

void MtqMotionStateModule::mergeAndPublish(bool decision, bool classified) {
    MtqActivitySummary r1, r2, r3, r;
    quiescence.summary(&r1);
    a2.summary(&r2);
    a1.summary(&r3);
    mtq_merge_summaries({&r1, &r2, &r3, flags, classified, lastPublished.stale}, &r);
    const uint64_t now = preprocessor.newest;
    MtqMotionEvidence evidence = {
        {preprocessor.window[0].variance, preprocessor.window[1].variance, preprocessor.window[2].variance},
        gpsSpeedTime != 0 && since(now, gpsSpeedTime) < kGpsFreshForStream,
        gpsSpeed,
        quiescence.machine.state == 1};
    MtqStreamVerdict verdict = mtq_stream_verdict(r, r2, evidence);
    if (simulate) {
        r = simulated;
        verdict = {r.typeMask, r.confidence, r.moving};
    }
    if (simulateYouth) r.youth = youthValue;
    // A change goes out at once, and a decision sends a record even without one.
    if (!mtq_summaries_equal(r, lastPublished) || decision) {
        uint8_t record[kMtqActivityRecordBytes] = {};
        memcpy(record, &accel100.timestamp, 8);
        memcpy(record + 8, &r, sizeof r);
        mtq_channels::activity.publish(record);
        // Compares with the last published marker, so it must precede the assignment below; a
        // marker that stays the same asks only once.
        if (r.wakeMarker != 0 && r.wakeMarker != lastPublished.wakeMarker && service_) service_->requestWake(9);
        lastPublished = r;
    }
    uint8_t stream[kMtqActivityStreamBytes] = {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    memcpy(stream, &accel100.timestamp, 8);
    memcpy(stream + 8, &verdict.type, 4);
    stream[12] = verdict.confidence;
    // The stream copies raw summary bytes: 5 to 7 here, and 10 to 71 below into 18 to 79. A
    // changed layout of MtqActivitySummary would shift them silently.
    memcpy(stream + 13, bytes + 5, 3);
    stream[16] = r.vehicular;
    stream[17] = verdict.moving;
    memcpy(stream + 18, bytes + 10, 62);
    mtq_channels::activityStream.publish(stream);
    publishSteps(decision);
}

void MtqMotionStateModule::publishSteps(bool decision) {
    if (decision) {
        MtqStepTotals& t = steps.totals;
        const int32_t n = t.stepsSince;
        const float d = t.durationSince;
        pace.update(n, d, t.distanceMSince);
        // 12 steps in 6 s give 2 per second; no elapsed time gives 0 instead of a division by
        // zero.
        const float cadence = d > 0 ? static_cast<float>(n) / d : 0.0f;
        cadences.push(cadence);
        youth.pushCadence(cadence);
        uint8_t record[kMtqStepRecordBytes];
        mtq_build_step_record(&t, {pace.pace, pace.cadence, steps.a50.energy, preprocessor.newest}, record);
        mtq_channels::stepCount.publish(record);
    }
    // The step record goes out only on decisions, the step state with every batch.
    const uint8_t state[2] = {steps.stepState.machine.state, steps.stepState.output};
    mtq_channels::stepState.publish(state);
}
