// The power-management image's board is put together from one model set
// per part of Zura; each set maps its blocks (addresses from the part's
// chip table in powermgmt/config/) and wires its interrupt lines through
// the context here. The board (sim/board/zura_board) owns the sets.
#pragma once
#include <functional>
#include <memory>

#include "sim/board/board_extension.h"

namespace sim {

class KernelBoard;
class SpmiTarget;

struct ZuraBoardContext {
    KernelBoard& board;
    // Drives input `line` of the secondary interrupt controller.
    std::function<void(unsigned line, bool level)> set_line;
    // Puts a device on the SPMI bus at slave id `sid`.
    std::function<void(unsigned sid, SpmiTarget* device)> add_spmi_device;
    // Doorbell `index` of the mailbox doorbell block rings `line`.
    std::function<void(unsigned index, unsigned line)> route_doorbell;
};

std::unique_ptr<BoardExtension> make_zura_perf_models(ZuraBoardContext& context);    // counters, EHUB block
std::unique_ptr<BoardExtension> make_zura_pstate_models(ZuraBoardContext& context);  // state driver, request registers
std::unique_ptr<BoardExtension> make_zura_telemetry_models(ZuraBoardContext& context);  // PMU telemetry device
std::unique_ptr<BoardExtension> make_zura_thermal_models(ZuraBoardContext& context);  // sensors, alarms, sampler window

}  // namespace sim
