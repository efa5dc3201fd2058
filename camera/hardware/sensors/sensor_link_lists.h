// The fast link training's start lists the serial-link parts share: the
// receiver paces the phases, over the AUX channel or, on a board without
// one, with the part's own pacing and power-management timers.
#pragma once
#include "camera/foundation/device/image_sensor.h"
#include "camera/hardware/sensors/sensor_link_registers.h"

namespace sensorlink {

inline constexpr sSensorRegister kFastTrainingAux[7] = {
    {kTrainingStart, 0x20}, {kTrainingPhase, 7}, {kTrainingPrepare, 0}, {kTrainingArm, 1},
    {kRateApply, 1},        {kReset, 1},         {kEnable, 1}};
// The same with the AUX-less pacing and the timers 0x0465 inserted.
inline constexpr sSensorRegister kFastTrainingAuxLess[13] = {{kTrainingStart, 0x20},
                                                             {kTrainingPhase, 7},
                                                             {kTrainingPrepare, 0},
                                                             {kAuxLess, 1},
                                                             {kAuxLessSetting, 0x3C},
                                                             {kAlpmTimer1, 4},
                                                             {kAlpmTimer1Low, 0x65},
                                                             {kAlpmTimer3, 4},
                                                             {kAlpmTimer3Low, 0x65},
                                                             {kTrainingArm, 1},
                                                             {kRateApply, 1},
                                                             {kReset, 1},
                                                             {kEnable, 1}};

}  // namespace sensorlink
