// The channel's run-time re-wiring: the streaming mode, the statistics
// source, the flow inputs from outside, registration and the VIO path, and
// the multi-camera session status.
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/pipes/pipe.h"

namespace {

constexpr uint32_t kSessionStatusBytes = 180;
constexpr uint32_t kVFlowVioOutput = 5;  // "VFlowVIOOut"

uint64_t partnerOf(uint64_t ch) { return ch == 0 ? 1 : 0; }

CPipe* pipeAt(const sImageFlowChDescr& r, uint32_t g, uint32_t i) {
    return r.pipe && r.pipe[g] && i < kFlowPipeGroupSize[g] ? r.pipe[g][i] : nullptr;
}

}  // namespace

int CImageFlowRidez::StreamingModeSet(uint64_t ch, eImageFlowStreamingMode mode, bool alsoPartner,
                                      bool statAlgoControl) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    r->streamingMode = mode;
    r->bStatAlgoControl = statAlgoControl;
    const uint32_t bank = mode == 0 ? 0 : 1, statBank = mode == 0 || mode == 1 ? 0 : 1;
    if (mFrameVault) mFrameVault->RegisterBankOpModeSet(ch, bank);
    if (CFEStatRidez* s = FEStatGet(ch)) s->RegisterBankOpModeSet(statBank);
    if (alsoPartner)
        if (CFEStatRidez* s = FEStatGet(partnerOf(ch))) s->RegisterBankOpModeSet(statBank);
    if (r->hIC) r->hIC->RegisterBankOpModeSet(ch, static_cast<eBankOpMode>(bank));
    return 0;
}

int CImageFlowRidez::StatAlgoControlReset(uint64_t ch) {
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (d && d->algoFEStat) d->algoFEStat->InitHandle(mAlgoControl, nullptr, d->feStat, ch, 0);
    return 0;
}

int CImageFlowRidez::BindInput(uint64_t ch, uint32_t input, CPipe* pipe) {
    if (!Ch(ch)) return 0;
    switch (input) {
        case IMAGEFLOW_INPUT_USERAGENT0: return mUserAgent ? mUserAgent->BindInput(ch, 0, 0, pipe) : 0;
        case IMAGEFLOW_INPUT_FRAMEVAULT1: return mFrameVault ? mFrameVault->BindInput(ch, 0, 1, pipe) : 0;
        case IMAGEFLOW_INPUT_USERAGENT1: return mUserAgent ? mUserAgent->BindInput(ch, 0, 1, pipe) : 0;
        case IMAGEFLOW_INPUT_PDE6: return mPde ? mPde->BindInput(ch, 0, 6, pipe) : 0;
        default: return CImageFlow::BindInput(ch, input, pipe);
    }
}

int CImageFlowRidez::BindRegistration(uint64_t ch, bool bind) {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r || !mNcc) return 0;
    mNcc->BindInput(ch, 0, 0, bind ? pipeAt(*r, FILTER_VISRESIZE, 2) : nullptr);
    mNcc->BindInput(ch, 0, 1, bind ? pipeAt(*r, FILTER_IC, 13) : nullptr);
    // The capture's side of "IC2NCC": its frames that ask for registration.
    if (r->hIC) r->hIC->BindOutput(0, 0, 13, bind ? pipeAt(*r, FILTER_IC, 13) : nullptr);
    return 0;
}

int CImageFlowRidez::BindVio(uint64_t ch, bool bind) {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r || !mVio) return 0;
    mVio->BindInput(ch, 0, 0, bind ? pipeAt(*r, FILTER_VIDEOFLOW, kVFlowVioOutput) : nullptr);
    mVio->BindOutput(ch, 0, 0, bind ? pipeAt(*r, FILTER_VIO, 0) : nullptr);
    mVio->BindBufferPool(ch, 0, 0, bind && r->pool && r->pool[FILTER_VIO] ? r->pool[FILTER_VIO][0] : nullptr);
    return 0;
}

int CImageFlowRidez::VFlowOutputVio(uint64_t ch, bool bind) {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r || !mVio || !mVideoFlow || (bind && !mVio->EnableWord(ch))) return 0;
    mVideoFlow->BindOutput(ch, 0, kVFlowVioOutput, bind ? pipeAt(*r, FILTER_VIDEOFLOW, kVFlowVioOutput) : nullptr);
    return 0;
}

int CImageFlowRidez::MultiCamSesionStatusGet(void* status) {
    if (!status) return -1;
    memset(status, 0, kSessionStatusBytes);
    if (mMultiSyncCams) mMultiSyncCams->CmdSessionStatusGet(status);
    for (CImageCaptureDualWrapper* w :
         {static_cast<CImageCaptureDualWrapper*>(mDualPrime), static_cast<CImageCaptureDualWrapper*>(mDualPrimeNew),
          static_cast<CImageCaptureDualWrapper*>(mDualFront)})
        if (w) w->CmdSessionStatusGet(status);
    if (mMultiSyncDepth) mMultiSyncDepth->CmdSessionStatusGet(status);
    return 0;
}
