// The hand-over of a preview pass to the video flow: the channel's first
// frame sets the flow up for its stream (the frame's input, one 4:2:0
// picture to the sink, the back end's scaler path) and starts it with the
// pass's engine request; later frames update the request. The flow then
// runs the request when the frame itself arrives on its pipe.
#include <string.h>

#include "camera/algo/algo_ridez.h"
#include "camera/algo/ridez_flow_setup.h"
#include "camera/jobflow/video_flow.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kNv12Selector = 4, kRaw16 = 4;

uint16_t U16At(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

}  // namespace

void CAlgoControlRidez::SendReqToFlow(uint64_t channel, sEntry* entry) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    auto* flow = static_cast<CVideoFlowRidez*>(VideoFlow(channel));
    if (!d || !flow || !entry || channel >= kMaxChannels || d->requestIndex < 0) return;
    const auto req = static_cast<int16_t>(d->requestIndex);
    if (mFlowStarted[channel]) {
        flow->UpdateAlgData(req, 0, nullptr, nullptr, channel);
        return;
    }
    if (entry->kind != eCListMsgBuffRef || entry->ref.extraLength < 12) return;
    const uint16_t w = U16At(entry->ref.extra + 8), h = U16At(entry->ref.extra + 10);
    if (!w || !h) {
        CLogger::Print("ALGO ERR: ch %llu: frame of %ux%u, the video flow is not set up\n",
                       static_cast<unsigned long long>(channel), w, h);
        return;
    }
    ridez::sPreviewSetupFrame f{};
    f.channel = channel;
    f.sensorType = 1;  // each channel has its own sensor source
    f.engineClient = Client(channel);
    f.input.width = w, f.input.height = h;
    f.input.dmaFmt = kRaw16;
    f.outputFlags = 1;
    // The stream's corners are kept at twice the picture's scale.
    f.stream[0] = {true, false, 0, 0, static_cast<uint16_t>(2 * w), static_cast<uint16_t>(2 * h), 0, kNv12Selector, 0};
    f.pathWord = 1u << jobflow::kDstBes | 1u << jobflow::kDstRscl0;
    f.passes = 1;
    jobflow::sFlowBaseSetupInfo s = ridez::PreviewSetup(f);
    s.acceptSem = FlowHandshake();
    if (flow->SetupFlow(&s, channel) != 0) {
        CLogger::Print("ALGO ERR: ch %llu: the video flow refused its set-up\n", static_cast<unsigned long long>(channel));
        return;
    }
    flow->ConfigOutStreamSelect(0, 0, channel, true, true);
    mFlowStarted[channel] = flow->StartFlow(req, 0, nullptr, channel) == 0;
}
