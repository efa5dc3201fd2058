/*
 * Runs a wireless-charging chip for the hub: it gets the chip's image started, watches its health
 * and carries reports between the chip, the host and the "ttw" service. The host's address book
 * arrives as property 210, configures the transport and the boot loader, and leads to a bootload.
 * The components answer through static callbacks that recover the service from their context
 * pointer. Failed health checks, failed input reports and failed set or get commands all lead back
 * to attemptBootloadWithCooling. init must come before start, which uses the component pointers
 * that init fills in. The counters are shared under lock_.
 */
#include "alwayson/hub/wireless/wireless_service.h"

#include <new>
#include <string.h>

#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/service_table.h"
#include "ziv/ioreport.h"

namespace {

// Item numbers for looking up pins in QelBoard, not pin numbers themselves.
constexpr unsigned kResetPinItem = 0, kInterruptPinItem = 2, kKeepAliveInItem = 3, kKeepAliveOutItem = 9;
// First bytes of feature reports: 0x82 leads the data exchanged with "ttw" in both directions,
// 0x83 the greeting sent by configure.
constexpr uint8_t kTouchReport = 0x82, kTouchHello = 0x83;
constexpr uint8_t kAddressBookCommand = 2;
constexpr uint32_t kInstructionHeader = 2;
// Answered by describe when the transport has no descriptor to give.
constexpr uint8_t kFallbackDescriptor[50] = {
    0x06, 0x00, 0xFF, 0x09, 0x36, 0xA1, 0x01, 0x06, 0x00, 0xFF, 0x09, 0x36, 0xA1, 0x00, 0x85, 0x01, 0x95,
    0x01, 0x75, 0x08, 0x82, 0x22, 0x01, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x36, 0xA1, 0x00, 0x85, 0x02, 0x95,
    0x01, 0x75, 0x08, 0x82, 0x22, 0x01, 0xC0, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x0B, 0xA1, 0x01, 0xC0};
// Must stay in the order of the Counter values, because configure pairs name i with counter i.
const char* const kCounterNames[] = {"Set Report",      "Get Report",      "Input Report",
                                     "BootloadAttempt", "BootloadSuccess", "BootloadFailure",
                                     "BootloadLackDat", "BlSkipOngoingBl", "BootloadIgnored"};

// Built on first use and never deleted, so pointers taken from it in init stay valid for the life
// of the program.
WirelessComponents& components() {
    static WirelessComponents* c = new WirelessComponents;
    return *c;
}

}  // namespace

// The reset goes through the SMC in this system.
WirelessComponents::WirelessComponents()
    : access(kTamrelBus, kTamrelAddress, kTamrelChannel),
      bootloader(&access, &kTamrelChipConfig, QelBoard::instance().pin(kResetPinItem),
                 CorvaneWirelessChargingService::kResetKey, true),
      hid(&access, &kTamrelChipConfig, QelBoard::instance().pin(kInterruptPinItem)),
      health(&access),
      keepAlive(QelBoard::instance().pin(kKeepAliveInItem), QelBoard::instance().pin(kKeepAliveOutItem)) {}

// The dictionary is attached before the base class is initialised, and the flag keeps a repeated
// init from attaching it twice. If the base class fails, the component pointers are left as they
// were.
uint32_t CorvaneWirelessChargingService::init(RunLoop* runLoop, QelServiceTableEntry* row) {
    if (!dictionaryAttached_) {
        dictionary_.attachTo(this);
        dictionaryAttached_ = true;
    }
    uint32_t status = QelService::init(runLoop, row);
    if (status != 0) return status;
    ZIV_lock_init(&lock_);
    // Components handed to the service take precedence over the shared set.
    WirelessComponents& c = given_ ? *given_ : components();
    access_ = &c.access;
    bootloader_ = &c.bootloader;
    hid_ = &c.hid;
    health_ = &c.health;
    keepAlive_ = &c.keepAlive;
    // request signals this source and onQueue then drains the queue, so "ttw" does not wait for
    // the chip's bus inside its own call.
    RunLoopEventSource::setHandler(&queueSource_, onQueue, this);
    if (runLoop) runLoop->addEventSource(&queueSource_.source);
    return 0;
}

