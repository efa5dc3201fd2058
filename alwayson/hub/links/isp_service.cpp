// The camera-link services. The host's ring configuration is checked
// before use: its length, the doorbell page, and a repeated set-up of an
// endpoint whose interrupt is already set (refused, not fatal).
#include "alwayson/hub/links/isp_service.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "arch/cpu.h"
#include "ziv/vm.h"

namespace {

constexpr uint32_t kPageBytes = 4096;
constexpr uint16_t kRequestType = 200;
constexpr uint32_t kResponseCode = 128;
constexpr uint32_t kReadResponseCode = 27;
constexpr uint32_t kStatsProperty = 83;
constexpr uint32_t kSuspendProperty = 53;
constexpr uint32_t kRingProperty = 211;
constexpr uint32_t kEnableProperty = 208;
constexpr uint32_t kDisableBroadcastOp = 9;
constexpr uint32_t kInterruptKind = 0x10000;

uint64_t s_camera_page;

uint64_t camera_page() {
    // A result of 0 is not kept, so the next call asks for the mapping again; any other result
    // serves from then on.
    if (s_camera_page == 0) s_camera_page = _ziv_vm_map_region(kCameraDoorbellPage, kPageBytes);
    return s_camera_page;
}

QelServiceTableEntry* find(const char* name) {
    QelServiceTableEntry* row = nullptr;
    // A null name gives no row, so a service without a linked name simply has linked_ null.
    return name && Qel_service_find_by_name(name, &row) ? row : nullptr;
}

// The position in this list is the index the host puts at the start of its requests to
// VaskelControl; reordering the names would send those requests to other services.
const char* const kSubServices[4] = {"vaskel", "ispcontrol", "ispzuriri", "vaskel_full_rate"};

QelServiceTableEntry* sub_service(uint32_t index) { return index < 4 ? find(kSubServices[index]) : nullptr; }

}  // namespace

uint32_t IspService::configure(RunLoop* runLoop) {
    // Maps the page now, so that the doorbell callback normally finds it ready.
    camera_page();
    linked_ = find(linkedName());
    // The cast is unchecked: the endpoint registered under this row's name must be an interrupt
    // shared-memory one. If there is none, ring_ is null, which setProperty and send test for.
    if (row()) ring_ = static_cast<InterruptSharedMemoryEndpoint*>(Qel_endpoint_find(2, row()->name));
    // The first run loop given is kept, whether it comes from configure or from start; setEnable
    // starts the ring on it.
    if (runLoop_ == nullptr) runLoop_ = runLoop;
    return 0;
}

uint32_t IspService::start(RunLoop* runLoop) {
    if (runLoop_ == nullptr) runLoop_ = runLoop;
    return 0;
}

uint32_t IspService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id != kStatsProperty) return QelService::getProperty(id, out, length, client);
    if (length->capacity < 12) return kQelNoMemory;
    uint32_t stats[3] = {sent_, smallest_, largest_};
    memcpy(out, stats, sizeof stats);
    length->produced = sizeof stats;
    return 0;
}

// Registered with the ring in setRings, which passes the service as the argument. Nothing is
// written while the link is disabled or when the host gave no doorbell address; otherwise the
// host's value goes to its offset within the mapped page.
void IspService::ringDoorbell(void* argument) {
    auto* self = static_cast<IspService*>(argument);
    if (self->enabled_ && self->doorbellPresent_ && camera_page())
        ziv_cpu_mmio_write32(camera_page() + self->doorbellOffset_, self->doorbellValue_);
}

