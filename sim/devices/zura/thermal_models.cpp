// The thermal part's models on the Zura board: the sensor block, the
// fast-die and SoC-hot alarm blocks on their secondary-controller lines,
// and the scriptable registers inside the sampler window.
#include "sim/board/kernel_board.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/thermal_models.h"

namespace sim {

namespace tc = thermal_chip;

ZuraThermalModels::ZuraThermalModels(ZuraBoardContext& context)
    : bus_(context.board.soc().bus()),
      fast_die_(tc::kFastDieSensors,
                [set = context.set_line](bool up) {
                    if (set) set(tc::kFastDieAlarmLine, up);
                }),
      sochot_(tc::kSochotSensors, [set = context.set_line](bool up) {
          if (set) set(tc::kSochotAlarmLine, up);
      }) {
    sensors_.attach(bus_, tc::kSensorBase);
    fast_die_.attach(bus_, tc::kFastDieAlarmBase);
    sochot_.attach(bus_, tc::kSochotAlarmBase);
    sampler_.attach(bus_, tc::kSamplerWindowBase + tc::kSamplerRegsOffset);
}

ZuraThermalModels::~ZuraThermalModels() {
    bus_.unmap(&sensors_);
    bus_.unmap(&fast_die_);
    bus_.unmap(&sochot_);
    bus_.unmap(&sampler_);
}

std::unique_ptr<BoardExtension> make_zura_thermal_models(ZuraBoardContext& context) {
    return std::make_unique<ZuraThermalModels>(context);
}

}  // namespace sim
