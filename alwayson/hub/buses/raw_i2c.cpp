#include "alwayson/hub/buses/raw_i2c.h"

#include <string.h>

#include "alwayson/hub/buses/i2c_controller.h"
#include "alwayson/hub/links/board.h"
#include "alwayson/hub/service/hub_log.h"

namespace {
// The host may not ask for a stop of the core.
constexpr uint32_t kHostOptions = 0x103;
constexpr uint32_t kRead = 32, kWrite = 33;
}  // namespace

uint32_t QelRawI2C::configure(RunLoop*) {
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
    if (n > kRawI2CMaxLength) return kQelBadArgument;
    if (code == kWrite && inLength < kRawI2CHeaderBytes + n) return QEL_REPORT(kQelBadArgument);
    if (code == kRead && (!out || room < n)) return QEL_REPORT(kQelBadArgument);
    uint8_t data[kRawI2CMaxLength];
    if (code == kWrite) memcpy(data, request + kRawI2CHeaderBytes, n);
    uint32_t status = access(code == kWrite, request, data);
    if (status == 0 && code == kRead) {
        memcpy(out, data, n);
        length->produced = n;
    }
    return status;
}

uint32_t QelRawI2C::access(bool write, const uint8_t* request, uint8_t* data) {
    uint32_t options, bus = request[4], address = request[5], n = request[8];
    uint16_t reg;
    memcpy(&options, request, 4);
    memcpy(&reg, request + 6, 2);
    QelBoard& board = QelBoard::instance();
    if (board.i2cAccessAllowed(bus, address) != 0) return kQelNoDevice;
    ZIV_lock_lock(&lock_);
    uint32_t status = 0;
    I2CController* controller = board.i2cController(bus);
    if (!controller || (status = controller->initialise(0)) != 0) {
        status = QEL_REPORT(controller ? status : kQelError);
    } else {
        I2CSlaveDevice device(controller, I2CController::kAnySlot, uint8_t(address << 1), options & kHostOptions);
        status = device.open();
        // The engine moves at most 64 bytes a list; longer accesses go on at
        // the following register, as the chips' auto-increment does.
        uint32_t done = 0;
        do {
            uint32_t part = n - done > kI2CMaxTransfer ? kI2CMaxTransfer : n - done;
            uint16_t at = uint16_t(reg + done);
            if (status == 0)
                status =
                    write ? device.writeRegister(at, data + done, part) : device.readRegister(at, data + done, part);
            done += part;
        } while (status == 0 && done < n);
    }
    ZIV_lock_unlock(&lock_);
    return status;
}