uint32_t IspService::setRings(const void* data, uint64_t length) {
    IspRingConfig config;
    // The length must match exactly, as the whole record is copied from the host's bytes below.
    if (length != sizeof config) return kQelBadArgument;
    if (ring_->configured() || ring_->started() || ring_->interruptSet()) {
        Qel_log(3, "isp", __LINE__, "%s: ring configuration refused: already set up", logName_);
        return kQelNotReady;
    }
    memcpy(&config, data, sizeof config);
    // Clearing the low 12 bits leaves the page: an address 0x10 into the camera page passes, one
    // 0x1000 past its start does not. Address 0 means no doorbell and is accepted.
    if (config.doorbellAddress && (config.doorbellAddress & ~uint64_t(kPageBytes - 1)) != kCameraDoorbellPage) {
        Qel_log(3, "isp", __LINE__, "%s: doorbell %#llx outside the camera page", logName_,
                static_cast<unsigned long long>(config.doorbellAddress));
        return kQelBadArgument;
    }
    // With both lengths 0 the record is accepted and nothing is changed, not even the interrupt,
    // so a real set-up can still follow.
    if (config.toCameraLength == 0 && config.fromCameraLength == 0) return 0;
    // The doorbell fields are filled in before the callback that reads them is handed over.
    doorbellPresent_ = config.doorbellAddress != 0;
    doorbellOffset_ = config.doorbellAddress & (kPageBytes - 1);
    doorbellValue_ = config.doorbellValue;
    // The low ten bits of the number are kept and joined to the kind: interrupt 43 becomes
    // 0x1002B.
    ring_->setInterrupt(ringDoorbell, this, kInterruptKind | (config.interrupt & 0x3FF));
    uint32_t status = ring_->setSharedMemoryFromHost(config.toCameraAddress, config.toCameraLength,
                                                     config.fromCameraAddress, config.fromCameraLength);
    if (status) Qel_log(3, "isp", __LINE__, "%s: shared memory refused: %#x", logName_, status);
    return status;
}

uint32_t IspService::setEnable(const void* data, uint64_t length) {
    uint32_t value;
    if (length < 8) return kQelBadArgument;
    if (!ring_->configured()) {
        Qel_log(3, "isp", __LINE__, "%s: enable before the rings are configured", logName_);
        return kQelNotReady;
    }
    // The value is the second word. The first is the sub-service index, which VaskelControl reads
    // to choose the service and leaves in place.
    memcpy(&value, static_cast<const uint8_t*>(data) + 4, 4);
    // The ring is started by the first enable and stays started; later calls just switch it on or
    // off. The second test is needed because start can leave the ring stopped.
    if (!ring_->started()) ring_->start(runLoop_);
    if (!ring_->started()) return kQelNotReady;
    ring_->enable(value != 0);
    enabled_ = value != 0;
    // Tells the service's own broadcast handler that the link went off. The argument is the
    // address of a zero, which IspZuririService::broadcast reads to end its subscriptions.
    if (!value) Qel_service_command(row(), kQelCmdBroadcast, kDisableBroadcastOp, qel_arg(&value), 0, 0, 0);
    return 0;
}

uint32_t IspService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    // The suspend property itself must get through, or a suspended service could never be resumed.
    if (suspended_ && id != kSuspendProperty) return kQelNotReady;
    if (ring_ == nullptr) return QEL_REPORT(kQelNoDevice);
    switch (id) {
        case kSuspendProperty: {
            uint32_t value;
            if (length < 4) return kQelBadArgument;
            memcpy(&value, data, 4);
            suspended_ = value != 0;
            // Suspending switches the ring off and makes send answer offline. Resuming clears the
            // flag alone, so the host has to enable the link again before anything is sent.
            if (suspended_ && ring_->started()) {
                ring_->enable(false);
                enabled_ = 0;
            }
            return 0;
        }
        // A write of whatever content resets the statistics; the data is not looked at.
        case kStatsProperty: sent_ = smallest_ = largest_ = 0; return 0;
        case kRingProperty: return setRings(data, length);
        case kEnableProperty: return setEnable(data, length);
        default: return QelService::setProperty(id, data, length, client);
    }
}

// Puts one record into a packet and queues it on the ring as separate segments, so the payload
// needs no joining copy here. Requests, commands and the projector's replies all leave through
// this method, and share its packet sequence number.
uint32_t IspService::send(const void* data, uint32_t length, uint16_t type, uint8_t category, uint16_t value) {
    if (!enabled_ || ring_ == nullptr || row() == nullptr) return kQelOffline;
    EndpointPacketHeader packet = {kPacketVersion, sequence_++, {}, 0};
    QelRecordHeader header;
    uint64_t now = Qel_get_current_timestamp();
    qel_record_header_fill(&header, type, length, category, value, now);
    QelSegment segments[3] = {{&packet, sizeof packet}, {&header, sizeof header}, {data, length}};
    // An empty payload is left out as a segment, which is what lets callers pass a null pointer
    // with length 0.
    bool written = ring_->enqueueReport(row()->id, segments, length ? 3 : 2, 0, 0);
    if (length >= 6) {
        uint32_t stamp;
        memcpy(&stamp, static_cast<const uint8_t*>(data) + 2, 4);
        // Bytes 2 to 5 of the payload are taken as the low 32 bits of an earlier timestamp. The
        // unsigned difference survives the counter's wrap: from 0xFFFFFFF0 to 0x10 is 32.
        uint32_t latency = static_cast<uint32_t>(now) - stamp;
        if (sent_ == 0 || latency < smallest_) smallest_ = latency;
        if (sent_ == 0 || latency > largest_) largest_ = latency;
    }
    // Packets the ring had no room for are counted too; the caller learns of those from the
    // status.
    ++sent_;
    return written ? uint32_t(kQelOk) : uint32_t(kQelNoSpace);
}

