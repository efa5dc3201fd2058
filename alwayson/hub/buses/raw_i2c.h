// "i2c": the host's raw register access to chips on the always-on I2C
// buses by bus number and address, through a slave device built for each
// request. Request (commands 32 read, 33 write), little-endian:
//   0 u32 device options (bit 0 two-byte register, bit 1 low byte first,
//     bit 8 retry once; bit 9, stop the core on failure, is not taken from
//     the host)
//   4 u8 bus, 5 u8 7-bit address, 6 u16 register, 8 u8 length,
//   9 the bytes to write (command 33)
// Both carry at most 128 bytes; the board decides which buses and
// addresses may be touched. Buses 0 and 1 are reached through the sensor
// controller, any other through its plain controller (none on this
// board: 0xE00002BC).
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"
#include "ziv/lock.h"

inline constexpr uint32_t kRawI2CHeaderBytes = 9;
inline constexpr uint32_t kRawI2CMaxLength = 128;

class QelRawI2C : public QelService {
public:
    uint32_t command(uint32_t code, const void* in, uint64_t inLength, void* out, QelAnswerLength* length) override;
    // The report groups of the buses started so far (by the drivers'
    // probes, before any service's configure).
    uint32_t configure(RunLoop* runLoop) override;

    // Keeps the run loop and the patched 'ri2c', the load parameter of the
    // sensor-controller devices it opens.
    uint32_t start(RunLoop* runLoop) override;

private:
    struct Access {
        uint32_t options;
        uint8_t bus, address;
        uint16_t reg;
        uint8_t length;
        bool write;
    };
    uint32_t access(bool write, const uint8_t* request, uint8_t* data);
    uint32_t scmAccess(const Access& a, uint8_t* data);
    uint32_t engineAccess(const Access& a, uint8_t* data);

    _ziv_lock lock_{};
    RunLoop* runLoop_ = nullptr;
    uint32_t loadParameter_ = 0;
};
