// QumbEndpointAdapter: the OPUX layer between one shared-memory endpoint's
// rings and its interfaces. Everything read from a packet is checked
// against the packet's length first; a command that cannot be served is
// answered with a status, never passed on with a length that underflowed.
#include <stdlib.h>
#include <string.h>

#include "display/runtime/endpoint/qumb_endpoint.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {

constexpr const char* kSource = "QumbEndpointAdapter";
constexpr uint64_t kPage = 4096;
// Past this a host buffer would take the kernel's translation tables, which
// an exhausted pool cannot give back, rather than hold a command's bytes.
constexpr uint32_t kOobBufferMostBytes = 1u << 20;

// A status with its top bit set trips the assert; other values pass. This is for undoing mappings
// already held. Mapping a host's buffer tests the status directly, so that a bad request gets an
// answer.
void check_kernel(ziv_status_t status) { QUMB_ASSERT_VALUES(!((status) & (0x80000000)), kSource, 0, status); }

// Holds a mutex for a scope, so early returns release it. Where both mutexes are held, table_lock_
// is taken before pending_lock_; the reverse order in new code could deadlock against pendingCount
// or sendMessage.
struct Lock {
    explicit Lock(mtx_t* m) : m_(m) { mtx_lock(m_); }
    ~Lock() { mtx_unlock(m_); }
    mtx_t* m_;
};

}  // namespace

QumbEndpointAdapter::QumbEndpointAdapter(SharedMemoryEndpoint* transport, QumbEndpoint* owner)
    : transport_(transport), owner_(owner) {
    // handleMessage keeps table_lock_ while it calls an interface. If the interface completes its
    // command during that call, sendMessage takes table_lock_ again on the same thread, so the
    // mutex type has to allow re-entry.
    mtx_init(&pending_lock_, 5);
    mtx_init(&table_lock_, 5);
    // Registered last, because handleMessage needs table_lock_ as soon as a message arrives.
    transport_->setListener(this);
}

QumbEndpointAdapter::~QumbEndpointAdapter() { ::free(_map); }

bool QumbEndpointAdapter::init() {
    QUMB_DEBUG(kSource, "[Qumb]%s:", "init");
    return true;
}

bool QumbEndpointAdapter::start(QumbWorkloop*) {
    QUMB_DEBUG(kSource, "[Qumb]%s:", "start");
    return true;
}

// Callers hold table_lock_. The pointer is into _map and goes stale when attach grows the array or
// detach shifts it. If two records share an id, the one attached first is returned; null means no
// match.
QumbEndpointAdapter::Record* QumbEndpointAdapter::find(uint32_t id) {
    for (size_t i = 0; i < map_count_; ++i)
        if (_map[i].id == id) return &_map[i];
    return nullptr;
}

QumbEndpointAdapter::Record* QumbEndpointAdapter::find(QumbEndpointInterface* interface) {
    for (size_t i = 0; i < map_count_; ++i)
        if (_map[i].interface == interface) return &_map[i];
    return nullptr;
}

size_t QumbEndpointAdapter::interfaceCount() {
    Lock l(&table_lock_);
    return map_count_;
}

// Counts the messages still awaiting a response, under both locks so that neither the record nor
// its list changes meanwhile. An interface that is not attached counts as 0.
size_t QumbEndpointAdapter::pendingCount(QumbEndpointInterface* interface) {
    Lock l(&table_lock_);
    Lock p(&pending_lock_);
    Record* r = find(interface);
    size_t n = 0;
    for (QumbEndpointMessage* m = r ? r->_txHead : nullptr; m; m = m->link) ++n;
    return n;
}

// Appends a record with an empty pending list. No reference is taken on the interface, so it must
// be detached before it is destroyed. False means the array could not grow and the table is
// unchanged.
bool QumbEndpointAdapter::attach(QumbEndpointInterface* interface, const char* name, uint32_t interface_id,
                                 uint32_t options, size_t size) {
    QUMB_ASSERT(interface, kSource);
    QUMB_DEBUG(kSource, "[Qumb]%s: interface:%p name:'%s' ifid:%#x opt:%#x sz:%zx", "attach",
               static_cast<void*>(interface), name ? name : "", interface_id, options, size);
    Lock l(&table_lock_);
    if (map_count_ == map_capacity_) {
        // Capacity runs 1, 2, 4, 8, so the fifth record grows it from 4 to 8. realloc moves
        // records as raw bytes, as memmove does in detach, so Record has to stay trivially
        // copyable. A failed realloc leaves the old array valid, hence the local pointer.
        size_t capacity = map_capacity_ ? map_capacity_ * 2 : 1;
        auto* grown = static_cast<Record*>(realloc(_map, capacity * sizeof(Record)));
        if (!grown) return false;
        _map = grown;
        map_capacity_ = capacity;
    }
    Record& r = _map[map_count_++];
    r = {interface_id, interface, name, options, size, nullptr};
    return true;
}

