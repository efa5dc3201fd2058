#include "alwayson/sensors/base/ruvin_sensor.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/patches.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/sensors/support/systick.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "ziv/log_format.h"

namespace {

uint32_t put_u32(void* out, QelAnswerLength* length, uint32_t value) {
    if (!out || length->capacity < 4) return kQelBadArgument;
    memcpy(out, &value, 4);
    length->produced = 4;
    return 0;
}

uint32_t put_text(void* out, QelAnswerLength* length, const char* text) {
    if (!text) return kQelUnsupported;
    uint64_t n = strlen(text) + 1;
    if (!out || length->capacity < n) return kQelBadArgument;
    memcpy(out, text, n);
    length->produced = n;
    return 0;
}

}  // namespace

RuvinSensor::RuvinSensor() = default;

uint32_t RuvinSensor::configure(RunLoop* runLoop) {
    QelServiceTableEntry* r = row();
    if (!r) return 0;
    if (!check_) check_ = ComponentCheck::find(r->name);
    if (!reports_.registered()) {
        PowerLogState* logs[4] = {&power_, &powerMode_, &sampleInterval_, &batchInterval_};
        uint64_t now = Qel_get_current_timestamp();
        power_.reset(now);
        powerMode_.reset(now);
        sampleInterval_ = PowerLogState(rateCount_ + 1, rateCount_);
        sampleInterval_.reset(now);
        batchInterval_ = PowerLogState(kSensorBatchBuckets + 1, kSensorBatchBuckets);
        batchInterval_.reset(now);
        // Four consecutive identifiers per sensor, from its row's id.
        if (!reports_.registerGroups(0x52534E5300000000ull | uint64_t(r->id) << 4, r->name, logs, rates_, rateCount_))
            Qel_log(3, __FILE__, __LINE__, "%s: sensor reports not registered", r->name);
    }
    return QelService::configure(runLoop);
}

namespace {
// The token of the test mode's own client, distinct from every real one.
const uint8_t kTestClient = 0;
uint32_t gHeldSensors = 0;
}  // namespace

uint32_t RuvinSensor::heldSensors() { return __atomic_load_n(&gHeldSensors, __ATOMIC_ACQUIRE); }

// Holding releases the chip and stops its samples; letting go re-runs the
// clients' requests, which start it again at their rate.
uint32_t RuvinSensor::setHold(bool on) {
    if (on == hold_) return 0;
    if (on && testMode_ != 0) return 0xE00002C5;  // a test mode is in force
    hold_ = on;
    if (!on) return endHold();
    beginHold();
    return 0;
}

void RuvinSensor::beginHold() {
    if (__atomic_fetch_add(&gHeldSensors, 1, __ATOMIC_ACQ_REL) == 0) Qel_systick_set_client(false, 0);
    setStreaming(false);
    applyRate(0, 0, 1);
    updateConfiguration(0);
    if (activeMask_) releaseActive(3);
}

uint32_t RuvinSensor::endHold() {
    if (__atomic_sub_fetch(&gHeldSensors, 1, __ATOMIC_ACQ_REL) == 0) Qel_systick_set_client(true, 0);
    applyRate(0, 0, 1);
    return enableForClient(0, 0);
}

uint32_t RuvinSensor::testCommand(uint32_t, uint32_t newMode, const uint8_t*, uint64_t) {
    switch (newMode) {
        case 0:
        case 2:
        case 4:
        case 5:
        case 8:
        case 9: return 0;
        default: return kQelUnsupported;  // the driver modes
    }
}

