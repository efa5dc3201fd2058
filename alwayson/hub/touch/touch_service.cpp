/*
 * Connects the touch link with the hub's service system. From the controller, pen positions and
 * touch status become report events, a tap becomes a command with the number of its screen region,
 * and data is offered to the data sources. In the other direction, requests and properties reach
 * the sources, which publish a device state or relay bytes through the service to the link. The
 * sources are asked in the order of sources_, and kQelUnsupported means "not mine, ask the next";
 * any other status ends the search. init() must come before configure(), which looks up the peers
 * the sources accept requests from.
 */
#include "alwayson/hub/touch/touch_service.h"

#include <string.h>

#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "alwayson/hub/service/wakehint.h"
#include "ziv/ioreport.h"

namespace {

// The regions' bounds, fractions of the full scale 32768 rounded: y' at
// 2/15, 13/15, 14/15; x at 1/7, 2/7, 5/7, 6/7. Below inclusive, above
// exclusive; -1 and 65536 stand for unbounded.
constexpr int32_t kY1 = 4369, kY13 = 28399, kY14 = 30583;
constexpr int32_t kX1 = 4681, kX2 = 9362, kX5 = 23406, kX6 = 28087;
constexpr int32_t kLow = -1, kHigh = 65536;
// The bounds are signed and wider than 16 bits so that -1 and 65536 lie outside every coordinate.
struct Region {
    int32_t yFrom, yBelow, xFrom, xBelow;
};
// The regions neither overlap nor leave gaps, so the order of the search does not affect the
// result. The index is the region number sent out, so rows must not be reordered. When a bound
// moves, its neighbours must move with it.
constexpr Region kRegions[12] = {
    {kLow, kY1, kLow, kX2},   {kLow, kY1, kX2, kX5},  {kLow, kY1, kX5, kHigh}, {kY1, kY13, kLow, kX1},
    {kY1, kY13, kX1, kX2},    {kY1, kY13, kX2, kX5},  {kY1, kY13, kX5, kX6},   {kY1, kY13, kX6, kHigh},
    {kY13, kHigh, kLow, kX2}, {kY13, kY14, kX2, kX5}, {kY14, kHigh, kX2, kX5}, {kY13, kHigh, kX5, kHigh},
};

constexpr uint32_t kSourceCount = 2;
constexpr uint32_t kDeviceStateBytes = 3;
constexpr uint8_t kZmaActive = 5, kZmaValid = 2;
// The two report groups: messages sent to and received from the controller.
constexpr uint64_t kSentGroup = 0x5454574D53473030ull;      // "TTWMSG00"
constexpr uint64_t kReceivedGroup = 0x5454574D53473031ull;  // "TTWMSG01"
constexpr uint32_t kReportStates = 4;
const char* const kSentNames[kReportStates] = {"state", "value", "data", "other"};
const char* const kReceivedNames[kReportStates] = {"tap", "pen", "status", "data"};

// Report fields are little-endian, unlike the big-endian coordinates on the link: 0x4000 is stored
// as 00 40.
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

// ---- data sources ----

uint32_t RadezTouchDataSource::publishAction(void* context) {
    static_cast<RadezTouchDataSource*>(context)->publish();
    return 0;
}

uint32_t RadezTouchDataSource::init(RadezTouchService* service, RunLoop* runLoop) {
    service_ = service;
    ZIV_eventsource_init(&source_, publishAction, this);
    runLoop->addEventSource(&source_);
    return 0;
}

uint32_t RadezTouchDataSource::configure() {
    // A peer that is not found is no error here; the sources then refuse requests with
    // kQelUnsupported.
    if (!Qel_service_find_by_name(peerName_, &peer_)) peer_ = nullptr;
    return 0;
}

uint32_t TouchDeviceStateSource::receive(uint32_t, const void* in, uint64_t length, uint64_t client) {
    // Only the peer's own three-byte message is taken. A refusal lets request() offer it to the
    // next source.
    if (peer_ == nullptr || client != qel_arg(peer_) || length != kDeviceStateBytes || in == nullptr)
        return kQelUnsupported;
    const auto* b = static_cast<const uint8_t*>(in);
    // The state is 2 unless the last byte is 2 and the first is not zero: {5, n, 2} gives 1, {3,
    // n, 2} gives 0 and {0, n, 2} stays 2. The middle byte is not looked at.
    uint8_t state = 2;
    if (b[2] == kZmaValid && b[0] == kZmaActive) state = 1;
    else if (b[2] == kZmaValid && b[0] != 0) state = 0;
    change(state);
    return 0;
}

uint32_t TouchDeviceStateSource::set(uint64_t kind, uint64_t value) {
    if (kind != 0) return kQelUnsupported;
    // Values above 2 are ignored, yet the answer is still 0.
    if (value <= 2) change(uint8_t(value));
    return 0;
}

void TouchDeviceStateSource::change(uint8_t state) {
    // Repeats are not published. known_ lets the first state through even when it equals the
    // initial value of state_.
    if (known_ && state == state_) return;
    known_ = 1;
    state_ = state;
    signal();
}

// Reads state_ when it runs, so after several quick changes the newest one is sent.
void TouchDeviceStateSource::publish() { service_->publishState(state_); }

uint32_t TouchWirelessRelay::init(RadezTouchService* service, RunLoop* runLoop) {
    RadezTouchDataSource::init(service, runLoop);
    // Received bytes wait in this queue until the run loop calls deliver(), so receive() itself
    // does not touch the link.
    ZIV_eventsource_queue_init(&queue_, kEntries, sizeof(Entry), deliver, this);
    runLoop->addEventSource(&queue_.source);
    return 0;
}

uint32_t TouchWirelessRelay::receive(uint32_t id, const void* in, uint64_t length, uint64_t client) {
    if (peer_ == nullptr || client != qel_arg(peer_) || id != 0) return kQelUnsupported;
    // Must stay ahead of the memcpy, which has no other bound. kQelOverrun also stops request()
    // from asking further sources.
    if (in == nullptr || length > kMaxBytes) return kQelOverrun;
    Entry entry = {};
    memcpy(entry.bytes, in, length);
    entry.length = length;
    // A failed add is reported to the sender; the bytes are not kept for another try.
    if (ZIV_eventsource_queue_try_add(&queue_, &entry) != 0) return kQelError;
    return 0;
}

void TouchWirelessRelay::deliver(void* element, void* context) {
    auto* self = static_cast<TouchWirelessRelay*>(context);
    const auto* entry = static_cast<const Entry*>(element);
    self->service_->relayToController(entry->bytes, uint32_t(entry->length));
}

uint32_t TouchWirelessRelay::forward(uint32_t request, const void* data, uint64_t length) {
    // Request 0 carries controller data; the one-byte messages come as request 1 and are not
    // forwarded by this source.
    if (request != 0 || peer_ == nullptr) return kQelUnsupported;
    return Qel_service_request(peer_, 0, data, length, service_->row() ? qel_arg(service_->row()) : 0);
}

// ---- the service ----

RadezTouchService::RadezTouchService(TouchLink* link) : link_(link), sources_{&deviceState_, &wireless_} {
    // The lock cannot be taken twice by one thread, so count() and counter() must not be called
    // with it held.
    lock_.recursion = ZIV_MTX_NO_RECURSION;
}

uint64_t RadezTouchService::reportValue(void* context, uint32_t channel, uint64_t* second) {
    auto* self = static_cast<RadezTouchService*>(context);
    (void)second;
    // Channels beyond the counters read as 0 instead of indexing past the array.
    return channel < kCounters ? self->counter(Counter(channel)) : 0;
}

void RadezTouchService::registerReports() {
    _ziv_ioreport_group sent{kSentGroup, "RadezTouchService", "Sent Message",         0,
                             0,          kReportStates,       ZIV_IOREPORT_KIND_STATE};
    _ziv_ioreport_group received{kReceivedGroup, "RadezTouchService",    "Received Message", 0, 0,
                                 kReportStates,  ZIV_IOREPORT_KIND_STATE};
    // Names are attached only to a group that was registered.
    if (ZIV_ioreport_add_state(&sent, reportValue, this) == 0)
        ZIV_ioreport_set_channel_names(kSentGroup, kReportStates, kSentNames);
    if (ZIV_ioreport_add_state(&received, reportValue, this) == 0)
        ZIV_ioreport_set_channel_names(kReceivedGroup, kReportStates, kReceivedNames);
}

uint32_t RadezTouchService::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    // The base class comes first; if it fails, neither the link nor the sources are set up.
    if (QelService::init(runLoop, row) != 0) return kQelError;
    link_->init(runLoop, this);
    for (RadezTouchDataSource* source : sources_) source->init(this, runLoop);
    return 0;
}