void QumbEndpointAdapter::detach(QumbEndpointInterface* interface) {
    QUMB_ASSERT(interface, kSource);
    QUMB_DEBUG(kSource, "[Qumb]%s: interface:%p", "detach", static_cast<void*>(interface));
    Lock l(&table_lock_);
    Record* it = find(interface);
    Record* end = nullptr;
    QUMB_ASSERT(it != end, kSource);
    size_t index = size_t(it - _map);
    // Closes the gap and keeps the order: with 4 records and index 1, the 4 - 1 - 1 = 2 records
    // behind it move down one place. For the last record nothing moves.
    memmove(&_map[index], &_map[index + 1], (map_count_ - index - 1) * sizeof(Record));
    --map_count_;
}

void QumbEndpointAdapter::notifyState(uint32_t state) {
    // The interfaces are called from a copy of the table after table_lock_ is released, so other
    // threads can use the table meanwhile. If the copy cannot be allocated, no interface is told,
    // but the owner still is.
    Record* copy = nullptr;
    size_t count;
    {
        Lock l(&table_lock_);
        count = map_count_;
        if (count) {
            copy = static_cast<Record*>(malloc(count * sizeof(Record)));
            if (copy) memcpy(copy, _map, count * sizeof(Record));
            else count = 0;
        }
    }
    QUMB_DEBUG(kSource, "[Qumb]%s: state:%#x sz:%zu, sending kIOPPacketTypeCommandEndpointState", "notifyState", state,
               count);
    // Each interface gets the address of the local state, not its value, so it must read it before
    // returning. endpointPowerStateChange passes its event by value.
    for (size_t i = 0; i < count; ++i)
        copy[i].interface->endpointNotification(kQumbAdapterEndpointState, reinterpret_cast<uint64_t>(&state));
    ::free(copy);
    if (owner_) owner_->notifyState(state);
}

void QumbEndpointAdapter::endpointPowerStateChange(uint32_t event) {
    {
        Lock l(&table_lock_);
        for (size_t i = 0; i < map_count_; ++i) _map[i].interface->endpointNotification(kQumbAdapterPowerEvent, event);
    }
    QUMB_DEBUG(kSource, "[Qumb]%s: powerEvent:%s (%x)", "endpointPowerStateChange",
               sharedMemoryEndpointEventName(event), event);
}

// Errors are only logged: messages awaiting a response stay listed and their completions are not
// called from here.
void QumbEndpointAdapter::onError(uint32_t type, uint64_t a0, uint64_t a1, uint64_t a2) {
    QUMB_DEBUG(kSource, "[Qumb]%s: type:%#x arg0:%#lx arg1:%#lx arg2:%#lx", "onError", type, (unsigned long)a0,
               (unsigned long)a1, (unsigned long)a2);
}

void QumbEndpointAdapter::handleMessage(uint32_t interface_id, const uint8_t* packet, uint32_t size, uint32_t) {
    Lock l(&table_lock_);
    QUMB_DEBUG(kSource, "[Qumb]%s: ifid:%#x msg:%p sz:%zx opt:%#x", "handleMessage", interface_id,
               static_cast<const void*>(packet), size_t(size), 0u);
    Record* record = find(interface_id);
    if (record) return handleTransportLayerPacket(record, packet, size);

    IOPSubPacketHeader first = {};
    bool has_subpacket = size >= kOpuxTransportBytes + kOpuxSubPacketBytes;
    if (has_subpacket) memcpy(&first, packet + kOpuxTransportBytes, sizeof first);
    // An unknown id is accepted only if its first subpacket is a publish report with at least 32
    // bytes of payload. The owner may then create and attach an interface, so the table is
    // searched again. If the id is found, the packet is finished and is not passed on to the new
    // interface.
    if (has_subpacket && first.category() == kQumbSubPacketCategory_Report &&
        first.packetType == kIOPPacketTypePublishReport && first.payloadSize > 31) {
        handlePublishReport(interface_id, packet + kOpuxTransportBytes, size - kOpuxTransportBytes);
        if (find(interface_id)) return;
    }
    QUMB_ERROR(kSource, "[Qumb]%s: no wrapper for packet with interface_id:%#x", "handleMessage", interface_id);
    if (has_subpacket &&
        (first.category() == kQumbSubPacketCategory_Command || first.category() == kQumbSubPacketCategory_OOBCommand))
        answerStatus(interface_id, first, kQumbNotReady);
}

