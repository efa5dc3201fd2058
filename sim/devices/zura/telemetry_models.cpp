// The telemetry's models: the PMU on the SPMI bus, also reachable through
// its own register window.
#include <memory>

#include "sim/board/kernel_board.h"
#include "sim/board/zura_board_parts.h"
#include "sim/devices/zura/telemetry_pmu.h"

namespace sim {

namespace {

class TelemetryModels : public BoardExtension {
public:
    // The line callback holds its own copy of set_line, so it does not depend on the context
    // staying alive after construction.
    explicit TelemetryModels(ZuraBoardContext& context)
        : bus_(context.board.soc().bus()),
          pmu_(context.board.soc().clock(),
               [set_line = context.set_line](bool level) {
                   if (set_line) set_line(pmu_chip::kIrqLine, level);
               }),
          window_(pmu_) {
        if (context.add_spmi_device) context.add_spmi_device(pmu_chip::kSlaveId, &pmu_);
        // The window shares pmu_ with the SPMI path, so a register written through one is seen
        // through the other.
        bus_.map(pmu_chip::kWindowBase, pmu_chip::kWindowBytes, &window_);
    }
    ~TelemetryModels() override { bus_.unmap(&window_); }

private:
    Bus& bus_;
    PmuTelemetry pmu_;
    // Declared after pmu_ because its constructor binds to that member; destruction runs in
    // reverse order.
    PmuWindow window_;
};

}  // namespace

std::unique_ptr<BoardExtension> make_zura_telemetry_models(ZuraBoardContext& context) {
    return std::make_unique<TelemetryModels>(context);
}

}  // namespace sim
