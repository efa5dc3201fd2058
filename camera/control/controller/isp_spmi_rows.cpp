// The controller rows of the SoC's SPMI buses and the stream-clear
// registers: a register read or write on a bus (address and data travel
// most significant byte first, at most 2 and 4 bytes), the buses' bases
// (printed only) and the stream-clear register blocks. The SPMI rows
// answer their result in the word at 24 with status 0.
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/isp_controller.h"
#include "camera/foundation/backchannel/rpc_wire.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/log/logger.h"

using rpc_wire::get32;
using rpc_wire::put32;

namespace {

constexpr uint32_t kBusAt = 8, kSlaveAt = 10, kRegAt = 12, kRegLengthAt = 14, kDataAt = 16, kDataLengthAt = 20,
                   kResultAt = 24;
// The request ends with its data-length byte; the answer's result word
// lies past it, in the host's room.
constexpr uint32_t kSpmiRequestBytes = kDataLengthAt + 1, kSpmiAnswerBytes = kResultAt + 4;
constexpr uint32_t kMaxRegBytes = 2, kMaxDataBytes = 4, kSpmiTimeoutMs = 10;
constexpr uint32_t kFailed = 1, kRefused = 0xFFFFFFFFu;
constexpr uint32_t kBaseBusCountAt = 20, kBaseBusAt = 24;
constexpr uint32_t kDsIdBytes = 40, kDsId2Bytes = 56, kDsIdBcBytes = 20;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t{get32(p + 4)} << 32; }

void bigEndian(uint32_t v, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

}  // namespace

uint16_t CIspController::spmiCommand(const sCommand& c, uint32_t& replyLength) {
    switch (c.id) {
        case kCispCmdSpmiRead:
        case kCispCmdSpmiWrite: return spmiAccess(c, replyLength);
        case kCispCmdSpmiBase: return spmiBase(c, replyLength);
        case kCispCmdDsIdClrBase:
        case kCispCmdDsIdClrBase2:
        case kCispCmdDsIdClrBcBase: return dsIdBase(c);
        default: return notBuilt(c.id, replyLength);
    }
}

// A register address past 2 bytes or data past 4 would overrun the 4-byte
// buffers they travel in: refused (-1 at 24), nothing sent.
uint16_t CIspController::spmiAccess(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, kSpmiRequestBytes, kSpmiAnswerBytes)) return eCispBadLength;
    uint8_t* m = c.message;
    const bool write = c.id == kCispCmdSpmiWrite;
    const uint32_t bus = get16(m + kBusAt), slave = m[kSlaveAt], reg = get16(m + kRegAt);
    const uint32_t regLength = m[kRegLengthAt], dataLength = m[kDataLengthAt], data = get32(m + kDataAt);
    CLogger::Print("[%s]  CMD = %#04x [%s] : BUS = 0x%x\n", Name(), c.id, CispCmdStringGet(c.id), bus);
    if (write)
        CLogger::Print("SPMI write slave 0x%x, addr 0x%04x, addrLen %u, data 0x%08x dataLen %u\n", slave, reg,
                       regLength, data, dataLength);
    else
        CLogger::Print("SPMI read slave 0x%x, addr 0x%04x, addrLen %u, dataLen %u\n", slave, reg, regLength,
                       dataLength);
    if (regLength > kMaxRegBytes || dataLength > kMaxDataBytes) {
        CLogger::Print("SPMI %s: address length %u (at most %u), data length %u (at most %u) refused\n",
                       write ? "write" : "read", regLength, kMaxRegBytes, dataLength, kMaxDataBytes);
        put32(m + kResultAt, kRefused);
        return eCispDone;
    }
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!sc) CLogger::Print("No CSystemConfigurator is created yet!\n");
    CSpmiController* spmi = sc ? sc->SpmiInstanceGet(bus) : nullptr;
    if (sc && !spmi) CLogger::Print("SPMI controller %u does not exisit!\n", bus);
    if (!spmi) {
        put32(m + kResultAt, kFailed);
        return eCispDone;
    }
    uint8_t address[kMaxRegBytes] = {}, buffer[kMaxDataBytes] = {};
    bigEndian(reg, regLength, address);
    if (write) {
        bigEndian(data, dataLength, buffer);
        put32(m + kResultAt,
              spmi->Write(static_cast<uint16_t>(slave), address, regLength, buffer, dataLength, kSpmiTimeoutMs));
        return eCispDone;
    }
    const uint32_t result =
        spmi->Read(static_cast<uint16_t>(slave), address, regLength, buffer, dataLength, kSpmiTimeoutMs);
    put32(m + kResultAt, result);
    put32(m + kDataAt,
          result == 0 ? static_cast<uint32_t>(buffer[0]) << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3] : 0);
    return eCispDone;
}

// Printed only; the buses named past the request are not read.
uint16_t CIspController::spmiBase(const sCommand& c, uint32_t& replyLength) {
    if (!fits(c, kBaseBusAt, 0)) return eCispBadLength;
    if (!printEnabled) return eCispDone;
    const uint8_t* m = c.message;
    CLogger::Print("SPMI conf base %p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(get64(m + 8))));
    const uint32_t buses = m[kBaseBusCountAt];
    for (uint32_t i = 0; i < buses && kBaseBusAt + 8 * (i + 1) <= c.length; ++i)
        CLogger::Print("SPMI bus %u base %p\n", i,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(get64(m + kBaseBusAt + 8 * i))));
    return eCispDone;
}

// Taken only at their exact lengths; the configurator keeps a block only
// inside the device window.
uint16_t CIspController::dsIdBase(const sCommand& c) {
    auto* sc = mMsc ? mMsc->Configurator() : nullptr;
    const uint8_t* m = c.message;
    uint64_t bases[4] = {};
    if (c.id == kCispCmdDsIdClrBase && c.length == kDsIdBytes) {
        const uint64_t a = get64(m + 8), b = get64(m + 16);
        bases[0] = a & 0xFFFFFFFFu;
        bases[1] = a >> 32;
        bases[2] = b & 0xFFFFFFFFu;
        bases[3] = b >> 32;
    } else if (c.id == kCispCmdDsIdClrBase2 && c.length == kDsId2Bytes) {
        for (uint32_t i = 0; i < 4; ++i) bases[i] = get64(m + 8 + 8 * i);
    } else {
        if (c.id == kCispCmdDsIdClrBcBase && c.length == kDsIdBcBytes) mDsIdBroadcastBase = get64(m + 8);
        return eCispDone;
    }
    for (uint32_t i = 0; sc && i < 4; ++i) sc->DsIdClearBlockSet(i, bases[i]);
    return eCispDone;
}