// Answers a request that has no command object with a 4-byte status and nothing else. The
// request's type and sequence are echoed so that the sender can match the answer. A failed send is
// logged and not retried.
void QumbEndpointAdapter::answerStatus(uint32_t interface_id, const IOPSubPacketHeader& request, uint32_t status) {
    OpuxTransportHeader tl;
    opux_fill_transport(&tl, nextTransaction(), QumbAbsoluteTicks());
    IOPSubPacketHeader sp = {};
    sp.payloadSize = 4;
    sp.version = kOpuxSubPacketVersion;
    sp.categoryBits = kQumbSubPacketCategory_Response << 4;
    sp.packetType = request.packetType;
    sp.sequence = request.sequence;
    sp.timestamp = QumbAbsoluteTicks();
    Qumb_iovec v[3] = {{&tl, sizeof tl}, {&sp, sizeof sp}, {&status, 4}};
    if (!transport_->sendMessage(interface_id, v, 3, 0, 0))
        QUMB_ERROR(kSource, "[Qumb]%s: answer %#x for seq:%x dropped", "answerStatus", status, request.sequence);
}

void QumbEndpointAdapter::handleTransportLayerPacket(Record* record, const uint8_t* packet, uint32_t size) {
    if (size < kOpuxTransportBytes) {
        QUMB_ERROR(kSource, "[Qumb]%s: invalid TL packet", "handleTransportLayerPacket");
        return;
    }
    OpuxTransportHeader tl;
    memcpy(&tl, packet, sizeof tl);
    QUMB_DEBUG(kSource, "[Qumb]%s: vers:%#x tid:%#x ts:%#llx sz:%zx", "handleTransportLayerPacket", tl.version,
               tl.transaction, (unsigned long long)tl.timestamp, size_t(size));
    // A version this side does not speak is the host's mistake, not a
    // reason to stop: the packet is logged and dropped.
    if (tl.version != kOpuxTransportVersion) {
        QUMB_ERROR(kSource, "[Qumb]%s: unsupported TL version %#x", "handleTransportLayerPacket", tl.version);
        return;
    }
    if (size - kOpuxTransportBytes < kOpuxSubPacketBytes) {
        QUMB_DEBUG(kSource, "[Qumb]%s: too small", "handleTransportLayerPacketV2");
        return;
    }
    size_t offset = kOpuxTransportBytes;
    // A packet may hold several subpackets, handed on in order. A bad one ends the loop, but those
    // before it have already been delivered.
    for (bool first = true;; first = false) {
        IOPSubPacketHeader sp;
        const uint8_t* payload = nullptr;
        OpuxRead read = opux_next_subpacket(packet, size, &offset, &sp, &payload);
        if (read == OpuxRead::kEnd) return;
        if (first || read == OpuxRead::kBadVersion)
            QUMB_DEBUG(kSource,
                       "[Qumb]%s: sz:%#x vers:%#x cat:%#x type:%#x ts:%#llx seq:%#x retry:%#x pktopt:%#x cmdopt:%#x "
                       "responseSz:%#x",
                       "handleSubPacket", sp.payloadSize, sp.version, sp.category(), sp.packetType,
                       (unsigned long long)sp.timestamp, sp.sequence, sp.retry, sp.optionBits & 0xF, sp.optionBits >> 4,
                       sp.responseSize);
        if (read == OpuxRead::kBadVersion) {
            // The rest of the packet cannot be framed past it.
            QUMB_ERROR(kSource, "[Qumb]%s: unsupported subpacket version %#x", "handleSubPacket", sp.version);
            return;
        }
        if (read == OpuxRead::kPayloadTooLarge) {
            QUMB_ERROR(kSource, "[Qumb]%s: too small for payload", "handleSubPacketV3");
            return;
        }
        // handleSubPacket treats whatever is not a report, command or response as out-of-band, so
        // this bound keeps higher category values away from that handler.
        if (sp.category() > kQumbSubPacketCategory_OOBCommand) {
            QUMB_ERROR(kSource, "[Qumb]%s: un-supported category", "handleSubPacketV3");
            return;
        }
        handleSubPacket(record, sp, payload);
    }
}

