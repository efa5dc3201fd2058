/*
 * Turns the demands on a device-motion service into one attached or detached client of the
 * container, and passes the container's records on. Host interval, fast-path buffers,
 * configuration command and internal subscribers each change a field and then call
 * applyConfiguration, which alone decides whether to stream. Attaching is immediate, but losing
 * the last demand only arms a timer, and onRelease does the detaching. Nothing takes effect until
 * configure has set ready_. Finished records come back through deliverRecord, which serves the
 * mapped buffers and the host at separate rates.
 */
#include "alwayson/motion/devicemotion/dm_service.h"

#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/devicemotion/dm_container.h"
#include "alwayson/motion/service/sensor_interface.h"

namespace {

constexpr uint32_t kReleaseUs = 10'000'000;
constexpr uint32_t kLongestInterval = 3'600'000'000u;
constexpr uint32_t kMotionCommand = 32;
constexpr uint8_t kSubIgnored = 1, kSubConfiguration = 2;

// An intrusive list with the newest client at its head. It holds plain addresses, so a listed
// client must stay alive for as long as the list is walked.
MtqQelDMClient* s_clients = nullptr;

uint32_t answerU32(uint32_t value, void* out, QelAnswerLength* length) {
    if (length->capacity < 4) return kQelNoSpace;
    memcpy(out, &value, 4);
    length->produced = 4;
    return 0;
}

}  // namespace

MtqQelDMClient::MtqQelDMClient() {
    nextClient = s_clients;
    s_clients = this;
}

MtqQelDMClient* MtqQelDMClient::head() { return s_clients; }

MtqQelDMService::MtqQelDMService(uint8_t instance) : instance_(instance) {}

// Answers 0 even when a needed service is absent; ready_ is the real result, and is set only after
// the release timer is in place.
uint32_t MtqQelDMService::configure(RunLoop* loop) {
    QelServiceTableEntry* found = nullptr;
    if (!Qel_service_find_by_name("zma", &found)) {
        MTQ_LOG0(1, "Qel_service_find_by_name() failed.");
        return 0;
    }
    const uint32_t pairs[2][2] = {{kMtqAccelPage, kMtqAccelUsage}, {kMtqGyroPage, kMtqGyroUsage}};
    for (const auto& p : pairs) {
        if (!Qel_service_find(p[0], p[1], &found)) {
            MTQ_LOG_U32X2(1, "Qel_service_find(%u, %u) failed.", p[0], p[1]);
            return 0;
        }
    }
    TimerRunLoopEventSource::init(&release_, onRelease, this);
    release_.intervalUs = kReleaseUs;
    release_.periodic = 0;
    loop->addEventSource(&release_.source);
    ready_ = 1;
    return 0;
}

uint32_t MtqQelDMService::addBuffer(QelHostBuffer* d) {
    if (fastPathCount_ >= kMtqDMFastPathClients) return kQelBusy;
    // Only a mapped double buffer can take records.
    if (d == nullptr || d->mapping == nullptr) return kQelBadArgument;
    // The mapping is kept rather than the buffer object, so it must stay valid until removeBuffer.
    fastPath_[fastPathCount_++] = d->mapping;
    MTQ_LOG_U32X2(1, "[MtqQelDMService-%u] FastPath client open -> %u", instance_, fastPathCount_);
    applyConfiguration(false);
    return 0;
}

uint32_t MtqQelDMService::removeBuffer(QelHostBuffer* d) {
    for (uint8_t i = 0; d && i < fastPathCount_; ++i) {
        if (fastPath_[i] != d->mapping) continue;
        // The last entry fills the hole, which keeps the array free of gaps but not in order:
        // removing A from A, B, C leaves C, B. deliverRecord stops at the first null and relies on
        // this.
        fastPath_[i] = fastPath_[fastPathCount_ - 1];
        fastPath_[--fastPathCount_] = nullptr;
        MTQ_LOG_U32X2(1, "[MtqQelDMService-%u] FastPath client close -> %u", instance_, fastPathCount_);
        applyConfiguration(false);
        return 0;
    }
    return kQelBadArgument;
}

uint32_t MtqQelDMService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        // This is the interval actually delivered, not the one asked for: a request of 12000 reads
        // back as 10000.
        case 0: return answerU32(activeInterval_ ? decimation_ * 5000u : 0, out, length);
        case 57: {
            if (length->capacity < kMtqDMStatusStringBytes) return kQelNoSpace;
            char s[kMtqDMStatusStringBytes];
            mtqdm::statusString(this->client.status, fastPathCount_, s);
            memcpy(out, s, sizeof s);
            length->produced = sizeof s;
            return 0;
        }
        case 81: return answerU32(kMtqDMReportBytes, out, length);
        default: return QelService::getProperty(id, out, length, client);
    }
}

