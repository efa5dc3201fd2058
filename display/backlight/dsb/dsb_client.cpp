// The host's DSB commands. Every length the host states is checked against
// the payload it sent and the reply room it gave before any chip access; a
// request that would overrun either is answered 0xe00002bc.
#include <stdlib.h>
#include <string.h>

#include "display/backlight/dsb/dsb_service.h"

namespace {
constexpr const char* kSource = "LyxDSBServiceClient";
#define DSB_TRACE(...) QUMB_LOG(lyx_dsb_logging() ? kQumbLogDump : kQumbLogDebug, kSource, __VA_ARGS__)
#define DSB_TRACE1(...) QUMB_LOG(kQumbLogDump, kSource, __VA_ARGS__)

constexpr uint32_t kFailure = 0xe00002bc;
constexpr uint32_t kWaitPolls = 1000;

template <class T>
T field(const uint8_t* p, size_t offset) {
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

// The payload of a command: its first buffer.
struct Payload {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// Where an answer's bytes go: the host's own buffer, or a scratch block the
// reply copies from.
class ReplyArea {
public:
    ReplyArea(QumbEndpointCommand* command, uint32_t bytes) {
        area_ = static_cast<uint8_t*>(command->replyBuffer());
        if (!area_ && bytes) area_ = owned_ = static_cast<uint8_t*>(malloc(bytes));
    }
    ~ReplyArea() { ::free(owned_); }
    uint8_t* data() const { return area_; }

private:
    uint8_t* area_ = nullptr;
    uint8_t* owned_ = nullptr;
};

struct Answer {
    uint32_t status;
    const uint8_t* bytes;
    uint32_t length;
};
constexpr Answer failure() { return {kFailure, nullptr, 0}; }

bool reply_holds(QumbEndpointCommand* command, uint64_t bytes, const char* what) {
    size_t length = command->replyLength();
    DSB_TRACE("[Qumb]%s: qumbreg buffer:%p, length:%zu", "handleCommand", command->replyBuffer(), length);
    if (bytes + LyxDSBServiceClient::kReplySlack <= length) return true;
    if (what)
        DSB_TRACE1("[Qumb]%s: %s Error: read_buff_size (0x%zx) is too small for read_length(0x%x)", "handleCommand",
                   what, length, uint32_t(bytes));
    return false;
}

// One sequence entry, checked to lie inside the payload.
struct Entry {
    uint8_t type;
    uint8_t second;  // byte 1: read by no known type
    uint16_t address;
    uint16_t length;      // read and write
    uint8_t mask, value;  // wait
    const uint8_t* data;  // write
    uint32_t size;
};

// False when the entry runs past the payload; an unknown type has size 4
// (its first four bytes are what the failure reports).
bool parse_entry(const uint8_t* p, size_t left, Entry* e) {
    if (left < 4) return false;
    *e = {p[0], p[1], field<uint16_t>(p, 2), 0, 0, 0, nullptr, 4};
    switch (e->type) {
        case 0:
        case 3:
            if (left < 6) return false;
            e->size = 6;
            if (e->type == 0) e->length = field<uint16_t>(p, 4);
            else e->mask = p[4], e->value = p[5];
            return true;
        case 1:
            if (left < 6) return false;
            e->length = field<uint16_t>(p, 4);
            e->size = 6 + uint32_t(e->length);
            e->data = p + 6;
            return e->size <= left;
        default: return true;
    }
}

class Sequence {
public:
    Sequence(LyxDSBService* service, bool test, uint8_t* out, uint32_t readLength)
        : service_(service), test_(test), out_(out), readLength_(readLength) {}
    bool run(const Entry& e);
    uint32_t bytesRead() const { return read_; }

private:
    bool wait(const Entry& e);
    LyxDSBService* service_;
    bool test_;
    uint8_t* out_;
    uint32_t readLength_;
    uint32_t read_ = 0;
};

bool Sequence::run(const Entry& e) {
    switch (e.type) {
        case 0:
            if (uint64_t(read_) + e.length > readLength_) {
                DSB_TRACE1(
                    "[Qumb]%s: Fail - Buffer Overflow: cmd(0x%x, 0x%x, 0x%x), buff_size=0x%zx, "
                    "num_bytes_read=0x%x, bytesRead=0x%x",
                    "sequence_test", 0, e.address, e.length, size_t(readLength_), read_, read_);
                return false;
            }
            if (!service_->read_test(test_, e.address, out_ + read_, e.length)) {
                DSB_TRACE1("[Qumb]%s: Fail - SPI Read Fail: cmd(0x%x, 0x%x, 0x%hx)", "sequence_test", 0, e.address,
                           e.length);
                return false;
            }
            read_ += e.length;
            return true;
        case 1:
            if (service_->write_test(test_, e.address, e.data, e.length)) return true;
            DSB_TRACE("[Qumb]%s: Fail - SPI Write Fail: cmd(0x%x, 0x%x, 0x%hx)", "sequence_test", 1, e.address,
                      e.length);
            return false;
        case 2:
            DSB_TRACE("[Qumb]%s: Processing SEQ_DELAY (0x%x)", "sequence_test", e.address);
            QumbBusyWaitMicroseconds(e.address);
            DSB_TRACE("[Qumb]%s: SEQ_DELAY Success (0x%x)", "sequence_test", e.address);
            return true;
        case 3: return wait(e);
        default:
            DSB_TRACE1("[Qumb]%s: Fail - Unknown Command cmd(0x%x, 0x%x, 0x%x 0x%x) ", "sequence_test", e.type,
                       e.second, uint8_t(e.address), uint8_t(e.address >> 8));
            return false;
    }
}

bool Sequence::wait(const Entry& e) {
    DSB_TRACE("[Qumb]%s: Processing SEQ_WAIT (0x%x, 0x%x, 0x%x)", "sequence_test", e.address, e.mask, e.value);
    if (test_) {
        if (!service_->write_test(true, e.address, &e.value, 1)) {
            DSB_TRACE("[Qumb]%s: Fail - SPI Write Fail: cmd(0x%x, 0x%x, 0x%x, 0x%x)", "sequence_test", 3, e.address,
                      e.mask, e.value);
            return false;
        }
        DSB_TRACE("[Qumb]%s: SEQ_WAIT Success (0x%x, 0x%x, 0x%x)", "sequence_test", e.address, e.mask, e.value);
        return true;
    }
    uint8_t byte = 0;
    for (uint32_t i = 0; i < kWaitPolls; ++i) {
        if (!service_->read(e.address, &byte, 1)) {
            DSB_TRACE1("[Qumb]%s: Fail - SPI Read Fail: cmd(0x%x, 0x%x, 0x%x 0x%x)", "sequence_test", 3, e.address,
                       e.mask, e.value);
            return false;
        }
        if ((byte & e.mask) == e.value) {
            DSB_TRACE("[Qumb]%s: SEQ_WAIT Success (0x%x, 0x%x, 0x%x)", "sequence_test", e.address, e.mask, e.value);
            return true;
        }
        QumbBusyWaitMicroseconds(1);
        DSB_TRACE("[Qumb]%s: SEQ_WAIT waiting for (0x%x, 0x%x, 0x%x), but read (0x%x)", "sequence_test", e.address,
                  e.mask, e.value, byte);
    }
    DSB_TRACE1(
        "[Qumb]%s: Fail - SPI Wait Fail: cmd(0x%x, 0x%x, 0x%x 0x%x) after Max Retrial(0x%x) last value read "
        "(0x%x)",
        "sequence_test", 3, e.address, e.mask, e.value, kWaitPolls, byte);
    return false;
}

constexpr size_t kAccessHeader = 12, kSequenceHeader = 24;

uint32_t answer(QumbEndpointInterface* interface, QumbEndpointCommand* command, const Answer& a) {
    Qumb_iovec v = {const_cast<uint8_t*>(a.bytes), a.length};
    return interface->completeCommand(command, a.status, QumbAbsoluteTicks(), a.length ? &v : nullptr,
                                      a.length ? 1 : 0);
}

void status_command(QumbEndpointInterface* interface, QumbEndpointCommand* command, LyxDSBService* service) {
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_STATUS command received\n", "handleCommand");
    if (!reply_holds(command, 1, nullptr)) return (void)answer(interface, command, failure());
    ReplyArea area(command, 1);
    if (!area.data()) return (void)answer(interface, command, failure());
    area.data()[0] = service->isPortOpen() ? 1 : 0;
    answer(interface, command, {0, area.data(), 1});
}

void read_command(QumbEndpointInterface* interface, QumbEndpointCommand* command, LyxDSBService* service, bool test,
                  const Payload& p) {
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_READ command received\n", "handleCommand");
    if (p.length < kAccessHeader) return (void)answer(interface, command, failure());
    uint16_t address = field<uint16_t>(p.bytes, 0);
    uint32_t length = field<uint32_t>(p.bytes, 4);
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_READ: payload Details:address=0x%x, data_length=0x%x, payload_length=0x%x",
              "handleCommand", address, length, field<uint32_t>(p.bytes, 8));
    if (!reply_holds(command, length, "LyxDSB_PACKET_READ")) return (void)answer(interface, command, failure());
    ReplyArea area(command, length);
    if (!area.data() || !service->read_test(test, address, area.data(), length))
        return (void)answer(interface, command, failure());
    answer(interface, command, {0, area.data(), length});
}

void write_command(QumbEndpointInterface* interface, QumbEndpointCommand* command, LyxDSBService* service, bool test,
                   const Payload& p) {
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_WRITE: command received\n", "handleCommand");
    if (p.length < kAccessHeader) return (void)answer(interface, command, failure());
    uint16_t address = field<uint16_t>(p.bytes, 0);
    uint32_t length = field<uint32_t>(p.bytes, 4) & 0xFFFF;
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_WRITE: payload Details:address=0x%x, data_length=0x%u, payload_length=0x%u",
              "handleCommand", address, length, field<uint32_t>(p.bytes, 8));
    if (length > p.length - kAccessHeader) return (void)answer(interface, command, failure());
    bool ok = service->write_test(test, address, p.bytes + kAccessHeader, length);
    answer(interface, command, ok ? Answer{0, nullptr, 0} : failure());
}

void sequence_command(QumbEndpointInterface* interface, QumbEndpointCommand* command, LyxDSBService* service, bool test,
                      const Payload& p) {
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_SEQ command received\n", "handleCommand");
    if (p.length < kSequenceHeader) return (void)answer(interface, command, failure());
    uint32_t count = field<uint32_t>(p.bytes, 12);
    uint32_t readLength = field<uint32_t>(p.bytes, 20);
    DSB_TRACE("[Qumb]%s: LyxDSB_PACKET_SEQ: payload Details:num_cmds=0x%x, global_timeout=0x%hu, read_length=0x%x",
              "handleCommand", count, field<uint16_t>(p.bytes, 16), readLength);
    // Every entry must lie in the payload before the first one runs.
    size_t at = kSequenceHeader;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        if (!parse_entry(p.bytes + at, p.length - at, &e)) {
            DSB_TRACE1("[Qumb]%s: LyxDSB_PACKET_SEQ: entry %u runs past the payload", "handleCommand", i);
            return (void)answer(interface, command, failure());
        }
        at += e.size;
        if (e.type > 3) break;  // the run stops there
    }
    if (readLength && !reply_holds(command, readLength, "LyxDSB_PACKET_SEQ"))
        return (void)answer(interface, command, failure());
    ReplyArea area(command, readLength);
    if (readLength && !area.data()) return (void)answer(interface, command, failure());
    bool ok = service->isPortOpen();
    if (!ok) DSB_TRACE1("[Qumb]%s: ERROR - SPI NOT OPEN\n", "sequence_test");
    Sequence sequence(service, test, area.data(), readLength);
    at = kSequenceHeader;
    for (uint32_t i = 0; ok && i < count; ++i) {
        Entry e;
        parse_entry(p.bytes + at, p.length - at, &e);
        at += e.size;
        ok = sequence.run(e);
    }
    if (!ok) {
        DSB_TRACE1("[Qumb]%s: LyxDSB_PACKET_SEQ: sequence fail", "handleCommand");
        return (void)answer(interface, command, failure());
    }
    DSB_TRACE("[Qumb]%s: Complete - Number of Commands(0x%x), Total Bytes Read (0x%x, 0x%x)", "handleCommand", count,
              sequence.bytesRead(), sequence.bytesRead());
    if (sequence.bytesRead() != readLength) {
        DSB_TRACE1("[Qumb]%s: LyxDSB_PACKET_SEQ Error: read_length(0x%x) and numBytes(0x%x) not matching",
                   "handleCommand", readLength, sequence.bytesRead());
        return (void)answer(interface, command, failure());
    }
    answer(interface, command, {0, area.data(), readLength});
}