void QumbEndpointAdapter::handleSubPacket(Record* record, const IOPSubPacketHeader& sp, const uint8_t* payload) {
    auto* data = const_cast<uint8_t*>(payload);
    switch (sp.category()) {
        case kQumbSubPacketCategory_Report:
            record->interface->endpointMessage(sp.category(), sp.packetType, sp.timestamp, data, sp.payloadSize, data,
                                               sp.payloadSize, nullptr);
            return;
        case kQumbSubPacketCategory_Command: {
            // The first 4 payload bytes are skipped below. Without this check a payload of 2 bytes
            // would make payloadSize - 4 wrap to 4294967294.
            if (sp.payloadSize < kOpuxStatusBytes) {
                QUMB_ERROR(kSource, "[Qumb]%s: command seq:%x shorter than its header (%u)", "handleSubPacketV3",
                           sp.sequence, sp.payloadSize);
                return answerStatus(record->id, sp, kQumbBadArgument);
            }
            // commandCompletion frees the command once its response is sent. The type and sequence
            // are kept for send_response to echo, and both cookies start invalid because an inline
            // command maps no host buffer.
            auto* command = static_cast<QumbEndpointCommand*>(calloc(1, sizeof(QumbEndpointCommand)));
            if (!command) return answerStatus(record->id, sp, kQumbNoMemory);
            *command = {record->interface,
                        this,
                        sp.packetType,
                        sp.sequence,
                        ZIV_MC_INVALID_COOKIE,
                        nullptr,
                        0,
                        ZIV_MC_INVALID_COOKIE,
                        nullptr,
                        0,
                        0,
                        sp.responseSize,
                        commandCompletion};
            record->interface->endpointMessage(sp.category(), sp.packetType, sp.timestamp, data + 4, sp.payloadSize - 4,
                                               data + 4, sp.payloadSize, command);
            return;
        }
        case kQumbSubPacketCategory_Response: return handleResponseSubPacket(record, sp, payload);
        default: return handleOOBCommandSubPacket(record, sp, payload);
    }
}

void QumbEndpointAdapter::handleResponseSubPacket(Record* record, const IOPSubPacketHeader& sp,
                                                  const uint8_t* payload) {
    if (sp.payloadSize < kOpuxStatusBytes) {
        QUMB_ERROR(kSource, "[Qumb]%s: response seq:%x shorter than its status (%u)", "handleResponseSubPacket",
                   sp.sequence, sp.payloadSize);
        return;
    }
    // The oldest pending message with this sequence is unlinked before its completion runs, so a
    // repeated response cannot complete it again. pending_lock_ is released first, which leaves
    // the completion free to send another message.
    QumbEndpointMessage* message = nullptr;
    {
        Lock p(&pending_lock_);
        for (QumbEndpointMessage** link = &record->_txHead; *link; link = &(*link)->link) {
            if ((*link)->sequence != sp.sequence) continue;
            message = *link;
            *link = message->link;
            break;
        }
    }
    if (!message) {
        QUMB_ERROR(kSource, "[Qumb]%s: dropping response for command seq:%x", "handleResponseSubPacket", sp.sequence);
        return;
    }
    uint32_t status;
    memcpy(&status, payload, 4);
    message->completion(message->context, message, status, payload + 4, sp.payloadSize - 4);
}