// The bus access is opened before the parts that use it, and the boot loader has its callbacks
// before the first attempt. That attempt normally comes before the SMC link is up; the boot loader
// then refuses it, which counts as kBlSkipOngoingBl.
uint32_t CorvaneWirelessChargingService::start(RunLoop* runLoop) {
    access_->open();
    TamrelLogSink log{onLog, this};
    hid_->init(runLoop, onInput, onInputFailure, log, this);
    keepAlive_->start();
    AHBBootloader::Callbacks callbacks;
    callbacks.unprepared = onUnprepared;
    callbacks.finished = onFinished;
    callbacks.skipped = onSkipped;
    callbacks.context = this;
    bootloader_->init(runLoop, callbacks, log);
    health_->init(runLoop, onHealthFailure, this, log);
    attemptBootloadWithCooling(false);
    return 0;
}

uint32_t CorvaneWirelessChargingService::configure(RunLoop*) {
    for (uint32_t i = 0; i < kCounters; ++i) {
        // The reporting callback gets a single context pointer, so each entry pairs the service
        // with a counter index. The entries are members because they must outlive this call.
        channels_[i] = {this, i};
        uint64_t identifier = kCounterGroup + (uint64_t(i) << 8);  // "00", "10", ... "80"
        _ziv_ioreport_group group{identifier, "Ybrn", kCounterNames[i], 0, 0, 1, ZIV_IOREPORT_KIND_SIMPLE};
        ZIV_ioreport_add_simple(&group, counterValue, &channels_[i]);
    }
    // Until this lookup has filled ttw_, request refuses its callers and touch reports go nowhere.
    Qel_service_find_by_name("ttw", &ttw_);
    const uint8_t hello[5] = {kTouchHello, 0, 0, 0, 0};
    QelAnswerLength answer{0, 0};
    // The greeting takes the same path as a host's set report, so it is counted as one. Without an
    // address book it fails, and command7 makes a further bootload attempt; the result does not
    // stop configuration.
    command7(qel_arg(hello), sizeof hello, nullptr, &answer, nullptr);
    return 0;
}

// ---- counters and log lines ----

void CorvaneWirelessChargingService::count(Counter c) {
    // The increment is a read and a write, so it needs the lock that counter() takes when the
    // reporting callback reads the value.
    ZIV_lock_lock(&lock_);
    ++counters_[c];
    ZIV_lock_unlock(&lock_);
}

uint64_t CorvaneWirelessChargingService::counter(Counter c) {
    ZIV_lock_lock(&lock_);
    // An index past the last counter reads as 0 instead of reaching beyond the array.
    uint64_t v = c < kCounters ? counters_[c] : 0;
    ZIV_lock_unlock(&lock_);
    return v;
}

uint64_t CorvaneWirelessChargingService::counterValue(void* context) {
    auto* channel = static_cast<CounterChannel*>(context);
    return channel->owner->counter(Counter(channel->index));
}

void CorvaneWirelessChargingService::onLog(void* context, const char* text) {
    static_cast<CorvaneWirelessChargingService*>(context)->logLine(text);
}

// A type-208 record: a zero byte, then the log line with its terminator.
void CorvaneWirelessChargingService::logLine(const char* text) {
    // The count and the latest text are updated before the endpoint check, so they also cover
    // lines whose record is dropped.
    ++logLines_;
    strncpy(lastLog_, text, sizeof lastLog_ - 1);
    if (endpoint() == nullptr || row() == nullptr) return;  // dropped (0xE00002D8)
    uint32_t n = uint32_t(strlen(text));
    QelRecordHeader header;
    // The length covers the zero byte, the text and its terminator: "abc" has n = 3 and gives 5,
    // matching the 1 and n + 1 bytes of the last two segments.
    qel_record_header_fill(&header, kLogType, n + 2, 0, 0, Qel_get_current_timestamp());
    static const uint8_t zero = 0;
    QelSegment segments[3] = {{&header, sizeof header}, {&zero, 1}, {text, n + 1}};
    sendReport(endpoint(), row(), kLogTag, segments, 3);
}

void CorvaneWirelessChargingService::sendEvent(uint64_t timestamp, const void* data, uint32_t length) {
    if (row()) Qel_service_send_event(row(), kEventFlags, timestamp, data, length);
}

