// The storage chips a camera module may carry on its control bus, written
// from the chips' descriptions:
//   On24Eeprom      ON24LS128_256 at 0x51: 32 KB, a 16-bit word address
//                   (most significant byte first) then data to store, or a
//                   read from that address on; the address wraps at 32 KB.
//   Sn657095Storage four 1024-byte banks, a 16-bit address least
//                   significant byte first, then data or a read.
//   Ncp6904cStorage its identification byte at register 0 of the probed
//                   address (id()); the data window at 0x10 (window()):
//                   0x80/0x81 the offset's bits 0-7 and 8-9, writing 0x0A
//                   to 0x82 starts a read step, and 4 bytes read from 0x83
//                   3 ms later are the word at the offset (which then
//                   advances by 4); read earlier they are 0xFF, counted in
//                   early_reads(). Writes at 0x10 with a 16-bit address
//                   (least significant byte first) store data.
// Each chip counts its transfers and the longest one's data bytes.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/smbus_controller.h"
#include "sim/devices/smbus_devices.h"

namespace sim {

// A memory behind a 16-bit address sent first in every transfer.
class AddressedMemory : public SmbusTarget {
public:
    AddressedMemory(size_t bytes, bool msb_first) : memory_(bytes, 0xFF), msb_first_(msb_first) {}
    std::vector<uint8_t>& memory() { return memory_; }
    // Loads `image` from offset 0 (the rest stays erased, 0xFF).
    void load(const std::vector<uint8_t>& image);
    unsigned transfers() const { return transfers_; }
    unsigned longest_read() const { return longest_read_; }
    unsigned longest_write() const { return longest_write_; }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

private:
    std::vector<uint8_t> memory_;
    bool msb_first_;
    uint32_t address_ = 0;
    unsigned address_bytes_ = 0, run_ = 0;
    bool reading_ = false;
    unsigned transfers_ = 0, longest_read_ = 0, longest_write_ = 0;
};

class On24Eeprom : public AddressedMemory {
public:
    static constexpr uint8_t kAddress = 0x51;
    static constexpr size_t kBytes = 32768;
    On24Eeprom() : AddressedMemory(kBytes, true) {}
};

class Sn657095Storage : public AddressedMemory {
public:
    static constexpr size_t kBytes = 4096;
    Sn657095Storage() : AddressedMemory(kBytes, false) {}
};

class Ncp6904cStorage {
public:
    static constexpr uint8_t kWindowAddress = 0x10;
    static constexpr size_t kBytes = 4096;
    static constexpr uint64_t kStepUs = 3000;
    Ncp6904cStorage(Clock& clock, uint8_t chip_id);
    SmbusTarget& id() { return id_; }
    SmbusTarget& window() { return window_; }
    std::vector<uint8_t>& memory() { return window_.memory; }
    void load(const std::vector<uint8_t>& image);
    unsigned steps() const { return window_.steps; }
    unsigned early_reads() const { return window_.early; }

private:
    struct Window : SmbusRegisterFile {
        explicit Window(Clock& c) : clock(c), memory(kBytes, 0xFF) {}
        Clock& clock;
        std::vector<uint8_t> memory;
        uint64_t ready_at = 0;
        bool stepped = false;
        unsigned steps = 0, early = 0;
        std::vector<uint8_t> read_source() override;
        void store(const std::vector<uint8_t>& written, bool transfer_ends) override;
    };
    SmbusRegisterFile id_;
    Window window_;
};

}  // namespace sim
