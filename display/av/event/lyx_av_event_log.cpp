/*
 * Builds small binary records of commands and events, keeps them in a bounded history, and turns
 * that history into dictionaries when a host asks for it; it also publishes register sets that are
 * read at that same moment. The log methods fill a zeroed stack record and end in logEvent, which
 * applies the event mask, stamps size and time, and appends under lock_. serializeEvents takes the
 * opposite path: it snapshots the array under lock_, then decodes the records through
 * copyEventPayload with the lock free. The byte offsets written by the log methods and read by the
 * decoders are one shared format, so a change to either side needs the same change in the other
 * and in recordBytes.
 */
#include "display/av/event/lyx_av_event_log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/log/lyx_av_log.h"
#include "display/av/log/lyx_av_names.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/serialize/qumb_serialize.h"
#include "display/runtime/startup/boot_args.h"
#include "display/runtime/workloop/qumb_workloop.h"

QUMB_DEFINE_CLASS(LyxAVRegisterSet, QumbObject)
QUMB_DEFINE_CLASS(LyxAVEventLog, QumbObject)

namespace {

// Every record starts with the type at 0, the size at 4 and the time at 8, which makes 4 + 4 + 8 =
// 16 bytes. Fields of the particular event begin at 16.
constexpr uint32_t kHeaderBytes = 16;

// Copying through memcpy lets a field sit at any offset of a byte array without breaking alignment
// or aliasing rules. There is no bounds check, so the caller must have at + sizeof(T) bytes.
// Callers name T explicitly, because it decides how many bytes are written.
template <class T>
void put(uint8_t* record, uint32_t at, T value) {
    memcpy(record + at, &value, sizeof value);
}

// The counterpart of put; T must have the width the field was written with, or neighbouring bytes
// end up in the value.
template <class T>
T get(const uint8_t* record, uint32_t at) {
    T value;
    memcpy(&value, record + at, sizeof value);
    return value;
}

// The bytes a record of this type holds.
uint32_t recordBytes(uint32_t type) {
    // serializeEvents compares this with the stored length before it decodes, since
    // copyEventPayload gets a bare pointer and cannot check for itself. A new event type needs its
    // size here as well as a case there.
    switch (type) {
        case kLyxAVEventCommand:
        case kLyxAVEventHotPlug: return 24;
        case kLyxAVEventLinkCommand: return 24 + sizeof(LyxAVLinkRecord);
        case kLyxAVEventLinkCommandWithSource: return 32 + sizeof(LyxAVLinkRecord);
        case kLyxAVEventAddChild:
        case kLyxAVEventRemoveChild: return 64;
        case kLyxAVEventSetPower: return 32;
        // The copyEventPayload below has no case for type 32, so such a record is published
        // without a payload unless an override decodes it. The default event mask covers bits 0 to
        // 8, so bit 32 has to be set before one is logged at all.
        case 32: return 112;  // a link-training command with its training record
        // No real record reaches this length, so an unknown type is never decoded and is published
        // with its raw bytes, class and time.
        default: return 0xffffffffu;
    }
}

}  // namespace

LyxAVRegisterSet* LyxAVRegisterSet::withRegisters(const char* name, uint32_t type, uint32_t registerSize,
                                                  uint64_t deviceAddress, uint64_t offset, uint32_t count,
                                                  uint64_t context, Read read, uint64_t extra) {
    // The zero test on registerSize has to come before the remainder, which would otherwise divide
    // by zero. The offset must fall on a register boundary: with 4-byte registers 8 is accepted
    // and 6 is refused. Refusing a zero count also keeps the buffer size in serialize above zero.
    if (!name || !count || !registerSize || offset % registerSize) return nullptr;
    LyxAVRegisterSet* set = qumb_create<LyxAVRegisterSet>("lyx_av_register_set");
    set->name_ = QumbString::withCString(name);
    set->type_ = type;
    set->size_ = registerSize;
    set->deviceAddress_ = deviceAddress;
    set->offset_ = offset;
    set->count_ = count;
    set->context_ = context;
    set->read_ = std::move(read);
    set->extra_ = extra;
    return set;
}

