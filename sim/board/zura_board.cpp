/*
 * Puts the wrapper's devices on the kernel board's bus and gathers their interrupts. Doorbells,
 * SPMI and the part models raise lines on sintc_, whose single output drives kWrapperLine of the
 * board's interrupt controller. The models reach the devices only through the callbacks in
 * context_.
 */
#include "sim/board/zura_board.h"

#include "sim/board/kernel_board.h"
#include "sim/devices/zura/core_map.h"
#include "sim/devices/zura/telemetry_pmu.h"
#include "sim/devices/zura/thermal_models.h"

namespace sim {

namespace cc = core_chip;

ZuraBoard::ZuraBoard(KernelBoard& board)
    : kernel_(board),
      sintc_([&board](bool level) { board.intc().set_line(cc::kWrapperLine, level); }),
      doorbells_([this](unsigned line, bool level) { sintc_.set_line(line, level); }),
      spmi_(board.soc().clock()),
      context_{board, [this](unsigned line, bool level) { sintc_.set_line(line, level); },
               [this](unsigned sid, SpmiTarget* device) {
                   spmi_.add_target(sid, device);
                   // The cast is unchecked: whatever registers at kSlaveId must be a PmuTelemetry.
                   if (sid == pmu_chip::kSlaveId) pmu_ = static_cast<PmuTelemetry*>(device);  // the telemetry's PMU
               },
               [this](unsigned index, unsigned line) { doorbells_.route(index, line); }} {
    Bus& bus = board.soc().bus();
    uint64_t wrapper = KernelBoard::kWrapperBase;
    bus.map(cc::kSintcBase, cc::kSintcBytes, &sintc_);
    bus.map(cc::kDoorbellBase, cc::kDoorbellBytes, &doorbells_);
    bus.map(cc::kAuxBase, cc::kAuxChannels * cc::kAuxChannelStride, &aux_);
    bus.map(wrapper + cc::kWakeWindow, cc::kWakeWindowBytes, &wake_);
    spmi_.attach(bus, cc::kSpmiBase);
    spmi_.set_line([this](bool level) { sintc_.set_line(cc::kSpmiLine, level); });
    parts_.push_back(make_zura_perf_models(context_));
    parts_.push_back(make_zura_pstate_models(context_));
    parts_.push_back(make_zura_telemetry_models(context_));
    parts_.push_back(make_zura_thermal_models(context_));
    // Must directly follow the thermal push, because back() is whichever part came last. The
    // pointer owns nothing and dies with parts_.
    thermal_ = static_cast<ZuraThermalModels*>(parts_.back().get());  // what make_zura_thermal_models makes
}

ZuraThermalModels& ZuraBoard::thermal() { return *thermal_; }

ZuraBoard::~ZuraBoard() {
    // Parts go first, while the devices their context callbacks reach still exist.
    parts_.clear();
    // The bus belongs to the kernel board, which must outlive this object; unmapping keeps it from
    // pointing at destroyed members.
    Bus& bus = kernel_.soc().bus();
    bus.unmap(&sintc_);
    bus.unmap(&doorbells_);
    bus.unmap(&aux_);
    bus.unmap(&wake_);
    bus.unmap(&spmi_);
}

}  // namespace sim
