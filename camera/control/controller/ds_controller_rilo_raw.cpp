// Raw reprocessing: frames from host memory instead of the sensor. Its
// switch moves the dual-channel machine into or out of its raw states and
// loads the reprocessing tunables; its configuration replaces a stream's
// while it lasts.

#include "camera/control/algo/algo_fe_stat.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/statemachine/fsm.h"

namespace {

constexpr uint32_t kStatsReprocess = 2;
constexpr uint32_t kTrace3AEnable = 377;

}  // namespace

int CDSControllerRilo::RawReprocessEnable(uint32_t ch, bool enable) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r || !mFsmDSC || !CFSM::instance) return -1;
    r->rawReprocessMode = enable ? 1 : 0;
    // The machine's raw actions configure the current channel.
    mCurrentChannel = ch;
    const bool side0 = Side0(ch);
    (side0 ? mSide0Channel : mSide1Channel) = ch;
    const int event = (side0 ? kS0RawEnter : kS1RawEnter) + (enable ? 0 : 1);
    // The pass's capture stops with it, as a channel's stop stops its
    // capture: one left started after its last replayed frame would hold
    // the next pass's mode change for a frame that never comes.
    if (!enable && r->hIC && !r->standby) r->hIC->CapturePrepareToStop(ch);
    const int posted = CFSM::instance->PostCallback(mFsmDSC, event, nullptr);
    if (!enable && r->hIC && !r->standby) r->hIC->WaitForFullStop(ch, kFullStopTimeoutMs);
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (enable) {
        if (r->hIC) r->hIC->CaptureStart(ch);
        if (!r->standby && sc) sc->LoadRawReprocessingTunables(ch);
        return posted;
    }
    if (!r->standby && sc) sc->UnloadRawReprocessingTunables(ch);
    if (CImageFlowRidez* flow = RiloFlow()) flow->RestoreDefautFlowConnection(ch, r->flowConnection);
    return posted;
}

int CDSControllerRilo::RawReprocessConfigurationApply(sDSCChannelInfo* info) {
    if (!info) return -1;
    const uint64_t ch = info->channel;
    info->flowType = 0;
    if (CImageFlowRidez* flow = RiloFlow()) {
        flow->StatAlgoControlEnable(ch, true);
        flow->StreamingModeSet(ch, static_cast<eImageFlowStreamingMode>(0), info->secondaryStatAF, true);
    }
    UpdateSetFileParams(ch);
    if (sDSCChannelInfoRilo* x = RiloChannel(ch); x && x->algoFEStat) x->algoFEStat->ModeSet(kStatsReprocess, true);
    SecondaryStatPipeConfig(info);
    int result = CDSControllerBase::RawReprocessConfigurationApply(info);
    const int flowResult = FlowConfigurationApply(info);
    if (result == 0) result = flowResult;
    CispTracePoint(kTrace3AEnable);
    if (info->hAE) AEEnable(ch, info->aeEnable != 0);
    if (info->hAWB) AWBEnable(ch, info->awbEnable != 0);
    if (CBoundFilter* af = static_cast<CBoundFilter*>(info->hAF)) af->Start();
    if (info->useSecondaryStatAF) {
        const sDSCChannelInfo* partner = Channel(ch == 0 ? 1 : 0);
        if (partner && partner->hAF) static_cast<CBoundFilter*>(partner->hAF)->Start();
    }
    return result;
}
