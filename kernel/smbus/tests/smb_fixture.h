// Shared by the SMBus tests: the first controller's model on the board's bus
// (external line 6) with three devices: a register file at 0x50, a PEC
// device at 0x51 and a device that stretches or fails at 0x52 (address
// bytes 0xA0, 0xA2, 0xA4), and typed calls of the driver's slots.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "power/dev_pmgr.h"
#include "sim/devices/smbus_controller.h"
#include "sim/devices/smbus_devices.h"
#include "testing/harness.h"
#include "ziv/smbus.h"

namespace smb_test {

constexpr uint64_t kWindow = 0x24A854000ull;
constexpr unsigned kLine = 6;
constexpr uint8_t kRegs = 0xA0, kPec = 0xA2, kFaulty = 0xA4, kAbsent = 0xB0;
constexpr uint64_t kDomainRegister = 0x84000 + 8 * 14;  // domain 11 in the power manager
constexpr uint32_t kDomainOnCode = 0xFF;                // requested and current code 15
constexpr uint64_t kRunUs = 1000000;

struct Models {
    std::unique_ptr<sim::SmbusController> ctl;
    std::unique_ptr<sim::SmbusController> second;  // the second controller, when a test maps it
    sim::SmbusRegisterFile regs;
    sim::SmbusPecDevice pec;
    sim::SmbusFaultyDevice faulty;
    sim::KernelBoard* board = nullptr;
};
inline Models* g_m = nullptr;
inline std::vector<std::string> g_out;
inline void note(const std::string& s) { g_out.push_back(s); }
inline std::string hex(uint64_t v) { return ziv_test::hex(v); }

inline ZIV_dev_smb& dev() { return ZIV_dev_smb_0; }
inline _ziv_device* smb() { return &ZIV_dev_smb_0.base; }
inline ziv_status_t control(uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(smb(), op, argument, out);
}
// Starts the power manager and the controller.
inline ziv_status_t start() {
    ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
    return control(ZIV_DEV_START);
}

#define SMB_CALL(slot, type, ...) ZIV_DEVICE_METHOD(smb(), slot, type)(smb(), __VA_ARGS__)
inline ziv_status_t write_bytes(uint8_t a, const uint8_t* b, uint32_t n) {
    return SMB_CALL(ZIV_SMB_WRITE_BYTES, ziv_smb_write_bytes_t, a, b, n);
}
inline ziv_status_t receive(uint8_t a, uint8_t* b, uint32_t n) {
    return SMB_CALL(ZIV_SMB_RECEIVE, ziv_smb_receive_t, a, b, n);
}
inline ziv_status_t write_command(uint8_t a, uint8_t c, const uint8_t* d, uint32_t n) {
    return SMB_CALL(ZIV_SMB_WRITE_COMMAND, ziv_smb_write_command_t, a, c, d, n);
}
inline ziv_status_t quick(uint8_t a, uint32_t r) { return SMB_CALL(ZIV_SMB_QUICK, ziv_smb_quick_t, a, r); }
inline ziv_status_t read_command(uint8_t a, uint8_t c, uint8_t* b, uint32_t n, unsigned slot = ZIV_SMB_READ_COMMAND) {
    return ZIV_DEVICE_METHOD(smb(), slot, ziv_smb_read_command_t)(smb(), a, c, b, n);
}
inline ziv_status_t write_read(uint8_t a, const uint8_t* w, uint32_t wn, uint8_t* r, uint32_t rn) {
    return SMB_CALL(ZIV_SMB_WRITE_READ, ziv_smb_write_read_t, a, w, wn, r, rn);
}
inline ziv_status_t block_read(uint8_t a, uint8_t c, uint8_t* b, uint32_t* cap) {
    return SMB_CALL(ZIV_SMB_BLOCK_READ, ziv_smb_block_read_t, a, c, b, cap);
}
inline ziv_status_t block_write(uint8_t a, uint8_t c, const uint8_t* d, uint32_t n) {
    return SMB_CALL(ZIV_SMB_BLOCK_WRITE, ziv_smb_block_write_t, a, c, d, n);
}
inline ziv_status_t process_call(uint8_t a, uint8_t c, uint16_t w, uint16_t* r) {
    return SMB_CALL(ZIV_SMB_PROCESS_CALL, ziv_smb_process_call_t, a, c, w, r);
}
inline ziv_status_t block_process_call(uint8_t a, uint8_t c, const uint8_t* w, uint32_t wn, uint8_t* r, uint32_t* cap) {
    return SMB_CALL(ZIV_SMB_BLOCK_PROCESS_CALL, ziv_smb_block_process_call_t, a, c, w, wn, r, cap);
}
inline ziv_status_t bus_state(uint8_t* f1, uint8_t* f2) {
    return SMB_CALL(ZIV_SMB_BUS_STATE, ziv_smb_bus_state_t, f1, f2);
}

inline std::string bytes_text(const std::vector<uint8_t>& v) {
    std::string s;
    for (uint8_t b : v) s += (s.empty() ? "" : " ") + hex(b);
    return s;
}
inline std::string bytes_text(const uint8_t* p, size_t n) { return bytes_text(std::vector<uint8_t>(p, p + n)); }
inline std::vector<uint32_t> words() { return g_m->ctl->commands(); }

class Smb : public ::testing::Test {
protected:
    void SetUp() override {
        g_out.clear();
        models.board = &h.board();
        models.ctl = std::make_unique<sim::SmbusController>(h.board().soc().clock(), h.board().intc(), kLine);
        models.ctl->attach(h.board().soc().bus(), kWindow);
        models.ctl->add_target(kRegs >> 1, &models.regs);
        models.ctl->add_target(kPec >> 1, &models.pec);
        models.ctl->add_target(kFaulty >> 1, &models.faulty);
        models.ctl->set_reset_watch([this] { return reset_pulsed(); });
        g_m = &models;
    }
    // A write of the domain register with the reset bit since the last look.
    bool reset_pulsed() {
        const auto& writes = h.board().power_manager().writes();
        bool pulsed = false;
        for (; seen_writes < writes.size(); ++seen_writes)
            pulsed |= writes[seen_writes].first == kDomainRegister && (writes[seen_writes].second >> 31) != 0;
        return pulsed;
    }
    size_t seen_writes = 0;
    void TearDown() override { g_m = nullptr; }
    // Runs `body` as a thread with the controller's domain on or off at start.
    void run(std::function<void()> body, bool powered = false) {
        if (powered) h.board().power_manager().set_reg(kDomainRegister, kDomainOnCode);
        h.run_as_thread(std::move(body), kRunUs);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }

    // The models outlive the harness: events still on its clock name them.
    Models models;
    ziv_test::KernelHarness h;
};

}  // namespace smb_test
