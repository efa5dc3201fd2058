// Zura's perf models: the counter blocks (with the DRAM rows and the
// energy blocks) and the EHUB block, whose doorbell rings the secondary
// interrupt controller's line through the mailbox doorbell block.
#include "sim/board/kernel_board.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/ehub_block.h"
#include "sim/devices/zura/perf_counter_block.h"
#include "sim/devices/zura/perf_map.h"

namespace sim {

namespace {

class PerfModels : public BoardExtension {
public:
    explicit PerfModels(ZuraBoardContext& context)
        : bus_(context.board.soc().bus()),
          counters_(context.board.soc().clock(), kPerfBlockBytes),
          ehub_(context.board.soc().clock()) {
        counters_.attach(bus_, kPerfBlockBase);
        ehub_.attach(bus_, kEhubBlockBase);
        if (context.route_doorbell) context.route_doorbell(kEhubDoorbellIndex, kEhubDoorbellLine);
    }
    ~PerfModels() override {
        bus_.unmap(&counters_);
        bus_.unmap(&ehub_);
    }

private:
    Bus& bus_;
    PerfCounterBlock counters_;
    EhubBlock ehub_;
};

}  // namespace

std::unique_ptr<BoardExtension> make_zura_perf_models(ZuraBoardContext& context) {
    return std::make_unique<PerfModels>(context);
}

}  // namespace sim
