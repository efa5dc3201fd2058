// K9x's infrared and time-of-flight modules (0x54-0x57): the FrontIR
// channel's VD56G0 at 0x18 on bus 6 with its structured-light projector
// (controller at 0x55, dot companion at 0x66) on the channel's strobe bus
// 7; the BackVavevo channel's IMX590 at 0x10 on bus 9 with its laser
// emitter (0x33), the emitter's over-voltage companion (0x34) and the
// module memory (0x51) on the same bus. The IMX590's register 0x01EA
// wakes the emitter. Their rails are not modelled: they answer from
// power-up.
#pragma once
#include <cstdint>

#include "sim/devices/dozire_emitter.h"
#include "sim/devices/illuminator_monitor_chips.h"
#include "sim/devices/imx590_sensor.h"
#include "sim/devices/isp_smbus_master.h"
#include "sim/devices/vd56g0_sensor.h"
#include "sim/devices/vorod_sib.h"
#include "sim/devices/vozidi_projector.h"

namespace sim {

struct ZizazozDepthModules {
    static constexpr unsigned kIrSib = 2, kProjectorSib = 3, kTofSib = 1;  // buses 6, 7 (bridge 0), 9 (bridge 1)
    static constexpr uint8_t kModuleMemory = 0x51;

    Vd56g0Sensor vd56g0;
    VozidiProjector projector;
    TollUpChip dot;
    Imx590Sensor imx590;
    DozireEmitter emitter;
    DozireCompanion emitter_companion;
    SmbusRegisterFile16 module_memory;

    ZizazozDepthModules();
    void wire(VorodSib& ir, VorodSib& strobe, VorodSib& tof);
};

}  // namespace sim