uint32_t RuvinSensor::setTestMode(const uint8_t* data, uint64_t length) {
    if (!data || length < 4) return QEL_REPORT(kQelBadArgument);
    uint32_t mode, previous = testMode_;
    memcpy(&mode, data, 4);
    if (mode != 0 && previous != 0 && mode != previous) return 0xE00002C5;  // end the mode in force first
    if (mode == 8 && length >= 12) {
        uint32_t amplitude;
        memcpy(&amplitude, data + 8, 4);
        if (rawToFixed(amplitude) == 0x7FFFFFFF) return QEL_REPORT(kQelBadArgument);  // no usable amplitude
    }
    uint32_t status = testCommand(previous, mode, data, length);
    if (status) return QEL_REPORT(status);
    testMode_ = mode;
    // Mode 5: no demand; mode 9: only the host's request counts.
    handle_->mode = mode == 5 ? kHandleOff : mode == 9 ? kHandleOneClient : mode == 8 ? kHandleTestSet : kHandleNormal;
    handle_->watchedClient = qel_arg(endpoint());
    uint64_t pseudo = qel_arg(&kTestClient);
    if (mode == 0) Qel_log(3, __FILE__, __LINE__, "end test mode");
    if (mode == 0 && previous == 4) return enableForClient(0, pseudo);
    if (mode == 0 && previous == 2 && testHold_) {
        testHold_ = false;
        return endHold();
    }
    if (mode == 2 && !testHold_ && !hold_) {
        testHold_ = true;  // held as by property 53, until the mode ends
        beginHold();
        return 0;
    }
    if (mode == 8) {
        // FingerID: {mode, level, amplitude}.
        handle_->testLevel = 0;
        handle_->testAmplitude = 32768;
        if (length >= 8) memcpy(&handle_->testLevel, data + 4, 4);
        if (length >= 12) memcpy(&handle_->testAmplitude, data + 8, 4);
        Qel_log(3, __FILE__, __LINE__, "%s %s:FingerID test mode [mode=%d lvl=%d amp:%d]", vendor_ ? vendor_ : "",
                part_ ? part_ : "", handle_->testLevel, handle_->testAmplitude, rawToFixed(handle_->testAmplitude));
        return 0;
    }
    if (mode == 5 || mode == 9 || mode == 0) return enableForClient(0, 0);
    if (mode == 4) {
        uint32_t interval = 10000;
        if (length >= 8) memcpy(&interval, data + 4, 4);
        Qel_log(3, __FILE__, __LINE__, "%s %s:active test mode [interval: %d]", vendor_ ? vendor_ : "",
                part_ ? part_ : "", interval);
        return enableForClient(interval, pseudo);
    }
    return 0;
}

// Commands 2 (read) and 3 (write): {u16 register, u8 length} and at most
// 128 data bytes; neither reads or writes past the host's buffers.
// Usage page and usage, one application collection holding one input
// report of `bytes` 8-bit values from 0 to 255.
uint32_t RuvinSensor::describe(void* out, QelAnswerLength* length) {
    if (report_.usagePage == 0) return kQelUnsupported;
    if (out == nullptr || length->capacity < kReportDescriptorBytes) return kQelNoMemory;
    const uint8_t d[kReportDescriptorBytes] = {0x06,
                                               uint8_t(report_.usagePage),
                                               uint8_t(report_.usagePage >> 8),
                                               0x0A,
                                               uint8_t(report_.usage),
                                               uint8_t(report_.usage >> 8),
                                               0xA1,
                                               0x01,
                                               0x15,
                                               0x00,
                                               0x26,
                                               0xFF,
                                               0x00,
                                               0x75,
                                               0x08,
                                               0x95,
                                               report_.bytes,
                                               0x81,
                                               0x02,
                                               0xC0};
    memcpy(out, d, sizeof d);
    length->produced = sizeof d;
    return 0;
}

uint32_t RuvinSensor::matches(uint32_t usagePage, uint32_t usage) {
    return report_.usagePage != 0 && usagePage == report_.usagePage && usage == report_.usage;
}

uint32_t RuvinSensor::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    if (code == 57) return clientList(in, inLength, out, length);
    if (code != 2 && code != 3) return QelService::command(code, in, inLength, out, length);
    uint64_t room = length->capacity;
    length->produced = 0;
    const auto* request = static_cast<const uint8_t*>(in);
    if (!request || inLength < 3) return QEL_REPORT(kQelBadArgument);
    uint16_t reg;
    memcpy(&reg, request, 2);
    uint32_t n = request[2];
    if (n > 128) return kQelBadArgument;
    if (code == 2) {
        if (!out || room < n) return QEL_REPORT(kQelBadArgument);
        uint32_t status = readRegister(reg, out, n);
        if (status == 0) length->produced = n;
        return status;
    }
    if (inLength < 3 + uint64_t(n)) return QEL_REPORT(kQelBadArgument);
    return writeRegister(reg, request + 3, n);
}

