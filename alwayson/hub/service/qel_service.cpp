// The dispatcher, the completion record, the handler chain and the senders.
#include "alwayson/hub/service/qel_service.h"

#include <string.h>

#include "alwayson/hub/endpoints/adapter.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/run_loop.h"
#include "alwayson/hub/service/service_table.h"

namespace {

constexpr uint32_t kAnnouncementType = 192;
constexpr uint32_t kAnnouncementTag = 16;
constexpr uint32_t kNameField = 32;
constexpr uint32_t kMaxControlName = 63;
constexpr uint64_t kMaxPropertyData = 252;

void already_completed(void*, QelCompletion*, uint32_t, const QelSegment*, uint32_t) {
    QEL_FATAL("command already completed");
}

struct Waiter {
    uint32_t status;
    volatile uint8_t done;
};

void store_status(void* context, QelCompletion*, uint32_t status, const QelSegment*, uint32_t) {
    auto* waiter = static_cast<Waiter*>(context);
    waiter->status = status;
    waiter->done = 1;
}

void gather(QelCompletion* record, const QelSegment* segments, uint32_t count) {
    auto* out = static_cast<uint8_t*>(record->output);
    uint64_t room = record->outputSize, used = 0;
    for (uint32_t i = 0; i < count && used < room; ++i) {
        uint64_t n = segments[i].length < room - used ? segments[i].length : room - used;
        if (out + used != segments[i].address) memmove(out + used, segments[i].address, n);
        used += n;
    }
    record->produced = used;
}

// The name of commands 16 and 17, cut to what the input holds.
void copy_name(char (&name)[kMaxControlName + 1], const uint8_t* from, uint64_t available) {
    uint64_t n = available ? available - 1 : 0;
    if (n > kMaxControlName) n = kMaxControlName;
    uint64_t i = 0;
    for (; i < n && from[i] != 0; ++i) name[i] = static_cast<char>(from[i]);
    name[i] = 0;
}

struct __attribute__((packed)) Announcement {
    char name[kNameField];
    uint32_t id;
    uint32_t flags;
    uint32_t zero;
};
static_assert(sizeof(Announcement) == 44, "the announcement payload is 44 bytes");

struct __attribute__((packed)) AddBufferInput {
    uint64_t id;
    uint32_t hostFlag;
    uint64_t hostAddress;
    uint32_t bufferSize;
    uint32_t recordSize;
};
static_assert(sizeof(AddBufferInput) == 28, "command 25's input is 28 bytes");

}  // namespace

void Qel_command_complete(QelCompletion* record, uint32_t status, const QelSegment* segments, uint32_t count) {
    if (record == nullptr) QEL_FATAL("null completion record");
    if (status == 0 && record->output && count > 0 && record->output != segments[0].address)
        gather(record, segments, count);
    else if (status == 0 && record->output && count > 0) record->produced = segments[0].length;
    QelCompletionFunction function = record->function;
    void* context = record->context;
    record->function = already_completed;
    record->context = nullptr;
    function(context, record, status, segments, count);
}

void Qel_command_complete_one(QelCompletion* record, uint32_t status, const void* address, uint64_t length) {
    QelSegment segment = {address, length};
    Qel_command_complete(record, status, &segment, address ? 1 : 0);
}

uint32_t QelService::init(RunLoop* runLoop, QelServiceTableEntry*) {
    for (QelHandler* h = handlerHead_; h; h = h->next) {
        uint32_t status = h->init(runLoop);
        if (status != 0) return status;
    }
    return 0;
}

uint32_t QelService::chainCommand(uint32_t code, const void* in, uint64_t inLength, void* out,
                                  QelAnswerLength* length) {
    for (QelHandler* h = handlerHead_; h; h = h->next) {
        uint32_t status = h->command(code, in, inLength, out, length);
        if (status != kQelUnsupported) return status;
    }
    return kQelUnsupported;
}

uint32_t QelService::chainGetProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    for (QelHandler* h = handlerHead_; h; h = h->next) {
        uint32_t status = h->getProperty(id, out, length, client);
        if (status != kQelUnsupported) return status;
    }
    return kQelUnsupported;
}

