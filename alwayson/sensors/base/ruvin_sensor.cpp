#include "alwayson/sensors/base/ruvin_sensor.h"

#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"

namespace {

uint32_t put_u32(void* out, uint64_t* length, uint32_t value) {
    if (!out || *length < 4) return kQelBadArgument;
    memcpy(out, &value, 4);
    *length = 4;
    return 0;
}

uint32_t put_text(void* out, uint64_t* length, const char* text) {
    if (!text) return kQelUnsupported;
    uint64_t n = strlen(text) + 1;
    if (!out || *length < n) return kQelBadArgument;
    memcpy(out, text, n);
    *length = n;
    return 0;
}

struct Delivery {
    QelServiceTableEntry* row;
    uint16_t type;
    uint64_t timestamp;
    const void* payload;
    uint32_t length;
};

}  // namespace

RuvinSensor::RuvinSensor() = default;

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

uint32_t RuvinSensor::getProperty(uint32_t id, void* out, uint64_t* length, uint64_t client) {
    switch (id) {
    case 0: return put_u32(out, length, effectiveInterval_);
    case 13: return put_u32(out, length, enableState_ == 1 ? 1 : 0);
    case 15: return put_text(out, length, vendor_);
    case 16: return put_text(out, length, part_);
    case 17: return put_u32(out, length, sensorId_);
    case 45: return put_u32(out, length, settleTime_);
    case 63: {
        if (!out || *length < 4ull * rateCount_) return kQelBadArgument;
        for (uint32_t i = 0; i < rateCount_; ++i) memcpy(static_cast<uint8_t*>(out) + 4 * i, &rates_[i].interval, 4);
        *length = 4ull * rateCount_;
        return 0;
    }
    default: return QelService::getProperty(id, out, length, client);
    }
}

uint32_t RuvinSensor::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    uint32_t value = 0;
    if (length >= 4) memcpy(&value, data, 4);
    switch (id) {
    case 0:
        if (length < 4) return QEL_REPORT(kQelBadArgument);
        return enableForClient(value, client);
    case 13:
        if (length < 4) return QEL_REPORT(kQelBadArgument);
        enableState_ = value ? 1 : 2;
        return 0;
    default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t RuvinSensor::enableForClient(uint32_t interval, uint64_t client) {
    uint32_t status = handle_.setClientInterval(interval, client, effectiveInterval_);
    if (status) return QEL_REPORT(status);  // a full table changes nothing
    uint32_t requested = handle_.currentInterval();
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
        status = configureRate(requested);
        return status ? QEL_REPORT(status) : 0;
    }
    if (activeMask_) {
        applyRate(0);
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

void RuvinSensor::applyRate(uint32_t interval) {
    if (interval == effectiveInterval_) return;
    effectiveInterval_ = interval;
    handle_.sensorPeriodChanged(interval);
}

bool RuvinSensor::isSampleDue(uint64_t timestamp) {
    if (effectiveInterval_ == 0) return false;
    ++sampleCount_;
    return settleDeadline_ < timestamp;
}

void RuvinSensor::publish(uint16_t type, uint64_t timestamp, const void* payload, uint32_t length) {
    Delivery d{row(), type, timestamp, payload, length};
    handle_.dispatch(timestamp, 0, 0, [](void* c, uint64_t client) {
        auto* d = static_cast<Delivery*>(c);
        Qel_service_send_data_to(d->row, reinterpret_cast<const void*>(client), d->type, 0, d->timestamp, d->payload,
                                 d->length);
    }, &d);
}
