/*
 * Sends PHY operations to the host as messages built on the stack and sent through one endpoint
 * client, which overwrites each message with its answer. The value-returning operations pass
 * through a few shared helpers that separate a transport failure from the status the host reports;
 * drive settings build their own longer message. Traffic in the other direction enters through a
 * command table, whose handlers find the port from the client and write a status back into the
 * message. A connection request only stores a word, which activation later programs into the wrap.
 * The last accepted link rate decides whether link changes also cycle the local connection.
 */
#include "display/dp/tx/port/corvane_lyx_dptx_remote_port.h"

#include <stdlib.h>
#include <string.h>

#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"
#include "ziv/syslog.h"

QUMB_DEFINE_CLASS(CorvaneLyxDPTXRemotePort, LyxDPTXPort)
QUMB_DEFINE_CLASS(CorvaneLyxDPTXRemotePortEPClient, LyxAVEPClient)

using namespace remote_port;

namespace {
constexpr const char* kSource = "CorvaneLyxDPTXRemotePort";
// Goes into the header's flags only when drive entries follow the fixed body; a message for zero
// lanes leaves it clear.
constexpr uint16_t kHasEntries = 1u << 0;
// The largest message is 0x60 + 8 * 8 = 0xA0 bytes, so a stack buffer of this size holds any lane
// count that passes the kMaxEntries check.
constexpr uint32_t kMessageBytes = kEntries + kEntryBytes * kMaxEntries;
constexpr uint64_t kRateUnit = 270000000ull;

// Fields are copied out with memcpy because the message is a plain byte array with no alignment
// promised for wider types. Values are in the CPU's own byte order.
uint32_t word32(const uint8_t* m, uint32_t at) {
    uint32_t v;
    memcpy(&v, m + at, 4);
    return v;
}
uint64_t word64(const uint8_t* m, uint32_t at) {
    uint64_t v;
    memcpy(&v, m + at, 8);
    return v;
}
void put64(uint8_t* m, uint32_t at, uint64_t v) { memcpy(m + at, &v, 8); }
void put32(uint8_t* m, uint32_t at, uint32_t v) { memcpy(m + at, &v, 4); }

// These commands carry no argument and are sent with a 0x10-byte body instead of 0x20. The buffer
// keeps its full size either way, so reading the argument field of a reply stays in bounds.
bool shortBody(uint32_t code) {
    return code == kActivate || code == kDeactivate || code == kWillChange || code == kDidChange ||
           code == kPortNotification18 || code == kPortNotification19;
}
}  // namespace

bool CorvaneLyxDPTXRemotePort::portMatch(QumbService* provider) {
    auto* nub = provider ? qumb_cast<CorvaneLyxDPTXNub>(provider) : nullptr;
    return nub && nub->kind() == kCorvaneDPTXKindRemotePort;
}

QumbService* CorvaneLyxDPTXRemotePort::portCreate(QumbService* provider) {
    auto* port = new CorvaneLyxDPTXRemotePort();
    if (provider->attachClient(port, nullptr)) return port;
    // A failed attach leaves the creation reference as ours to drop; on success the new port is
    // handed to the caller.
    port->release();
    return nullptr;
}

// Without a client no command can reach the host, so each failure here refuses the start. The nub
// is stored first because the endpoint is created with its unit number.
bool CorvaneLyxDPTXRemotePort::handleStart(QumbService* provider) {
    _nub = provider ? qumb_cast<CorvaneLyxDPTXNub>(provider) : nullptr;
    if (!_nub) {
        _ziv_log(3, kSource, __LINE__, "Wrong provider type");
        return false;
    }
    LyxAVEPClient* client = nullptr;
    if (!LyxAVCreateEPClient(this, new CorvaneLyxDPTXRemotePortEPClient(), "lyxdptx-port-opux", "lyxdptx-port-ep",
                             _nub->unit(), &client))
        return false;
    // Creation can report success and still hand back no client, so the pointer is checked
    // separately.
    if (!client) {
        _ziv_log(3, kSource, __LINE__, "Failure to start OPUX");
        return false;
    }
    _client = qumb_cast<CorvaneLyxDPTXRemotePortEPClient>(client);
    if (!_client) {
        _ziv_log(3, kSource, __LINE__, "Wrong OPUX type");
        // The client exists but was not stored in _client, so handleStop would not release it; it
        // has to be released here.
        client->release();
        return false;
    }
    return true;
}