uint32_t RadezTouchService::configure(RunLoop*) {
    registerReports();
    for (RadezTouchDataSource* source : sources_) source->configure();
    return 0;
}

void RadezTouchService::count(Counter c) {
    mtx_lock(&lock_);
    ++counters_[c];
    mtx_unlock(&lock_);
}

uint64_t RadezTouchService::counter(Counter c) {
    mtx_lock(&lock_);
    uint64_t value = counters_[c];
    mtx_unlock(&lock_);
    return value;
}

// ---- from the link ----

void RadezTouchService::linkReady() {
    for (RadezTouchDataSource* source : sources_) source->signal();
}

void RadezTouchService::touchStatus() {
    count(kStatuses);
    const uint8_t event[2] = {kStatusReport, 1};
    // Without a row no event can be sent, but the status has been counted already.
    if (row()) Qel_service_send_event(row(), kEventFlags, Qel_get_current_timestamp(), event, sizeof event);
}

int RadezTouchService::regionOf(uint16_t x, uint16_t y) {
    for (int k = 0; k < 12; ++k) {
        const Region& r = kRegions[k];
        // The point (16384, 16384) lies between kY1 and kY13 and between kX2 and kX5, which is
        // region 5.
        if (int32_t(y) >= r.yFrom && int32_t(y) < r.yBelow && int32_t(x) >= r.xFrom && int32_t(x) < r.xBelow) return k;
    }
    return -1;
}

