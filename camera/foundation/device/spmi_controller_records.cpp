/*
 * Builds SPMI request headers and takes response and fault words apart again. A request goes
 * through Initialize, which sets command, id and flags, and then through the read or write
 * initializer, which adds address, count and data. A response gets its expected byte count from
 * its header; DataSet holds the data to that count, and DataGet refuses until DataSet has
 * succeeded. The request and response steps return 0 when done and 1 when they refuse.
 */
#include "camera/foundation/device/spmi_controller_records.h"

#include <string.h>

#include "framework/log/logger.h"
#include "framework/object/dbg_base.h"

#define SPMI_ERR(level, ...)                                           \
    do {                                                               \
        if ((level) >= kDbgLevelError) RUZ_ERR(__FILE__, __VA_ARGS__); \
    } while (0)

namespace {
constexpr uint32_t kHeaderFlag = 1u << 14, kNotify = 1u << 15;

// These tests compare base codes, so a header's low byte has to pass SpmiCommandOf first: 0x25
// matches nothing here, its base 0x20 does.
bool isRead(uint32_t c) {
    return c == eSpmiMasterRead || c == eSpmiExtRead || c == eSpmiExtReadLong || c == eSpmiRegRead;
}
bool isWrite(uint32_t c) {
    return c == eSpmiExtWrite || c == eSpmiMasterWrite || c == eSpmiExtWriteLong || c == eSpmiRegWrite ||
           c == eSpmiReg0Write;
}
bool isExtended(uint32_t c) { return c == eSpmiExtWrite || c == eSpmiExtRead; }
bool isLong(uint32_t c) { return c == eSpmiExtWriteLong || c == eSpmiExtReadLong; }
}  // namespace

// The low bits of a command byte may carry a count, a register address or data, so each range
// folds to its base code. 0x25 gives eSpmiExtRead; 0x17 to 0x1F belong to no range.
eSpmiCommand SpmiCommandOf(uint32_t header) {
    const uint32_t b = header & 0xFF;
    if (b <= 0x0F) return eSpmiExtWrite;
    if (b >= 0x10 && b <= 0x16) return static_cast<eSpmiCommand>(b);
    if (b >= 0x20 && b <= 0x2F) return eSpmiExtRead;
    if (b >= 0x30 && b <= 0x37) return eSpmiExtWriteLong;
    if (b >= 0x38 && b <= 0x3F) return eSpmiExtReadLong;
    if (b >= 0x40 && b <= 0x5F) return eSpmiRegWrite;
    if (b >= 0x60 && b <= 0x7F) return eSpmiRegRead;
    if (b >= 0x80) return eSpmiReg0Write;
    return eSpmiNotInitialized;
}

uint8_t SpmiMaxData(uint32_t c) {
    if (isExtended(c)) return 16;
    if (isLong(c)) return 8;
    return isRead(c) || isWrite(c) ? 1 : 0;
}

bool SpmiIsMasterCommand(uint32_t c) { return c == eSpmiMasterRead || c == eSpmiMasterWrite; }

// ---- request

uint32_t CSpmiRequest::Initialize(eSpmiCommand cmd, uint8_t slave, bool headerFlag, bool notifyFlag,
                                  volatile unsigned long* semaphore) {
    const bool master = SpmiIsMasterCommand(cmd);
    // A master id has two bits: a larger one would run into the flags.
    if (slave >= (master ? 4 : 16)) {
        SPMI_ERR(
            dbgLevel,
            master ? "%s: Invalid Master Id param out of range %u\n" : "%s: Invalid Slave Id param out of range %u\n",
            "CSpmiRequest", unsigned{slave});
        return 1;
    }
    // Admits base codes alone: 0x21 folds to 0x20 and is refused, since its low bits would mix
    // with the count added later.
    if (SpmiCommandOf(cmd) != cmd && cmd != eSpmiExtWrite) {
        SPMI_ERR(dbgLevel, "%s: Unsupported cmdId %#02x\n", "CSpmiRequest", static_cast<unsigned>(cmd));
        return 1;
    }
    // The assignment clears everything left from an earlier use, including the abandoned mark; the
    // log level alone is carried over.
    const int level = dbgLevel;
    *this = CSpmiRequest{};
    dbgLevel = level;
    command = cmd;
    id = slave;
    sema = semaphore;
    notify = notifyFlag ? 1 : 0;
    // An extended read of slave 9 with the header flag gives 0x20 | 0x900 | 0x4000 = 0x4920.
    header = uint32_t{cmd} | (master ? uint32_t{slave} << 12 : uint32_t{slave} << 8) | (headerFlag ? kHeaderFlag : 0) |
             (notifyFlag ? kNotify : 0);
    return 0;
}