uint32_t IspService::request(uint32_t, const void* in, uint64_t inLength, uint64_t, void*) {
    // Checked before the length is narrowed to 32 bits, so a huge one cannot turn into a small
    // one.
    if (inLength > kRingMaxSegmentBytes) return kQelBadArgument;
    return send(in, static_cast<uint32_t>(inLength), kRequestType, 0, static_cast<uint16_t>(requests_++));
}

uint32_t IspService::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    uint64_t room = length->capacity;
    // Cleared first, so the paths that fail report no output.
    length->produced = 0;
    switch (code) {
        case 0: {
            uint8_t packet[4 + kQelScratchBytes];
            if (inLength > kQelScratchBytes) return kQelBadArgument;
            // The command's bytes follow four zero bytes, so the buffer is four bytes larger than
            // the longest input accepted.
            memset(packet, 0, 4);
            if (inLength) memcpy(packet + 4, in, inLength);
            response_.requestSentUs = Qel_get_current_timestamp();
            // Cleared before sending, so that an answer to an earlier command cannot be read as
            // the answer to this one.
            response_.present = 0;
            return send(packet, static_cast<uint32_t>(4 + inLength), 0, 1, commands_++);
        }
        case kResponseCode: {
            uint64_t now = Qel_get_current_timestamp();
            response_.lastIncomingUs = response_.responseUs = now;
            response_.present = 1;
            // Starts as a failure: an answer too short for its status word keeps the old text, yet
            // still counts as present.
            uint32_t status = 1;
            if (in && inLength >= 4) memcpy(&status, in, 4);
            if (status == 0) {
                // Status 0 can only have come from the copy above, so inLength is at least 4 here
                // and the subtraction does not wrap.
                uint64_t n = inLength - 4 < sizeof response_.text ? inLength - 4 : sizeof response_.text;
                memcpy(response_.text, static_cast<const uint8_t*>(in) + 4, n);
                response_.length = static_cast<uint8_t>(n);
            }
            return 0;
        }
        case kReadResponseCode:
            // An answer can be read once. When the caller's buffer is too small it stays present,
            // so a second try with more room succeeds.
            if (!response_.present) return kQelNotReady;
            if (room < sizeof response_) return kQelNoMemory;
            memcpy(out, &response_, sizeof response_);
            length->produced = sizeof response_;
            response_.present = 0;
            return 0;
        default: return QelService::command(code, in, inLength, out, length);
    }
}

// Packets from the camera arrive here as two service commands. A data packet is published to
// clients under its own type; a command packet is run through command() with its type as the code,
// so type 128 is what fills in the response. Everything else goes to the base class.
void IspService::dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) {
    if (record->code != kQelCmdPacketCommand && record->code != kQelCmdPacketData)
        return QelService::dispatch(a1, a2, a3, a4, record, client);
    QelRecordHeader header;
    const auto* sub = qel_ptr<const uint8_t>(a1);
    memcpy(&header, sub, sizeof header);
    const uint8_t* payload = sub + sizeof header;
    if (record->code == kQelCmdPacketData) {
        // A payload over the inline limit is not published, but the packet is completed with 0 all
        // the same.
        if (header.length <= kQelMaxInlinePayload)
            Qel_service_send_data(row(), header.type, 0, header.timestamp, payload, header.length);
        return Qel_command_complete(record, 0, nullptr, 0);
    }
    packetTimestamp_ = header.timestamp;
    response_.lastIncomingUs = Qel_get_current_timestamp();
    // Takes whatever the command produces and is then dropped; just the status goes back with the
    // completion.
    uint8_t scratch[kQelScratchBytes];
    QelAnswerLength answer{sizeof scratch, 0};
    uint32_t status = command(header.type, payload, header.length, scratch, &answer);
    Qel_command_complete(record, status, nullptr, 0);
}