void pattern_test(LyxDSBService* service) {
    uint8_t pattern[64], back[64];
    for (size_t i = 0; i < sizeof pattern; i += 2) pattern[i] = 0xFF, pattern[i + 1] = 0x7F;
    const uint8_t zeros[64] = {};
    const struct {
        const uint8_t* source;
        uint32_t bytes;
    } rounds[] = {{pattern, 8}, {zeros, 8}, {pattern, 64}, {zeros, 64}};
    for (const auto& r : rounds) {
        service->write(0x10, r.source, r.bytes);
        memset(back, 0, sizeof back);
        service->read(0x10, back, r.bytes);
        for (uint32_t slice = 0; slice < r.bytes; slice += 16)
            DSB_TRACE("[Qumb]device register@0x%04x : %016llx %016llx", 0x10 + slice,
                      (unsigned long long)field<uint64_t>(back, slice),
                      (unsigned long long)field<uint64_t>(back, slice + 8));
    }
}

const char* test_trace(uint32_t type) {
    switch (type) {
        case LyxDSBServiceClient::kTestOpen: return "[Qumb]%s: LyxDSB_PACKET_TEST_OPEN: Using Test\n";
        case LyxDSBServiceClient::kTestClose: return "[Qumb]%s: LyxDSB_PACKET_TEST_CLOSE: Using Test\n";
        case LyxDSBServiceClient::kTestStatus: return "[Qumb]%s: LyxDSB_PACKET_TEST_STATUS: Using Test\n";
        case LyxDSBServiceClient::kTestRead: return "[Qumb]%s: LyxDSB_PACKET_READ: Using Test\n";
        case LyxDSBServiceClient::kTestWrite: return "[Qumb]%s: LyxDSB_PACKET_TEST_WRITE: Using Test\n";
        default: return "[Qumb]%s: LyxDSB_PACKET_TEST_SEQ: Using Test\n";
    }
}