uint32_t QelService::chainSetProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    for (QelHandler* h = handlerHead_; h; h = h->next) {
        uint32_t status = h->setProperty(id, data, length, client);
        if (status != kQelUnsupported) return status;
    }
    return kQelUnsupported;
}

// Property 48 is the row's instance number; a handler may answer it instead.
uint32_t QelService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    uint32_t status = kQelUnsupported;
    if (id == 48 && row_ && out && length && length->capacity >= 4) {
        memcpy(out, &row_->parameter, 4);
        length->produced = 4;
        status = 0;
    }
    uint32_t chained = chainGetProperty(id, out, length, client);
    return chained != kQelUnsupported ? chained : status;
}

uint32_t QelService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    return chainSetProperty(id, data, length, client);
}

uint32_t QelService::query(const char* name, void* out, QelAnswerLength* length, void* buffer) {
    for (QelHandler* h = handlerHead_; h; h = h->next) {
        uint32_t status = h->query(name, out, length, buffer);
        if (status != kQelUnsupported) return status;
    }
    return kQelUnsupported;
}

uint32_t QelService::control(const char* name, const void* data, uint64_t length, void* buffer) {
    for (QelHandler* h = handlerHead_; h; h = h->next) {
        uint32_t status = h->control(name, data, length, buffer);
        if (status != kQelUnsupported) return status;
    }
    return kQelUnsupported;
}

uint32_t QelService::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    return chainCommand(code, in, inLength, out, length);
}

uint32_t QelService::broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) {
    if (op == 1) return broadcastEvent(a, b, c, client);
    return 0;
}

uint32_t QelService::endpointControl(HostEndpoint* endpoint, uint32_t op, uint64_t a, uint64_t b) {
    switch (op) {
        case 0:
            if (endpoint_ != nullptr) QEL_FATAL("service already has an endpoint");
            endpoint_ = endpoint;
            return 0;
        case 1:
            if (endpoint == endpoint_ && row_)
                Qel_service_register_data_callback(row_, Qel_endpoint_forwarder, endpoint, qel_arg(endpoint));
            return 0;
        case 2:
            if (a <= 1) endpointState(endpoint, static_cast<uint32_t>(a));
            return 0;
        default: return 0;
    }
}

uint32_t QelService::ready(RunLoop*) {
    if (endpoint_ == nullptr || endpoint_->kind() != 0 || row_ == nullptr) return 0;
    Announcement payload = {};
    strncpy(payload.name, row_->name, kNameField - 1);
    payload.id = row_->id;
    payload.flags = row_->flags;
    QelRecordHeader header;
    qel_record_header_fill(&header, kAnnouncementType, sizeof payload, 0, 0, Qel_get_current_timestamp());
    QelSegment segments[2] = {{&header, sizeof header}, {&payload, sizeof payload}};
    sendReport(endpoint_, row_, kAnnouncementTag, segments, 2);
    return 0;
}

void QelService::addHandler(QelHandler* handler) {
    handler->next = nullptr;
    if (handlerTail_) handlerTail_->next = handler;
    else handlerHead_ = handler;
    handlerTail_ = handler;
}

uint32_t QelService::sendReport(HostEndpoint* endpoint, QelServiceTableEntry* row, uint32_t tag,
                                const QelSegment* segments, uint32_t count) {
    if (endpoint == nullptr || endpoint->adapter() == nullptr) return kQelError;
    return endpoint->adapter()->send(row, tag, 0, segments, count) ? uint32_t(kQelOk) : uint32_t(kQelError);
}

void QelService::runCommand6(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record) {
    uint8_t scratch[kQelScratchBytes] = {};  // never stack bytes in an answer
    uint64_t* length = qel_ptr<uint64_t>(a4);
    record->output = a3 && length ? qel_ptr<void>(a3) : scratch;
    record->outputSize = a3 && length ? *length : sizeof scratch;
    QelAnswerLength answer{record->outputSize, 0};
    uint32_t status = command6(a1, a2, record->output, &answer, record);
    uint64_t produced = answer.produced < answer.capacity ? answer.produced : answer.capacity;
    record->produced = produced;
    Qel_command_complete_one(record, status, status == 0 ? record->output : nullptr, produced);
    if (length) *length = produced;
}