// Calls the reader on every serialization, so the data is as fresh as the request. A reader that
// is absent or fails costs just the RegisterSetData entry; the descriptive entries are still
// written and the result is that of the serializer.
bool LyxAVRegisterSet::serialize(QumbSerialize* serializer) const {
    QumbDictionary* d = QumbDictionary::create();
    d->setObject("RegisterSetName", name_);
    // Widened before multiplying, so the product cannot wrap at 32 bits. A product above
    // 0xffffffff gets no buffer, because the length is passed on as a uint32_t.
    uint64_t bytes = uint64_t(count_) * size_;
    void* buffer = bytes <= 0xffffffffu ? malloc(size_t(bytes)) : nullptr;
    if (buffer && read_) {
        // The reader takes the offset by reference and may change it. Giving it a local copy keeps
        // offset_ intact for the entry below and for the next serialization.
        uint64_t offset = offset_;
        // Zero means success. Any other status leaves the buffer unpublished, since its contents
        // may be partly unset.
        if (read_(context_, const_cast<LyxAVRegisterSet*>(this), offset, buffer, extra_) == 0)
            LyxAVDictionarySetData(d, "RegisterSetData", buffer, uint32_t(bytes));
    }
    ::free(buffer);
    LyxAVDictionarySetNumber(d, "RegisterSetType", type_);
    LyxAVDictionarySetNumber64(d, "RegisterSetDeviceAddress", deviceAddress_);
    LyxAVDictionarySetNumber64(d, "RegisterSetOffset", offset_);
    LyxAVDictionarySetNumber(d, "RegisterCount", count_);
    LyxAVDictionarySetNumber(d, "RegisterSize", size_);
    bool result = serializer->serialize(d);
    d->release();
    return result;
}

void LyxAVRegisterSet::free() {
    qumb_release(name_);
    // Dropping the callable here also destroys whatever it captured, before the base class
    // finishes the object.
    read_ = nullptr;
    QumbObject::free();
}

// Returns a log the caller must release, or null when initialization fails. The default masks and
// capacity passed here are fallbacks that settings and boot arguments can replace.
LyxAVEventLog* LyxAVEventLog::withName(const char* classKey, const char* logName) {
    LyxAVEventLog* log = new LyxAVEventLog();
    if (!log->initWithName(classKey, logName, kLyxAVDefaultEventMask, kLyxAVDefaultCommandMask,
                           kLyxAVDefaultEventCapacity)) {
        log->release();
        return nullptr;
    }
    return log;
}

bool LyxAVEventLog::initWithName(const char* classKey, const char* logName, uint64_t eventMask, uint64_t commandMask,
                                 uint32_t capacity) {
    // The pointer itself is stored, so the string must outlive the log.
    classKey_ = classKey;
    if (!QumbObject::init()) return false;
    ZIV_lock_init(&lock_);
    // Looks up one value in three places, and the first hit wins: the setting stored under
    // classKey, then the boot argument, then the fallback. With logName "device" the capacity is
    // looked up as the boot argument av_device_log_size. A null logName gives an empty middle
    // part, and snprintf cuts names longer than 63 characters.
    auto setting = [&](const char* key, const char* format, int size, uint64_t fallback) {
        uint64_t value = fallback;
        if (LyxAVLogGetSettingNumber(classKey, key, &value)) return value;
        char name[64];
        snprintf(name, sizeof name, format, logName ? logName : "");
        // Starts at zero so that any bytes a 4-byte parse leaves alone read as zero.
        uint64_t parsed = 0;
        if (parse_boot_arg(name, &parsed, size)) return parsed;
        return fallback;
    };
    commandMask_ = setting("commandMask", "av_%s_log_command_mask", 8, commandMask);
    eventMask_ = setting("eventMask", "av_%s_log_event_mask", 8, eventMask);
    capacity_ = uint32_t(setting("eventCapacity", "av_%s_log_size", 4, capacity));
    events_ = QumbArray::create();
    return events_ != nullptr;
}

void LyxAVEventLog::free() {
    qumb_release(events_);
    QumbObject::free();
}

QumbStaticString* LyxAVEventLog::copyCommandName(uint32_t command) const { return LyxAVCommandString(command); }
QumbStaticString* LyxAVEventLog::copyEventTypeName(uint32_t type) const { return LyxAVEventTypeString(type); }

