// The host's side of the backlight and the DSB chip: what the brightness
// framework reads of the panel's calibration on "brq-ap-to-lyx-service"
// (endpoint 44), checked against the board's calibration as the host knows
// it; and the DSB chip's register commands on "lyxdsb" (endpoint 32).
#pragma once
#include <string>
#include <vector>

#include "sim/host/glazon_opux.h"

namespace sim {

// "backlight-calibration-parameters" of a DAC-code board ("DispTargetK45"):
// exactly its ten numbers, each the value the board's calibration gives.
bool glazon_check_backlight_calibration(const QumbValue& value, std::string* why);

}  // namespace sim

namespace sim {

// The DSB chip's host commands and their payloads (little-endian).
enum : uint16_t {
    kDsbOpen = 0x80,
    kDsbClose = 0x81,
    kDsbStatus = 0x82,
    kDsbRead = 0x83,
    kDsbWrite = 0x84,
    kDsbSequence = 0x85,
    kDsbTestOpen = 0x90,
    kDsbTestRead = 0x93,
    kDsbTestWrite = 0x94,
    kDsbTestSequence = 0x95,
};
constexpr uint32_t kDsbFailure = 0xe00002bc;
// Read and write: u16 address, 2 bytes, u32 data_length, u32 payload_length, data.
std::vector<uint8_t> dsb_access(uint16_t address, uint32_t length, const std::vector<uint8_t>& data = {});
// A sequence: 12 bytes, u32 num_cmds, u16 global_timeout, 2 bytes, u32
// read_length, then the entries as given (`count` of them stated).
std::vector<uint8_t> dsb_sequence(uint32_t count, uint32_t read_length, const std::vector<uint8_t>& entries);
// Entries: read {0, 0, u16 address, u16 length}; wait {3, 0, u16 address, mask, value}.
std::vector<uint8_t> dsb_read_entry(uint16_t address, uint16_t length);
std::vector<uint8_t> dsb_wait_entry(uint16_t address, uint8_t mask, uint8_t value);

}  // namespace sim