// ---- bootload ----

void CorvaneWirelessChargingService::attemptBootloadWithCooling(bool withCooling) {
    TamrelLogSink log{onLog, this};
    log("%s line %d [withCooling = 0x%01x]", "void CorvaneWirelessChargingService::attemptBootloadWithCooling(bool)",
        __LINE__, withCooling ? 1 : 0);
    if (bootloader_ == nullptr) return;
    // Input reports and health checks stop before the chip is reloaded, since its firmware cannot
    // answer them meanwhile. handleBootloadFinished starts them again, so an attempt refused here
    // leaves them off until a bootload finishes.
    hid_->disableInterrupt();
    health_->halt();
    count(kBootloadAttempt);
    uint32_t result = withCooling ? bootloader_->bootloadWithCooling() : bootloader_->bootload();
    // Any refusal counts here, not only a bootload already under way: one made before the SMC link
    // is up does too.
    if (result != 0) count(kBlSkipOngoingBl);
    log("%s line %d [result = 0x%08x]", "void CorvaneWirelessChargingService::attemptBootloadWithCooling(bool)",
        __LINE__, result);
}

void CorvaneWirelessChargingService::handleBootloadFinished() {
    TamrelLogSink log{onLog, this};
    // A finished download does not prove that the firmware runs, so the chip is asked before the
    // bootload counts as a success.
    if (hid_->checkFirmware() != 0) {
        count(kBootloadFailure);
        log("%s line %d [Bootload failed]", __PRETTY_FUNCTION__, __LINE__);
    } else {
        log("%s line %d [Bootload successful]", __PRETTY_FUNCTION__, __LINE__);
        count(kBootloadSuccess);
        // Only a running firmware clears the attempt count. Ten failures in a row therefore use up
        // the boot loader's limit, and the next attempt ends in onSkipped.
        bootloader_->resetAttempts();
        hid_->enableInterrupt();
    }
    // This runs after a failure as well, because attemptBootloadWithCooling halted the health
    // check. The input interrupt, by contrast, stays off after a failure.
    health_->reset();
}

void CorvaneWirelessChargingService::handleFWPreparationRequest() {
    count(kBootloadLackDat);
    TamrelLogSink log{onLog, this};
    log("void CorvaneWirelessChargingService::requestFUDSupport()");
    // This one-byte event asks the host for the image; the host answers by setting property 210,
    // which makes the next attempt.
    const uint8_t request = 0x01;
    sendEvent(Qel_get_current_timestamp(), &request, 1);
}

void CorvaneWirelessChargingService::onUnprepared(void* context) {
    static_cast<CorvaneWirelessChargingService*>(context)->handleFWPreparationRequest();
}
void CorvaneWirelessChargingService::onFinished(void* context) {
    static_cast<CorvaneWirelessChargingService*>(context)->handleBootloadFinished();
}
void CorvaneWirelessChargingService::onSkipped(void* context) {
    // A skipped bootload is only counted. Trying again from here would run straight into the same
    // limit.
    static_cast<CorvaneWirelessChargingService*>(context)->count(kBootloadIgnored);
}
void CorvaneWirelessChargingService::onHealthFailure(void* context) {
    auto* self = static_cast<CorvaneWirelessChargingService*>(context);
    TamrelLogSink{onLog, self}("%s line %d [health check failed]", __PRETTY_FUNCTION__, __LINE__);
    // A failed health check is the one path that asks for cooling first; the other callers
    // bootload without it.
    self->attemptBootloadWithCooling(true);
}
void CorvaneWirelessChargingService::onInputFailure(void* context, uint64_t, uint32_t status) {
    auto* self = static_cast<CorvaneWirelessChargingService*>(context);
    TamrelLogSink{onLog, self}("%s line %d [input report failure: 0x%08x]", __PRETTY_FUNCTION__, __LINE__, status);
    self->attemptBootloadWithCooling(false);
}

// ---- reports ----

void CorvaneWirelessChargingService::onInput(void* context, uint64_t timestamp, const uint8_t* data, uint32_t length) {
    static_cast<CorvaneWirelessChargingService*>(context)->handleInputReport(timestamp, data, length);
}

