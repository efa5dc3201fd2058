/*
 * Runs the stabilisation fusion on gyroscope and accelerometer records and passes its output to
 * two named services and the host. Gyroscope samples drive the output: one that the fusion accepts
 * yields a record, while accelerometer samples only wait in the fusion's queue. The configuration
 * and property 212 callbacks set the rates and one client flag each, and updateClients turns the
 * pair of flags into a start or a stop. After a start, no record leaves until a ready bias has
 * arrived.
 */
#include "alwayson/motion/ois/ois_object.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint16_t kGyroRecord = 193, kAccelRecord = 194;
constexpr uint8_t kHostPacket = 22;
// Raw axes are 16.16 fixed point, so 98304 becomes 1.5.
constexpr float kFixed = 1.0f / 65536.0f;
constexpr uint32_t kGyroIntervalUs = 1000, kAccelIntervalUs = 10000;

}  // namespace

void MtqQelSensorFusionOIS::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    if (service == nullptr) return;
    if (!Qel_service_find_by_name("vaskel", &vaskel_)) {
        vaskel_ = nullptr;
        MTQ_LOG0(1, "[OIS] Cannot find vaskel.");
    }
    if (!Qel_service_find_by_name("vaskel_full_rate", &fullRate_)) {
        fullRate_ = nullptr;
        MTQ_LOG0(1, "[OIS] Cannot find vaskel_full_rate.");
    }
    gyro_.findAndRegister(kMtqGyroPage, kMtqGyroUsage, onData, this);
    accel_.findAndRegister(kMtqAccelPage, kMtqAccelUsage, onData, this);
    // These two channels belong to the service, so their dispatchers are filled in here, ahead of
    // attach. The bias client is attached too, but startStop activates it.
    configuration_.dispatcher = &service->configurationChannel;
    vaskelValue_.dispatcher = &service->property212Channel;
    configuration_.setHandler(onConfiguration, this);
    vaskelValue_.setHandler(onVaskel, this);
    bias_.setHandler(onBias, this);
    configuration_.attach(zma);
    vaskelValue_.attach(zma);
    bias_.attach(zma);
    configuration_.activate();
    vaskelValue_.activate();
}

void MtqQelSensorFusionOIS::onData(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                   const void* data, uint64_t length, uint32_t) {
    auto* o = static_cast<MtqQelSensorFusionOIS*>(context);
    // The axes fill bytes 6 to 17, hence the 18 bytes asked for; a null payload drops the record.
    const uint8_t* p = mtq_record_payload(header, data, length, 18);
    if (p == nullptr) return;
    const MtqVec3 v = {mtq::read_le<int32_t>(p + 6) * kFixed, mtq::read_le<int32_t>(p + 10) * kFixed,
                       mtq::read_le<int32_t>(p + 14) * kFixed};
    if (header->type == kGyroRecord) o->gyroSample(Qel_get_current_timestamp(), header->timestamp, v);
    else if (header->type == kAccelRecord) o->fusion.queueAccel(header->timestamp, v);
}

void MtqQelSensorFusionOIS::gyroSample(uint64_t received, uint64_t t, MtqVec3 degrees) {
    if (!outputEnabled) return;
    if (!fusion.gyro(t, degrees)) return;
    // Counts accepted samples only. With outputCount 5 and countdown 0, the first sample ticks and
    // stores 5, the next four count down to 1, and the one after reaches 0 and ticks again.
    const bool tick = --countdown <= 0;
    if (tick) countdown = int32_t(outputCount);
    MtqOisRecord r = fusion.record(t, tick, intensityOffset);
    if (ispMode == 2) {
        r.kind = 2;
        uint8_t* b = reinterpret_cast<uint8_t*>(&r);
        mtq::put_le<uint64_t>(b + 26, received);
        mtq::put_le<uint64_t>(b + 34, Qel_get_current_timestamp());
        mtq::put_le<uint64_t>(b + 42, 0x5A5A5A5A5A5A5A5Aull);
    }
    const uint64_t requester = reinterpret_cast<uintptr_t>(this);
    if (fullRate_) {
        r.flags |= 2;
        Qel_service_request(fullRate_, 0, &r, sizeof r, requester);
    }
    if (!tick) return;
    // The record is reused, so the flag of value 2, set for the full-rate service, must go again
    // unless every sample ticks.
    r.flags = uint8_t(outputCount == 1 ? r.flags | 2 : r.flags & ~2);
    if (vaskel_) Qel_service_request(vaskel_, 0, &r, sizeof r, requester);
    if (ispMode != 0 && service_) {
        // Refreshes the second time, since the service requests have run after it was first
        // written.
        if (ispMode == 2) mtq::put_le<uint64_t>(reinterpret_cast<uint8_t*>(&r) + 34, Qel_get_current_timestamp());
        uint8_t packet[1 + kMtqOisRecordBytes] = {kHostPacket};
        memcpy(packet + 1, &r, sizeof r);
        service_->send(packet, sizeof packet, 1, Qel_get_current_timestamp());
    }
}