// The name of a client: the row whose object, or whose object's endpoint,
// is the client; else the token printed.
void RuvinSensor::clientName(uint64_t client, char name[12]) const {
    memset(name, 0, 12);
    if (client == 0) {
        memcpy(name, "(null)", 6);
        return;
    }
    const QelHubTables& t = Qel_tables();
    for (size_t i = 0; i < t.rowCount; ++i) {
        QelService* o = t.rows[i].object;
        if (o && (qel_arg(o) == client || qel_arg(o->endpoint()) == client)) {
            strncpy(name, t.rows[i].name, 11);
            return;
        }
    }
    ZIV_format(name, 12, "%p", reinterpret_cast<void*>(client));
}

// Command 57: 36-byte entries {name, interval, latency, active, flag1,
// flag4, 13 bytes}; the aggregate first unless a slot index is asked for.
uint32_t RuvinSensor::clientList(const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    uint64_t room = length->capacity;
    length->produced = 0;
    constexpr uint32_t kEntry = 36;
    uint32_t only = 0xFFFFFFFF;
    if (in && inLength >= 4) memcpy(&only, in, 4);
    if (only != 0xFFFFFFFF && only >= handle_->mux().count()) return QEL_REPORT(kQelBadArgument);
    uint32_t entries = only != 0xFFFFFFFF ? 1 : 1 + handle_->mux().count();
    if (!out || room < uint64_t(kEntry) * entries) return kQelNoMemory;
    auto* bytes = static_cast<uint8_t*>(out);
    memset(bytes, 0, uint64_t(kEntry) * entries);
    uint32_t at = 0;
    if (only == 0xFFFFFFFF) {
        memcpy(bytes, "<aggregate>", 11);
        uint32_t interval = handle_->fastestActiveInterval(), latency = handle_->fastestLatency();
        memcpy(bytes + 12, &interval, 4);
        memcpy(bytes + 16, &latency, 4);
        bytes[20] = 1;
        at = 1;
    }
    for (uint32_t i = 0; i < handle_->mux().count(); ++i) {
        if (only != 0xFFFFFFFF && i != only) continue;
        const SensorMuxSlot& slot = handle_->mux().slot(i);
        uint8_t* e = bytes + kEntry * at++;
        clientName(slot.client, reinterpret_cast<char*>(e));
        memcpy(e + 12, &slot.interval, 4);
        memcpy(e + 16, &slot.latency, 4);
        e[20] = slot.client != 0;
        e[21] = slot.flag1;
        e[22] = slot.flag4;
        describeClient(slot, e);
    }
    length->produced = uint64_t(kEntry) * entries;
    return 0;
}

uint32_t RuvinSensor::setClientLatency(uint32_t latency, uint64_t client) {
    uint32_t status = handle_->setClientProperty(kMuxLatency, latency, client);
    if (status) return QEL_REPORT(status);
    uint32_t now = handle_->fastestLatency();
    if (now != latency_) {
        latency_ = now;
        uint32_t requested = handle_->currentInterval();
        if (requested && (status = configureRate(requested)) != 0) return QEL_REPORT(status);
    }
    return 0;
}

uint32_t RuvinSensor::registerDump(void* out, QelAnswerLength* length) {
    const uint16_t* list = nullptr;
    uint32_t count = getRegisterList(&list);
    if (!out || length->capacity < 4 + 4ull * count) return kQelBadArgument;
    auto* bytes = static_cast<uint8_t*>(out);
    memcpy(bytes, &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t value = 0;
        uint32_t status = readRegister(list[i], &value, 1);
        if (status) return QEL_REPORT(status);
        uint16_t pair[2] = {list[i], value};
        memcpy(bytes + 4 + 4 * i, pair, 4);
    }
    length->produced = 4 + 4ull * count;
    return 0;
}

// Supported rates in Hz; intervals above one second are left out.
uint32_t RuvinSensor::ratesInHz(void* out, QelAnswerLength* length) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < rateCount_; ++i)
        if (rates_[i].interval <= 1000000) ++n;
    if (!out || length->capacity < 4ull * n) return kQelBadArgument;
    uint32_t at = 0;
    for (uint32_t i = 0; i < rateCount_; ++i) {
        uint32_t interval = rates_[i].interval;
        if (interval > 1000000) continue;
        uint32_t hz = interval ? 1000000 / interval : 0;
        memcpy(static_cast<uint8_t*>(out) + 4 * at++, &hz, 4);
    }
    length->produced = 4ull * n;
    return 0;
}

