// The SMC link services.
#include "alwayson/hub/endpoints/smc_link.h"

#include <string.h>

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "arch/cpu.h"
#include "kernel/power/dev_pmgr.h"
#include "ziv/abort.h"
#include "ziv/vm.h"

namespace {

constexpr uint16_t kKeyRecord = 32;
constexpr uint16_t kOutOfQueueWrite = 33;
constexpr uint16_t kChargePath = 232;
constexpr uint16_t kLinkReady = 233;
constexpr uint16_t kPowerState = 236;
constexpr uint8_t kRead = 16;
constexpr uint8_t kWrite = 17;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kInterruptKind = 0x10000;
constexpr uint32_t kLinkEvent = 10;
constexpr uint16_t kPowerDownState = 3;
constexpr uint16_t kPowerDownPins[] = {0, 5, 6, 32, 33};  // the always-on controller's
constexpr uint32_t kPowerDownPinConfig = 0x10040B;
constexpr uint32_t kPowerDownDomain = 49, kDomainOff = 0;

uint64_t s_smc_page;

// Maps the page on first use and keeps the address; a result of 0 is not remembered, so the next
// call tries again.
uint64_t smc_page() {
    if (s_smc_page == 0) s_smc_page = _ziv_vm_map_region(kSmcDoorbellPage, kPageBytes);
    return s_smc_page;
}

// The 8 bytes before the data of a key record. endRequest reads answers by the same offsets: byte
// 0 is zero on success, byte 2 is the data size, and the data starts at byte 8.
struct __attribute__((packed)) KeyBody {
    uint8_t command;
    uint8_t zero0;
    uint8_t size;
    uint8_t zero1;
    uint32_t key;
};

}  // namespace

// The callout must be initialised and attached to the run loop before sendNext first schedules it.
uint32_t SmcService::start(RunLoop* runLoop) {
    runLoop_ = runLoop;
    Callout::init(&callout_, onCallout, this);
    runLoop->addEventSource(&callout_.source);
    Callout::markIdle(&callout_);
    return 0;
}

// The lookups may leave either service unset, so notification tests both pointers before use.
// Mapping the doorbell page here spares ringDoorbell from doing it on its first call.
uint32_t SmcService::configure(RunLoop*) {
    Qel_service_find_by_name("compass", &compass_);
    Qel_service_find_by_name("zma", &zma_);
    smc_page();
    Qel_log(7, "smc", __LINE__, "%s service ready!!\n", "smc");
    return 0;
}

uint32_t SmcService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (id == 208) return kQelUnsupported;
    return QelService::setProperty(id, data, length, client);
}

// Until this has run, ringDoorbell writes nothing. The offset must lie inside the one mapped page,
// which setLink checks before it calls here.
void SmcService::armDoorbell(uint32_t offset, uint32_t value) {
    doorbellOffset_ = offset;
    doorbellValue_ = value;
    armed_ = 1;
}

// Handed to the ring as its interrupt function by setLink, with the SmcService as argument; the
// cast relies on that pairing.
void SmcService::ringDoorbell(void* argument) {
    auto* self = static_cast<SmcService*>(argument);
    if (self->armed_ && smc_page()) ziv_cpu_mmio_write32(smc_page() + self->doorbellOffset_, self->doorbellValue_);
}

// Appends a copy of the request and sends it if nothing is in flight. An oversized request is
// refused by the return value alone, while a full queue is told through the callback and returns
// 0, so the caller hears of each failure once.
uint32_t SmcService::queue(const SmcKeyRequest& request) {
    if (request.size > 8) return kQelBadArgument;
    if (count_ == kQueueSlots) {
        QEL_REPORT(kQelNoSpace);
        if (request.callback) request.callback(request.context, kQelNoSpace, nullptr, 0);
        else Qel_log(3, "smc", __LINE__, "%s: callback is null\n", "smcReadWriteKey");
        return 0;
    }
    queue_[count_++] = request;
    sendNext();
    return 0;
}

