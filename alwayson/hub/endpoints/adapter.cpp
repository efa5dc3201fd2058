// Routing of sub-packets to services, requests and their responses, and the
// packets services send.
//
// Host input is checked here before any service sees it: a packet with no
// route, too short or of another version is logged and dropped; a request
// whose record type is an internal command code (256 and up), whose payload
// is too short for its own header, or whose buffers cannot be mapped, is
// answered with an error response and reaches no service.
#include "alwayson/hub/endpoints/adapter.h"

#include <string.h>

#include "alwayson/hub/endpoints/host_endpoint.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"

namespace {

constexpr uint64_t kHostPage = 4096;
constexpr uint32_t kResponseFlags = kReportUrgent;
constexpr uint32_t kMaxSegments = kRingMaxSegments;

uint64_t page_round(uint64_t bytes) { return (bytes + kHostPage - 1) / kHostPage * kHostPage; }

uint8_t* map_host(uint64_t address, uint64_t bytes, _ziv_mc_cookie* cookie) {
    uint64_t local = 0;
    *cookie = ZIV_MC_INVALID_COOKIE;
    if (ZIV_mc_register_remote(address, page_round(bytes), &local, cookie, 0) != 0) return nullptr;
    if (ZIV_mc_assume(*cookie) != 0 || local == 0) {
        ZIV_mc_unregister(*cookie);
        *cookie = ZIV_MC_INVALID_COOKIE;
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(local);
}

void unmap_host(_ziv_mc_cookie* cookie, bool written) {
    if (*cookie == ZIV_MC_INVALID_COOKIE) return;
    ZIV_mc_release(*cookie, written ? 1 : 0);
    ZIV_mc_unregister(*cookie);
    *cookie = ZIV_MC_INVALID_COOKIE;
}

EndpointAdapter* adapter_of(EndpointRequestContext* context) { return context->adapter; }

// Completion of a category-1 request: the response carries the output.
void inline_done(void* ctx, QelCompletion*, uint32_t status, const QelSegment* segments, uint32_t count) {
    auto* context = static_cast<EndpointRequestContext*>(ctx);
    if (EndpointAdapter* adapter = adapter_of(context)) adapter->sendResponse(context, status, segments, count);
    context->busy = 0;
}

// Completion of a category-3 request: release both buffers, answer with
// the output's address and the bytes written into it.
void host_buffers_done(void* ctx, QelCompletion*, uint32_t status, const QelSegment* segments, uint32_t count) {
    auto* context = static_cast<EndpointRequestContext*>(ctx);
    uint64_t written = status == 0 ? iovec_total_length(segments, count) : 0;
    if (written > context->outputLength) written = context->outputLength;
    bool with_output = status == 0 && context->outputCookie != ZIV_MC_INVALID_COOKIE;
    HostBufferResponse data = {with_output ? context->outputAddress : 0, 0,
                               with_output ? static_cast<uint32_t>(written) : 0, 0};
    unmap_host(&context->inputCookie, false);
    unmap_host(&context->outputCookie, true);
    QelSegment segment = {&data, sizeof data};
    if (EndpointAdapter* adapter = adapter_of(context)) adapter->sendResponse(context, status, &segment, 1);
    context->busy = 0;
}

}  // namespace

void EndpointAdapter::attach(QelServiceTableEntry* row, uint32_t subChannel) {
    if (count_ == capacity_) QEL_FATAL("endpoint routes full");
    for (uint8_t i = 0; i < count_; ++i)
        if (routes_[i].row == row || routes_[i].subChannel == subChannel) QEL_FATAL("bad endpoint connection");
    routes_[count_] = {};
    routes_[count_].subChannel = subChannel;
    routes_[count_].row = row;
    routes_[count_].request.route = &routes_[count_];
    routes_[count_].request.adapter = this;
    routes_[count_].request.inputCookie = ZIV_MC_INVALID_COOKIE;
    routes_[count_].request.outputCookie = ZIV_MC_INVALID_COOKIE;
    ++count_;
}

void EndpointAdapter::endpointUp() {
    for (uint8_t i = 0; i < count_; ++i)
        Qel_service_command(routes_[i].row, kQelCmdEndpointUp, qel_arg(endpoint_), 0, 0, 0, 0);
}

void EndpointAdapter::endpointStateChanged(uint32_t code) {
    for (uint8_t i = 0; i < count_; ++i)
        Qel_service_command(routes_[i].row, kQelCmdEndpointState, qel_arg(endpoint_), code, 0, 0, 0);
}

EndpointRoute* EndpointAdapter::routeFor(uint32_t subChannel) {
    if (count_ == 1) return &routes_[0];
    for (uint8_t i = 0; i < count_; ++i)
        if (routes_[i].subChannel == subChannel) return &routes_[i];
    return nullptr;
}

EndpointRoute* EndpointAdapter::routeOf(QelServiceTableEntry* row) {
    if (count_ == 1) return &routes_[0];
    for (uint8_t i = 0; i < count_; ++i)
        if (routes_[i].row == row) return &routes_[i];
    return nullptr;
}

uint32_t EndpointAdapter::receive(uint32_t subChannel, const uint8_t* packet, uint64_t length, uint32_t recordFlags) {
    EndpointRoute* route = routeFor(subChannel);
    if (route == nullptr) {
        ++dropped_;
        Qel_log(3, "adapter", __LINE__, "%s: packet on sub-channel %u has no route; dropped", endpoint_->name(),
                subChannel);
        return kQelNotFound;
    }
    receiving_ = route;
    receivingFlags_ = recordFlags;
    lastStatus_ = 0;
    PacketStatus status = walk_packet(packet, length, onSubPacketThunk, this);
    receiving_ = nullptr;
    if (status == PacketStatus::kOk) return lastStatus_;
    ++dropped_;
    uint32_t version = length ? packet[0] : 0;
    Qel_log(3, "adapter", __LINE__, "%s: packet of %llu bytes (version %u) %s; dropped", endpoint_->name(),
            static_cast<unsigned long long>(length), version, packet_status_text(status));
    return kQelBadArgument;
}

void EndpointAdapter::onSubPacketThunk(void* context, const SubPacketView& sub) {
    auto* self = static_cast<EndpointAdapter*>(context);
    self->onSubPacket(self->receiving_, sub, self->receivingFlags_);
}

void EndpointAdapter::onSubPacket(EndpointRoute* route, const SubPacketView& sub, uint32_t recordFlags) {
    switch (qel_record_category(sub.header)) {
        case 0:
        case 4:
            lastStatus_ = Qel_service_command(route->row, kQelCmdPacketData, qel_arg(sub.record), recordFlags, 0, 0,
                                              qel_arg(endpoint_));
            return;
        case 2:
            lastStatus_ = Qel_service_command(route->row, kQelCmdPacketCommand, qel_arg(sub.record), recordFlags, 0, 0,
                                              qel_arg(endpoint_));
            return;
        case 1: return inlineRequest(route, sub);
        case 3: return hostBufferRequest(route, sub);
        default: return;
    }
}

void EndpointAdapter::refuse(EndpointRoute* route, const SubPacketView& sub, uint32_t status) {
    Qel_log(3, "adapter", __LINE__, "%s: request type %u value %u refused: %#x", endpoint_->name(), sub.header.type,
            sub.header.value, status);
    EndpointRequestContext context = {};
    context.adapter = this;
    context.route = route;
    context.type = sub.header.type;
    context.value = sub.header.value;
    sendResponse(&context, status, nullptr, 0);
    lastStatus_ = status;
}

void EndpointAdapter::inlineRequest(EndpointRoute* route, const SubPacketView& sub) {
    if (sub.header.type >= kQelFirstInternalCode) return refuse(route, sub, kQelNotPermitted);
    if (sub.length < kInlineRequestPrefix) return refuse(route, sub, kQelBadArgument);
    EndpointRequestContext* context = &route->request;
    if (context->busy) return refuse(route, sub, kQelBusy);
    context->busy = 1;
    context->hostBuffers = 0;
    context->type = sub.header.type;
    context->value = sub.header.value;
    context->record = {inline_done, context, sub.header.type, 0, 0, nullptr, 0, 0};
    QelServiceTableEntry* row = route->row;
    row->handler(row->object, qel_arg(sub.payload + kInlineRequestPrefix), sub.length - kInlineRequestPrefix, 0, 0,
                 &context->record, qel_arg(endpoint_));
}

void EndpointAdapter::hostBufferRequest(EndpointRoute* route, const SubPacketView& sub) {
    if (sub.header.type >= kQelFirstInternalCode) return refuse(route, sub, kQelNotPermitted);
    HostBufferRequest request;
    if (sub.length < sizeof request) return refuse(route, sub, kQelBadArgument);
    memcpy(&request, sub.payload, sizeof request);
    EndpointRequestContext* context = &route->request;
    if (context->busy) return refuse(route, sub, kQelBusy);
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    context->inputCookie = context->outputCookie = ZIV_MC_INVALID_COOKIE;
    if (request.inputLength &&
        (input = map_host(request.inputAddress, request.inputLength, &context->inputCookie)) == nullptr)
        return refuse(route, sub, kQelInternalError);
    if (request.outputCapacity &&
        (output = map_host(request.outputAddress, request.outputCapacity, &context->outputCookie)) == nullptr) {
        unmap_host(&context->inputCookie, false);
        return refuse(route, sub, kQelInternalError);
    }
    context->busy = 1;
    context->hostBuffers = 1;
    context->type = sub.header.type;
    context->value = sub.header.value;
    context->outputLength = request.outputCapacity;
    context->outputAddress = request.outputAddress;
    context->record = {host_buffers_done, context, sub.header.type, 0, 0, nullptr, 0, 0};
    QelServiceTableEntry* row = route->row;
    row->handler(row->object, qel_arg(input), request.inputLength, qel_arg(output),
                 output ? qel_arg(&context->outputLength) : 0, &context->record, qel_arg(endpoint_));
}

bool EndpointAdapter::send(QelServiceTableEntry* row, uint32_t wakeReason, uint32_t reportFlags,
                           const QelSegment* segments, uint32_t count) {
    if (count == 0 || count + 2 > kMaxSegments || segments[0].length < sizeof(QelRecordHeader)) return false;
    EndpointRoute* route = routeOf(row);
    EndpointPacketHeader packet = {kPacketVersion, static_cast<uint16_t>(packets_++), {}, Qel_get_current_timestamp()};
    QelRecordHeader header;
    memcpy(&header, segments[0].address, sizeof header);
    if ((reportFlags & kReportWake) && endpoint_->state() != kEndpointRunning) header.flags |= kQelHeldReportFlag;
    QelSegment list[kMaxSegments];
    uint32_t n = 0;
    list[n++] = {&packet, sizeof packet};
    list[n++] = {&header, sizeof header};
    if (segments[0].length > sizeof header)
        list[n++] = {static_cast<const uint8_t*>(segments[0].address) + sizeof header,
                     segments[0].length - sizeof header};
    for (uint32_t i = 1; i < count; ++i) list[n++] = segments[i];
    return endpoint_->enqueueReport(route ? route->subChannel : 0, list, n, reportFlags, wakeReason);
}

void EndpointAdapter::sendResponse(EndpointRequestContext* context, uint32_t status, const QelSegment* segments,
                                   uint32_t count) {
    if (count + 3 > kMaxSegments) count = kMaxSegments - 3;
    EndpointPacketHeader packet = {kPacketVersion, static_cast<uint16_t>(packets_++), {}, 0};
    QelRecordHeader header;
    uint64_t data = iovec_total_length(segments, count);
    qel_record_header_fill(&header, static_cast<uint16_t>(context->type | 0x80), static_cast<uint32_t>(4 + data), 2,
                           context->value, 0);
    QelSegment list[kMaxSegments];
    uint32_t n = 0;
    list[n++] = {&packet, sizeof packet};
    list[n++] = {&header, sizeof header};
    list[n++] = {&status, sizeof status};
    for (uint32_t i = 0; i < count; ++i) list[n++] = segments[i];
    uint32_t sub = context->route ? context->route->subChannel : 0;
    if (!endpoint_->enqueueReport(sub, list, n, kResponseFlags, 0))
        Qel_log(5, "adapter", __LINE__, "%s: queue is full (%d:%s:%d,%#x)", "_sendResponse", endpoint_->kind(),
                endpoint_->name(), sub, 0);
}