bool handled_here(uint32_t type) {
    return (type >= 0x80 && type <= 0x85) || (type >= 0x90 && type <= 0x95) || type == 0xA0 || type == 0xA1;
}
}  // namespace

QUMB_DEFINE_CLASS(LyxDSBServiceClient, QumbEndpointInterfaceClientBase)

void LyxDSBServiceClient::handleCommand(QumbEndpointInterface* interface, QumbEndpointCommand* command, uint32_t type,
                                        uint64_t timestamp, const Qumb_iovec* vectors, uint32_t count) {
    DSB_TRACE("[Qumb]packetType=0x%x", type);
    auto* service = qumb_cast<LyxDSBService>(getProvider());
    if (!handled_here(type) || !service)
        return QumbEndpointInterfaceClientBase::handleCommand(interface, command, type, timestamp, vectors, count);
    bool test = type >= 0x90 && type <= 0x95;
    if (test) DSB_TRACE(test_trace(type), "handleCommand");
    Payload p;
    if (count && vectors[0].base) p = {static_cast<const uint8_t*>(vectors[0].base), vectors[0].length};
    switch (test ? type - 0x10 : type) {
        case kOpen: service->open(!test); return (void)answer(interface, command, {0, nullptr, 0});
        case kClose: service->close(); return (void)answer(interface, command, {0, nullptr, 0});
        case kStatus: return status_command(interface, command, service);
        case kRead: return read_command(interface, command, service, test, p);
        case kWrite: return write_command(interface, command, service, test, p);
        case kSequence: return sequence_command(interface, command, service, test, p);
        case kReg0Read: {
            uint8_t byte = 0;
            service->read(0, &byte, 1);
            DSB_TRACE1("[Qumb]reading device register@0x0000 : 0x%x", byte);
            return (void)answer(interface, command, {0, nullptr, 0});
        }
        default: pattern_test(service); return (void)answer(interface, command, {0, nullptr, 0});
    }
}

void LyxDSBServiceClient::handleResponse(QumbEndpointInterface*, void*, uint32_t result, uint64_t, const Qumb_iovec*,
                                         uint32_t) {
    DSB_TRACE("[Qumb]%s: result:%#x", "handleResponse", result);
}
