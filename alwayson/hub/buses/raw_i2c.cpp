/*
 * Serves the host's raw reads and writes of chip registers. command() checks the sizes and stages
 * the data, and access() decodes the header, asks the board for permission and picks one of two
 * paths by the kind of bus. Both paths build a short-lived device for the request and run under
 * one lock, so raw accesses never overlap each other.
 */
#include "alwayson/hub/buses/raw_i2c.h"

#include <string.h>

#include "alwayson/hub/buses/bus_device.h"
#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/service/patches.h"

namespace {
// The host may not ask for a stop of the core.
constexpr uint32_t kHostOptions = 0x103;
constexpr uint32_t kTwoByteRegister = 1u << 0, kLowByteFirst = 1u << 1;
constexpr uint32_t kRead = 32, kWrite = 33;
constexpr uint16_t kNoTrigger = 0xFFFF;
}  // namespace

uint32_t QelRawI2C::configure(RunLoop*) {
    // A bus whose master has not started is passed over by registerReports() itself.
    for (uint32_t bus = 0; bus < 2; ++bus)
        if (I2CController* c = Qel_i2c_controller(bus)) c->registerReports();
    return 0;
}

uint32_t QelRawI2C::command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) {
    uint64_t room = length->capacity;
    if (code == 0) return 0;
    if (code != kRead && code != kWrite) return QelService::command(code, in, inLength, out, length);
    const auto* request = static_cast<const uint8_t*>(in);
    if (!request || inLength < kRawI2CHeaderBytes) return QEL_REPORT(kQelBadArgument);
    uint32_t n = request[8];
    // The length byte can say up to 255, so it is held to the size of `data` before anything is
    // copied.
    if (n > kRawI2CMaxLength) return kQelBadArgument;
    // A write must bring all its bytes: 4 data bytes need a request of at least 13.
    if (code == kWrite && inLength < kRawI2CHeaderBytes + n) return QEL_REPORT(kQelBadArgument);
    if (code == kRead && (!out || room < n)) return QEL_REPORT(kQelBadArgument);
    // Reads are staged here and reach `out` only on success, so a failed read leaves the host's
    // buffer and the produced length alone.
    uint8_t data[kRawI2CMaxLength];
    if (code == kWrite) memcpy(data, request + kRawI2CHeaderBytes, n);
    uint32_t status = access(code == kWrite, request, data);
    if (status == 0 && code == kRead) {
        memcpy(out, data, n);
        length->produced = n;
    }
    return status;
}

uint32_t QelRawI2C::start(RunLoop* runLoop) {
    runLoop_ = runLoop;
    loadParameter_ = Qel_patch_values().rawI2c;
    return 0;
}

uint32_t QelRawI2C::access(bool write, const uint8_t* request, uint8_t* data) {
    Access a;
    // The header is copied field by field because the request is a plain byte string with no
    // promised alignment.
    memcpy(&a.options, request, 4);
    a.bus = request[4], a.address = request[5];
    memcpy(&a.reg, request + 6, 2);
    a.length = request[8];
    a.write = write;
    QelBoard& board = QelBoard::instance();
    // Zero means allowed. The question comes before the lock and before any device is built, so a
    // refused address causes no bus traffic.
    if (board.i2cAccessAllowed(a.bus, a.address) != 0) return kQelNoDevice;
    ZIV_lock_lock(&lock_);
    const uint32_t status = board.i2cBusKind(a.bus) == 0 ? scmAccess(a, data) : engineAccess(a, data);
    ZIV_lock_unlock(&lock_);
    return status;
}

// One synchronous sequence on the board's raw-access channel. The register
// goes out as the request lays it (one or two bytes, high first unless
// asked low first) ahead of the data, so the data keep their bus order
// whatever the register's width.
uint32_t QelRawI2C::scmAccess(const Access& a, uint8_t* data) {
    uint8_t channel0 = 0, channel1 = 0;
    if (QelBoard::instance().rawI2cChannels(&channel0, &channel1) != 0) return QEL_REPORT(kQelError);
    I2CSCMDevice device(a.bus == 0 ? "i2cm0" : "i2cm1", uint8_t(a.address << 1), channel0, channel1, kNoTrigger, 0);
    if (uint32_t status = device.open()) return status;
    uint8_t bytes[2 + kRawI2CMaxLength];
    const uint32_t width = (a.options & kTwoByteRegister) ? 2 : 1;
    const bool lowFirst = (a.options & kLowByteFirst) != 0;
    // With register 0x1234, two bytes go out as 12 34, or 34 12 low first. A one-byte register
    // sends 34; the second byte is then overwritten by write data or not sent.
    bytes[0] = uint8_t(width == 1 || lowFirst ? a.reg : a.reg >> 8);
    bytes[1] = uint8_t(lowFirst ? a.reg >> 8 : a.reg);
    if (a.write) {
        memcpy(bytes + width, data, a.length);
        const ScmSegment segment = ScmSegment::write(bytes, uint16_t(width + a.length));
        return I2CDevice::transfer(&device, &segment, 1, nullptr, 0);
    }
    // A read writes the register first, then reads. With length zero only the register write is
    // sent.
    const ScmSegment segments[2] = {ScmSegment::write(bytes, uint16_t(width)), ScmSegment::read(data, a.length)};
    return I2CDevice::transfer(&device, segments, a.length ? 2 : 1, data, a.length);
}

uint32_t QelRawI2C::engineAccess(const Access& a, uint8_t* data) {
    I2CController* controller = QelBoard::instance().i2cController(a.bus);
    uint32_t status = 0;
    // Returns at once if the master already runs. The 0 also turns off stopping the core on a
    // time-out.
    if (!controller || (status = controller->initialise(0)) != 0) return QEL_REPORT(controller ? status : kQelError);
    // Address 0x50 becomes the address byte 0xA0. The mask drops bit 9, so options of 0x303 act as
    // 0x103.
    I2CSlaveDevice device(controller, I2CController::kAnySlot, uint8_t(a.address << 1), a.options & kHostOptions);
    status = device.open();
    // The engine moves at most 64 bytes a list; longer accesses go on at
    // the following register, as the chips' auto-increment does.
    uint32_t done = 0;
    // The body runs at least once, so a zero-length write still sends its register. 100 bytes at
    // 0x10 go as 64 at 0x10 and 36 at 0x50. Each part has its own retry, and a failure ends the
    // loop with the earlier parts already transferred.
    do {
        uint32_t part = a.length - done > kI2CMaxTransfer ? kI2CMaxTransfer : a.length - done;
        uint16_t at = uint16_t(a.reg + done);
        // A failed open() skips the access and ends the loop with its status.
        if (status == 0)
            status = a.write ? device.writeRegister(at, data + done, part) : device.readRegister(at, data + done, part);
        done += part;
    } while (status == 0 && done < a.length);
    return status;
}
