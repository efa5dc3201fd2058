/*
 * Connects the elevation core to the hub's channels and to the host. Listeners on the elevation
 * channel decide whether activity is read and whether pressure and step records run; while they
 * listen, a minute of stillness stops the sensors and other activity starts them again. Pressure
 * goes through the core to the filtered channel and, if the host is on, to the host. A step record
 * yields the published elevation record and, if asked for, a gain packet.
 */
#include "alwayson/motion/elevation/elevation_module.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"
#include "alwayson/motion/service/sensor_interface.h"

namespace mtq_channels {
MtqDispatcher filteredPressure;
MtqFilteredPressureBuffer* filteredPressureBuffer = nullptr;
}  // namespace mtq_channels

namespace {

constexpr uint32_t kHostOn = 2;
constexpr uint64_t kInactivity = 60'000'000, kWakeEvery = 180'000'000;
// Counted down by the core at step records that find a filter output, so recent motion lapses
// after 123 of them without a new activity record.
constexpr uint8_t kMotionCountdown = 123;
constexpr uint8_t kPressurePacket = 52, kGainPacket = 23, kAlarmPacket = 5, kWakeReason = 6;
constexpr uint32_t kStill = 0x1, kMoving = 0x7300;

}  // namespace

void MtqElevationModule::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    filtered_.dispatcher = &mtq_channels::filteredPressure;
    mtq_channels::filteredPressureBuffer = &filtered_;
    core.floors.alarm = alarm;
    core.floors.alarmContext = this;
    QelServiceTableEntry* sensor = nullptr;
    // Without a pressure sensor nothing is attached and started_ stays false, which makes every
    // later setEnabled() a no-op.
    if (!Qel_service_find(kMtqPressurePage, kMtqPressureUsage, &sensor)) return;
    pressure_.setHandler(onPressure, this);
    pressure_.attach(zma);
    activity_.setHandler(onActivity, this);
    activity_.attach(zma);
    steps_.setHandler(onStepRecord, this);
    steps_.attach(zma);
    streamB_.setHandler(ignore, this);
    streamB_.attach(zma);
    consumers_.attach(onSubscribersChanged, this, zma);
    // Must be set before the call below, which takes in listeners that were there before the
    // start.
    started_ = true;
    setEnabled(consumers_.activeSubscribers() != 0);
}

void MtqElevationModule::command(const uint8_t* r) {
    switch (r[0]) {
        // The sense is inverted: a 0 in the second byte asks for the stream.
        case 39: setStreamBDemand(r[1] == 0); break;
        case 15: core.mode = r[1]; break;
        case 30:
            command30Time = mtq::read_le<uint64_t>(r + 1);
            command30Value = mtq::read_le<uint32_t>(r + 9);
            break;
        case 6:
            gainReports = r[27] != 0;
            // Byte 47 is read here, so a record of this kind must have at least 48 bytes. A
            // non-zero value keeps stillness from switching the sensors off.
            alwaysOnPressure = r[47];
            break;
        default: break;
    }
}

bool MtqElevationModule::hostOn() const { return service_ && service_->endpointStateWord() == kHostOn; }

void MtqElevationModule::setEnabled(bool on) {
    // A repeated request must stop here, or each activity record would restart the filter.
    if (!started_ || on == enabled_) return;
    const bool watched = consumers_.activeSubscribers() != 0;
    // Switching on needs a listener, switching off does not; activity records arriving late cannot
    // start the sensors for nobody.
    if (on && !watched) return;
    // Done in both directions, so no filtered value spans a pause.
    core.restartFilter();
    core.floors.flags |= watched ? kMtqElevationSwitchedWatched : kMtqElevationSwitchedUnwatched;
    pressure_.enable(on);
    steps_.enable(on);
    enabled_ = on;
}

void MtqElevationModule::setStreamBDemand(bool on) {
    if (uint8_t(on) == demandWanted_) return;
    demandWanted_ = on;
    streamB_.enable(on);
}

// The activity is read while somebody listens to the elevation channel,
// so the module does not by itself run the motion state from boot.
uint32_t MtqElevationModule::onSubscribersChanged(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqElevationModule*>(self);
    const bool watched = m->consumers_.activeSubscribers() != 0;
    // Activity stays on for as long as somebody listens, even with the sensors off, because it is
    // what switches them on again.
    if (watched) m->activity_.activate();
    else m->activity_.makePassive();
    m->setEnabled(watched);
    return 0;
}