void QumbEndpointAdapter::handleOOBCommandSubPacket(Record* record, const IOPSubPacketHeader& sp,
                                                    const uint8_t* payload) {
    OpuxOOBRecord oob;
    if (!opux_read_oob(payload, sp.payloadSize, &oob)) {
        QUMB_ERROR(kSource, "[Qumb]%s: out-of-band command seq:%x shorter than its record (%u)",
                   "handleOOBCommandSubPacket", sp.sequence, sp.payloadSize);
        return answerStatus(record->id, sp, kQumbBadArgument);
    }
    QUMB_DEBUG(kSource, "[Qumb]%s: rx:%#llx %#x tx:%#llx %#x", "handleOOBCommandSubPacket",
               (unsigned long long)oob.receiveAddress, oob.receiveSize, (unsigned long long)oob.transmitAddress,
               oob.transmitSize);
    auto* command = static_cast<QumbEndpointCommand*>(calloc(1, sizeof(QumbEndpointCommand)));
    if (!command) return answerStatus(record->id, sp, kQumbNoMemory);
    *command = {record->interface,
                this,
                sp.packetType,
                sp.sequence,
                ZIV_MC_INVALID_COOKIE,
                nullptr,
                0,
                ZIV_MC_INVALID_COOKIE,
                nullptr,
                0,
                oob.transmitAddress,
                sp.responseSize,
                _completion_oob};
    // Both buffers go through the same steps, with pointers to the command fields each one fills.
    // A buffer of size 0 is skipped, leaving its cookie invalid and its address null, which
    // _completion_oob tests for.
    struct Buffer {
        uint64_t host;
        uint32_t size;
        _ziv_mc_cookie* cookie;
        uint8_t** address;
        uint32_t* out_size;
    } buffers[] = {{oob.receiveAddress, oob.receiveSize, &command->rxCookie, &command->rxAddress, &command->rxSize},
                   {oob.transmitAddress, oob.transmitSize, &command->txCookie, &command->txAddress, &command->txSize}};
    for (const Buffer& b : buffers) {
        if (b.size == 0) continue;
        // The host names its buffers: one the kernel will not map, or one
        // larger than any command takes, is answered, not fatal.
        uint64_t address = 0;
        // Mapped in whole pages: 5000 bytes become 8192, and 4096 stays 4096. Widening to 64 bits
        // before the addition keeps a size near the 32-bit limit from wrapping to a small one.
        uint64_t rounded = (uint64_t(b.size) + kPage - 1) & ~(kPage - 1);
        ziv_status_t status = b.size > kOobBufferMostBytes
                                  ? ZIV_ST_INVALID_PARAMETER
                                  : ZIV_mc_register_remote(b.host, rounded, &address, b.cookie, 0);
        if (status == ZIV_ST_OK) status = ZIV_mc_assume(*b.cookie);
        if (status != ZIV_ST_OK) {
            QUMB_ERROR(kSource, "[Qumb]%s: seq:%x host buffer %#llx of %#x refused (%#x)", "handleOOBCommandSubPacket",
                       sp.sequence, (unsigned long long)b.host, b.size, status);
            // A buffer registered but not made usable is only unregistered;
            // the ones before it go as a dropped command's do.
            if (*b.cookie != ZIV_MC_INVALID_COOKIE) ZIV_mc_unregister(*b.cookie);
            *b.cookie = ZIV_MC_INVALID_COOKIE;
            // The refused buffer's cookie is invalid by now, so dropCommand undoes only a buffer
            // that passed both steps. If transmit is refused, receive is undone; if receive is
            // refused, transmit was not tried yet.
            dropCommand(command);
            return answerStatus(record->id, sp, kQumbBadArgument);
        }
        *b.address = reinterpret_cast<uint8_t*>(address);
        *b.out_size = b.size;
    }
    // The last size argument carries the address of command->txSize rather than a number, unlike
    // the report and command calls, so the receiver has to go by the category.
    record->interface->endpointMessage(sp.category(), sp.packetType, sp.timestamp, command->rxAddress, command->rxSize,
                                       command->txAddress, reinterpret_cast<size_t>(&command->txSize), command);
}