// Commands count from 1 while mask bits count from 0: command 4 is tested with bit 3, value 8,
// which the default mask 0x3f0d8 has set. The range test turns away command 0 and keeps the shift
// at 63 or less, as a shift by 64 or more is undefined.
bool LyxAVEventLog::isCommandEnabled(uint32_t command) const {
    return command != 0 && command <= 64 && ((commandMask_ >> (command - 1)) & 1);
}

// Event types start at 0 and so match their bit directly, unlike commands: type 8 is bit 8.
bool LyxAVEventLog::isEventEnabled(uint32_t type) const { return type < 64 && ((eventMask_ >> type) & 1); }

QumbString* LyxAVEventLog::copyStatusString(uint32_t status) const {
    // Two characters for 0x, eight digits and the terminator make exactly 11; status 1 becomes
    // 0x00000001.
    char text[11];
    snprintf(text, sizeof text, "0x%08x", status);
    return QumbString::withCString(text);
}

// The common end of the log methods. It writes size and time into the caller's record, which is
// why those methods leave bytes 4 to 15 zero and why the record is not const. A null record, one
// shorter than the header, or one whose type is masked off is dropped silently.
void LyxAVEventLog::logEvent(uint8_t* record, uint32_t size) {
    if (!record || size < kHeaderBytes || !isEventEnabled(get<uint32_t>(record, 0))) return;
    put<uint32_t>(record, 4, size);
    put<uint64_t>(record, 8, QumbSystemTimeMicroseconds());
    // Built before the lock is taken, so the lock covers just the change to the array.
    QumbData* data = QumbData::withBytes(record, size);
    ZIV_lock_lock(&lock_);
    // Removing one entry per added entry is enough, because setMaxCapacity empties the history
    // whenever the limit changes. Index 0 is the oldest. Capacity 0 skips the test and lets the
    // history grow without limit.
    if (capacity_ && events_->getCount() >= capacity_) events_->removeObject(0u);
    if (data) events_->addObject(data);
    ZIV_lock_unlock(&lock_);
    // Gives up this method's own reference; the entry then lives as long as the array keeps it.
    qumb_release(data);
}

void LyxAVEventLog::logCommand(uint32_t status, uint32_t command) {
    // A command has to pass two masks, this one and the event mask in logEvent. With event mask
    // 0x21 a plain command (type 0) is kept, while a link command (type 1) is dropped even if its
    // command bit is set.
    if (!isCommandEnabled(command)) return;
    uint8_t record[24] = {};
    put<uint32_t>(record, 0, kLyxAVEventCommand);
    put<uint32_t>(record, 16, command);
    put<uint32_t>(record, 20, status);
    logEvent(record, sizeof record);
}

void LyxAVEventLog::logLinkCommand(uint32_t status, uint32_t command, const LyxAVLinkRecord& link) {
    if (!isCommandEnabled(command)) return;
    uint8_t record[24 + sizeof(LyxAVLinkRecord)] = {};
    put<uint32_t>(record, 0, kLyxAVEventLinkCommand);
    put<uint32_t>(record, 16, command);
    put<uint32_t>(record, 20, status);
    // The link record follows the command at 16 and the status at 20, so copyCommandDictionary can
    // decode the start of this record too.
    memcpy(record + 24, &link, sizeof link);
    logEvent(record, sizeof record);
}

void LyxAVEventLog::logLinkCommandWithSource(uint32_t status, uint32_t command, const LyxAVLinkRecord& link,
                                             uint32_t source) {
    if (!isCommandEnabled(command)) return;
    uint8_t record[32 + sizeof(LyxAVLinkRecord)] = {};
    put<uint32_t>(record, 0, kLyxAVEventLinkCommandWithSource);
    put<uint32_t>(record, 16, command);
    put<uint32_t>(record, 20, status);
    put<uint32_t>(record, 24, source);
    // The link starts at 32 here and not at 24 as in logLinkCommand: the source takes 24 to 27,
    // and 28 to 31 stay zero.
    memcpy(record + 32, &link, sizeof link);
    logEvent(record, sizeof record);
}