// Drops the client reference that handleStart stored.
void CorvaneLyxDPTXRemotePort::handleStop(QumbService*) { qumb_release(_client); }

// ---- commands to the host ----

uint32_t CorvaneLyxDPTXRemotePort::transact(uint32_t code, uint8_t* m, uint32_t body) {
    // The caller's buffer must begin with room for the header and hold `body` bytes after it.
    // Flags are left alone, so a caller sets them before calling. The answer lands in the same
    // buffer, and the return value covers only the transport.
    auto* header = reinterpret_cast<LyxAVEPMessage*>(m);
    header->code = code;
    header->length = body;
    header->tag = kLyxAVEPTag;
    return _client ? _client->sendCommand(header) : kQumbNotReady;
}

// A command of the plain shape: its status, and the reply in `reply` when asked.
uint32_t CorvaneLyxDPTXRemotePort::simple(uint32_t code, uint64_t argument, bool withArgument, uint8_t* reply) {
    // Zeroed so that unused fields go out as zero, and so that a reply copied after a failed send
    // holds no stray stack bytes.
    uint8_t m[kEntries] = {};
    // The link notification is the one command whose value travels in the first body field, where
    // replies carry their status; the others use the argument field.
    if (withArgument) put64(m, code == kLinkNotification ? kStatus : kArgument, argument);
    uint32_t status = transact(code, m, shortBody(code) ? kShortBody : kBody);
    // Copied whatever the outcome, so `reply` must have room for kEntries bytes and means
    // something only when the returned status is zero.
    if (reply) memcpy(reply, m, sizeof m);
    return status;
}

// The transport's failure, else the status the host answered.
uint32_t CorvaneLyxDPTXRemotePort::answered(uint32_t code, uint64_t argument, bool withArgument) {
    uint8_t m[kEntries];
    uint32_t status = simple(code, argument, withArgument, m);
    return status ? status : word32(m, kStatus);
}

// Yes only when the host answered without a failure and with a non-zero argument.
bool CorvaneLyxDPTXRemotePort::answeredYes(uint32_t code) {
    uint8_t m[kEntries];
    return !simple(code, 0, false, m) && !word32(m, kStatus) && word64(m, kArgument) != 0;
}

// The local connection is programmed first, from the word last stored by connectTo, and the host
// is told only if that worked. Any failure with a wrap present writes a zero word to undo the
// connection.
uint32_t CorvaneLyxDPTXRemotePort::activate(bool) {
    CorvaneLyxDPTX* wrap = _nub->wrap();
    uint32_t status = wrap ? wrap->connectTo(_nub, _connectionWord) : kQumbNotReady;
    if (!status) {
        status = answered(kActivate);
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "ret=0x%08x", status);
    if (status && wrap) wrap->connectTo(_nub, 0);
    return status;
}

// The reverse order of activate: the local connection is cleared only after the host has agreed,
// so a refused deactivation leaves it in place.
uint32_t CorvaneLyxDPTXRemotePort::deactivate() {
    uint32_t status = answered(kDeactivate);
    if (!status && _nub->wrap()) _nub->wrap()->connectTo(_nub, 0);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "ret=0x%08x", status);
    return status;
}

uint64_t CorvaneLyxDPTXRemotePort::getMaxDriveLevels() {
    uint8_t m[kEntries];
    if (simple(kMaxDriveLevels, 0, false, m) || word32(m, kStatus)) return 0;
    // Joins the two halves of the argument field, low word first: words 0x3 and 0x1 give
    // 0x100000003. Zero also stands for failure.
    return uint64_t(word32(m, kArgument)) | uint64_t(word32(m, kArgument + 4)) << 32;
}

// The lane count travels in the argument and the host's status comes back in the status field.
// Four lanes make a body of 0x20 + 4 * 8 = 0x40 bytes. More than eight lanes are refused, since
// they would overrun the buffer.
uint32_t CorvaneLyxDPTXRemotePort::setDriveSettings(const LyxDPDriveSetting* levels, uint32_t lanes) {
    if (lanes > kMaxEntries) return kQumbBadArgument;
    uint8_t m[kMessageBytes] = {};
    auto* header = reinterpret_cast<LyxAVEPMessage*>(m);
    header->flags = lanes ? kHasEntries : 0;
    put64(m, kArgument, lanes);
    if (lanes) memcpy(m + kEntries, levels, lanes * kEntryBytes);
    uint32_t status = transact(kSetDriveSettings, m, kBody + kEntryBytes * lanes);
    return status ? status : word32(m, kStatus);
}