void RadezTouchService::sendPosition(uint8_t report, uint16_t x, uint16_t y) {
    if (row() == nullptr) return;
    // Six bytes as in the descriptor's position report: report ID, press byte, then x and y in 16
    // bits each.
    uint8_t event[6] = {report, 1};
    put_u16(event + 2, x);
    put_u16(event + 4, y);
    Qel_service_send_event(row(), kEventFlags, Qel_get_current_timestamp(), event, sizeof event);
    // The controller gives only a position, so the release follows at once with the same
    // coordinates. Without it the press would stay on.
    event[1] = 0;
    Qel_service_send_event(row(), kEventFlags, Qel_get_current_timestamp(), event, sizeof event);
}

// The controller's y grows the other way: y' = 32768 - y in 16 bits.
void RadezTouchService::tapToWake(uint16_t x, uint16_t y) {
    // Subtracting the full scale equals adding it in 16 bits: y = 8192 gives -40960, which wraps
    // to 24576 = 32768 - 8192.
    const uint16_t flipped = uint16_t(-int32_t(y) - kFullScale);
    const int region = regionOf(x, flipped);
    if (region >= 0) {
        // The region goes in the upper 16 bits: region 5 is sent as 0x00050000.
        const uint32_t argument[2] = {kRegionKey, uint32_t(region) << 16};
        if (row()) Qel_service_send_command(row(), kRegionCommand, qel_arg(argument), sizeof argument, 0, 0, 0);
        return;
    }
    wakehint_notify();
    sendPosition(kTapReport, x, flipped);
    count(kTaps);
}