void LyxAVEventLog::logAudioLinkCommandWithSource(uint32_t status, uint32_t command, const uint8_t* audio32,
                                                  uint32_t source) {
    // The mask is tested again in logLinkCommandWithSource; testing it here avoids building a link
    // for nothing. audio32 must point to at least 32 readable bytes.
    if (!isCommandEnabled(command) || !audio32) return;
    // Zeroed so that the bytes beyond the 32 copied ones hold nothing left over from the stack.
    LyxAVLinkRecord link{};
    link.LinkType = kLyxAVLinkTypeAudio;
    memcpy(link.data.bytes, audio32, 32);
    logLinkCommandWithSource(status, command, link, source);
}

void LyxAVEventLog::logVideoLinkCommandWithSource(uint32_t status, uint32_t command, const LyxAVVideoLinkData& video,
                                                  uint32_t source) {
    if (!isCommandEnabled(command)) return;
    LyxAVLinkRecord link{};
    link.LinkType = kLyxAVLinkTypeVideo;
    link.data.video = video;
    logLinkCommandWithSource(status, command, link, source);
}

// Does not consult the command mask, so the event mask alone can silence power changes.
void LyxAVEventLog::logSetPower(uint32_t status, bool power, uint32_t reason) {
    uint8_t record[32] = {};
    put<uint32_t>(record, 0, kLyxAVEventSetPower);
    // Stored in the command slot so that copyCommandDictionary can name this record like any other
    // command.
    put<uint32_t>(record, 16, 15);
    put<uint32_t>(record, 20, status);
    record[24] = power;
    put<uint32_t>(record, 28, reason);
    logEvent(record, sizeof record);
}

void LyxAVEventLog::logHotPlug(uint8_t state, bool suppressed) {
    uint8_t record[24] = {};
    put<uint32_t>(record, 0, kLyxAVEventHotPlug);
    record[16] = state;
    record[17] = suppressed;
    logEvent(record, sizeof record);
}

// Shared layout of the add and remove events: status at 24 and class name from 28. Bytes 16 to 23
// stay zero. A null child is logged with an empty name.
void LyxAVEventLog::logChild(uint32_t type, const QumbObject* child, uint32_t status) {
    uint8_t record[64] = {};
    put<uint32_t>(record, 0, type);
    put<uint32_t>(record, 24, status);
    // At most 31 characters fill bytes 28 to 58. Byte 59 stays zero from the initializer, so a
    // longer class name is cut but still terminated.
    if (child) strncpy(reinterpret_cast<char*>(record + 28), child->className(), 31);
    logEvent(record, sizeof record);
}

void LyxAVEventLog::logAddChild(const QumbObject* child, uint32_t status) {
    logChild(kLyxAVEventAddChild, child, status);
}
void LyxAVEventLog::logRemoveChild(const QumbObject* child, uint32_t status) {
    logChild(kLyxAVEventRemoveChild, child, status);
}

// Takes no lock itself; both callers hold lock_ around it.
void LyxAVEventLog::dropAll() {
    while (events_->getCount()) events_->removeObject(events_->getCount() - 1);
}

void LyxAVEventLog::clear() {
    ZIV_lock_lock(&lock_);
    dropAll();
    ZIV_lock_unlock(&lock_);
}

void LyxAVEventLog::setMaxCapacity(uint32_t capacity) {
    ZIV_lock_lock(&lock_);
    // Emptying comes with the new limit because logEvent evicts one entry per append. Going from
    // 32 entries to a limit of 4 without it would leave the count at 32 for good.
    dropAll();
    capacity_ = capacity;
    ZIV_lock_unlock(&lock_);
}

uint32_t LyxAVEventLog::getEventCount() {
    ZIV_lock_lock(&lock_);
    uint32_t n = events_->getCount();
    ZIV_lock_unlock(&lock_);
    return n;
}

// Valid for record types that keep the command at 16 and the status at 20; hot-plug and child
// records do not.
QumbDictionary* LyxAVEventLog::copyCommandDictionary(const uint8_t* record) const {
    QumbDictionary* d = QumbDictionary::create();
    d->setObject("Command", copyCommandName(get<uint32_t>(record, 16)));
    LyxAVDictionarySetObject(d, "CommandStatus", copyStatusString(get<uint32_t>(record, 20)));
    return d;
}