uint32_t MtqElevationModule::onActivity(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqElevationModule*>(self);
    uint8_t r[120];
    m->activity_.read(r);
    const uint32_t code = mtq::read_le<uint32_t>(r + 8);
    const uint64_t t = mtq::read_le<uint64_t>(r + 24);
    bool want = true;
    // recentMotion still holds the previous record's verdict here, so the first still record after
    // motion does not start the minute.
    if ((code & kStill) && !m->core.recentMotion && !m->alwaysOnPressure) {
        // The start is reset to the largest time, so the first still record always sets it. From a
        // start at 100 s, a still record at 160 s switches the sensors off.
        if (t < m->inactivityStart) m->inactivityStart = t;
        if (t - m->inactivityStart >= kInactivity) {
            MTQ_LOG0(1, "detected 60 seconds of inactivity");
            m->core.temperature = 32767;
            want = false;
        }
    } else {
        m->inactivityStart = ~0ull;
    }
    m->setEnabled(want);
    m->core.recentMotion = (code & kMoving) != 0;
    m->core.motionCountdown = kMotionCountdown;
    if (!m->hostOn()) m->setStreamBDemand(false);
    return 0;
}

uint32_t MtqElevationModule::onPressure(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqElevationModule*>(self);
    MtqPressureSample s;
    // Reads until the queue is empty, as one event may stand for several samples; those that give
    // no new filtered value are passed over.
    while (m->pressure_.read(&s)) {
        MtqPressureOutput out;
        if (!m->core.pressureSample(s.pressure, s.temperature, s.timestamp, &out)) continue;
        m->filtered_.publishSample({out.time, out.pressure});
        // hostOn() also covers a missing service, which sendPressure() relies on.
        if (m->hostOn()) m->sendPressure(out);
    }
    return 0;
}

void MtqElevationModule::sendPressure(const MtqPressureOutput& out) {
    // The initialiser zeroes the rest, so bytes 25 to 32, which are not written below, go out as
    // 0.
    uint8_t p[41] = {kPressurePacket};
    mtq::put_le<float>(p + 1, out.pressure);
    mtq::put_le<uint64_t>(p + 5, out.time);
    mtq::put_le<float>(p + 13, float(core.temperature) * 0.1f);
    mtq::put_le<float>(p + 17, 0.0f);
    mtq::put_le<float>(p + 21, 3.4028235e38f);
    const uint64_t now = Qel_get_current_timestamp();
    mtq::put_le<uint64_t>(p + 33, now);
    service_->send(p, sizeof p, 1, now);
}

uint32_t MtqElevationModule::onStepRecord(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqElevationModule*>(self);
    uint8_t r[64];
    m->steps_.read(r);
    uint8_t record[kMtqElevationRecordBytes];
    // Runs before the gain is sent, so the packet includes the climb of this step record.
    m->core.stepRecord(r, record);
    if (m->gainReports) m->sendGain();
    mtq_channels::elevation.publish(record);
    return 0;
}

void MtqElevationModule::sendGain() {
    const uint64_t now = Qel_get_current_timestamp();
    const uint32_t gain = core.gain.gain;
    // An unchanged gain is not sent again, but the wake below is still considered at each call.
    if (gain != lastSentGain && service_) {
        uint8_t p[21] = {kGainPacket};
        mtq::put_le<uint64_t>(p + 1, now);
        mtq::put_le<uint64_t>(p + 9, now);
        mtq::put_le<uint32_t>(p + 17, gain);
        service_->send(p, sizeof p, 1, now);
        undelivered = !hostOn();
    }
    // At most one wake in 180 s. If the last was at 100 s and a gain goes undelivered at 200 s,
    // the flag stays set until a step record at 280 s or later asks for the wake.
    if (undelivered && now - lastWake >= kWakeEvery && service_) {
        service_->requestWake(kWakeReason);
        lastWake = now;
        undelivered = 0;
    }
    lastSentGain = gain;
}

void MtqElevationModule::alarm(void* self, uint32_t trigger) {
    auto* m = static_cast<MtqElevationModule*>(self);
    // Trigger 20 has its own switch; any other value is tested against that of 21.
    const bool armed = trigger == 20 ? MtqQelService::s_trigger20 : MtqQelService::s_trigger21;
    if (!armed || m->service_ == nullptr) return;
    // The second byte tells whether the host was on at the time of the alarm, and the bytes not
    // written stay 0.
    uint8_t p[16] = {kAlarmPacket, uint8_t(m->hostOn() ? 1 : 0)};
    mtq::put_le<uint32_t>(p + 4, trigger);
    m->service_->send(p, sizeof p, 1, Qel_get_current_timestamp());
}
