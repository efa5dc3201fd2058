// The performance-state models: the state driver's banks and the
// request registers, whose doorbells ring the secondary lines of their index.
#include "powermgmt/config/pstate_chip.h"
#include "sim/board/kernel_board.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/pstate_banks.h"

namespace sim {

std::unique_ptr<BoardExtension> make_zura_pstate_models(ZuraBoardContext& context) {
  auto models = std::make_unique<PstateModels>(context.board.soc().clock(), context.board.soc().bus(), context.set_line);
  if (context.route_doorbell)
    for (unsigned n = kRequestFirstIndex; n < kRequestRegisterCount; ++n) context.route_doorbell(n, n);
  return models;
}

}  // namespace sim
