// Shared by the SMBus driver's files: the register map, and the controller
// operations the transactions use (defined in dev_smb.cpp, whose register
// accessors carry the mapped check).
#pragma once
#include "ziv/smbus.h"

namespace smb {

// Registers (offsets in the controller window).
constexpr uint64_t kCommandFifo = 0x00, kReceiveFifo = 0x04, kFifoStatus = 0x08, kSaved = 0x0C, kEnable = 0x10,
                   kStatus = 0x14, kMask = 0x18, kControl = 0x1C, kTiming = 0x2C;

// Command words.
constexpr uint32_t kStart = 0x100, kStop = 0x200, kRead = 0x400;
constexpr uint32_t kReadBit = 0x01;
constexpr uint32_t kCountByte = kRead | 1;  // one byte (a block's count), no STOP
constexpr uint32_t kByteMask = 0xFF;

// Status and mask bits.
constexpr uint32_t kDone = 1u << 27;
constexpr uint32_t kCountReady = 1u << 19;
constexpr uint32_t kNotFound = 1u << 21;
constexpr uint32_t kFailure = 0x10800040;
constexpr uint32_t kBusFlag1 = 1u << 3, kBusFlag2 = 1u << 4;
constexpr uint32_t kMaskTransaction = kDone;
constexpr uint32_t kMaskCallback = 0x6A00040;
constexpr uint32_t kMaskCountByte = kDone | kCountReady;

uint32_t read_reg(ZIV_dev_smb* dev, uint64_t offset);
void write_reg(ZIV_dev_smb* dev, uint64_t offset, uint32_t value);

void flush(ZIV_dev_smb* dev);
void reset(ZIV_dev_smb* dev);
void power_take(ZIV_dev_smb* dev);
void power_release(ZIV_dev_smb* dev);
void set_line(ZIV_dev_smb* dev, bool on);
void callback_mode_on(ZIV_dev_smb* dev);
void callback_mode_off(ZIV_dev_smb* dev);
// The second phase of a block read once its count byte has arrived (the
// status shows bit 19): true when it queued the rest.
bool continue_block(ZIV_dev_smb* dev, uint32_t status);
bool interrupt_mode(const ZIV_dev_smb* dev);

// The transaction slots (dev_smb_transactions.cpp).
ziv_status_t write_bytes(_ziv_device*, uint8_t address, const uint8_t* buffer, uint32_t count);
ziv_status_t receive(_ziv_device*, uint8_t address, uint8_t* buffer, uint32_t count);
ziv_status_t write_command(_ziv_device*, uint8_t address, uint8_t command, const uint8_t* data, uint32_t count);
ziv_status_t quick(_ziv_device*, uint8_t address, uint32_t read);
ziv_status_t read_command(_ziv_device*, uint8_t address, uint8_t command, uint8_t* buffer, uint32_t count);
ziv_status_t write_read(_ziv_device*, uint8_t address, const uint8_t* write, uint32_t write_count, uint8_t* read,
                        uint32_t read_count);
ziv_status_t block_read(_ziv_device*, uint8_t address, uint8_t command, uint8_t* buffer, uint32_t* capacity);
ziv_status_t block_write(_ziv_device*, uint8_t address, uint8_t command, const uint8_t* data, uint32_t count);
ziv_status_t process_call(_ziv_device*, uint8_t address, uint8_t command, uint16_t word, uint16_t* result);
ziv_status_t block_process_call(_ziv_device*, uint8_t address, uint8_t command, const uint8_t* write,
                                uint32_t write_count, uint8_t* read, uint32_t* capacity);

}  // namespace smb
