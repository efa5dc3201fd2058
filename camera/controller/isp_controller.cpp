/*
 * Answers host commands in place: CmdProcessor reads the id from the message, and the chosen
 * handler takes its arguments from that buffer, writes its answer over it and sets the reply
 * length. The status goes in last, at bytes 6 and 7, whichever handler ran. Both bus commands go
 * through the same decoding, checks and result translation, and CispBusGet finds their controller
 * at each request. PowerOn builds the configurator first and goes on to the resource manager and
 * the engine only if that worked.
 */
#include "camera/controller/isp_controller.h"

#include <string.h>

#include "camera/device/config_drv.h"
#include "camera/device/isp_utils.h"
#include "camera/device/resource_manager.h"
#include "camera/device/smbus_controller.h"
#include "camera/device/system_configurator_ridez.h"
#include "framework/log/logger.h"

// One switch for every instance. It silences the command traces only; refusals such as an unknown
// bus are printed regardless.
bool CIspController::printEnabled = true;

namespace {

constexpr uint32_t kHeader = 8, kIdAt = 4, kStatusAt = 6;
constexpr uint32_t kBusAt = 8, kDeviceAt = 12, kSubAt = 16, kSubLengthAt = 20, kDataAt = 24, kDataLengthAt = 28;
constexpr uint32_t kMaxBytes = 4;  // sub-address and data travel in one 32-bit word
constexpr uint32_t kBuses = 16;

// Put together byte by byte, so the message needs no alignment: 78 56 34 12 reads as 0x12345678.
// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    put32(p, static_cast<uint32_t>(v));
    put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The low `n` bytes of `v`, most significant first.
void bigEndian(uint32_t v, uint32_t n, uint8_t* out) {
    // 0x1234 with n = 2 gives 12 34; n = 0 writes nothing. n must not exceed 4, the size of the
    // callers' arrays, which i2cCheck ensures beforehand.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

struct sI2CRequest {
    uint32_t bus, device, sub, subLength, data, dataLength;
};

// Reads up to byte 31, so the caller must have checked the length. Only the low 16 bits of the
// device word are taken.
sI2CRequest i2cRequest(const uint8_t* m) {
    return {get32(m + kBusAt), get16(m + kDeviceAt), get32(m + kSubAt), get32(m + kSubLengthAt), get32(m + kDataAt),
            get32(m + kDataLengthAt)};
}

// The checks both bus commands share; 0xFFFF when the request may go on.
uint16_t i2cCheck(const sI2CRequest& r, uint32_t length, uint32_t room, CSMBusController** controller) {
    // The length covers the fields read and the room covers the data written back. This test comes
    // first because a short request arrives here as all zeros, which would otherwise pass as bus
    // 0.
    if (length < kCispI2CBytes || room < kCispI2CBytes) return eCispBadLength;
    // Longer than the 32-bit word they travel in: refused before any bus traffic.
    if (r.subLength > kMaxBytes || r.dataLength > kMaxBytes) return eCispBadLength;
    if (r.bus >= kBuses) {
        CLogger::Print("invalid I2C: [0, %d]\n", static_cast<int>(kBuses - 1));
        return eCispFailed;
    }
    *controller = CispBusGet(r.bus);
    if (!*controller) {
        CLogger::Print("SMB controller %zu does not exisit!\n", static_cast<size_t>(r.bus));
        return eCispFailed;
    }
    // Lies outside eCispStatus (0 to 2), so it can't be mistaken for an answer.
    return 0xFFFF;
}

// The controller's results are not the host's statuses: its 1 becomes 2 (bad length), and anything
// above 1 becomes 1 (failed).
uint16_t busStatus(uint32_t result) { return result == 0 ? eCispDone : result == 1 ? eCispBadLength : eCispFailed; }

}  // namespace

// Once a configurator exists its answer is final: a null from it is returned without trying the
// registered controllers, and i2cCheck turns it into a failed status.
CSMBusController* CispBusGet(uint32_t bus) {
    if (CSystemConfigurator::instance) return CSystemConfigurator::instance->SMBInstanceGet(bus);
    return SMBusInstanceGet(bus);
}

// Null for an id without a handler, which makes CmdProcessor skip its trace line. Keep the cases
// in step with the switch there.
const char* CispCommandName(uint16_t id) {
    switch (id) {
        case kCispCmdConfigGet: return "CISP_CMD_CONFIG_GET";
        case kCispCmdI2CRead: return "CISP_CMD_I2C_READ";
        case kCispCmdI2CWrite: return "CISP_CMD_I2C_WRITE";
        default: return nullptr;
    }
}

uint16_t CispConfigGet(uint8_t* m, uint32_t, uint32_t room, uint32_t& replyLength) {
    if (room < kCispConfigGetBytes) {
        // The header alone still carries the status; CmdProcessor has made sure that it fits.
        replyLength = kHeader;
        return eCispBadLength;
    }
    CConfigDrv* drv = CConfigDrv::Instance(nullptr);
    put32(m + 8, drv ? drv->IspTimestampFrequency() : 0);
    put32(m + 12, kCispChannels);
    // Eight bytes, 16 to 23, so the next field starts at 24 and the answer ends at 28,
    // kCispConfigGetBytes.
    put64(m + 16, 10);
    put32(m + 24, 1);
    replyLength = kCispConfigGetBytes;
    return eCispDone;
}

uint16_t CispI2CRead(const char* name, uint8_t* m, uint32_t length, uint32_t room, uint32_t& replyLength) {
    // The answer fills the whole room, not just 32 bytes: a room of 40 is answered with 40, a room
    // of 31 with the 8-byte header.
    replyLength = room < kCispI2CBytes ? kHeader : room;
    const sI2CRequest r = length >= kCispI2CBytes ? i2cRequest(m) : sI2CRequest{};
    CSMBusController* smb = nullptr;
    const uint16_t check = i2cCheck(r, length, room, &smb);
    if (check != 0xFFFF) return check;
    uint8_t sub[kMaxBytes] = {}, buffer[kMaxBytes] = {};
    bigEndian(r.sub, r.subLength, sub);
    const uint32_t result = smb->Read(static_cast<uint16_t>(r.device), sub, r.subLength, buffer, r.dataLength,
                                      kSMBDefaultTimeout);
    // The first byte read lands on top, whatever the length: two bytes 12 34 give 0x12340000, the
    // rest being zeros from the cleared buffer. The all-ones value of a failed read goes to the
    // log only.
    const uint32_t data = result == 0 ? static_cast<uint32_t>(buffer[0]) << 24 | buffer[1] << 16 | buffer[2] << 8 | buffer[3]
                                      : 0xFFFFFFFFu;
    // After a failed read the data field keeps what the host sent.
    if (result == 0) put32(m + kDataAt, data);
    if (CIspController::printEnabled)
        CLogger::Print("[%s] I2C BUS = 0x%x I2C read %s addr %#x subAddr %#x subAddrLen %u dataLen %u data 0x%08x\n",
                       name, r.bus, result == 0 ? "done" : "failed", r.device, r.sub, r.subLength, r.dataLength, data);
    return busStatus(result);
}

uint16_t CispI2CWrite(const char* name, uint8_t* m, uint32_t length, uint32_t room, uint32_t& replyLength) {
    replyLength = room < kCispI2CBytes ? kHeader : room;
    const sI2CRequest r = length >= kCispI2CBytes ? i2cRequest(m) : sI2CRequest{};
    // Traced before the checks, so a refused write shows in the log too, unless it was too short
    // to decode.
    if (CIspController::printEnabled && length >= kCispI2CBytes)
        CLogger::Print("[%s] I2C BUS = 0x%x I2C write addr %#x subAddr %#x subAddrLen %u data %#x dataLen %u\n", name,
                       r.bus, r.device, r.sub, r.subLength, r.data, r.dataLength);
    CSMBusController* smb = nullptr;
    const uint16_t check = i2cCheck(r, length, room, &smb);
    if (check != 0xFFFF) return check;
    uint8_t sub[kMaxBytes] = {}, data[kMaxBytes] = {};
    bigEndian(r.sub, r.subLength, sub);
    // Takes the low bytes of the word: data 0x1234 with length 2 goes out as 12 34.
    bigEndian(r.data, r.dataLength, data);
    return busStatus(
        smb->Write(static_cast<uint16_t>(r.device), sub, r.subLength, data, r.dataLength, kSMBDefaultTimeout));
}

CIspController::CIspController(const char* name, CObject* parent, int priority, CChannelManager* io,
                               unsigned long ioIndex, CChannelManager* t2h, unsigned long t2hIndex)
    : CController(name, parent, priority, false, io, ioIndex, t2h, t2hIndex) {}

uint32_t CIspController::EngineSlots(uint32_t platform) {
    constexpr uint32_t kEngineSlots = 68, kEngineSlotsSmall = 64;
    return platform == 1 || platform == 2 || platform == 245 ? kEngineSlotsSmall : kEngineSlots;
}

bool CIspController::PowerOn() {
    auto* configurator = new CSystemConfiguratorRidez("MSCSysConfigurator", this, false);
    IspTracePoint(362);
    // On failure the configurator is deleted again and neither the resource manager nor the engine
    // is created.
    if (!configurator || !configurator->Built()) {
        CLogger::Print("[%s] no system configuration on platform %#x\n", Name(), FW_platformID);
        delete configurator;
        return false;
    }
    new CIspRTResourceManagerRidez("MSCResourceMgr", this);
    configurator->CreateISPEngine(EngineSlots(FW_platformID), kEngineReserved);
    return true;
}

int CIspController::CmdProcessor(void* message, uint32_t length, uint32_t& replyLength) {
    auto* m = static_cast<uint8_t*>(message);
    // replyLength brings in the host's room and takes out the answer's length, so the room is
    // saved before a handler overwrites it.
    const uint32_t room = replyLength;
    if (length < kHeader || room < kHeader) {
        replyLength = 0;  // no room for a status: answered with nothing
        return 0;
    }
    const uint16_t id = get16(m + kIdAt);
    const char* cmd = CispCommandName(id);
    // Stays in force for an id without a handler, which is answered with a bare header.
    uint16_t status = eCispFailed;
    if (cmd && printEnabled) CLogger::Print("[%s] CMD = %#04x [%s]\n", Name(), id, cmd);
    switch (id) {
        case kCispCmdConfigGet: status = CispConfigGet(m, length, room, replyLength); break;
        case kCispCmdI2CRead: status = CispI2CRead(Name(), m, length, room, replyLength); break;
        case kCispCmdI2CWrite: status = CispI2CWrite(Name(), m, length, room, replyLength); break;
        default:
            CLogger::Print("[%s] CMD = %#04x not built yet\n", Name(), id);
            replyLength = kHeader;
            break;
    }
    // Written after the handler, low byte first. The return value is 0 even for a refused command;
    // the host learns of the failure from these two bytes.
    m[kStatusAt] = static_cast<uint8_t>(status);
    m[kStatusAt + 1] = static_cast<uint8_t>(status >> 8);
    return 0;
}
