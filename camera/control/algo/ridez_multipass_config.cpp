#include "camera/control/algo/ridez_multipass_config.h"

#include "camera/frame/blocksetup/algo_channel.h"
#include "camera/frame/jobflow/flow_base.h"

namespace ridez {
namespace {

constexpr uint32_t kStreams = 5, kFixedStream = 2;

bool FixedMode(uint32_t outputMode) { return outputMode == 2 || outputMode == 3; }

void OpenOutputs(sMultiPassPlan& p, const sMultiPassFrame& f, bool fixedEnable) {
    p.fixedOutput = FixedMode(f.outputMode), p.fixedEnable = fixedEnable;
    p.outputsOn = uint32_t{f.outputStreamEnable[0]} + f.outputStreamEnable[1] + (f.stillFrame && f.stillOutputEnable);
}

}  // namespace

sMultiPassPlan MultiPassPlan(const sMultiPassFrame& f) {
    sMultiPassPlan p{};
    p.passMode = f.framePassMode;
    p.stepMode = f.multiStepActive ? f.frameStepMode : 0;
    const uint32_t m = f.stepMode, k = f.stepIndex;
    if (m == 3 || m == 5) {
        if (k == 0 || k == 2) p.reconfigure = true;
        else if (k == 1) OpenOutputs(p, f, true);
    } else if (m == 2 || m == 4) {
        if (k + 1 == algoctl::kStepCount[m]) OpenOutputs(p, f, !f.still || !f.stillOutputEnable);
        else p.reconfigure = true;
    }
    return p;
}

void UpdateMultiPassConfig(CFlowBase& flow, uint64_t ch, const sMultiPassFrame& f, uint32_t lastPass[2],
                           uint32_t lastStep[2]) {
    const sMultiPassPlan p = MultiPassPlan(f);
    if (p.reconfigure) {
        for (uint32_t s = 0; s < kStreams; ++s) flow.ConfigOutStreamSelect(s, 0, ch, false, true);
        if (p.passMode >= algoctl::kPassModes || p.stepMode >= algoctl::kStepModes) return;
        const uint32_t type = f.still ? 1 : 0;
        lastPass[type] = p.passMode, lastStep[type] = p.stepMode;
        flow.ConfigureMultiPassMultiStep(p.passMode, algoctl::kPassCount[p.passMode], p.stepMode,
                                         algoctl::kStepCount[p.stepMode], ch);
        return;
    }
    if (p.fixedOutput) flow.ConfigOutStreamSelect(kFixedStream, 0, ch, p.fixedEnable, true);
    for (uint32_t i = 0; i < p.outputsOn; ++i) flow.ConfigOutStreamSelect(0, 0, ch, true, true);
}

}  // namespace ridez