uint32_t IspMotionService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id == 213 && linked_) return Qel_service_get_property_into(linked_, id, out, length, client);
    return IspService::getProperty(id, out, length, client);
}

uint32_t IspMotionService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    // While suspended these two fall through to the base class, which refuses them like the rest.
    if ((id == 212 || id == 213) && !suspended_) {
        if (linked_ == nullptr) return kQelNotFound;
        if (id == 212 && length < 8) return kQelBadArgument;
        // For 212 the leading index word is stripped and the linked service gets the second word
        // alone; 213 is passed on whole.
        return id == 212 ? Qel_service_set_property(linked_, id, static_cast<const uint8_t*>(data) + 4, 4, client)
                         : Qel_service_set_property(linked_, id, data, length, client);
    }
    return IspService::setProperty(id, data, length, client);
}

uint32_t IspControlService::start(RunLoop* runLoop) {
    if (runLoop_ == nullptr) runLoop_ = runLoop;
    return 0;
}

// Turns a projector report into the 24-byte record sent to the camera. Byte 14 holds the kind.
// Kind 0 takes bytes 0-9 from the report's bytes 9-18; kind 1 puts the caller's time in bytes 0-7
// and the report's second byte in byte 15. The rest stays zero.
uint32_t IspZuririService::projectorState(const uint8_t* data, uint64_t length, uint8_t (&record)[24], uint64_t now) {
    memset(record, 0, sizeof record);
    if (data == nullptr || length == 0) return kQelError;
    uint8_t kind = data[0];
    if (kind == 0) {
        // The whole report is required, although the bytes used end at 18.
        if (length < 49) return QEL_REPORT(kQelError);
        memcpy(record, data + 9, 8);
        memcpy(record + 8, data + 17, 2);
    } else if (kind == 1) {
        if (length < 2) return QEL_REPORT(kQelError);
        memcpy(record, &now, 8);
        record[15] = data[1];
    } else {
        return kQelUnsupported;
    }
    record[14] = kind;
    return 0;
}

uint32_t IspZuririService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id != 74) return IspService::getProperty(id, out, length, client);
    if (length->capacity < lastLength_) return kQelNoMemory;
    memcpy(out, last_, lastLength_);
    length->produced = lastLength_;
    return 0;
}

uint32_t IspZuririService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    if (id != 73) return IspService::setProperty(id, data, length, client);
    uint32_t value;
    if (length < 4) return kQelBadArgument;
    memcpy(&value, data, 4);
    debugDump_ = value != 0;
    return 0;
}

uint32_t IspZuririService::request(uint32_t, const void* in, uint64_t inLength, uint64_t, void*) {
    uint8_t record[24];
    uint32_t status = projectorState(static_cast<const uint8_t*>(in), inLength, record, Qel_get_current_timestamp());
    // A report that cannot be converted is never sent, and does not use up a request number.
    if (status) return status;
    return send(record, sizeof record, kProjectorState, 0, static_cast<uint16_t>(requests_++));
}

// The projector's own run loop, created once and watched by the pulse monitor.
uint32_t IspZuririService::start(RunLoop* runLoop) {
    // This loop serves the event sources attached in dispatch; the ring keeps using runLoop_. A
    // repeated start finds it and creates no second one.
    if (loop_ == nullptr) {
        loop_ = RunLoop::create("zuriri", nullptr, 4096, 20);
        loop_->registerPulse();
    }
    return IspService::start(runLoop);
}

uint32_t IspZuririService::configure(RunLoop* runLoop) {
    prox_ = find("prox");
    return IspService::configure(runLoop);
}

namespace {

// Packed, since natural alignment would place row at offset 8 and make the structure 24 bytes.
struct __attribute__((packed)) ProjectorControl {
    uint8_t kind;
    uint64_t row;
    uint8_t subscribe;
};
static_assert(sizeof(ProjectorControl) == 10, "the projector control request is 10 bytes");

}  // namespace

