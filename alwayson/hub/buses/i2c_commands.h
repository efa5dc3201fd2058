// I2C command words and command lists (plain code).
//
// A word: bits 0-7 a data byte, the address byte of a start word (7-bit
// address << 1, bit 0 read) or a read word's byte count; 0x100 start or
// repeated start; 0x200 stop after this word; 0x400 read; bits 24-31 zero.
// A valid list starts with a start word, has a start word after every stop,
// ends with a stop, and its reads fit the caller's receive buffer.
//
// The always-on SMBus masters are driven through the kernel's transaction
// set, so a list is run one transaction (start .. stop) at a time; each
// transaction is a write, a read, or a write and a read joined by a
// repeated start.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kI2CStart = 0x100;
inline constexpr uint32_t kI2CStop = 0x200;
inline constexpr uint32_t kI2CRead = 0x400;
inline constexpr uint32_t kI2CMaxTransfer = 64;
// A write carries up to two register bytes before its data.
inline constexpr uint32_t kI2CMaxWrite = kI2CMaxTransfer + 2;
inline constexpr uint32_t kI2CMaxListWords = kI2CMaxWrite + 4;

struct I2CCommandList {
    const uint32_t* words;
    uint64_t reserved;
    uint32_t count;
};

struct I2CListShape {
    uint32_t readTotal = 0;
    uint32_t byteTotal = 0;
    uint32_t transactions = 0;
    bool endsWithRead = false;
};

// false for an invalid list, or reads beyond `receiveCapacity`.
bool i2c_list_check(const I2CCommandList& list, uint32_t receiveCapacity, I2CListShape* shape);

// One transaction of a valid list, from word `*at` on (moved past it).
struct I2CTransaction {
    uint8_t address;  // address byte of the first start, read bit cleared
    uint8_t write[kI2CMaxWrite];
    uint32_t writeCount;
    uint32_t readCount;
    bool shapeSupported;  // a write, a read, or a write then a read, to one address
};
bool i2c_next_transaction(const I2CCommandList& list, uint32_t* at, I2CTransaction* t);

// Builds the list of a register access or plain transfer into `words`
// (kI2CMaxListWords): start, the transmit bytes, then a repeated start and
// the read word when something is read. 0 words for an empty transfer.
uint32_t i2c_build_transfer(uint8_t addressByte, const uint8_t* transmit, uint32_t transmitLength,
                            uint32_t receiveLength, uint32_t* words);

inline constexpr uint32_t kI2CDeviceError = 0xE00002E9;
inline constexpr uint32_t kI2CNoSlot = 0xE00002DA;

// The hub's status for a kernel SMBus status.
uint32_t i2c_status_from_kernel(uint32_t kernelStatus);
