// Shared by the SPI bus driver's files: its registers and accessors.
#pragma once
#include "ziv/spi.h"

namespace spi_bus {

constexpr uint64_t kControl = 0x00, kConfig = 0x04, kStatus = 0x08, kPinControl = 0x0C, kTxFifo = 0x10, kRxFifo = 0x20,
                   kDivider = 0x30, kTxCount = 0x34, kZeroed = 0x38, kDelay2 = 0x3C, kDelay1 = 0x40, kRxCount = 0x4C,
                   kLevels = 0x10C;
constexpr uint32_t kStart = 1, kStop = 12;
constexpr uint32_t kStatusClear = 0x3F, kStatusAck = 2, kStatusErrors = 0x3C;
constexpr uint32_t kChipSelect = 1u << 1;
constexpr unsigned kFifoWords = 16;

uint32_t read_reg(ZIV_dev_spi_bus* dev, uint64_t offset);
void write_reg(ZIV_dev_spi_bus* dev, uint64_t offset, uint32_t value);

}  // namespace spi_bus