// Builds the properties of a new interface from the reported name and the id, and hands them to
// the owner. Returns null if the report overruns its packet or there is no owner. handleMessage
// ignores the result and searches the table, so a new interface counts only once it is attached
// under this id.
QumbEndpointInterface* QumbEndpointAdapter::handlePublishReport(uint32_t interface_id, const uint8_t* subpacket,
                                                                size_t messageSize) {
    IOPSubPacketHeader header;
    QUMB_ASSERT(messageSize >= sizeof(IOPSubPacketHeader), kSource);
    memcpy(&header, subpacket, sizeof header);
    const IOPSubPacketHeader* pSubPacket = &header;
    size_t payloadSize = pSubPacket->payloadSize;
    // The host's length is checked, not asserted: a report that does not
    // fit its packet is dropped.
    if (messageSize - sizeof(IOPSubPacketHeader) < payloadSize) {
        QUMB_ERROR(kSource, "[Qumb]%s: publish report of %zu bytes past its packet", "handlePublishReport",
                   payloadSize);
        return nullptr;
    }
    QUMB_ASSERT(pSubPacket->category() == kQumbSubPacketCategory_Report, kSource);
    QUMB_ASSERT(pSubPacket->packetType == kIOPPacketTypePublishReport, kSource);
    QUMB_ASSERT(payloadSize >= kQumbPublishNameBytes, kSource);
    char name[kQumbPublishNameBytes + 1];
    opux_publish_name(subpacket + sizeof header, header.payloadSize, name, sizeof name);
    QumbDictionary* properties = QumbDictionary::create();
    QumbString* text = QumbString::withCString(name);
    QumbNumber* id = QumbNumber::create(interface_id);
    properties->setObject(kQumbKeyName(), text);
    properties->setObject(kQumbKeyInterfaceId(), id);
    text->release();
    id->release();
    QumbEndpointInterface* interface = owner_ ? owner_->createInterface(properties) : nullptr;
    properties->release();
    return interface;
}

// Frames a message and gives it to the transport; 0 means accepted. The pending list links through
// the message itself, so one with a completion must stay alive until the completion runs or this
// returns an error. An interface that is not attached aborts.
uint32_t QumbEndpointAdapter::sendMessage(QumbEndpointInterface* interface, QumbEndpointMessage* message) {
    QUMB_DEBUG(kSource, "[Qumb]%s: interface:%p msg:%p (completion:%p) sz:%zu", "sendMessage",
               static_cast<void*>(interface), static_cast<void*>(message), reinterpret_cast<void*>(message->completion),
               Qumb_iovec_length(message->vectors, message->count));
    Lock l(&table_lock_);
    Record* it = find(interface);
    if (!it)
        ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: %p Interface: %p NOT FOUND", kSource, __LINE__, "it != _map.end()",
                  static_cast<void*>(this), static_cast<void*>(interface));
    // The two headers take a vector each; this bound also keeps the fixed array below from
    // overrunning.
    if (message->count + 2 > kIopMaxVectors) return kQumbError;
    OpuxTransportHeader tl;
    opux_fill_transport(&tl, nextTransaction(), QumbAbsoluteTicks());
    IOPSubPacketHeader sp = {};
    size_t length = Qumb_iovec_length(message->vectors, message->count);
    if (length > UINT32_MAX) return kQumbError;
    sp.payloadSize = uint32_t(length);
    sp.version = kOpuxSubPacketVersion;
    sp.categoryBits = uint8_t(message->category << 4);
    sp.packetType = message->type;
    sp.timestamp = message->timestamp;
    sp.sequence = message->sequence;
    sp.retry = message->retry;
    // Packet options take the low four bits and command options the high four: 0x3 and 0x2 give
    // 0x23.
    sp.optionBits = uint8_t((message->packetOptions & 0xF) | (message->commandOptions << 4));
    sp.responseSize = message->responseSize;
    // Listed before the packet goes out, so that its response can find it, and at the tail, so
    // that the oldest stays first. A message without a completion is not tracked.
    if (message->completion) {
        QUMB_DEBUG(kSource, "[Qumb]%s: adding to _txHead message:%p seq:%x", "sendMessage", static_cast<void*>(message),
                   message->sequence);
        Lock p(&pending_lock_);
        message->link = nullptr;
        QumbEndpointMessage** tail = &it->_txHead;
        while (*tail) tail = &(*tail)->link;
        *tail = message;
    }
    Qumb_iovec vectors[kIopMaxVectors];
    vectors[0] = {&tl, sizeof tl};
    vectors[1] = {&sp, sizeof sp};
    for (uint32_t i = 0; i < message->count; ++i) vectors[2 + i] = message->vectors[i];
    if (transport_->sendMessage(it->id, vectors, message->count + 2, message->transportFlags, 0)) return 0;
    if (message->completion) {
        // Refused: it waits for nothing.
        Lock p(&pending_lock_);
        // Unlinks by address, since another message may carry the same sequence. The completion is
        // not called; the caller learns of the failure from the return value.
        for (QumbEndpointMessage** link = &it->_txHead; *link; link = &(*link)->link) {
            if (*link != message) continue;
            *link = message->link;
            break;
        }
    }
    return kQumbError;
}

