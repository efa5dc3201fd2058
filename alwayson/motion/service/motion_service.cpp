#include "alwayson/motion/service/motion_service.h"

#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint8_t kConfigLogLevelByte = 10;
constexpr int8_t kSilentLogLevel = -1;
constexpr uint32_t kEndpointOn = 2, kEndpointWaking = 1, kEndpointOff = 0;
constexpr uint16_t kInternalType = 244;
constexpr uint32_t kInternalValue = 4;

constexpr uint8_t kReportDescriptor[] = {0x06, 0x0C, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                         0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x05, 0x81, 0x02, 0xC0};

// Wake codes of reasons 1..9; any other reason wakes with 34.
constexpr uint8_t kWakeCodes[] = {5, 34, 34, 6, 34, 5, 34, 34, 26};
constexpr uint8_t kOtherWakeCode = 34;

}  // namespace

uint8_t MtqQelService::s_trigger20 = 0;
uint8_t MtqQelService::s_trigger21 = 0;

MtqQelService::MtqQelService() {
    config_[0] = 6;
    config_[kConfigLogLevelByte] = 0xFF;
    uint32_t defaultValue = 900;
    memcpy(config_ + 11, &defaultValue, sizeof defaultValue);
    // The step report's elevation fields before the first elevation record.
    const float noGain = -1.0f;
    const uint16_t noFloor = 32767;
    memcpy(elevation_ + 16, &noGain, sizeof noGain);
    memcpy(elevation_ + 24, &noFloor, sizeof noFloor);
}

void MtqQelService::send(const void* packet, uint32_t length, uint32_t value, uint64_t timestamp) {
    Qel_service_send_event(row(), value, timestamp, packet, length);
}

uint32_t MtqQelService::configure(RunLoop* main) {
    main_ = main;
    zma_ = RunLoop::create("zma", nullptr, kMtqRunLoopStack, kMtqRunLoopPriority);
    if (!findSensors()) return 0;
    attachClients(main);
    uint8_t boot[11] = {0, 11};
    uint64_t now = Qel_get_current_timestamp();
    memcpy(boot + 2, &now, sizeof now);
    boot[10] = 'B';
    Qel_service_send_data(row(), kInternalType, kInternalValue, now, boot, sizeof boot);
    setBasebandGpioMotion(1, now, true);
    MtqRegistry::startAll(zma_, this);
    ready_ |= 1;
    return 0;
}

bool MtqQelService::findSensors() {
    if (!accelInterface_.findAndRegister(kMtqAccelPage, kMtqAccelUsage, onAccelSample, this)) return false;
    if (!Qel_service_find(kMtqGyroPage, kMtqGyroUsage, &gyro_)) {
        gyro_ = nullptr;
        MTQ_LOG_U32X2(1, "Qel_service_find(%u, %u) failed.", kMtqGyroPage, kMtqGyroUsage);
        return false;
    }
    if (!Qel_service_find_by_name("mms", &tessor_)) {
        tessor_ = nullptr;
        MTQ_LOG0(1, "Cannot find tessor.");
    }
    return true;
}

void MtqQelService::attachClients(RunLoop* main) {
    wakeBuffer_.dispatcher = &mtq_channels::wakeRequest;
    mtq_channels::wakeBuffer = &wakeBuffer_;
    wakeClient_.setHandler(onWakeRequest, this);
    wakeClient_.attach(main);
    wakeClient_.activate();
    accelBuffer_.dispatcher = &mtq_channels::accel;
    mtq_channels::accelBuffer = &accelBuffer_;
    accelListener_.attach(onAccelDemand, this, main);

    RunLoopEventSource::setHandler(&commandSource_, runCommands, this);
    zma_->addEventSource(&commandSource_.source);
    RunLoopEventSource::enable(&commandSource_);

    activityClient_.setHandler(onActivity, this);
    stepClient_.setHandler(onStepCount, this);
    classifierClient_.setHandler(onClassifierByte, this);
    elevationClient_.setHandler(onElevation, this);
    MtqDispatcherClient* const reports[] = {&activityClient_, &stepClient_, &classifierClient_, &elevationClient_};
    for (MtqDispatcherClient* c : reports) c->attach(main);

    RunLoopEventSource::setHandler(&drainSource_, drainLog, this);
    main->addEventSource(&drainSource_.source);
    MtqBinaryLog::setDrainSource(&drainSource_.source);

    QelServiceTableEntry* baseband = nullptr;
    if (Qel_service_find_by_name("baseband", &baseband)) {
        uint32_t status = Qel_service_register_data_callback(baseband, onBasebandData, this, qel_arg(this));
        if (status) MTQ_LOG_U32(1, "Baseband service registration failed: 0x%08x", status);
    }
    motionStateClient_.setHandler(onMotionState, this);
    motionStateClient_.attach(zma_);
    motionStateClient_.activate();

    classifierTripleClient_.setHandler(onClassifierTriple, this);
    classifierTripleClient_.attach(main);
    classifierTripleClient_.activate();
    compassClient_.setHandler(onCompassCalibration, this);
    compassClient_.attach(main);
    compassClient_.activate();
    onBodyClient_.setHandler(onOnBody, this);
    onBodyClient_.attach(main);
}