// The length in the header covers the key body and the data, so a 4-byte write gives 8 + 4 = 12.
// Without an endpoint or adapter the record is dropped silently; a queued request then ends by its
// timeout.
void SmcService::sendRecord(uint16_t type, uint8_t command, uint32_t key, const uint8_t* data, uint8_t size) {
    KeyBody body = {command, 0, size, 0, key};
    QelRecordHeader header;
    qel_record_header_fill(&header, type, sizeof body + size, 1, counter_++, Qel_get_current_timestamp());
    QelSegment segments[3] = {{&header, sizeof header}, {&body, sizeof body}, {data, size}};
    if (endpoint() && endpoint()->adapter()) endpoint()->adapter()->send(row(), 0, 0, segments, size ? 3 : 2);
}

// Keeps one request in flight at a time, and it stays in slot 0 until endRequest removes it.
// Before the link is ready the first request starts the link timer, and waiting_ keeps later ones
// from restarting it. Both waits share one callout.
void SmcService::sendNext() {
    if (count_ == 0 || inFlight_) return;
    if (linkReady_) {
        inFlight_ = 1;
        const SmcKeyRequest& r = queue_[0];
        sendRecord(kKeyRecord, r.write ? kWrite : kRead, r.key, r.data, static_cast<uint8_t>(r.size));
        Callout::schedule(&callout_, kAnswerTimeoutUs, 0);
    } else if (!waiting_) {
        waiting_ = 1;
        Callout::schedule(&callout_, kLinkTimeoutUs, 0);
    }
}

uint32_t SmcService::onCallout(void* context) {
    auto* self = static_cast<SmcService*>(context);
    Callout::markIdle(&self->callout_);
    // waiting_ tells which of the two waits ran out: a link that never came up is fatal, while a
    // missing answer only fails the oldest request.
    if (self->waiting_) ZIV_abort("SMC-RADEZ Link failed to be ready in time");
    self->endRequest(true, nullptr, 0);
    return 0;
}

// The first answer ends the oldest request (answers carry no key).
void SmcService::endRequest(bool timedOut, const uint8_t* answer, uint32_t length) {
    if (!inFlight_) return;
    Callout::cancel(&callout_);
    inFlight_ = 0;
    // The request is copied out because the shift overwrites slot 0, and its callback and size are
    // still needed below.
    SmcKeyRequest r = queue_[0];
    for (uint32_t i = 1; i < count_; ++i) queue_[i - 1] = queue_[i];
    --count_;
    uint32_t status = 0;
    const uint8_t* data = nullptr;
    uint32_t data_length = 0;
    // The timeout is tested first because answer is null in that case.
    if (timedOut) status = kQelTimeout;
    else if (length < 8 || answer[0] != 0) status = kQelError;
    else if (!r.write) {
        // The size is cut to the bytes that arrived and then to the size asked for: a stated 8 in
        // a 14-byte answer to a 4-byte read goes from 8 to 6 to 4.
        data_length = answer[2];
        if (data_length > length - 8) data_length = length - 8;
        if (data_length > r.size) data_length = static_cast<uint32_t>(r.size);
        data = answer + 8;
    }
    // The slot is free and inFlight_ clear by now, so the callback may queue another request,
    // which can send the next one at once; the sendNext below then does nothing. The data points
    // into the answer, so a callback that needs it later must copy it.
    if (r.callback) r.callback(r.context, status, data, data_length);
    sendNext();
}

