#include "sim/board/zizazoz_depth_modules.h"

#include <cstring>

namespace sim {

// The projector's OTP: IOUT0 and IOUT1 maxima of code 200, IOUT2 of 100,
// hardware 0x102 with a dot companion; the emitter's module version 0x90
// with an intact tamper trace, both at room temperature.
ZizazozDepthModules::ZizazozDepthModules() {
    std::array<uint8_t, 80> otp{};
    otp[53] = 0x80;
    otp[54] = 0x8C;
    otp[55] = 0x4C;
    otp[56] = 0x06;
    otp[63] = 0x02;
    for (unsigned i = 16; i < 24; ++i) otp[i] = static_cast<uint8_t>(i);
    projector.set_otp(otp);
    dot.set_word(TollUpChip::kIdentity, 0x015952A0);  // the dot companion's identity word
    dot.set_word(TollUpChip::kStatus, 0x15);
    module_memory.set_reg(0x0004, 0x90);
    // The SPAD bias coefficients of the newer layout (19.5 V + 25 mV/C,
    // little-endian floats at 0xA7E) with an up-to-date coefficient version.
    const float coefficients[3] = {19.5f, 0.025f, 0.0f};
    uint8_t raw[sizeof coefficients];
    std::memcpy(raw, coefficients, sizeof raw);
    for (uint16_t i = 0; i < sizeof raw; ++i) module_memory.set_reg(static_cast<uint16_t>(0x0A7E + i), raw[i]);
    module_memory.set_reg(0x0A8A, 0x15);
    emitter.set_module_version(0x90);
    emitter.set_trace_ohms(1000.0);
    emitter.set_ntc_celsius(30.0);
    emitter.set_die_celsius(30.0);
    emitter.set_awake(false);
    imx590.set_on_wake([this](bool awake) { emitter.set_awake(awake); });
}

void ZizazozDepthModules::wire(VorodSib& ir, VorodSib& strobe, VorodSib& tof) {
    ir.add_target(Vd56g0Sensor::kAddress, &vd56g0);
    strobe.add_target(VozidiProjector::kAddress, &projector);
    strobe.add_target(TollUpChip::kAddress, &dot);
    tof.add_target(Imx590Sensor::kAddress, &imx590);
    tof.add_target(DozireEmitter::kAddress, &emitter);
    tof.add_target(DozireCompanion::kAddress, &emitter_companion);
    tof.add_target(kModuleMemory, &module_memory);
}

}  // namespace sim