ComponentCheckCounters RuvinSensor::counters() const { return {sampleCount_, sampleCount_, 0}; }

void RuvinSensor::recordCheck(uint32_t index) {
    if (check_) check_->record(index, Qel_get_current_timestamp(), counters());
}

uint32_t RuvinSensor::textReport(uint32_t index, void* out, QelAnswerLength* length) {
    if (!out || length->capacity == 0) return kQelBadArgument;
    char* text = static_cast<char*>(out);
    size_t n = writeTextReport(index, text, length->capacity);
    if (n < length->capacity) text[n++] = 0;
    length->produced = n;
    return 0;
}

size_t RuvinSensor::writeTextReport(uint32_t index, char* text, size_t room) {
    uint32_t powered = activeMask_ != 0;
    return check_       ? check_->writeTextReport(index, Qel_get_current_timestamp(), counters(), powered, text, room)
           : index == 3 ? component_check_power_text(powered, text, room)
                        : 0;
}

uint32_t RuvinSensor::lookupRate(uint32_t interval, uint32_t* code) const {
    if (!rates_ || rateCount_ == 0) return kQelUnsupported;
    for (uint32_t i = 0; i < rateCount_; ++i)
        if (rates_[i].interval <= interval) {
            *code = i;
            return 0;
        }
    *code = rateCount_ - 1;
    return 0;
}

uint32_t RuvinSensor::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    switch (id) {
        case 0: return put_u32(out, length, effectiveInterval_);
        case 13: return put_u32(out, length, enableState_ == 1 ? 1 : 0);
        case 15: return put_text(out, length, vendor_);
        case 16: return put_text(out, length, part_);
        case 18:
        case 19: return put_text(out, length, variant_);
        case 17: return put_u32(out, length, sensorId_);
        case 45: return put_u32(out, length, settleTime_);
        case 80: return put_u32(out, length, testMode_);
        case 53: return put_u32(out, length, hold_);
        case 33: return ratesInHz(out, length);
        case 25: return put_u32(out, length, 0);
        case 64: return put_u32(out, length, statusWord_);
        case 51: {
            uint32_t interval = 0;
            if (!out || length->capacity < 4) return kQelBadArgument;
            if (uint32_t status = readCurrentInterval(&interval)) return status;
            return put_u32(out, length, interval);
        }
        case 52:
            if (!out || length->capacity < 4) return kQelBadArgument;
            return readCurrentMode(out, length);
        case 90:
        case 91: {
            if (!out || length->capacity < 2) return kQelBadArgument;
            uint16_t v = id == 90 ? 0x5A56 : 33028;  // our vendor code and the product identifier
            memcpy(out, &v, 2);
            length->produced = 2;
            return 0;
        }
        case 67: {
            if (!out || length->capacity < 20) return kQelBadArgument;
            uint64_t host = qel_arg(endpoint());
            uint32_t words[5] = {batchPeriod_, latency_, handle_->mux().getForClient(kMuxLatency, host),
                                 handle_->mux().getForClient(kMuxInterval, host), hostSamplesPerBatch_};
            memcpy(out, words, 20);
            length->produced = 20;
            return 0;
        }
        case 56: return registerDump(out, length);
        case 88: return put_u32(out, length, auxFlag_);
        case 61: return put_u32(out, length, reportWhenAsleep_);
        case 84: return put_u32(out, length, handle_->mux().minimumOverClients(kMuxFlag4, true));
        case 34: return put_u32(out, length, handle_->flags & 1);
        case 43: return put_u32(out, length, (handle_->flags >> 1) & 1);
        case 35: return put_u32(out, length, (handle_->flags >> 2) & 1);
        case 36: return put_u32(out, length, (handle_->flags >> 3) & 1);
        case 57:
        case 58:
        case 59:
        case 60: return textReport(id - 57, out, length);
        case 63: {
            if (!out || length->capacity < 4ull * rateCount_) return kQelBadArgument;
            for (uint32_t i = 0; i < rateCount_; ++i)
                memcpy(static_cast<uint8_t*>(out) + 4 * i, &rates_[i].interval, 4);
            length->produced = 4ull * rateCount_;
            return 0;
        }
        default: return QelService::getProperty(id, out, length, client);
    }
}