void SmcService::notification(const QelRecordHeader& header, const uint8_t* payload) {
    switch (header.type) {
        case kLinkReady:
            Qel_log(7, "smc", __LINE__, "SMC endpoint ready");
            Qel_service_broadcast(1, kLinkEvent, 1, 0, 0);
            // Both flags must change before sendNext, which would otherwise leave the requests
            // queued so far unsent.
            linkReady_ = 1;
            waiting_ = 0;
            Callout::cancel(&callout_);
            sendNext();
            return;
        case kChargePath: {
            if (compass_ == nullptr) return;
            // The payload is two 8-byte values and a path byte at offset 16, so the exact length
            // has to be checked before payload[16] is read.
            if (header.length != 17) {
                QEL_REPORT(kQelBadArgument);
                return;
            }
            uint64_t value = 0, second = 0;
            uint8_t path = payload[16];
            if (path > 2) {
                QEL_REPORT(kQelBadArgument);
                Qel_log(3, "smc", __LINE__, "unknown charge path %u", path);
                return;
            }
            // Only path 1 passes the first value on; for paths 0 and 2 compass gets 0 there, but
            // the second value in every case.
            if (path == 1) memcpy(&value, payload, 8);
            memcpy(&second, payload + 8, 8);
            Qel_service_set_property(compass_, 213, &value, 8, 0);
            Qel_service_set_property(compass_, 218, &second, 8, 0);
            if (zma_) Qel_service_set_property(zma_, 214, payload, 17, 0);
            return;
        }
        case kPowerState:
            // The state is a little-endian 16-bit word followed by one byte, so the bytes 3, 0, 0
            // lead to powerDown.
            if (header.length >= 3 && (payload[0] | payload[1] << 8) == kPowerDownState && payload[2] == 0) powerDown();
            // Sent for any power state, and after powerDown has returned when that runs. It goes
            // past the queue, so it neither waits for a request in flight nor starts the answer
            // timer.
            sendRecord(kOutOfQueueWrite, kWrite, smc_key("okgo"), nullptr, 0);
            return;
        default: return;
    }
}

// A pin that fails is reported but does not stop the others or the switching off of the domain.
void SmcService::powerDown() {
    for (uint16_t pin : kPowerDownPins) {
        ziv_status_t status = Qel_gpio_configure(pin, kPowerDownPinConfig);
        if (status != 0) QEL_REPORT(status);
    }
    ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t)
    (ZIV_dev_pmgr, kPowerDownDomain, kDomainOff);
}

// Takes key commands, whose a1 and a2 are the address and size of an SmcKeyRequest, and packets
// from the link, whose a1 points at a record header with its payload behind it. Other codes go to
// the base class.
void SmcService::dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) {
    if (record->code == kSmcKeyCommand) {
        SmcKeyRequest request;
        if (a1 == 0 || a2 < sizeof request) return Qel_command_complete(record, kQelBadArgument, nullptr, 0);
        // The queue holds its own copy, so the caller's struct is not read after this call; what
        // its context points to must last until the callback.
        memcpy(&request, qel_ptr<void>(a1), sizeof request);
        return Qel_command_complete(record, queue(request), nullptr, 0);
    }
    if (record->code != kQelCmdPacketData && record->code != kQelCmdPacketCommand)
        return QelService::dispatch(a1, a2, a3, a4, record, client);
    QelRecordHeader header;
    const auto* sub = qel_ptr<const uint8_t>(a1);
    memcpy(&header, sub, sizeof header);
    // A command packet is the answer to the request in flight; a data packet is a notification the
    // other side sent by itself.
    if (record->code == kQelCmdPacketCommand) endRequest(false, sub + sizeof header, header.length);
    else notification(header, sub + sizeof header);
    Qel_command_complete(record, 0, nullptr, 0);
}

uint32_t SmcControlService::configure(RunLoop* runLoop) {
    ring_ = static_cast<InterruptSharedMemoryEndpoint*>(Qel_endpoint_find(4, "smc"));
    runLoop_ = runLoop;
    Qel_log(7, "smc", __LINE__, "%s service ready!!\n", "smc-control");
    return 0;
}

