// Placeholder until the part's models land.
#include "sim/board/zura_board_parts.h"

namespace sim {

std::unique_ptr<BoardExtension> make_zura_thermal_models(ZuraBoardContext&) { return nullptr; }

}  // namespace sim