// Reached from the transport for the chip's reports and from property 208 for bytes the host
// supplies, so both are classified and counted alike. The count comes first and includes dropped
// reports.
void CorvaneWirelessChargingService::handleInputReport(uint64_t timestamp, const uint8_t* bytes, uint32_t length) {
    count(kInputReport);
    TamrelInputAction action = tamrel_classify_input(bytes, length);
    switch (action.kind) {
        case TamrelInputAction::kDrop: return;
        case TamrelInputAction::kTouch:
            // The leading identifier is removed: {0x82, 5, 6} reaches "ttw" as {5, 6}. A report
            // with nothing behind the identifier is not forwarded, and no event is sent in either
            // case.
            if (ttw_ && length > 1) Qel_service_request(ttw_, 0, bytes + 1, length - 1, qel_arg(row()));
            return;
        case TamrelInputAction::kSelfCommandAndEvent:
            // The service sends the command to its own row and names itself as the client. For
            // example, selector 1 with count 255 and value 0x1234 becomes command 20 with {0x48,
            // 0x1234}. The break then lets the report go out as an event too.
            if (row())
                Qel_service_send_command(row(), action.command, qel_arg(action.argument), sizeof action.argument, 0, 0,
                                         qel_arg(row()));
            break;
        default: break;
    }
    sendEvent(timestamp, length ? bytes : nullptr, length);
}

// data[0] is both the report identifier and the first byte handed on, so callers must pass at
// least one byte. The length includes it: 26 bytes carry 25 of payload, the most that fits.
uint32_t CorvaneWirelessChargingService::sendFeature(const uint8_t* data, uint32_t length) {
    return hid_ ? hid_->setReport(YbrnHIDTransport::kFeature, data[0], data, length) : kQelNotReady;
}

// Null or empty input returns early, after being counted but without touching the chip. Any later
// failure, including a report that is too long, is logged and starts a bootload attempt.
uint32_t CorvaneWirelessChargingService::command7(uint64_t a1, uint64_t a2, void*, QelAnswerLength* length,
                                                  QelCompletion*) {
    count(kSetReport);
    const auto* data = qel_ptr<const uint8_t>(a1);
    if (data == nullptr || a2 == 0) return kQelBadArgument;
    // A length above 32 bits is refused before the cast, which would otherwise turn 0x100000001
    // into 1.
    uint32_t result = a2 > 0xFFFFFFFFu ? uint32_t(kQelBadArgument) : sendFeature(data, uint32_t(a2));
    if (length) length->produced = 0;
    if (result != 0) {
        TamrelLogSink{onLog, this}("%s line %d [setReport failure with id: 0x%02x, size: 0x%08x, result: 0x%08x]",
                                   "IOReturn CorvaneWirelessChargingService::setReport(const uint8_t*, uint32_t)",
                                   __LINE__, data[0], uint32_t(a2), result);
        attemptBootloadWithCooling(false);
    }
    return result;
}

// The input is exactly one byte, the report identifier. The room for the answer comes from the
// completion record, so a call without a record counts as having none.
uint32_t CorvaneWirelessChargingService::command6(uint64_t a1, uint64_t a2, void* out, QelAnswerLength* length,
                                                  QelCompletion* record) {
    count(kGetReport);
    const auto* in = qel_ptr<const uint8_t>(a1);
    uint64_t room = record ? record->outputSize : 0;
    if (in == nullptr || a2 != 1 || out == nullptr || length == nullptr) return kQelBadArgument;
    // This must come before the subtraction below, where room - 1 would wrap for 0.
    if (room == 0) return kQelOverrun;
    auto* bytes = static_cast<uint8_t*>(out);
    bytes[0] = in[0];
    // One byte of room is kept for the identifier and the rest is capped at 0xFFFF: room for 100
    // bytes offers the transport 99.
    uint32_t n = uint32_t(room - 1 > 0xFFFF ? 0xFFFF : room - 1);
    uint32_t result = hid_ ? hid_->getReport(YbrnHIDTransport::kFeature, in[0], bytes + 1, &n) : kQelNotReady;
    if (result != 0) {
        TamrelLogSink{onLog, this}("%s line %d [getReport failure with id: 0x%02x, size: 0x%08x, result: 0x%08x]",
                                   "IOReturn CorvaneWirelessChargingService::getReport(uint8_t, uint8_t*, uint32_t*)",
                                   __LINE__, in[0], uint32_t(room), result);
        attemptBootloadWithCooling(false);
        return result;
    }
    // The identifier is counted too: a 40-byte report is cut to 32 by the transport and produces
    // 33.
    length->produced = n + 1;
    return 0;
}