// The fields swap roles compared with setDriveSettings: the lane count goes out in the status
// field and the host's status is read from the argument field.
uint32_t CorvaneLyxDPTXRemotePort::getDriveSettings(LyxDPDriveSetting* levels, uint32_t lanes) {
    if (lanes > kMaxEntries) return kQumbBadArgument;
    uint8_t m[kMessageBytes] = {};
    auto* header = reinterpret_cast<LyxAVEPMessage*>(m);
    header->flags = lanes ? kHasEntries : 0;
    put32(m, kStatus, lanes);
    uint32_t status = transact(kGetDriveSettings, m, kBody + kEntryBytes * lanes);
    if (status) return status;
    if (lanes) memcpy(levels, m + kEntries, lanes * kEntryBytes);
    return word32(m, kArgument);
}

// The host hears of the change before the local connection goes down; didChangeLinkConfiguration
// mirrors this, bringing the connection up before telling the host. Both skip the local step while
// no link rate has been accepted.
uint32_t CorvaneLyxDPTXRemotePort::willChangeLinkConfiguration() {
    uint32_t status = answered(kWillChange);
    if (_linkRateSet && _nub->wrap()) status = _nub->wrap()->takeConnectionDown(_nub);
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "ret=0x%08x", status);
    return status;
}

uint32_t CorvaneLyxDPTXRemotePort::didChangeLinkConfiguration() {
    uint32_t status = 0;
    if (_linkRateSet && _nub->wrap()) status = _nub->wrap()->bringConnectionUp(_nub);
    if (!status) {
        status = answered(kDidChange);
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "ret=0x%08x", status);
    return status;
}

uint32_t CorvaneLyxDPTXRemotePort::getMaxLinkRate() {
    uint8_t m[kEntries];
    if (simple(kMaxLinkRate, 0, false, m) || word32(m, kStatus)) return 0;
    // Only the lowest byte of the argument is the rate code. Zero means the host could not be
    // asked or reported a failure.
    return m[kArgument];
}

uint32_t CorvaneLyxDPTXRemotePort::getLinkRate(uint32_t* code) {
    uint8_t m[kEntries];
    // A transport failure returns before the output is written, so the caller's value survives.
    // Once an answer arrives the output is filled even if the host's own status is a failure.
    uint32_t status = simple(kGetLinkRate, 0, false, m);
    if (status) return status;
    *code = m[kArgument];
    return word32(m, kStatus);
}

uint32_t CorvaneLyxDPTXRemotePort::setLinkRate(uint32_t code) {
    uint32_t status = answered(kSetLinkRate, code, true);
    // Remembered only when the host accepts it. A non-zero value enables the local down and up
    // steps around link changes, and accepting code 0 turns them off again.
    if (!status) _linkRateSet = code;
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "linkRate=%lluGbps ret=0x%08x", (unsigned long long)(code * kRateUnit),
               status);
    return status;
}

uint32_t CorvaneLyxDPTXRemotePort::getLaneCount() {
    uint8_t m[kEntries];
    if (simple(kGetLaneCount, 0, false, m) || word32(m, kStatus)) return 0;
    return word32(m, kArgument);
}

uint32_t CorvaneLyxDPTXRemotePort::setLaneCount(uint32_t count) { return answered(kSetLaneCount, count, true); }

bool CorvaneLyxDPTXRemotePort::supportsDownspread() { return answeredYes(kSupportsDownspread); }

uint32_t CorvaneLyxDPTXRemotePort::getDownspread(uint32_t* value) {
    uint8_t m[kEntries];
    uint32_t status = simple(kGetDownspread, 0, false, m);
    if (status) return status;
    *value = word64(m, kArgument) != 0;
    return word32(m, kStatus);
}

uint32_t CorvaneLyxDPTXRemotePort::setDownspread(uint32_t value) { return answered(kSetDownspread, value, true); }

bool CorvaneLyxDPTXRemotePort::supportsLaneMapping() { return answeredYes(kSupportsLaneMapping); }

// Returns the transport's result only; a status in the host's reply is not looked at.
// sendPortNotification behaves the same way.
uint32_t CorvaneLyxDPTXRemotePort::sendLinkNotification(uint64_t value) {
    return simple(kLinkNotification, value, true);
}

bool CorvaneLyxDPTXRemotePort::portQuery() { return answeredYes(kPortQuery); }