// Sets the interrupt, then the rings, then the doorbell, and only while the ring is neither
// configured nor started. setProperty has already turned away a null ring_.
uint32_t SmcControlService::setLink(const void* data, uint64_t length) {
    SmcLinkConfig config;
    if (length != sizeof config) return kQelBadArgument;
    if (ring_->configured() || ring_->started()) return kQelError;
    if (ring_->interruptSet()) {
        Qel_log(3, "smc", __LINE__, "smc-control: link set-up refused: interrupt already set");
        return kQelNotReady;
    }
    memcpy(&config, data, sizeof config);
    // Only the low 10 bits of the number are kept: 0x405 becomes 0x005 and, with the kind added,
    // 0x10005.
    ring_->setInterrupt(SmcService::ringDoorbell, smc_, (config.interrupt & 0x3FF) | kInterruptKind);
    // With both sizes zero the call sets the interrupt alone.
    if (config.toSmcSize == 0 && config.fromSmcSize == 0) return 0;
    uint32_t status = ring_->setSharedMemoryFromHost(config.toSmcAddress, config.toSmcSize, config.fromSmcAddress,
                                                     config.fromSmcSize);
    if (status) {
        Qel_log(3, "smc", __LINE__, "smc-control: rings refused: %#x", status);
        return status;
    }
    // The doorbell can be written only through the one mapped page, so the address must fall in
    // it; its low 12 bits become the offset. Any other address is reported, but the rings stay set
    // and the call still returns 0.
    if ((config.doorbellAddress & ~uint64_t(kPageBytes - 1)) == kSmcDoorbellPage)
        smc_->armDoorbell(static_cast<uint32_t>(config.doorbellAddress & (kPageBytes - 1)), config.doorbellValue);
    else QEL_REPORT(kQelBadArgument);
    return 0;
}

uint32_t SmcControlService::setEnable(const void* data, uint64_t length) {
    if (length < 1) return kQelBadArgument;
    if (!ring_->configured()) return kQelError;
    // The ring is started on the first call whatever the byte says, and started() is asked again
    // below because the start may not have taken effect.
    if (!ring_->started()) ring_->start(runLoop_);
    uint8_t on = *static_cast<const uint8_t*>(data);
    if (on && ring_->started()) ring_->enable(true);
    enable_ = on;
    return 0;
}

uint32_t SmcControlService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (ring_ == nullptr) return QelService::setProperty(id, data, length, client);
    switch (id) {
        case 209: return setLink(data, length);
        case 208: return setEnable(data, length);
        // The 8 bytes hold the mode in the first four and the operation in the next two; the last
        // two are not read.
        case 210: {
            uint32_t mode;
            uint16_t op;
            if (length != 8) return kQelBadArgument;
            memcpy(&mode, data, 4);
            memcpy(&op, static_cast<const uint8_t*>(data) + 4, 2);
            Qel_smc_gpio_set(op, mode, nullptr, nullptr);
            return 0;
        }
        default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t SmcControlService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id != 209) return QelService::getProperty(id, out, length, client);
    if (ring_ && ring_->started()) return kQelError;
    return kQelNoMemory;  // no firmware-owned rings in this system
}

uint32_t Qel_smc_gpio_set(uint32_t op, uint32_t mode, SmcKeyCallback callback, void* context) {
    // An operation other than 0 sends nothing and counts as done, so the callback gets status 0 at
    // once.
    if (op != 0) {
        if (callback) callback(context, 0, nullptr, 0);
        return 0;
    }
    uint32_t value;
    uint32_t byte = mode & 0xFF;
    // Mode 0x001 gives 0x3000001 and 0x101 gives 0x3000003. A low byte of 0 gives 0x3000000 unless
    // one of bits 9 to 11 is set, so 0x200 is refused.
    if (byte == 1) value = 0x3000001 | (mode & 0x100 ? 2 : 0);
    else if (byte == 0 && (mode & 0xE00) == 0) value = 0x3000000;
    else {
        Qel_log(3, "smc", __LINE__, "smc gpio: mode %#x refused", mode);
        if (callback) callback(context, kQelBadArgument, nullptr, 0);
        return kQelBadArgument;
    }
    QelServiceTableEntry* smc = nullptr;
    if (!Qel_service_find_by_name("smc", &smc)) {
        Qel_log(3, "smc", __LINE__, "smc gpio: no smc service");
        return kQelNotFound;
    }
    SmcKeyRequest request = {callback, context, smc_key("gP12"), 1, {}, 4};
    memcpy(request.data, &value, 4);
    uint32_t status = Qel_service_command(smc, kSmcKeyCommand, qel_arg(&request), sizeof request, 0, 0, 0);
    // A full queue has already been told to the callback and yields 0 from queue, so calling it
    // only on a nonzero status does not report that case twice.
    if (status && callback) callback(context, status, nullptr, 0);
    return status;
}