void RadezTouchService::penPosition(uint16_t x, uint16_t y) {
    count(kPens);
    wakehint_notify();
    // Pen positions are flipped like taps but not sorted into regions.
    sendPosition(kPenReport, x, uint16_t(-int32_t(y) - kFullScale));
}

void RadezTouchService::controllerData(const uint8_t* data, uint32_t length) {
    count(kData);
    // The first source that does not answer kQelUnsupported has taken the data, even if its status
    // is an error.
    for (RadezTouchDataSource* source : sources_)
        if (source->forward(0, data, length) != kQelUnsupported) return;
}

void RadezTouchService::oneByteMessage(uint8_t value) {
    for (RadezTouchDataSource* source : sources_)
        if (source->forward(1, &value, 1) != kQelUnsupported) return;
}

void RadezTouchService::publishState(uint8_t state) {
    const uint8_t event[2] = {kStateReport, state};
    if (row()) Qel_service_send_event(row(), 0, Qel_get_current_timestamp(), event, sizeof event);
    // Counts attempts: the link drops the message when a transaction is still open.
    count(kSentState);
    link_->sendState(state);
}

void RadezTouchService::relayToController(const uint8_t* data, uint32_t length) {
    count(kSentData);
    link_->sendData(data, length);
}

// ---- commands ----

uint32_t RadezTouchService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id == 213) {
        // The capacity is checked before anything is written, so a refused call leaves the answer
        // untouched.
        if (length->capacity < 4) return kQelBadArgument;
        uint32_t word = QelBoard::instance().readBoardWord();
        memcpy(out, &word, 4);
        length->produced = 4;
        return 0;
    }
    if (id == 212) {
        if (length->capacity < 1) return kQelBadArgument;
        *static_cast<uint8_t*>(out) = flag_;
        length->produced = 1;
        return 0;
    }
    return QelService::getProperty(id, out, length, client);
}

uint32_t RadezTouchService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    switch (id) {
        case 209: {
            // Two 64-bit words, kind and value: {0, 1} sets the device state to 1.
            if (data == nullptr || length != 16) return kQelBadArgument;
            uint64_t pair[2];
            memcpy(pair, data, sizeof pair);
            for (RadezTouchDataSource* source : sources_) {
                uint32_t status = source->set(pair[0], pair[1]);
                if (status != kQelUnsupported) return status;
            }
            return kQelUnsupported;
        }
        // Raises the same event, and the same count, as a status message from the controller.
        case 211: touchStatus(); return 0;
        case 212:
            if (data == nullptr || length != 1) return kQelBadArgument;
            flag_ = *static_cast<const uint8_t*>(data);
            link_->setFlag(flag_);
            return 0;
        case 214: {
            if (data == nullptr || length != 4) return kQelBadArgument;
            uint32_t value;
            memcpy(&value, data, 4);
            count(kSentValue);
            // Four bytes are required but only the lowest is sent: 0x1FF goes out as 0xFF.
            return link_->sendValue(uint8_t(value));
        }
        default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t RadezTouchService::request(uint32_t id, const void* in, uint64_t inLength, uint64_t client, void*) {
    for (RadezTouchDataSource* source : sources_) {
        // The client is passed along because the sources accept requests only from their own peer.
        uint32_t status = source->receive(id, in, inLength, client);
        if (status != kQelUnsupported) return status;
    }
    return kQelUnsupported;
}

uint32_t RadezTouchService::describe(void* out, QelAnswerLength* length) {
    uint32_t bytes = 0;
    const uint8_t* descriptor = reportDescriptor(&bytes);
    // The descriptor is given whole or not at all; a buffer under 174 bytes gets kQelOverrun.
    if (length->capacity < bytes) return kQelOverrun;
    memcpy(out, descriptor, bytes);
    length->produced = bytes;
    return 0;
}