uint32_t CorvaneLyxDPTXRemotePort::sendPortNotification(uint32_t code) {
    if (code != kPortNotification18 && code != kPortNotification19) return kQumbBadArgument;
    return simple(code);
}

// ---- connections ----

uint32_t CorvaneLyxDPTXRemotePort::connectTo(uint64_t word) {
    // Nothing is programmed here; the word takes effect at the next activate.
    _connectionWord = word;
    // Bit 40 marks a real connection, bits 35:32 and 39:36 are the two Kvt numbers and bit 8 is
    // the HPD flag. For example 0x12100000100 logs "kvt1,2 (supportsHPD=1)".
    if ((word >> 40) & 1)
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u -> kvt%u,%u (supportsHPD=%u)", _nub->unit(),
                   unsigned((word >> 32) & 0xF), unsigned((word >> 36) & 0xF), unsigned((word >> 8) & 1));
    else LYX_AV_LOG(log_, kLyxAVLogInfo, this, "core%u -> noconnect", _nub->unit());
    return 0;
}

uint32_t CorvaneLyxDPTXRemotePort::validateConnection(uint64_t word) {
    return _nub->wrap() ? _nub->wrap()->validateConnection(_nub, word) : kQumbNotReady;
}

// ---- the endpoint client: commands from the host ----

namespace {

// The unchecked cast holds because these handlers are registered only by this client class, in its
// start().
CorvaneLyxDPTXRemotePort* portOf(LyxAVEPClient* client) {
    return static_cast<CorvaneLyxDPTXRemotePortEPClient*>(client)->port();
}
uint64_t argumentOf(LyxAVEPMessage* m) { return word64(m->payload(), kArgument - kLyxAVEPHeaderBytes); }
void result(LyxAVEPMessage* m, uint32_t status) { put32(m->payload(), 0, status); }

void displayRequest(LyxAVEPClient* c, LyxAVEPMessage* m) {
    portOf(c)->displayRequest();
    result(m, 0);
}
void displayRelease(LyxAVEPClient* c, LyxAVEPMessage* m) {
    portOf(c)->displayRelease();
    result(m, 0);
}
void hotPlugChange(LyxAVEPClient* c, LyxAVEPMessage* m) {
    // Only the low 32 bits of the argument count, and any non-zero value there means plugged.
    portOf(c)->hotPlugDetectChangeOccurred(uint32_t(argumentOf(m)) != 0);
    result(m, 0);
}
void irqHpd(LyxAVEPClient* c, LyxAVEPMessage* m) {
    portOf(c)->interruptRequestOccurred();
    result(m, 0);
}
// Leaves the message untouched, with no status written.
void reserved(LyxAVEPClient*, LyxAVEPMessage*) {}
void connectToCommand(LyxAVEPClient* c, LyxAVEPMessage* m) { result(m, portOf(c)->connectTo(argumentOf(m))); }
void validateCommand(LyxAVEPClient* c, LyxAVEPMessage* m) { result(m, portOf(c)->validateConnection(argumentOf(m))); }

// The array length is fixed by kCommands, so adding a row beyond 15 fails to compile until that
// constant is raised.
const LyxAVEPCommandEntry kRemotePortCommands[CorvaneLyxDPTXRemotePortEPClient::kCommands] = {
    LYX_AV_EP_BUILTIN_ROWS,
    {displayRequest, 0x10, "DisplayRequest"},
    {displayRelease, 0x10, "DisplayRelease"},
    {hotPlugChange, 0x20, "HotPlugDetectChangeOccurred"},
    {irqHpd, 0x10, "InterruptRequestOccurred"},
    {reserved, 0x1, "Reserved"},
    {connectToCommand, 0x20, "ConnectTo"},
    {validateCommand, 0x30, "ValidateConnection"},
};

}  // namespace

bool CorvaneLyxDPTXRemotePortEPClient::start(QumbService* provider) {
    // Set before startClient, because every handler that reaches the port does so through this
    // pointer.
    _portEvents = provider ? qumb_cast<CorvaneLyxDPTXRemotePort>(provider) : nullptr;
    if (!_portEvents) return false;
    return startClient(provider, kRemotePortCommands, kCommands, this);
}

uint64_t CorvaneLyxDPTXRemotePortEPClient::getUnit() { return _portEvents ? _portEvents->coreIndex() : 0; }

uint32_t CorvaneLyxDPTXRemotePort::coreIndex() const { return _nub ? _nub->unit() : 0; }