void QelService::runCommand7(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record) {
    uint8_t scratch[kQelScratchBytes] = {};  // never stack bytes in an answer
    uint64_t* length = qel_ptr<uint64_t>(a4);
    record->output = a3 && length ? qel_ptr<void>(a3) : scratch;
    record->outputSize = a3 && length ? *length : sizeof scratch;
    QelAnswerLength answer{record->outputSize, 0};
    uint32_t status = command7(a1, a2, record->output, &answer, record);
    uint64_t produced = answer.produced < answer.capacity ? answer.produced : answer.capacity;
    record->produced = produced;
    Qel_command_complete_one(record, status, status == 0 ? record->output : nullptr, produced);
    if (length) *length = produced;
}

void QelService::addBufferCommand(const void* in, uint64_t inLength, QelCompletion* record) {
    AddBufferInput input;
    if (in == nullptr || inLength < sizeof input)
        return Qel_command_complete(record, QEL_REPORT(kQelBadArgument), nullptr, 0);
    memcpy(&input, in, sizeof input);
    auto* descriptor = new QelHostBuffer{nullptr, input.id, input.hostFlag, nullptr, row_};
    if (input.hostFlag == 0) {
        uint32_t status =
            PingPongBuffer::map(input.hostAddress, input.bufferSize, input.recordSize, &descriptor->mapping);
        if (status != 0) {
            delete descriptor;
            return Qel_command_complete(record, QEL_REPORT(status), nullptr, 0);
        }
    }
    uint32_t status = addBuffer(descriptor);
    if (status == 0) {  // appended: the first of two buffers with one id is the one found
        if (bufferTail_) bufferTail_->next = descriptor;
        else bufferHead_ = descriptor;
        bufferTail_ = descriptor;
    } else {
        QEL_REPORT(status);
        PingPongBuffer::unmap(descriptor->mapping);
        delete descriptor;
    }
    Qel_command_complete(record, status, nullptr, 0);
}

QelHostBuffer* QelService::bufferFor(const uint8_t* in) {
    uint64_t id = 0;
    memcpy(&id, in, sizeof id);
    if (id == 0) return nullptr;
    for (QelHostBuffer* d = bufferHead_; d; d = d->next)
        if (d->id == id) return d;
    return nullptr;
}

void QelService::removeBufferCommand(const void* in, uint64_t inLength, QelCompletion* record) {
    uint64_t id = 0;
    if (in && inLength >= sizeof id) memcpy(&id, in, sizeof id);
    QelHostBuffer* before = nullptr;
    for (QelHostBuffer** link = &bufferHead_; *link; before = *link, link = &(*link)->next) {
        QelHostBuffer* d = *link;
        if (d->id != id) continue;
        removeBuffer(d);
        *link = d->next;
        if (bufferTail_ == d) bufferTail_ = before;
        PingPongBuffer::unmap(d->mapping);
        delete d;
        return Qel_command_complete(record, 0, nullptr, 0);
    }
    QEL_REPORT(kQelNotFound);
    Qel_command_complete(record, 0, nullptr, 0);
}

