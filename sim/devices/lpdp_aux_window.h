// The AUX window the serial-link sensors share at 0x05E0: a request byte
// (0x80 | length - 1) reads up to 15 bytes of the receiver's DPCD from the
// 20-bit address at 0x05E0-0x05E2 into 0x05F0; status byte 0x05E4 is 1
// for an answer, 2 for a request refused (no go bit, or the channel not
// ready at 0x05E8).
#pragma once
#include <cstdint>
#include <functional>

#include "sim/devices/isp_smbus_master.h"

namespace sim::lpdp_aux {

inline constexpr uint16_t kAddress = 0x05E0, kRequest = 0x05E3, kStatus = 0x05E4, kReady = 0x05E8, kData = 0x05F0;

inline void answer(SmbusRegisterFile16& regs, uint8_t v, const std::function<uint8_t(uint32_t)>& dpcd) {
    if (!(v & 0x80) || regs.reg(kReady) == 0) {
        regs.set_reg(kStatus, 2);
        return;
    }
    const uint32_t address =
        uint32_t{regs.reg(kAddress)} << 16 | uint32_t{regs.reg(kAddress + 1)} << 8 | regs.reg(kAddress + 2);
    const unsigned length = (v & 0x0F) + 1u;
    for (unsigned i = 0; i < length && i < 15; ++i)
        regs.set_reg(static_cast<uint16_t>(kData + i), dpcd ? dpcd(address + i) : 0);
    regs.set_reg(kStatus, 1);
    regs.set_reg(kStatus + 1, 0);
    regs.set_reg(kStatus + 2, 0);
}

}  // namespace sim::lpdp_aux