uint32_t MtqQelDMService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t requester) {
    if (!ready_) {
        MTQ_LOG_U32(1, "[MtqQelDMService-%u] setProperty() called when not ready.", instance_);
        return kQelNotReady;
    }
    if (id != 0) return kQelUnsupported;
    if (length != 4) return kQelBadArgument;
    // Only the endpoint stored by endpointControl, or a requester of 0, may change the interval.
    if (requester != 0 && requester != endpointHandle_) return kQelUnsupported;
    memcpy(&requestedInterval_, data, 4);
    // An interval above one hour means suspend, and is stored as 0 so that it no longer counts as
    // demand.
    if (requestedInterval_ > kLongestInterval) {
        requestedInterval_ = 0;
        MTQ_LOG_U32(1, "[MtqQelDMService-%u] Push suspended", instance_);
    }
    applyConfiguration(false);
    return 0;
}

uint32_t MtqQelDMService::describe(void* out, QelAnswerLength* length) {
    if (length->capacity < kMtqDMDescriptorBytes) return kQelNoSpace;
    mtqdm::descriptor(instance_, static_cast<uint8_t*>(out));
    length->produced = kMtqDMDescriptorBytes;
    return 0;
}

uint32_t MtqQelDMService::command(uint32_t code, const void* in, uint64_t inLength, void*, QelAnswerLength*) {
    if (code != kMotionCommand) return kQelUnsupported;
    if (!ready_) {
        MTQ_LOG_U32(1, "[MtqQelDMService-%u] processCommand() called when not ready.", instance_);
        return kQelNotReady;
    }
    // A null input gets length 0, which subCommand refuses before reading a byte.
    return subCommand(static_cast<const uint8_t*>(in), in ? inLength : 0);
}

uint32_t MtqQelDMService::subCommand(const uint8_t* in, uint64_t length) {
    // Each sub-command has one exact length, so the reads of in[1] and in[2] below stay within the
    // input.
    const bool known =
        length > 0 && ((in[0] == kSubIgnored && length == 5) || (in[0] == kSubConfiguration && length == 3));
    if (!known) {
        MTQ_LOG_U32X2(1, "[MtqQelDMService-%u] Processing command 0x%02x", instance_, 0xFF);
        MTQ_LOG_U32X2(1, "[MtqQelDMService-%u] Unsupported command 0x%02x", instance_, 0xFF);
        return kQelUnsupported;
    }
    MTQ_LOG_U32X2(1, "[MtqQelDMService-%u] Processing command 0x%02x", instance_, in[0]);
    if (in[0] == kSubIgnored) return 0;
    uint32_t* w = MtqBinaryLog::reserve(5);
    w[0] = instance_;
    w[1] = alwaysOnAP_;
    w[2] = in[1];
    w[3] = visualLocalization_;
    w[4] = in[2];
    MtqBinaryLog::commit(
        MTQ_FORMAT("[MtqQelDMService-%u] Received configuration,alwaysOn,%d->%d,VisualLocalization,%d->%d"));
    // Compared before the new value is stored. A change forces a fresh attach, because that is
    // where the client picks up this setting.
    const bool changed = visualLocalization_ != in[2];
    alwaysOnAP_ = in[1] != 0;
    visualLocalization_ = in[2] != 0;
    applyConfiguration(changed);
    return 0;
}

// Operation 0 records the endpoint that setProperty later accepts, and operation 2 switches
// delivery with 0 or 1. The base class sees every call either way.
uint32_t MtqQelDMService::endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) {
    if (op == 0) endpointHandle_ = reinterpret_cast<uintptr_t>(endpoint);
    if (op == 2 && a <= 1) deliveryEnabled_ = uint8_t(a);
    return QelService::endpointControl(endpoint, op, a, b);
}