void QelService::dispatch(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record, uint64_t client) {
    switch (record->code) {
        case kQelCmdInit:
            row_ = qel_ptr<QelServiceTableEntry>(a2);
            return Qel_command_complete(record, init(qel_ptr<RunLoop>(a1), row_), nullptr, 0);
        case kQelCmdPriority: return Qel_command_complete(record, priority(qel_ptr<uint32_t>(a1)), nullptr, 0);
        case kQelCmdStart: return Qel_command_complete(record, start(qel_ptr<RunLoop>(a1)), nullptr, 0);
        case kQelCmd279: return Qel_command_complete(record, command279(static_cast<uint32_t>(a1), a2, a3), nullptr, 0);
        case kQelCmdRequest:
        case kQelCmdRequestWithReply:
            return Qel_command_complete(
                record, request(static_cast<uint32_t>(a1), qel_ptr<void>(a2), a3, client, qel_ptr<void>(a4)), nullptr,
                0);
        case kQelCmdConfigure: configure(qel_ptr<RunLoop>(a1)); return Qel_command_complete(record, 0, nullptr, 0);
        case kQelCmdBroadcast:
            broadcast(static_cast<uint32_t>(a1), a2, a3, a4, client);
            return Qel_command_complete(record, 0, nullptr, 0);
        case kQelCmdReady: ready(qel_ptr<RunLoop>(a1)); return Qel_command_complete(record, 0, nullptr, 0);
        case kQelCmdCommand6: return runCommand6(a1, a2, a3, a4, record);
        case kQelCmdCommand7: return runCommand7(a1, a2, a3, a4, record);
        case kQelCmdAddBuffer: return addBufferCommand(qel_ptr<void>(a1), a2, record);
        case kQelCmdRemoveBuffer: return removeBufferCommand(qel_ptr<void>(a1), a2, record);
        default: return dispatchGeneric(a1, a2, a3, a4, record, client);
    }
}

// Codes that answer through an output: the caller's (a3 with its size at
// *a4) or a scratch buffer.
void QelService::dispatchGeneric(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, QelCompletion* record,
                                 uint64_t client) {
    uint8_t scratch[kQelScratchBytes] = {};  // never stack bytes in an answer
    uint64_t* length_out = qel_ptr<uint64_t>(a4);
    record->arg1 = a1;
    record->arg2 = a2;
    bool caller_output = a3 != 0 && length_out != nullptr;
    record->output = caller_output ? qel_ptr<void>(a3) : scratch;
    record->outputSize = caller_output ? *length_out : sizeof scratch;
    QelAnswerLength answer{record->outputSize, 0};
    const auto* in = qel_ptr<const uint8_t>(a1);
    uint32_t status = 0;
    bool with_output = true;
    switch (record->code) {
        case kQelCmdSetProperty: {
            with_output = false;
            uint32_t id = 0;
            if (in == nullptr || a2 < 5) {
                status = kQelBadArgument;
                break;
            }
            memcpy(&id, in, 4);
            status = setProperty(id, in + 4, a2 - 4, client);
            break;
        }
        case kQelCmdGetProperty: {
            uint32_t id = 0;
            if (in == nullptr || a2 != 4) {
                status = kQelBadArgument;
                break;
            }
            memcpy(&id, in, 4);
            status = getProperty(id, record->output, &answer, client);
            break;
        }
        case kQelCmdControl: {
            uint32_t name_length = 0;
            if (in == nullptr || a2 < 12) {
                status = kQelBadArgument;
                break;
            }
            memcpy(&name_length, in + 8, 4);
            if (name_length == 0 || name_length > a2 - 12) {
                status = kQelBadArgument;
                break;
            }
            char name[kMaxControlName + 1];
            copy_name(name, in + 12, name_length);
            status = control(name, in + 12 + name_length, a2 - 12 - name_length, bufferFor(in));
            break;
        }
        case kQelCmdQuery: {
            if (in == nullptr || a2 < 9) {
                status = kQelBadArgument;
                break;
            }
            char name[kMaxControlName + 1];
            copy_name(name, in + 8, a2 - 8);
            status = query(name, record->output, &answer, bufferFor(in));
            break;
        }
        case kQelCmdConnectEndpoint:
        case kQelCmdEndpointState:
        case kQelCmdEndpointUp: {
            uint32_t op = record->code == kQelCmdConnectEndpoint ? 0 : record->code == kQelCmdEndpointState ? 2 : 1;
            endpointControl(qel_ptr<HostEndpoint>(a1), op, op == 1 ? 0 : a2, op == 1 ? 0 : a3);
            with_output = false;
            break;
        }
        case kQelCmdSendSegments:
            if (endpoint_ && endpoint_->adapter())
                endpoint_->adapter()->send(row_, 16, 0, qel_ptr<const QelSegment>(a1), static_cast<uint32_t>(a2));
            with_output = false;
            break;
        case kQelCmdDescribe: status = describe(record->output, &answer); break;
        default: status = command(record->code, in, a2, record->output, &answer); break;
    }
    uint64_t produced = answer.produced < answer.capacity ? answer.produced : answer.capacity;
    if (!with_output || status != 0) produced = 0;
    Qel_command_complete_one(record, status, with_output && status == 0 ? record->output : nullptr, produced);
    if (length_out) *length_out = produced;
}