// Subscribes this service to one kind of projector report from "prox", or unsubscribes it; the row
// in the request names the client. An answer that comes back at once is rewritten as the camera's
// record.
uint32_t IspZuririService::projectorControl(uint8_t kind, uint8_t subscribe, void* out, QelAnswerLength* length) {
    if (prox_ == nullptr) return QEL_REPORT(kQelNotReady);
    ProjectorControl request = {kind, qel_arg(row()), subscribe};
    uint32_t status = Qel_service_command_into(prox_, 32, &request, sizeof request, out, length, 0);
    if (status == 0 && out && length && length->produced) {
        // A separate buffer is needed because projectorState clears the record before it reads the
        // input, which here is out itself. An answer it cannot convert is left as it came.
        uint8_t record[24];
        if (projectorState(static_cast<const uint8_t*>(out), length->produced, record, Qel_get_current_timestamp()) ==
            0) {
            memcpy(out, record, sizeof record);
            length->produced = sizeof record;
        }
    }
    return status;
}

uint32_t IspZuririService::command(uint32_t code, const void* in, uint64_t inLength, void* out,
                                   QelAnswerLength* length) {
    // Codes 32 and 33 subscribe and unsubscribe kind 0, and 34 and 35 do the same for kind 1.
    if (code < 32 || code > 35) return IspService::command(code, in, inLength, out, length);
    if (code <= 33 && linked_) {
        uint32_t enable[2] = {code == 32 ? 48u : 49u, 1};
        Qel_service_command(linked_, 8, qel_arg(enable), sizeof enable, 0, 0, 0);
    }
    uint8_t kind = code <= 33 ? 0 : 1;
    uint8_t subscribe = code == 32 || code == 34;
    return projectorControl(kind, subscribe, out, length);
}

// Op 9 with 0: the projector went off; both clients unsubscribed and the
// camera told.
uint32_t IspZuririService::broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) {
    if (op != 9) return IspService::broadcast(op, a, b, c, client);
    // Starts as non-zero, so a broadcast without an argument changes nothing.
    uint32_t value = 1;
    if (a) memcpy(&value, qel_ptr<void>(a), 4);
    if (value != 0 || prox_ == nullptr) return 0;
    Qel_service_command(prox_, kQelCmdBroadcast, 9, a, 0, 0, 0);
    // Both are attempted whatever the first returns, and no answer is wanted, hence the null
    // pointers.
    projectorControl(0, 0, nullptr, nullptr);
    projectorControl(1, 0, nullptr, nullptr);
    uint64_t record[2] = {0, Qel_get_current_timestamp()};
    Qel_service_send_data(row(), kProjectorRecord, 0, record[1], record, sizeof record);
    return 0;
}

// The debug dump (property 73): a title line, then lines of up to 16 bytes
// in hexadecimal, each after its offset.
void IspZuririService::dumpLine(const uint8_t* bytes, uint32_t count, char (&text)[kDumpLineChars]) {
    text[0] = 0;
    // The caller passes all that remains of the payload, so the count is cut to one line here. A
    // full line of 16 bytes takes 2 + 15 * 3 = 47 characters and the terminator.
    if (count > kDumpPerLine) count = kDumpPerLine;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
        at += size_t(snprintf(text + at, sizeof text - at, i ? " %02x" : "%02x", bytes[i]));
}

void IspZuririService::dumpPayload(const uint8_t* payload, uint32_t length) {
    Qel_log(7, "zuriri", __LINE__, "== %s (size=%u) ==", "zuriri_payload", length);
    // A payload of 20 bytes gives a line of 16 at offset 0 and one of 4 at offset 16.
    for (uint32_t at = 0; at < length; at += kDumpPerLine) {
        char text[kDumpLineChars];
        dumpLine(payload + at, length - at, text);
        Qel_log(7, "zuriri", __LINE__, "%08x: %s", at, text);
    }
}

// A data packet from the camera: published, kept for property 74, and, for
// a category-4 notification, answered with an empty record.
void IspZuririService::received(const QelRecordHeader& header, const uint8_t* payload) {
    if (header.length <= kQelMaxInlinePayload)
        Qel_service_send_data(row(), kProjectorRecord, 0, header.timestamp, payload, header.length);
    // The kept length is one byte wide, so last_ must not grow beyond 255 bytes. A longer payload
    // is kept cut to the buffer, while the dump below shows it whole.
    lastLength_ = static_cast<uint8_t>(header.length < sizeof last_ ? header.length : sizeof last_);
    memcpy(last_, payload, lastLength_);
    if (debugDump_) dumpPayload(payload, header.length);
    // The reply repeats the notification's value and sets bit 7 of its type, so type 3 is answered
    // with 0x83.
    if (qel_record_category(header) == 4) send(nullptr, 0, static_cast<uint16_t>(header.type | 0x80), 5, header.value);
}