// Accepts only request 0, and only when the client is the "ttw" row itself. The bytes are copied
// into the queue, so the caller's buffer is not needed after the return.
uint32_t CorvaneWirelessChargingService::request(uint32_t id, const void* in, uint64_t inLength, uint64_t client,
                                                 void*) {
    if (id != 0 || ttw_ == nullptr || client != qel_arg(ttw_)) return kQelUnsupported;
    if (in == nullptr || inLength == 0) return kQelBadArgument;
    // This bound keeps the copy inside a queue entry and also inside the report that onQueue
    // builds.
    if (inLength > kMaxRequest) return kQelOverrun;
    if (queueCount_ >= kQueueEntries) return kQelError;
    // The queue is a ring: the free slot lies queueCount_ places after the head, wrapping at the
    // end. The check above ensures that it does not overwrite a waiting entry.
    QueuedRequest& q = queue_[(queueHead_ + queueCount_) % kQueueEntries];
    q.length = inLength;
    memcpy(q.bytes, in, inLength);
    ++queueCount_;
    queueSource_.signal();
    return 0;
}

// Drains everything queued, not one entry per signal, so several requests may share one wake-up.
uint32_t CorvaneWirelessChargingService::onQueue(void* argument, RunLoopEventSource*) {
    auto* self = static_cast<CorvaneWirelessChargingService*>(argument);
    while (self->queueCount_ > 0) {
        // The entry is copied out and its slot released before the report is sent, so sending does
        // not depend on the slot staying unchanged.
        QueuedRequest q = self->queue_[self->queueHead_];
        self->queueHead_ = (self->queueHead_ + 1) % kQueueEntries;
        --self->queueCount_;
        // Room for the identifier and the longest request: 16 bytes from "ttw" go out as 17.
        uint8_t report[1 + kMaxRequest] = {kTouchReport};
        memcpy(report + 1, q.bytes, q.length);
        // The result is not examined, so unlike in command7 a failure here neither logs nor starts
        // a bootload.
        self->sendFeature(report, uint32_t(1 + q.length));
    }
    return 0;
}

uint32_t CorvaneWirelessChargingService::broadcastEvent(uint64_t a, uint64_t, uint64_t, uint64_t) {
    // Until the boot loader hears this it refuses to bootload. The pointer is null before init has
    // run.
    if (a == 10 && bootloader_) bootloader_->smcReady();  // the SMC link is up
    return 0;
}

// ---- properties ----

uint32_t CorvaneWirelessChargingService::getProperty(uint32_t id, void* out, QelAnswerLength* length, uint64_t client) {
    if (id != 90 && id != 91) return QelService::getProperty(id, out, length, client);
    // Both identifiers are two bytes: a larger buffer is accepted and 2 is reported as produced,
    // while a smaller one is refused rather than given half a value.
    if (out == nullptr || length == nullptr || length->capacity < 2 || hid_ == nullptr) return kQelBadArgument;
    uint16_t value = id == 90 ? hid_->getVendorID() : hid_->getProductID();
    memcpy(out, &value, 2);
    length->produced = 2;
    return 0;
}