void QelAbsentService::dispatch(uint64_t, uint64_t, uint64_t, uint64_t, QelCompletion* record, uint64_t) {
    Qel_command_complete(record, kQelNotFound, nullptr, 0);
}

uint32_t Qel_service_command(QelServiceTableEntry* row, uint32_t code, uint64_t a1, uint64_t a2, uint64_t a3,
                             uint64_t a4, uint64_t client) {
    if (row == nullptr) return QEL_REPORT(kQelNotFound);
    Waiter waiter = {0, 0};
    QelCompletion record = {store_status, &waiter, code, 0, 0, nullptr, 0, 0};
    row->handler(row->object, a1, a2, a3, a4, &record, client);
    if (!waiter.done) {
        RunLoop* loop = RunLoop::current();
        if (loop == nullptr) QEL_FATAL("no run loop to wait on");
        loop->serveOnce(&waiter.done);
    }
    return waiter.status;
}

uint32_t Qel_service_send_command(QelServiceTableEntry* row, uint32_t code, uint64_t a1, uint64_t a2, uint64_t a3,
                                  uint64_t a4, uint64_t client) {
    return Qel_service_command(row, code, a1, a2, a3, a4, client);
}

uint32_t Qel_service_set_property(QelServiceTableEntry* row, uint32_t id, const void* data, uint64_t length,
                                  uint64_t client) {
    if (length > kMaxPropertyData) return kQelNoSpace;
    if (row == nullptr || data == nullptr || length == 0) return QEL_REPORT(kQelBadArgument);
    uint8_t buffer[4 + kMaxPropertyData];
    memcpy(buffer, &id, 4);
    memcpy(buffer + 4, data, length);
    return Qel_service_command(row, kQelCmdSetProperty, qel_arg(buffer), length + 4, 0, 0, client);
}

uint32_t Qel_service_get_property(QelServiceTableEntry* row, uint32_t id, void* out, uint64_t* length,
                                  uint64_t client) {
    if (row == nullptr || out == nullptr || length == nullptr) return QEL_REPORT(kQelBadArgument);
    uint64_t size = *length;
    uint32_t status =
        Qel_service_command(row, kQelCmdGetProperty, qel_arg(&id), 4, qel_arg(out), qel_arg(&size), client);
    *length = size;
    return status;
}

uint32_t Qel_service_get_property_into(QelServiceTableEntry* row, uint32_t id, void* out, QelAnswerLength* length,
                                       uint64_t client) {
    uint64_t n = length ? length->capacity : 0;
    uint32_t status = Qel_service_get_property(row, id, out, length ? &n : nullptr, client);
    if (length) length->produced = status == 0 ? n : 0;
    return status;
}

uint32_t Qel_service_command_into(QelServiceTableEntry* row, uint32_t code, const void* in, uint64_t inLength,
                                  void* out, QelAnswerLength* length, uint64_t client) {
    uint64_t n = length ? length->capacity : 0;
    uint32_t status = Qel_service_command(row, code, qel_arg(in), inLength, out && length ? qel_arg(out) : 0,
                                          out && length ? qel_arg(&n) : 0, client);
    if (length) length->produced = status == 0 && out ? n : 0;
    return status;
}

uint32_t Qel_service_request(QelServiceTableEntry* row, uint32_t id, const void* in, uint64_t inLength,
                             uint64_t client) {
    if (row == nullptr || in == nullptr || inLength == 0) return QEL_REPORT(kQelBadArgument);
    return Qel_service_command(row, kQelCmdRequest, id, qel_arg(in), inLength, 0, client);
}

void Qel_service_broadcast(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t client) {
    uint32_t count = 0;
    QelServiceTableEntry* const* rows = Qel_active_services(&count);
    for (uint32_t i = 0; i < count; ++i) Qel_service_command(rows[i], kQelCmdBroadcast, a1, a2, a3, a4, client);
}
