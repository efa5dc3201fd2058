#include "alwayson/hub/wireless/ahb_hid_transport.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/hub/service/qel_types.h"
#include "alwayson/hub/service/run_loop.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kHighLevel = 1;  // polarity flag: a high level (mode 0x804)
constexpr uint32_t kPayloadText = 3 * 32 + 1;

void hex(char* out, const uint8_t* bytes, uint32_t length) {
    out[0] = 0;
    for (uint32_t i = 0, n = 0; i < length && n + 4 <= kPayloadText; ++i, n += 3)
        snprintf(out + n, 4, " %02x", bytes[i]);
}

}  // namespace

uint32_t TamrelAHBHIDOverI2C::init(RunLoop* runLoop, InputReport input, InputFailure failure, TamrelLogSink log,
                                   void* context) {
    input_ = input;
    failure_ = failure;
    log_ = log;
    context_ = context;
    GpioRunLoopEventSource::init(&interrupt_, pin_);
    RunLoopEventSource::setHandler(&interrupt_.base, onInterrupt, this);
    GpioRunLoopEventSource::setPolarity(&interrupt_, kHighLevel);
    interrupt_.oneShot = 1;
    if (runLoop) runLoop->addEventSource(&interrupt_.base.source);
    return 0;
}

uint32_t TamrelAHBHIDOverI2C::getReportDescriptor(void* buffer, uint64_t* size) {
    if (buffer == nullptr || size == nullptr || *size < config_->descriptorLength) return kQelError;
    memcpy(buffer, config_->descriptor, config_->descriptorLength);
    *size = config_->descriptorLength;
    return 0;
}

bool TamrelAHBHIDOverI2C::logged(const uint8_t* ids, uint64_t count, uint8_t id) const {
    for (uint64_t i = 0; i < count; ++i)
        if (ids[i] == id) return true;
    return false;
}

void TamrelAHBHIDOverI2C::logPayload(const char* what, uint8_t id, uint32_t type, uint8_t status, uint32_t size,
                                     const uint8_t* bytes, uint32_t length) {
    char text[kPayloadText];
    hex(text, bytes, length);
    log_("%s line %d [%s report id: 0x%02x, type 0x%02x, status 0x%02x, size: 0x%04x, payload:%s]", __PRETTY_FUNCTION__,
         __LINE__, what, id, type, status, size, text);
}

uint32_t TamrelAHBHIDOverI2C::setReport(uint32_t type, uint8_t id, const uint8_t* data, uint32_t length) {
    uint32_t payload = length ? length - 1 : 0;
    if (length == 0 || payload > kTamrelMaxPayload || data == nullptr) {
        log_("%s line %d [Payload too large]", __PRETTY_FUNCTION__, __LINE__);
        return kQelError;
    }
    if (!addressBook_) {
        log_("%s line %d [Descriptor not available, needs to be retrieved]", __PRETTY_FUNCTION__, __LINE__);
        return kQelError;
    }
    uint8_t command[kTamrelCommandBytes];
    uint32_t n = tamrel_set_command(id, data + 1, payload, command);
    uint32_t status = access_->write(writeAddr_, command, n);
    uint8_t answer = 0;
    if (status == 0) status = access_->read(readStatusAddr_, &answer, 1);
    if (status != 0) {
        log_("%s line %d []", __PRETTY_FUNCTION__, __LINE__);
        return status;
    }
    if (answer != 0)
        log_("%s line %d [set report declined, id: 0x%02x, status 0x%02x]", __PRETTY_FUNCTION__, __LINE__, id, answer);
    if (type != kInput && logged(config_->loggedFeatureIds, config_->loggedFeatureCount, id))
        logPayload("set", id, type, answer, payload, data + 1, payload);
    return 0;
}

uint32_t TamrelAHBHIDOverI2C::getReport(uint32_t type, uint8_t id, uint8_t* buffer, uint32_t* length) {
    if (!addressBook_) {
        log_("%s line %d [Descriptor not available, needs to be retrieved]", __PRETTY_FUNCTION__, __LINE__);
        return kQelError;
    }
    if (buffer == nullptr || length == nullptr) return kQelBadArgument;
    uint8_t command[5];
    tamrel_get_command(tamrel_type_byte(type), id, command);
    uint32_t status = access_->write(writeAddr_, command, sizeof command);
    if (status == 0) ZIV_scheduler_pause(config_->reportResponseDelayUs);
    uint8_t head[3] = {};
    if (status == 0) status = access_->read(readStatusAddr_, head, sizeof head);
    if (status != 0) {
        log_("%s line %d []", __PRETTY_FUNCTION__, __LINE__);
        return status;
    }
    TamrelGetStatus answer = tamrel_get_status(head);
    if (answer.status != 0) {
        log_("%s line %d [get report declined, id: 0x%02x, type 0x%02x, status 0x%02x, size: 0x%04x]",
             __PRETTY_FUNCTION__, __LINE__, id, type, answer.status, answer.size);
        *length = 0;
        return 0;
    }
    uint32_t n = tamrel_get_read_length(answer.size, *length);
    if (n > 0) status = access_->read(readPayloadAddr_, buffer, n);
    if (status != 0) {
        log_("%s line %d []", __PRETTY_FUNCTION__, __LINE__);
        return status;
    }
    *length = n;
    bool log = type != kInput ? logged(config_->loggedFeatureIds, config_->loggedFeatureCount, id)
                              : n >= 2 && logged(config_->loggedInputIds, config_->loggedInputCount, buffer[0]);
    if (log) logPayload("get", id, type, answer.status, answer.size, buffer, n);
    return 0;
}

uint32_t TamrelAHBHIDOverI2C::setAddressBook(const void* record, uint64_t length) {
    TamrelAddressBook book;
    if (!tamrel_parse_address_book(record, length, &book)) return kQelError;
    writeAddr_ = book.writeAddr;
    readStatusAddr_ = book.readStatusAddr;
    readLengthAddr_ = book.readLengthAddr;
    readPayloadAddr_ = book.readPayloadAddr;
    endAddr_ = book.endAddr;
    addressBook_ = 1;
    return 0;
}

uint32_t TamrelAHBHIDOverI2C::checkFirmware() {
    uint32_t status = kQelError;
    for (uint32_t i = 0; i < kCheckAttempts && status != 0; ++i) {
        uint8_t buffer[100];
        uint32_t length = sizeof buffer;
        status = getReport(kFeature, kFirmwareReport, buffer, &length);
    }
    return status;
}

uint32_t TamrelAHBHIDOverI2C::onInterrupt(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<TamrelAHBHIDOverI2C*>(argument);
    uint64_t timestamp = self->interrupt_.lastInterruptUs;
    uint8_t buffer[kInterruptBytes];
    uint32_t length = sizeof buffer;
    uint32_t status = self->getReport(kInput, 0, buffer, &length);
    if (status != 0) {
        if (self->failure_) self->failure_(self->context_, timestamp, status);
    } else if (length >= 2 && self->input_) {
        self->input_(self->context_, timestamp, buffer + 1, length - 1);
    }
    if (self->interruptWanted_) GpioRunLoopEventSource::arm(&self->interrupt_);
    return 0;
}
