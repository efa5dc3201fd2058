// The performance-state models: the state driver's banks and the request
// registers with their doorbell register, which raises the secondary line
// of each rung request's index.
#include "sim/board/kernel_board.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/pstate_banks.h"

namespace sim {

std::unique_ptr<BoardExtension> make_zura_pstate_models(ZuraBoardContext& context) {
    return std::make_unique<PstateModels>(context.board.soc().clock(), context.board.soc().bus(), context.set_line);
}

}  // namespace sim
