// The wireless-charging chip on an always-on I2C bus. Its internal memory
// bus (AHB) is reached through two I2C frames: a write {0x01, u32 address,
// length - 1, data} and a read set-up {0x00, u32 address, length - 1}
// followed by a read of that many bytes.
//
// Memory: the load area (0x20000000, 98304 bytes) where the boot loader
// takes an image, the crash log (0x20020000, 256 bytes), the register at
// 0x4000341C (writing 1 starts the loaded image when its header is good:
// "TMRL", u32 length, u32 byte sum of what follows the 12-byte header) and
// the health word at 0x40003494 (boost voltage in bits 18-11). While the
// firmware runs it serves a HID report mailbox (kMailbox*): a command
// {0xF1, 0x00, type, 0x03 set or 0x02 get, id, [u16 length, payload]}
// written to the write buffer is answered at the status address (status,
// u16 size) and, for a get, at the payload address. Feature 0xBB answers
// the firmware version; input report 0 hands out the oldest queued input
// report behind one count byte; the interrupt line is high while one is
// queued. Mailbox accesses while no firmware runs are not acknowledged.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "sim/devices/smbus_controller.h"

namespace sim {

class TamrelChip : public SmbusTarget {
public:
    static constexpr uint32_t kLoadBase = 0x20000000, kLoadBytes = 98304;
    static constexpr uint32_t kCrashlogBase = 0x20020000, kCrashlogBytes = 256;
    static constexpr uint32_t kMailboxWrite = 0x20030000, kMailboxStatus = 0x20030040, kMailboxLength = 0x20030044,
                              kMailboxPayload = 0x20030048, kMailboxEnd = 0x20030088;
    static constexpr uint32_t kRunRegister = 0x4000341C, kHealthRegister = 0x40003494;
    static constexpr uint8_t kVersionReport = 0xBB;

    TamrelChip();

    // A good image of `bytes` bytes (at least the 12-byte header).
    static std::vector<uint8_t> make_image(uint32_t bytes);

    bool running() const { return running_; }
    unsigned starts() const { return starts_; }
    void reset() {
        running_ = false;
        update_line();
    }
    void set_vboost(uint32_t value) { vboost_ = value & 0xFF; }
    void queue_input(std::vector<uint8_t> report);
    // Every AHB access fails (not acknowledged) while set.
    void set_failing(bool on) { failing_ = on; }
    void on_interrupt(std::function<void(bool)> fn) { line_ = std::move(fn); }
    // Set reports the firmware received: {id, payload}.
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& set_reports() const { return set_reports_; }
    const std::vector<uint8_t>& crashlog() const { return crashlog_; }
    uint64_t bytes_loaded() const { return bytes_loaded_; }
    // Lengths of the AHB writes and reads in the load area and of the reads
    // of the crash log, in order; accesses the chip did not acknowledge.
    const std::vector<uint32_t>& load_writes() const { return load_writes_; }
    const std::vector<uint32_t>& load_reads() const { return load_reads_; }
    const std::vector<uint32_t>& crashlog_reads() const { return crashlog_reads_; }
    unsigned refused() const { return refused_; }
    void set_feature(uint8_t id, std::vector<uint8_t> payload) { features_[id] = std::move(payload); }

    bool start(uint8_t address_byte) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

private:
    bool accessible(uint32_t address, uint32_t length) const;
    uint8_t peek(uint32_t address) const;
    void poke(uint32_t address, uint8_t value);
    void finish_frame();
    void mailbox_command();
    void answer(uint8_t status, const std::vector<uint8_t>& payload);
    void run_image();
    void update_line();

    std::vector<uint8_t> frame_;
    bool reading_ = false;
    uint32_t read_address_ = 0, read_length_ = 0, read_done_ = 0;
    std::vector<uint8_t> load_;
    std::vector<uint8_t> crashlog_;
    std::map<uint32_t, uint8_t> mailbox_;
    std::map<uint8_t, std::vector<uint8_t>> features_;
    std::deque<std::vector<uint8_t>> inputs_;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> set_reports_;
    std::function<void(bool)> line_;
    uint32_t vboost_ = 100;
    bool running_ = false, failing_ = false;
    unsigned starts_ = 0;
    uint64_t bytes_loaded_ = 0;
    std::vector<uint32_t> load_writes_, load_reads_, crashlog_reads_;
    unsigned refused_ = 0;
};

}  // namespace sim
