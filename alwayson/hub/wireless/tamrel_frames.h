// The wireless-charging chip's wire formats, as plain code (no kernel
// header: the tests and the fuzzer compile it directly): the AHB access
// frames on I2C, the HID report commands of the chip's mailbox and the
// reading of its answers, the host's 60-byte address book, the health
// word, and what the service makes of an input report.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kTamrelAhbMaxBytes = 256;
inline constexpr uint32_t kTamrelAhbHeader = 6;
inline constexpr uint32_t kTamrelMaxPayload = 25;    // set report payload
inline constexpr uint32_t kTamrelCommandBytes = 32;  // 7 + 25
inline constexpr uint32_t kTamrelMaxGetBytes = 32;
inline constexpr uint32_t kTamrelAddressBookBytes = 60;
inline constexpr uint32_t kTamrelVboostLimit = 116;

// {0x01, u32 address, length - 1, data}: length + 6 bytes into `out`; 0
// for a length outside 1..256.
uint32_t tamrel_ahb_write_frame(uint32_t address, const uint8_t* data, uint32_t length, uint8_t* out);
// {0x00, u32 address, length - 1}: 6 bytes; false for a length outside 1..256.
bool tamrel_ahb_read_frame(uint32_t address, uint32_t length, uint8_t out[kTamrelAhbHeader]);

// The type byte of a command: 0x10 input (type 0), 0x30 any other.
inline uint8_t tamrel_type_byte(uint32_t type) { return type == 0 ? 0x10 : 0x30; }
// Set: {0xF1, 0x00, 0x30, 0x03, id, u16 length, payload}; payload length
// + 7 bytes, or 0 when the payload is 26 bytes or more.
uint32_t tamrel_set_command(uint8_t id, const uint8_t* payload, uint32_t length, uint8_t out[kTamrelCommandBytes]);
// Get: {0xF1, 0x00, type byte, 0x02, id}.
void tamrel_get_command(uint8_t typeByte, uint8_t id, uint8_t out[5]);

// The three bytes at the read-status address after a get.
struct TamrelGetStatus {
    uint8_t status;
    uint16_t size;
};
TamrelGetStatus tamrel_get_status(const uint8_t bytes[3]);
// How many payload bytes to read: the smallest of the size, 32 and the room.
uint32_t tamrel_get_read_length(uint16_t size, uint64_t room);

struct TamrelAddressBook {
    uint32_t vid, pid;
    uint32_t writeAddr, readStatusAddr, readLengthAddr, readPayloadAddr, endAddr;
    uint32_t crashlogAddr, crashlogSize;
    uint64_t paddr, psize;
    uint32_t loadAddr, loadSize;
};
// False unless exactly 60 bytes are given.
bool tamrel_parse_address_book(const void* data, uint64_t length, TamrelAddressBook* out);

// Bits 18-11 of the health word; legal at 116 or below.
inline uint32_t tamrel_vboost(uint32_t word) { return (word >> 11) & 0xFF; }
inline bool tamrel_vboost_legal(uint32_t word) { return tamrel_vboost(word) <= kTamrelVboostLimit; }

// What an input report from the chip becomes.
struct TamrelInputAction {
    enum Kind : uint8_t { kEvent, kDrop, kTouch, kSelfCommandAndEvent };
    Kind kind;
    uint32_t command;      // 19, 20 or 8
    uint32_t argument[2];  // {0x42..0x48, value}
};
TamrelInputAction tamrel_classify_input(const uint8_t* bytes, uint32_t length);