void IspZuririService::dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record,
                                uint64_t client) {
    if (record->code == kQelCmdAttachSource || record->code == kQelCmdDetachSource) {
        auto* source = qel_ptr<_ziv_eventsource>(a1);
        // Without a source or before start there is nothing to do, and the command is still
        // completed.
        if (source && loop_) {
            if (record->code == kQelCmdAttachSource) loop_->addEventSource(source);
            else loop_->removeEventSource(source);
        }
        return Qel_command_complete(record, 0, nullptr, 0);
    }
    // Handled here and not in the base class, which would publish the payload under the packet's
    // own type and keep no copy for property 74.
    if (record->code == kQelCmdPacketData) {
        QelRecordHeader header;
        memcpy(&header, qel_ptr<const uint8_t>(a1), sizeof header);
        received(header, qel_ptr<const uint8_t>(a1) + sizeof header);
        return Qel_command_complete(record, 0, nullptr, 0);
    }
    IspService::dispatch(a1, a2, a3, a4, record, client);
}

uint32_t VaskelControl::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id == 83) {
        // The blocks are not in index order: "vaskel", "ispzuriri", "ispcontrol",
        // "vaskel_full_rate", 12 bytes each.
        static const uint32_t kOrder[4] = {0, 2, 1, 3};
        if (length->capacity < 48) return kQelNoMemory;
        for (uint32_t i = 0; i < 4; ++i) {
            uint64_t n = 12;
            uint8_t* block = static_cast<uint8_t*>(out) + 12 * i;
            // The status of the read below is not looked at; a service that gives nothing leaves
            // its block zero.
            memset(block, 0, 12);
            QelServiceTableEntry* sub = sub_service(kOrder[i]);
            if (sub == nullptr) return kQelBadArgument;
            Qel_service_get_property(sub, 83, block, &n, client);
        }
        length->produced = 48;
        return 0;
    }
    if (id == 74) {
        QelServiceTableEntry* sub = sub_service(2);
        return sub ? Qel_service_get_property_into(sub, id, out, length, client) : uint32_t(kQelBadArgument);
    }
    return QelService::getProperty(id, out, length, client);
}

uint32_t VaskelControl::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    uint32_t index = 0;
    switch (id) {
        case 208:
        case 211:
        case 212: {
            if (length < 4) return kQelBadArgument;
            memcpy(&index, data, 4);
            QelServiceTableEntry* sub = sub_service(index);
            // The data goes on with its index word still in front; for 208 and 212 the receiving
            // service reads its value from offset 4.
            return sub ? Qel_service_set_property(sub, id, data, length, client) : uint32_t(kQelBadArgument);
        }
        case 73: {
            QelServiceTableEntry* sub = sub_service(2);
            return sub ? Qel_service_set_property(sub, id, data, length, client) : uint32_t(kQelBadArgument);
        }
        case 83:
            // A service that is not there is passed over, unlike in the read of the same property,
            // which then fails.
            for (uint32_t i = 0; i < 4; ++i)
                if (QelServiceTableEntry* sub = sub_service(i)) Qel_service_set_property(sub, id, data, length, client);
            return 0;
        case 53: return 0;
        default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t VaskelControl::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    if (code != 0 && code != 27) return QelService::command(code, in, inLength, out, length);
    const auto* bytes = static_cast<const uint8_t*>(in);
    if (bytes == nullptr || inLength < 1) return kQelBadArgument;
    QelServiceTableEntry* sub = sub_service(bytes[0]);
    if (sub == nullptr) return kQelBadArgument;
    if (code == 27) return Qel_service_command_into(sub, code, in, inLength, out, length, 0);
    // The index byte is taken off for code 0: {1, 0xAA, 0xBB} gives "ispcontrol" the two bytes
    // 0xAA 0xBB. Code 27 passes its input unchanged, since IspService does not read it there.
    return Qel_service_command_into(sub, code, bytes + 1, inLength - 1, out, length, 0);
}