// Requires a record at least recordBytes(type) long, which serializeEvents checks first. Returns
// null for a type it does not know, and the event is then published without a payload.
QumbDictionary* LyxAVEventLog::copyEventPayload(const uint8_t* record) const {
    uint32_t type = get<uint32_t>(record, 0);
    QumbDictionary* d = nullptr;
    LyxAVLinkRecord link;
    switch (type) {
        case kLyxAVEventCommand: return copyCommandDictionary(record);
        case kLyxAVEventLinkCommand:
            d = copyCommandDictionary(record);
            // Copied into a local because a byte buffer need not be aligned for the structure.
            memcpy(&link, record + 24, sizeof link);
            LyxAVDictionarySetObject(d, "Link", LyxAVCopyLinkDictionary(link));
            return d;
        case kLyxAVEventLinkCommandWithSource:
            d = copyCommandDictionary(record);
            d->setObject("Source", LyxAVSourceLocationString(record[24]));
            memcpy(&link, record + 32, sizeof link);
            LyxAVDictionarySetObject(d, "Link", LyxAVCopyLinkDictionary(link));
            return d;
        case kLyxAVEventHotPlug:
            d = QumbDictionary::create();
            LyxAVDictionarySetNumber(d, "HPDState", record[16]);
            LyxAVDictionarySetBool(d, "HPDSuppressed", record[17] != 0);
            return d;
        case kLyxAVEventAddChild:
        case kLyxAVEventRemoveChild: {
            d = QumbDictionary::create();
            char name[32] = {};
            // The last byte of name stays zero, so the text is terminated whatever the 31 copied
            // bytes hold.
            memcpy(name, record + 28, 31);
            LyxAVDictionarySetString(d, "Name", name);
            LyxAVDictionarySetNumber(d, "Status", get<uint32_t>(record, 24));
            return d;
        }
        case kLyxAVEventSetPower: {
            d = copyCommandDictionary(record);
            LyxAVDictionarySetBool(d, "Power", record[24] != 0);
            uint32_t reason = get<uint32_t>(record, 28);
            LyxAVDictionarySetString(d, "Reason",
                                     reason == 0   ? "Commanded"
                                     : reason == 1 ? "Idle Power Off"
                                                   : "Unknown");
            return d;
        }
        default: return nullptr;
    }
}

// Publishes the events oldest first. One entry that is not data, or is shorter than a header,
// makes the whole call fail rather than yield a partial history.
bool LyxAVEventLog::serializeEvents(QumbSerialize* serializer) {
    ZIV_lock_lock(&lock_);
    // The snapshot lets other threads go on logging while the slower decoding and serializing run.
    // Events logged after this point are left out.
    QumbArray* copy = QumbArray::create(events_);
    ZIV_lock_unlock(&lock_);
    if (!copy) return false;
    QumbArray* out = QumbArray::create();
    bool whole = out != nullptr;
    for (uint32_t i = 0; whole && i < copy->getCount(); ++i) {
        QumbData* data = qumb_cast<QumbData>(copy->getObject(i));
        if (!data || data->getLength() < kHeaderBytes) {
            whole = false;
            break;
        }
        const uint8_t* record = static_cast<const uint8_t*>(data->getBytesNoCopy());
        QumbDictionary* event = QumbDictionary::create();
        event->setObject("EventRaw", data);
        event->setObject("EventClass", copyEventTypeName(get<uint32_t>(record, 0)));
        LyxAVDictionarySetNumber64(event, "EventTime", get<uint64_t>(record, 8));
        // Guards the fixed offsets used by copyEventPayload. A record that is too short for its
        // type is still published, with raw bytes, class and time.
        if (data->getLength() >= recordBytes(get<uint32_t>(record, 0)))
            if (QumbDictionary* payload = copyEventPayload(record))
                LyxAVDictionarySetObject(event, "EventPayload", payload);
        out->addObject(event);
        event->release();
    }
    bool result = whole && serializer->serialize(out);
    qumb_release(out);
    copy->release();
    return result;
}