uint32_t CSpmiRequest::AddressSet(uint16_t a) {
    uint32_t field;
    if (command == eSpmiExtWrite || command == eSpmiMasterRead || command == eSpmiMasterWrite ||
        command == eSpmiExtRead) {
        field = uint32_t{a & 0xFFu} << 16;
    } else if (isLong(command)) {
        field = uint32_t{a} << 16;
    } else if (command == eSpmiRegWrite || command == eSpmiRegRead) {
        field = uint32_t{a & 0x1Fu} << 16;
    } else {
        SPMI_ERR(dbgLevel, "%s: No address for cmdId %#02x\n", "CSpmiRequest", command);
        return 1;
    }
    // Keeps the address uncut, while the header has only the bits its form can carry: register
    // read 0x3F goes out as 0x1F.
    address = a;
    header = (header & 0xFFFF) | field;  // before the data byte goes in
    return 0;
}

uint32_t CSpmiRequest::SizeCheck(uint8_t n) const {
    const uint8_t max = SpmiMaxData(command);
    if (max == 0) {
        SPMI_ERR(dbgLevel, "%s: No size for cmdId %#02x\n", "CSpmiRequest", command);
        return 1;
    }
    // Refusing 0 here also keeps the callers' n - 1 from wrapping.
    const bool ok = max == 1 ? n == 1 : (n >= 1 && n <= max);
    if (!ok) {
        SPMI_ERR(dbgLevel, "%s: Data size invalid, cmdId %#02x, expected %u, got %u\n", "CSpmiRequest", command,
                 unsigned{max}, unsigned{n});
        return 1;
    }
    return 0;
}

// Needs a request fresh from Initialize: the count is ORed in, and AddressSet leaves the low half
// as it is, so a second call would mix two counts. The destination is only remembered, not
// written.
uint32_t CSpmiRequest::InitializeReadInternal(uint16_t a, uint8_t* destination, uint8_t n) {
    if (!isRead(command)) {
        SPMI_ERR(dbgLevel, "%s: No data cmdId %#02x\n", "CSpmiRequest", command);
        return 1;
    }
    if (AddressSet(a)) {
        SPMI_ERR(dbgLevel, "%s: Address set failed\n", "CSpmiRequest");
        return 1;
    }
    if (SizeCheck(n)) return 1;
    dest = destination;
    size = n;
    // The base codes leave these bits zero: 16 bytes make 0x20 into 0x2F, 8 bytes make 0x38 into
    // 0x3F.
    if (isExtended(command) || isLong(command)) header |= static_cast<uint32_t>(n - 1);
    return 0;
}

uint32_t CSpmiRequest::InitializeWriteInternal(uint16_t a, const uint8_t* src, uint8_t n) {
    if (!isWrite(command)) {
        SPMI_ERR(dbgLevel, "%s: No data for cmdId %#02x\n", "CSpmiRequest", command);
        return 1;
    }
    // A register-0 write has no address field, and AddressSet would refuse it.
    if (command != eSpmiReg0Write && AddressSet(a)) {
        SPMI_ERR(dbgLevel, "%s: Address set failed\n", "CSpmiRequest");
        return 1;
    }
    if (SizeCheck(n)) return 1;
    // The bytes are copied, so the caller's buffer is free again on return.
    memcpy(payload, src, n);
    size = n;
    // Single-byte forms carry their data in the header: a register write of 0xA5 to 0x12 on slave
    // 3 gives 0xA5120340.
    if (isExtended(command) || isLong(command)) header |= static_cast<uint32_t>(n - 1);
    else if (command == eSpmiReg0Write) header |= uint32_t{src[0] & 0x7Fu} << 24;
    else header |= uint32_t{src[0]} << 24;
    return 0;
}