// The instruction is one byte that is not examined, the command byte, and then the address book.
uint32_t CorvaneWirelessChargingService::handleBootloadInstruction(const uint8_t* data, uint64_t length) {
    TamrelLogSink log{onLog, this};
    const char* self = __PRETTY_FUNCTION__;
    // Checking the length first keeps the subtraction below from wrapping and makes data[1]
    // readable.
    if (data == nullptr || length < kInstructionHeader) return kQelError;
    uint64_t payload = length - kInstructionHeader;
    log("%s line %d [size: 0x%08x, report->cmd: 0x%02x, payloadSize: 0x%08x]", self, __LINE__, uint32_t(length),
        data[1], uint32_t(payload));
    if (data[1] != kAddressBookCommand) {
        log("%s line %d [Command not supported!]", self, __LINE__);
        return kQelUnsupported;
    }
    TamrelAddressBook b;
    // The whole book is parsed before anything is stored, so one of 59 bytes leaves the transport
    // and the boot loader unchanged.
    if (bootloader_ == nullptr || !tamrel_parse_address_book(data + kInstructionHeader, payload, &b)) return kQelError;
    const uint8_t* record = data + kInstructionHeader;
    uint32_t first = hid_->setAddressBook(record, payload);
    log("%s line %d [VID: 0x%08x]", self, __LINE__, b.vid);
    log("%s line %d [PID: 0x%08x]", self, __LINE__, b.pid);
    log("%s line %d [hostToSlaveWriteAddr: 0x%08x]", self, __LINE__, b.writeAddr);
    log("%s line %d [hostToSlaveReadStatusAddr: 0x%08x]", self, __LINE__, b.readStatusAddr);
    log("%s line %d [hostToSlaveReadLengthAddr: 0x%08x]", self, __LINE__, b.readLengthAddr);
    log("%s line %d [hostToSlaveReadPayloadAddr: 0x%08x]", self, __LINE__, b.readPayloadAddr);
    log("%s line %d [hostToSlaveEndAddr: 0x%08x]", self, __LINE__, b.endAddr);
    log("%s line %d [crashlogAddr: 0x%08x]", self, __LINE__, b.crashlogAddr);
    log("%s line %d [crashlogSize: 0x%08x]", self, __LINE__, b.crashlogSize);
    log("%s line %d [paddr = 0x%016llx, psize = 0x%08llx]", self, __LINE__, (unsigned long long)b.paddr,
        (unsigned long long)b.psize);
    log("%s line %d [loadAddr = 0x%08x, loadSize = 0x%08x]", self, __LINE__, b.loadAddr, b.loadSize);
    uint32_t second = hid_->setAddressBook(record, payload);
    log("%s line %d [setAddressBook status = 0x%01x]", self, __LINE__, (first | second) ? 1 : 0);
    // A refusal is only logged, and the attempt below is still made. populateConfig refuses, for
    // instance, once an image is held, as a later book cannot replace it.
    uint32_t populated = bootloader_->populateConfig(record, payload);
    log("%s line %d [populateConfig status = 0x%01x]", self, __LINE__, populated ? 1 : 0);
    attemptBootloadWithCooling(false);
    return 0;
}

uint32_t CorvaneWirelessChargingService::setProperty(uint32_t id, const void* data, uint64_t length, uint64_t client) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (id) {
        case 210: return handleBootloadInstruction(bytes, length);
        case 209: {
            if (bytes == nullptr || length != 5) return kQelBadArgument;
            uint32_t value = 0;
            // The 32-bit value follows a selector byte, so it is unaligned and has to be copied
            // out. {2, 1, 0, 0, 0} is selector 2 with value 1, which turns the health check off.
            memcpy(&value, bytes + 1, 4);
            if (bytes[0] == 2) {
                // This works in one direction only: a value of 0 is accepted but does not turn the
                // check on again.
                if (value != 0) health_->disable();
                return 0;
            }
            if (bytes[0] == 1) {
                hid_->operation7(value != 0);
                return 0;
            }
            return kQelBadArgument;
        }
        // Null data is passed on with length 0, which is classified as an event and sent out
        // empty.
        case 208: handleInputReport(Qel_get_current_timestamp(), bytes, bytes ? uint32_t(length) : 0); return 0;
        default: return QelService::setProperty(id, data, length, client);
    }
}

uint32_t CorvaneWirelessChargingService::describe(void* out, QelAnswerLength* length) {
    // n goes in as the caller's room and comes back as the descriptor's size.
    uint64_t n = length->capacity;
    if (hid_ && out && hid_->getReportDescriptor(out, &n) == 0) {
        length->produced = n;
        return 0;
    }
    // Reached when the transport is absent or cannot supply a descriptor. The fallback is given
    // whole or not at all, so fewer than 50 bytes of room is an error.
    if (out == nullptr || length->capacity < sizeof kFallbackDescriptor) return kQelError;
    memcpy(out, kFallbackDescriptor, sizeof kFallbackDescriptor);
    length->produced = sizeof kFallbackDescriptor;
    return 0;
}