uint32_t RuvinSensor::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    uint32_t value = 0;
    if (data && length >= 4) memcpy(&value, data, 4);
    const QelServiceTableEntry* r = row();
    Qel_log(3, __FILE__, __LINE__, "%s: setProperty client=%p(%s), prop=%#x, size=%d, value=%#x", r ? r->name : "",
            reinterpret_cast<void*>(client), client && client == qel_arg(endpoint()) ? "AP" : "other", id, int(length),
            length == 4 ? value : 0);
    if (setRefused(id)) return kQelNotReady;
    switch (id) {
        case 53:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            return setHold(value != 0);
        case 0:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            return enableForClient(value, client);
        case 12:
            if (activeMask_) releaseActive(3);
            return 0;
        case 13:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            enableState_ = value ? 1 : 2;
            return 0;
        case 80: return setTestMode(static_cast<const uint8_t*>(data), length);
        case 88:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            auxFlag_ = value;
            return 0;
        case 22:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            return setClientLatency(value, client);
        case 50:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            return handle_->setClientProperty(kMuxFlag1, value, client);
        case 34:
        case 35:
        case 36: {
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            const uint8_t bit = uint8_t(1u << (id == 34 ? 0 : id == 35 ? 2 : 3));
            handle_->flags = value ? uint8_t(handle_->flags | bit) : uint8_t(handle_->flags & ~bit);
            if (id != 36) handle_->reevaluate();
            return 0;
        }
        case 43: return kQelUnsupported;
        case 61:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            reportWhenAsleep_ = value;
            return 0;
        case 84: {
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            uint32_t status = handle_->setClientProperty(kMuxFlag4, value, client);
            return status ? QEL_REPORT(status) : refreshClientRate();
        }
        case 89:
            if (length < 4) return QEL_REPORT(kQelBadArgument);
            clientRateOverride_ = value;
            return refreshClientRate();
        default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t RuvinSensor::enableForClient(uint32_t interval, uint64_t client) {
    uint32_t status = handle_->setClientInterval(interval, client, effectiveInterval_);
    if (status) return QEL_REPORT(status);  // a full table changes nothing
    uint32_t requested = handle_->currentInterval();
    bool wasRunning = effectiveInterval_ != 0;
    if (client && client == qel_arg(endpoint())) {
        if (hostInterval_ && !interval) recordCheck(kCheckHostDisable);
        if (!hostInterval_ && interval) recordCheck(kCheckHostEnable);
        hostInterval_ = interval;
    }
    if (wasRunning && !requested) recordCheck(kCheckDisable);
    if (!wasRunning && requested) recordCheck(kCheckEnable);
    uint64_t now = Qel_get_current_timestamp();
    if (requested) {
        if (!(activeMask_ & 1)) {
            if (activeMask_ == 0) {
                status = setPowered(true);
                if (status && status != kQelUnsupported) return QEL_REPORT(status);
                status = setHardwareEnabled(true);
                if (status && status != kQelUnsupported) return QEL_REPORT(status);
                power_.set(1, now);
                sampleCount_ = 0;
                settleDeadline_ = now + settleTime_;
            }
            activeMask_ |= 1;
            if ((status = setStreaming(true)) != 0) return QEL_REPORT(status);
        }
        clientRateValue_ = clientFacingValue();
        latency_ = handle_->fastestLatency();
        status = configureRate(requested);
        return status ? QEL_REPORT(status) : 0;
    }
    if (activeMask_) {
        applyRate(0, 0, 1);
        updateConfiguration(0);
        broadcastStatus(0);
        setStreaming(false);
        releaseActive(1);
    }
    return 0;
}

void RuvinSensor::releaseActive(uint8_t bits) {
    activeMask_ &= uint8_t(~bits);
    if (activeMask_) return;
    setHardwareEnabled(false);
    setPowered(false);
    power_.set(0, Qel_get_current_timestamp());
    settleDeadline_ = 0;
}

void RuvinSensor::applyRate(uint32_t interval, uint32_t latency, uint32_t reportMode) {
    uint64_t now = Qel_get_current_timestamp();
    reportMode_ = reportMode;
    powerMode_.set(interval == 0 ? 0 : reportMode == 1 ? 1 : 2, now);
    uint32_t intervals[PowerLogState::kMaxStates] = {};
    for (uint32_t i = 0; i < rateCount_ && i < PowerLogState::kMaxStates; ++i) intervals[i] = rates_[i].interval;
    sampleInterval_.set(sensor_bucket(latency, intervals, rateCount_), now);
    if (interval == effectiveInterval_) return;
    effectiveInterval_ = interval;
    handle_->sensorPeriodChanged(interval);
    Qel_service_broadcast(1, 0, interval ? 1000000 / interval : 0, 0, qel_arg(row()));
}

void RuvinSensor::updateConfiguration(uint32_t batchPeriod) {
    batchPeriod_ = batchPeriod;
    batchInterval_.set(sensor_bucket(effectiveInterval_ ? batchPeriod : 0, kSensorBatchIntervals, kSensorBatchBuckets),
                       Qel_get_current_timestamp());
    hostSamplesPerBatch_ = 0;
    HostEndpoint* host = endpoint();
    if (!host) return;
    const uint64_t token = qel_arg(host);
    const uint32_t hostLatency = handle_->mux().getForClient(kMuxLatency, token);
    if (batchPeriod && hostInterval_) {
        uint64_t samples = uint64_t(hostLatency / batchPeriod) * batchPeriod / hostInterval_;
        hostSamplesPerBatch_ = uint32_t(samples < 0xFFFE ? samples : 0xFFFE);
    }
    // The host is rung once per batch; every host endpoint is a shared-memory
    // one. Responses ring at once whatever the count.
    static_cast<SharedMemoryEndpoint*>(host)->setCoalescing(uint16_t(hostSamplesPerBatch_));
}

// A batch can hand over fewer records than the count (samples dropped while
// the chip settles, say): rung only by the count, the host would then get
// every later batch one batch late, past the latency it asked for.
void RuvinSensor::endBatch() {
    HostEndpoint* host = endpoint();
    if (host && hostSamplesPerBatch_ >= 2) static_cast<SharedMemoryEndpoint*>(host)->flush();
}

void RuvinSensor::broadcastStatus(uint32_t value) {
    statusWord_ = value;
    Qel_service_broadcast(1, 64, value, 4, qel_arg(row()));
}

void RuvinSensor::sendEventToTarget(uint64_t timestamp) {
    if (SystickService* systick = SystickService::instance(); systick && systick->row())
        Qel_service_command(systick->row(), kQelCmdBroadcast, 2, timestamp, 0, 0, qel_arg(row()));
}

uint32_t RuvinSensor::clientFacingValue() const {
    return clientRateOverride_ ? clientRateOverride_ : handle_->mux().minimumOverClients(kMuxFlag4, true);
}

// The drivers program the clients' rate value with the rate, so a running
// sensor is configured again.
uint32_t RuvinSensor::refreshClientRate() {
    clientRateValue_ = clientFacingValue();
    const uint32_t requested = handle_->currentInterval();
    if (requested == 0) return 0;
    const uint32_t status = configureRate(requested);
    return status && status != kQelUnsupported ? QEL_REPORT(status) : 0;
}

bool RuvinSensor::isSampleDue(uint64_t timestamp) {
    if (effectiveInterval_ == 0 && testMode_ == 0) return false;
    if (reportWhenAsleep_ == 0 && !Qel_platform_flag()) return false;
    ++sampleCount_;
    return settleDeadline_ < timestamp;
}

void RuvinSensor::publish(uint16_t type, uint64_t timestamp, const void* payload, uint32_t length, bool event) {
    if (check_) check_->checkpoint(timestamp, effectiveInterval_ != 0, effectiveInterval_, counters());
    SensorRecord record{type, timestamp, payload, length};
    int32_t amplitude = rawToFixed(handle_->testAmplitude);
    if (amplitude == 0x7FFFFFFF) QEL_FATAL("sensor test amplitude out of range");
    handle_->dither = amplitude;
    handle_->random = Qel_random;
    handle_->deliver(
        record, event ? 1 : 0, 0,
        [](void* c, uint64_t client, const SensorRecord* records, uint32_t n) {
            auto* row = static_cast<QelServiceTableEntry*>(c);
            for (uint32_t i = 0; i < n; ++i)
                Qel_service_send_data_to(row, reinterpret_cast<const void*>(client), records[i].type, 0,
                                         records[i].timestamp, records[i].payload, records[i].length);
        },
        row());
}