namespace {
// The reply into the host's transmit buffer, cut at its size: the host
// chose the buffer, so a longer reply is no reason to stop.
size_t copy_within(uint8_t* buffer, size_t size, const Qumb_iovec* vectors, uint32_t count) {
    size_t copied = 0;
    for (uint32_t i = 0; i < count && copied < size; ++i) {
        // With a size of 64 and two vectors of 40 bytes, the first copies 40 and the second 24. n
        // is at most the room left, so size - copied cannot wrap.
        size_t n = vectors[i].length < size - copied ? vectors[i].length : size - copied;
        if (n) memcpy(buffer + copied, vectors[i].base, n);
        copied += n;
    }
    return copied;
}

uint32_t send_response(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp, const Qumb_iovec* vectors,
                       uint32_t count) {
    // The status takes one vector here and sendMessage adds two headers, so at most kIopMaxVectors
    // - 3 of the caller's fit.
    if (count + 1 > kIopMaxVectors - 2) return kQumbError;
    Qumb_iovec all[kIopMaxVectors];
    all[0] = {&status, 4};
    for (uint32_t i = 0; i < count; ++i) all[1 + i] = vectors[i];
    // The message can live on the stack only because it has no completion: otherwise sendMessage
    // would link it into a list that outlives this call.
    QumbEndpointMessage m = {};
    m.category = kQumbSubPacketCategory_Response;
    m.type = command->type;
    m.sequence = command->sequence;
    m.timestamp = timestamp;
    m.vectors = all;
    m.count = count + 1;
    return command->adapter->sendMessage(command->interface, &m);
}
}  // namespace

// Discards a command that will not be completed, undoing its mappings first. It sends nothing, so
// the caller has to answer the host.
void QumbEndpointAdapter::dropCommand(QumbEndpointCommand* command) {
    for (_ziv_mc_cookie* cookie : {&command->txCookie, &command->rxCookie}) {
        if (*cookie == ZIV_MC_INVALID_COOKIE) continue;
        check_kernel(ZIV_mc_release(*cookie, 0));
        check_kernel(ZIV_mc_unregister(*cookie));
    }
    ::free(command);
}

uint32_t QumbEndpointAdapter::commandCompletion(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                                                const Qumb_iovec* vectors, uint32_t count) {
    uint32_t result = send_response(command, status, timestamp, vectors, count);
    // After a failed send the command is not freed and still belongs to the caller.
    if (result == 0) ::free(command);
    return result;
}

uint32_t QumbEndpointAdapter::_completion_oob(QumbEndpointCommand* command, uint32_t status, uint64_t timestamp,
                                              const Qumb_iovec* vectors, uint32_t count) {
    // The reply bytes go into the host's buffer, while the response carries the buffer's host
    // address, a 0 and the byte count. All three are 0 if the command failed or has no transmit
    // buffer.
    uint64_t info[3] = {0, 0, 0};
    if (status == 0 && command->txAddress) {
        if (count == 1 && vectors[0].base == command->txAddress) {
            QUMB_DEBUG(kSource, "[Qumb]%s: skipping copy", "_completion_oob");
            info[2] = vectors[0].length < command->txSize ? vectors[0].length : command->txSize;
        } else {
            info[2] = copy_within(command->txAddress, command->txSize, vectors, count);
        }
        info[0] = command->txHostAddress;
    }
    // Unmapping has to follow the copy above, which writes through the mapping. Clearing the
    // cookie and address keeps a command that survives a failed send from releasing the same
    // mapping twice.
    if (command->txCookie != ZIV_MC_INVALID_COOKIE) {
        check_kernel(ZIV_mc_release(command->txCookie, 1));
        check_kernel(ZIV_mc_unregister(command->txCookie));
        command->txCookie = ZIV_MC_INVALID_COOKIE;
        command->txAddress = nullptr;
    }
    if (command->rxCookie != ZIV_MC_INVALID_COOKIE) {
        check_kernel(ZIV_mc_release(command->rxCookie, 0));
        check_kernel(ZIV_mc_unregister(command->rxCookie));
        command->rxCookie = ZIV_MC_INVALID_COOKIE;
        command->rxAddress = nullptr;
    }
    Qumb_iovec block = {info, sizeof info};
    uint32_t result = send_response(command, status, timestamp, &block, 1);
    if (result == 0) ::free(command);
    return result;
}
