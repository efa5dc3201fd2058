// The power-management image's board: the kernel board plus Zura's blocks.
// The core's own models (secondary interrupt controller driving wrapper
// line 0, mailbox doorbell block, auxiliary output pair, the wrapper's wake
// registers) and the SPMI controller sit at the addresses of
// powermgmt/config/core_chip.h; every part's model set is made here and
// wired through the context (sim/board/zura_board_parts.h).
#pragma once
#include <memory>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/spmi_controller.h"
#include "sim/devices/zura/core_aux.h"
#include "sim/devices/zura/core_doorbells.h"
#include "sim/devices/zura/core_sintc.h"
#include "sim/devices/zura/core_wake.h"

namespace sim {

class KernelBoard;
class PmuTelemetry;
class ZuraThermalModels;

class ZuraBoard : public BoardExtension {
public:
    explicit ZuraBoard(KernelBoard& board);
    ~ZuraBoard() override;

    KernelBoard& kernel() { return kernel_; }
    ZuraSintc& sintc() { return sintc_; }
    ZuraDoorbells& doorbells() { return doorbells_; }
    ZuraAuxOutput& aux() { return aux_; }
    ZuraWakeRegisters& wake() { return wake_; }
    SpmiController& spmi() { return spmi_; }
    // The thermal part's models (sensors, alarms, the sampler's registers).
    ZuraThermalModels& thermal();
    // The PMU telemetry device on the SPMI bus (null before its part put it there).
    PmuTelemetry* pmu() { return pmu_; }

private:
    KernelBoard& kernel_;
    ZuraSintc sintc_;
    ZuraDoorbells doorbells_;
    ZuraAuxOutput aux_;
    ZuraWakeRegisters wake_;
    SpmiController spmi_;
    ZuraBoardContext context_;
    std::vector<std::unique_ptr<BoardExtension>> parts_;
    ZuraThermalModels* thermal_ = nullptr;
    PmuTelemetry* pmu_ = nullptr;
};

}  // namespace sim