uint32_t CSpmiRequest::DataGet(const uint8_t** data, uint8_t& n) const {
    if (command == eSpmiNotInitialized) {
        SPMI_ERR(dbgLevel, "%s: Not initialized\n", "CSpmiRequest");
        return 1;
    }
    if (!data) {
        SPMI_ERR(dbgLevel, "%s: Invalid nullptr param\n", "CSpmiRequest");
        return 1;
    }
    if (!isWrite(command)) return 1;
    *data = payload;
    n = size;
    return 0;
}

// Counts only data the header cannot hold; single-byte writes therefore give 0.
uint8_t CSpmiRequest::ExtDataSizeGet() const {
    return command == eSpmiExtWrite || command == eSpmiExtWriteLong ? size : 0;
}

// ---- response

uint32_t CSpmiResponse::Initialize(const uint32_t& word) {
    const int level = dbgLevel;
    *this = CSpmiResponse{};
    dbgLevel = level;
    header = word;
    const eSpmiCommand c = SpmiCommandOf(word);
    if (c == eSpmiNotInitialized) {
        SPMI_ERR(dbgLevel, "%s: Unsupported cmdId %#02x\n", "CSpmiResponse", word & 0xFF);
        return 1;
    }
    command = c;
    id = static_cast<uint8_t>(SpmiIsMasterCommand(c) ? (word >> 12) & 3 : (word >> 8) & 0xF);
    if (isExtended(c)) count = static_cast<uint8_t>((word & 0xF) + 1);
    else if (isLong(c)) count = static_cast<uint8_t>((word & 0x7) + 1);
    else count = SpmiMaxData(c);
    if (c == eSpmiRegRead || c == eSpmiRegWrite) address = static_cast<uint16_t>(word & 0x1F);
    if (c == eSpmiReg0Write) data[0] = static_cast<uint8_t>(word & 0x7F);
    // Only reads bring data words: 6 bytes make DataWords (6 + 3) / 4 = 2.
    toRead = isRead(c) ? count : 0;
    return 0;
}

uint32_t CSpmiResponse::DataSet(const uint8_t* bytes, uint8_t n) {
    if (n != count) {
        SPMI_ERR(dbgLevel, "%s: data size mismatch, cmdId %#02x, expected %u, got %u\n", "CSpmiResponse", command,
                 unsigned{count}, unsigned{n});
        return 1;
    }
    if (!isRead(command) && command != eSpmiReg0Write) return 1;
    if (command == eSpmiReg0Write) data[0] = static_cast<uint8_t>(bytes[0] & 0x7F);
    else memcpy(data, bytes, n);
    dataSet = 1;
    return 0;
}

uint32_t CSpmiResponse::DataGet(uint8_t* out, uint8_t& n) const {
    if (!dataSet) {
        SPMI_ERR(dbgLevel, "%s: Data not set\n", "CSpmiResponse");
        return 1;
    }
    // n is output only, so the caller's buffer must have room for count bytes, up to 16.
    memcpy(out, data, count);
    n = count;
    return 0;
}

// ---- fault

void CSpmiFault::Initialize(const uint32_t& w) {
    const int level = dbgLevel;
    *this = CSpmiFault{};
    dbgLevel = level;
    word = w;
    type = static_cast<uint8_t>(w >> 30);
    // These types have no command fields; the whole word becomes the error and the other fields
    // stay zero.
    if (type >= 2) {
        error = w;
        return;
    }
    // Stored raw, with count or address bits still in it.
    command = static_cast<uint8_t>(w);
    master = (w >> 14) & 1;
    id = static_cast<uint8_t>(master ? (w >> 12) & 3 : (w >> 8) & 0xF);
    address = static_cast<uint16_t>((w >> 16) & 0xFF);
    // 0x6A000920 is type 1 with error 2 and queue 5, for command 0x20 of slave 9.
    if (type == 1) {
        error = (w >> 24) & 7;
        queue = static_cast<uint8_t>((w >> 27) & 7);
    }
}