void MtqQelDMService::applyConfiguration(bool visualLocalizationChanged) {
    if (!ready_) return;
    // Demand that returns before the timer fires finds the client still attached, so its filter
    // runs on without a reset.
    TimerRunLoopEventSource::cancel(&release_);
    if (visualLocalizationChanged) {
        detach();
        TimerRunLoopEventSource::cancel(&release_);
    }
    // A host interval or qelClient asks for continuous running. The other demands attach with mode
    // 0: a lone fast-path buffer streams, but leaves the container free to run light.
    const uint8_t mode = requestedInterval_ != 0 || qelClient;
    const bool stream = mode || alwaysOnAP_ || fastPathCount_ != 0 || alwaysOnQel;
    uint32_t* w = MtqBinaryLog::reserve(7);
    w[0] = instance_;
    w[1] = requestedInterval_;
    w[2] = fastPathCount_ != 0;
    w[3] = alwaysOnAP_;
    w[4] = alwaysOnQel;
    w[5] = qelClient;
    w[6] = visualLocalization_;
    MtqBinaryLog::commit(
        MTQ_FORMAT("[MtqQelDMService-%u] reportInterval,%u,fastPath,%u,alwaysOnAP,%d,alwaysOnQel,%u,"
                   "QelClient,%d,enableVisualLocalization,%u"));
    if (stream) {
        if (client.mode != mode) {
            client.mode = mode;
            if (client.container) client.container->reevaluate();
        }
        activeInterval_ = requestedInterval_;
        decimation_ = mtqdm::decimation(requestedInterval_);
    }
    const bool attached = client.attachedService != nullptr;
    if (stream == attached) return;
    if (!stream) {
        // The mode and the active interval are left as they are until onRelease, so a short gap in
        // demand doesn't disturb the sensors.
        TimerRunLoopEventSource::arm(&release_);
        return;
    }
    attach();
}

// Instances 4 and 8 use the north filter and the others the six-axis one. The filter is chosen and
// reset before onAttach, which hands it the calibration and bias state. headingTerm is restarted
// separately because reset leaves it alone.
void MtqQelDMService::attach() {
    client.attachedService = this;
    client.visualLocalization = visualLocalization_;
    client.fullDM = instance_ == 4 || instance_ == 8;
    client.kind = instance_ == 8 ? 2 : 1;
    client.status = 0;
    client.filter = client.fullDM ? static_cast<MtqAttitudeFilter*>(&client.north) : &client.sixAxis;
    client.filter->reset();
    if (client.fullDM) client.north.headingTerm = 0.7853982f;
    if (client.container) client.container->onAttach(client);
}

void MtqQelDMService::detach() {
    if (client.attachedService == nullptr) return;
    // Cleared before reevaluate, so that the container no longer counts this client when it picks
    // its state.
    client.attachedService = nullptr;
    client.mode = 0;
    if (client.container) client.container->reevaluate();
}

uint32_t MtqQelDMService::onRelease(void* self) {
    auto* s = static_cast<MtqQelDMService*>(self);
    if (s->client.mode != 0) {
        s->client.mode = 0;
        if (s->client.container) s->client.container->reevaluate();
    }
    s->detach();
    s->activeInterval_ = 0;
    s->decimation_ = 1;
    return 0;
}

// Mapped buffers get every record, the host every decimation_-th: with 4, counts 0, 4 and 8 are
// sent. Taking the remainder before the test brings an old count back into range after the
// decimation changes.
void MtqQelDMService::deliverRecord(const uint8_t* record, uint32_t length, uint64_t timestamp) {
    if (!deliveryEnabled_) return;
    for (uint8_t i = 0; i < fastPathCount_ && fastPath_[i]; ++i)
        PingPongBuffer::write(fastPath_[i], timestamp, {record, length});
    if (activeInterval_ == 0) return;
    uint32_t r = decimation_ ? decimationCounter_ % decimation_ : decimationCounter_;
    decimationCounter_ = r;
    if (r == 0) Qel_service_send_event(row(), 0, timestamp, record, length);
    decimationCounter_ = r + 1;
}

MtqQelDM6Service::MtqQelDM6Service() : MtqQelDMService(5) {}

uint32_t MtqQelDM6Service::configure(RunLoop* loop) {
    accelRate_.dispatcher = &mtq_channels::attitudeAccelRate;
    mtq_channels::attitudeAccelRateBuffer = &accelRate_;
    gyroRate_.dispatcher = &mtq_channels::attitudeGyroRate;
    mtq_channels::attitudeGyroRateBuffer = &gyroRate_;
    MtqQelDMService::configure(loop);
    // The base answers 0 in either case, so readiness has to be asked for before the demand
    // sources are attached.
    if (!isReady()) return 0;
    accelDemand_.attach(onDemand, this, loop);
    gyroDemand_.attach(onDemand, this, loop);
    return 0;
}

// Subscribers to the accelerometer-rate attitude only keep the client attached, while those at
// gyroscope rate also make it continuous. Both counts are read afresh, so one handler serves both
// sources.
uint32_t MtqQelDM6Service::onDemand(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqQelDM6Service*>(self);
    s->alwaysOnQel = s->accelDemand_.activeSubscribers() > 0;
    s->qelClient = s->gyroDemand_.activeSubscribers() > 0;
    s->applyConfiguration(false);
    return 0;
}