void MtqQelSensorFusionOIS::recomputeRates() {
    const float override = mtq::read_le<float>(config + 13);
    // A non-zero override, in seconds, replaces the property 212 interval: 0.01 gives 10000 us.
    // The quotient below is rounded, so 5000 us over 1250 us gives 4, and a result of 0 is raised
    // to 1.
    const uint32_t interval = override != 0 ? uint32_t(override * 1e6f) : vaskelInterval;
    uint32_t gyroInterval = gyro_.service() ? gyro_.getU32(0) : 0;
    // A gyroscope not yet running answers 0: the fusion's own rate.
    if (gyroInterval == 0) gyroInterval = kGyroIntervalUs;
    const uint32_t n = uint32_t(float(interval) / float(gyroInterval) + 0.5f);
    outputCount = n > 1 ? n : 1;
    const float p = mtq::read_le<float>(config + 17);
    // A prediction that is zero, negative or not a number falls back to 15 ms.
    prediction = p > 1.1920929e-7f ? p : 0.015f;
    uint32_t* w = MtqBinaryLog::reserve(6);
    w[0] = outputCount;
    w[1] = outputCount;
    w[2] = gyroInterval;
    w[3] = vaskelInterval;
    w[4] = override != 0 ? interval : 0;
    w[5] = uint32_t(prediction * 1e6f + 0.5f);
    MtqBinaryLog::commit(
        MTQ_FORMAT("[OIS] rate,%u,cnt,%u,gyrointvl,%u,vaskelintvl,%u,overrideintvl,%u,predictintval,%u"));
}

void MtqQelSensorFusionOIS::startStop(bool on) {
    MTQ_LOG_U32(1, "[OIS] start/stop,%d", on);
    if (!on) {
        bias_.deactivate();
        accel_.setReportInterval(0);
        accel_.setBatchInterval(0);
        gyro_.setReportInterval(0);
        gyro_.setBatchInterval(0);
        return;
    }
    fusion.start(prediction, kGyroIntervalUs * 1e-6f);
    bias_.activate();
    onBias(this, nullptr);
    fusion.biasReady = 0;  // the next bias record starts the records
    accel_.setReportInterval(kAccelIntervalUs);
    accel_.setBatchInterval(1);
    gyro_.setReportInterval(kGyroIntervalUs);
    gyro_.setBatchInterval(1);
    countdown = 0;
    // Follows the gyroscope's setup so that the interval it reports can enter the count. The
    // horizon is copied afterwards because this call may change the prediction that fusion.start
    // was given.
    recomputeRates();
    fusion.horizon = prediction;
}

void MtqQelSensorFusionOIS::updateClients(uint8_t ap, uint8_t vaskel) {
    uint32_t* w = MtqBinaryLog::reserve(4);
    w[0] = apClient;
    w[1] = ap;
    w[2] = vaskelClient;
    w[3] = vaskel;
    MtqBinaryLog::commit(MTQ_FORMAT("[OIS] clients updated,AP,%d->%d,Vaskel,%d->%d"));
    // The flags are stored before the early returns, so a stop held back by stickyIsp takes effect
    // once a configuration clears stickyIsp and neither client wants output.
    apClient = ap;
    vaskelClient = vaskel;
    const uint8_t wanted = ap || vaskel;
    if (wanted == outputEnabled) return;
    if (stickyIsp && outputEnabled) {
        MTQ_LOG_U32X2(1, "[OIS] Overriding ISPEnable.  %u -> %u\n", wanted, outputEnabled);
        return;
    }
    startStop(wanted);
    outputEnabled = wanted;
}

uint32_t MtqQelSensorFusionOIS::onConfiguration(void* self, RunLoopEventSource*) {
    auto* o = static_cast<MtqQelSensorFusionOIS*>(self);
    o->configuration_.read(o->config);
    o->stickyIsp = o->config[7];
    uint8_t mode = o->config[9];
    // While sticky, the mode may rise but not fall: running in 2 and configured to 1, it stays 2.
    if (o->stickyIsp && o->ispMode > mode) {
        MTQ_LOG_U32X2(1, "[OIS] override mode %u -> %u\n", mode, mode);
        mode = o->ispMode;
    }
    // Rates come first, since updateClients may start the fusion with the prediction worked out
    // here.
    o->recomputeRates();
    o->intensityOffset = mtq::read_le<float>(o->config + 21);
    o->ispMode = mode;
    o->updateClients(o->config[8] != 0, o->vaskelClient);
    return 0;
}

uint32_t MtqQelSensorFusionOIS::onVaskel(void* self, RunLoopEventSource*) {
    auto* o = static_cast<MtqQelSensorFusionOIS*>(self);
    // Byte 0 carries the request in its low bit, bytes 1 to 4 the interval in microseconds.
    uint8_t v[5];
    o->vaskelValue_.read(v);
    const uint32_t interval = mtq::read_le<uint32_t>(v + 1);
    MTQ_LOG_U32X2(1, "[OIS] vaskel intvl %u --> %u", o->vaskelInterval, interval);
    o->vaskelInterval = interval;
    o->recomputeRates();
    o->updateClients(o->apClient, v[0] & 1);
    return 0;
}

uint32_t MtqQelSensorFusionOIS::onBias(void* self, RunLoopEventSource*) {
    auto* o = static_cast<MtqQelSensorFusionOIS*>(self);
    MtqBiasRecord r;
    o->bias_.read(&r);
    if (!r.ready) return 0;
    const float bias[3] = {r.bias[0], r.bias[1], r.bias[2]};
    o->fusion.setBias(bias);
    return 0;
}