// Properties 212 to 215 and the report descriptor.
uint32_t MtqQelService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t size = id == 212 ? 1 : id == 213 ? 4 : 0;
    if (size == 0) return kQelUnsupported;
    if (out == nullptr || length == nullptr || length->capacity < size) return kQelNoSpace;
    if (id == 212) memcpy(out, &property212_, 1);
    else memcpy(out, &property213_, 4);
    length->produced = size;
    return 0;
}

uint32_t MtqQelService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    const auto* p = static_cast<const uint8_t*>(data);
    switch (id) {
        case 212:
        case 213: {
            if (length != 4) return kQelBadArgument;
            uint32_t value = mtq::read_le<uint32_t>(p);
            if (id == 212) property212_ = value != 0;
            else property213_ = value;
            uint8_t published[5] = {property212_};
            memcpy(published + 1, &property213_, 4);
            property212Channel.publish(published);
            return 0;
        }
        case 214:
            // Its subscriber reads a u32 and an i64 from the host's data.
            if (length < 12) return kQelBadArgument;
            property214Channel.publish(data);
            return 0;
        case 215: {
            if (length != 4) return kQelBadArgument;
            bool on = mtq::read_le<uint32_t>(p) != 0;
            property215Channel.publish(&on);
            return 0;
        }
        default: return kQelUnsupported;
    }
}

uint32_t MtqQelService::describe(void* out, QelAnswerLength* length) {
    if (out == nullptr || length == nullptr || length->capacity < sizeof kReportDescriptor) return kQelNoSpace;
    memcpy(out, kReportDescriptor, sizeof kReportDescriptor);
    length->produced = sizeof kReportDescriptor;
    return 0;
}

uint32_t MtqQelService::endpointState(HostEndpoint*, uint32_t state) {
    endpointState_ = state ? kEndpointOn : kEndpointOff;
    return 0;
}

uint32_t MtqQelService::broadcastEvent(uint64_t code, uint64_t rate, uint64_t, uint64_t client) {
    if (code != 0 || gyro_ == nullptr || client != qel_arg(gyro_)) return 0;
    uint32_t period = rate ? static_cast<uint32_t>(1000000 / rate) : 0;
    gyroIntervalChannel.publish(&period);
    return 0;
}

// Wake: at once on the main run loop, queued from anywhere else.
void MtqQelService::requestWake(uint8_t reason) {
    if (RunLoop::current() == main_) return wakeHost(reason);
    wakeBuffer_.publishSample(reason);
}

uint32_t MtqQelService::onWakeRequest(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    uint8_t reason = 0;
    while (s->wakeClient_.read(&reason)) s->wakeHost(reason);
    return 0;
}

void MtqQelService::wakeHost(uint8_t reason) {
    if (endpointState_ != kEndpointOff) return;
    MTQ_LOG_U32(1, "Waking AP.  reason=%d", reason);
    uint32_t code = reason >= 1 && reason <= sizeof kWakeCodes ? kWakeCodes[reason - 1] : kOtherWakeCode;
    endpointState_ = kEndpointWaking;
    uint8_t packet[8] = {kMtqPacketWake, reason};
    send(packet, sizeof packet, 2 + (code << 16), Qel_get_current_timestamp());
}

uint32_t MtqQelService::drainLog(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    if (s->endpointState_ != kEndpointOn) return 0;
    bool silent = int8_t(s->config_[kConfigLogLevelByte]) == kSilentLogLevel;
    MtqBinaryLog::drain(
        silent,
        [](void* c, const MtqLogPacket& packet) {
            static_cast<MtqQelService*>(c)->send(&packet, sizeof packet, 1, Qel_get_current_timestamp());
        },
        s);
    return 0;
}

uint32_t MtqQelService::onAccelDemand(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelService*>(self);
    s->accelInterface_.setReportInterval(s->accelListener_.activeSubscribers() ? kMtqAccelIntervalUs : 0);
    return 0;
}

void MtqQelService::onAccelSample(void* context, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t,
                                  const void* data, uint64_t length, uint32_t) {
    constexpr uint16_t kAccelRecord = 194;
    const uint8_t* p = mtq_record_payload(header, data, length, 18);
    if (p == nullptr || header->type != kAccelRecord || mtq::read_le<uint32_t>(p + 2) != 0) return;
    constexpr float kFixed = 1.0f / 65536.0f;
    MtqAxisSample sample = {mtq::read_le<int32_t>(p + 6) * kFixed, mtq::read_le<int32_t>(p + 10) * kFixed,
                            mtq::read_le<int32_t>(p + 14) * kFixed, header->timestamp};
    static_cast<MtqQelService*>(context)->accelBuffer_.publishSample(sample);
}
