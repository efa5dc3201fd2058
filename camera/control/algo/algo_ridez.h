// CAlgoControlRidez: this generation's algorithm control. A pass runs the
// block set-ups its frame calls for (camera/frame/blocksetup) into the channel's
// working configuration, copies the sections they wrote into the pass's
// request configuration and sends it as one request of back-end source 24
// through the channel's engine client, its raw DMA (logical channel 119) at
// the frame's raw buffer, without waiting; the flow that runs it returns
// the request with the pass's statistics. A channel set-up makes the
// channel's block drivers, takes the client's configurations and writes the
// generation's defaults (ridez_channel.h).
#pragma once
#include <stdint.h>

#include "camera/control/algo/algo_control.h"
#include "camera/frame/blocksetup/ridez_channel.h"
#include "camera/frame/blocksetup/af_roi.h"
#include "camera/frame/blocksetup/block_state.h"
#include "camera/frame/jobflow/flow_records.h"

class CISPLogicalDMAManagerRidez;
class CVisCtrlDrv;
class CVideoFlowRidez;
class CIspEngineClientRidez;

namespace tonecurve {
struct sToneCurveRequest;
}

class CAlgoControlRidez : public CAlgoControl {
public:
    static constexpr uint32_t kSource = 24, kRawDma = 119;

    CAlgoControlRidez(const char* name, CObject* parent, int priority, uint32_t depth, uint32_t channels);
    ~CAlgoControlRidez() override;

    using CAlgoControl::Info;
    void Info() const override;

    uint32_t Submitted(uint64_t channel) const { return channel < kMaxChannels ? mSubmitted[channel] : 0; }
    bool FlowStarted(uint64_t channel) const { return channel < kMaxChannels && mFlowStarted[channel]; }
    bool StillFlowStarted(uint64_t channel) const { return channel < kMaxChannels && mStillFlowStarted[channel]; }
    const ridez::sGenState* GenState(uint64_t channel) const { return channel < Channels() ? &mGen[channel] : nullptr; }
    const ridez::sChannel* Generation(uint64_t channel) const {
        return channel < Channels() ? &mRidez[channel] : nullptr;
    }
    ridez::sBlockState* Blocks(uint64_t channel) const {
        return mBlocks && channel < Channels() ? &mBlocks[channel] : nullptr;
    }

protected:
    void CreateHWDriver(uint64_t channel) override;
    bool AppliedColourRange(uint64_t channel, int16_t* forward, uint32_t* offsets) const override;
    const sLTMSizeConfig* LtmGeometry(uint64_t channel) const override;
    void AppliedBlocks(uint64_t channel, sAppliedBlocks* out) const override;
    int ResetDMAEnableState(uint64_t channel, uint32_t flow) override;
    void PropertyToDrivers(uint64_t channel, uint32_t id, uint32_t value) override;
    CISPFEStatsDrvRidez* StatUnitDriver(uint64_t channel, uint32_t unit) const override {
        return mBlocks && channel < Channels() && unit < 2 ? mBlocks[channel].drv.feStats[unit] : nullptr;
    }
    CISPAHFDDrv* FDDriver(uint64_t channel) const override {
        return mBlocks && channel < Channels() ? mBlocks[channel].drv.fd : nullptr;
    }
    sBayerDrivers BayerDrivers(uint64_t channel) const override {
        if (!mBlocks || channel >= Channels()) return {};
        return {mBlocks[channel].drv.rawProc, mBlocks[channel].drv.msProc,
                mRidez[channel].components.dualRawScaler != 0};
    }
    lsc::CLensShading* LensShadingObject(uint64_t channel) const override;
    lsc::CAdaptiveLS2* AdaptiveLSObject(uint64_t channel) const override {
        return channel < Channels() && channel < kMaxChannels ? mAls[channel] : nullptr;
    }
    CISPCLRProcDrvRidez* ClrProcDriver(uint64_t channel) const override {
        return mBlocks && channel < Channels() ? mBlocks[channel].drv.clrProc : nullptr;
    }
    void TnrAverageApply(uint64_t channel, bool on, uint32_t frames, bool restart) override {
        ridez::sBlockState* b = Blocks(channel);
        if (!b) return;
        b->tnrAverage = on, b->tnrFrames = frames;
        if (restart) b->tnrCount = 0;
    }
    void MsTfStop(uint64_t channel, bool second) override;
    // The per-frame set-up's start and stop of the preview flow's temporal
    // filter (a stop first when both), kept in the channel's record.
    void MstfApply(uint64_t channel, uint32_t actions, const uint8_t config[64]);
    void ChannelInit(uint64_t channel) override;
    // The channel's GDC configurations and calibration flag from its
    // camera's static distortion, at its set-up.
    void StaticDistortionInit(uint64_t channel);
    void ComputeRNFRadialGain(uint64_t channel);
    // The depth engine's radial tables (corrected radii, samples) of a rear
    // pair camera's w x h crop; false without calibration.
    bool PdeGdcTable(uint64_t channel, uint32_t w, uint32_t h, float* corrected, float* samples);
    void ProcessingPipeInit(uint64_t channel) override;
    void EnableComponent(uint64_t channel, uint32_t id, bool enable) override;
    void SetComponentRegion(uint64_t channel, uint32_t id, const uint32_t* rect) override;
    void GetComponentRegion(uint64_t channel, uint32_t id, uint32_t* rect) override;
    void GetResource(uint64_t channel) override;
    void ChannelProcess(uint64_t channel, sEntry* entry) override;
    void ChannelMultiStepProcess(uint64_t channel, sEntry* entry) override;
    void ReturnIspClientReq(uint64_t channel, int32_t request) override;
    // A completion's buffers: the first holds the statistics bundle, the
    // eleven references of the job's record (0 HITH, 1-2 DPC, 3-4 the
    // units, 5 face detection, 10 held); StatsBuffFree releases and clears
    // them.
    void ChannelStatProcess(uint64_t channel, CBuffer** buffers, unsigned long count, sEntry* entry,
                            const uint8_t* done) override;
    void ChannelStatStillProcess(uint64_t channel, CBuffer** buffers, unsigned long count, sEntry* entry,
                                 const uint8_t* done) override;
    void StatsBuffFree(CBuffer** buffers, unsigned long count) override;
    // The host's compressed-size words of a finished frame start cleared.
    void CompressedSizeProcess(uint64_t channel, sEntry* entry) override;
    void ChannelStopped(unsigned long channel) override;
    // The preview flow is set up and started by the channel's first frame,
    // then given each frame's request.
    void SendReqToFlow(uint64_t channel, sEntry* entry) override;
    // The still flow likewise, from the channel's first still frame: its
    // output is the frame's own size, a picture from the still pool.
    void SendReqToStillFlow(uint64_t channel, sEntry* entry) override;
    void PyramidToFlow(CVideoFlowRidez& flow, uint64_t channel);
    // The host's keypoint output to the preview flow when it changed: the
    // keypoint DMA (vision word bit 11) and its list's shape.
    void KeypointsToFlow(CVideoFlowRidez& flow, uint64_t channel);
    // A still's depth-engine picture to the still flow when it changed.
    void StillVisionToFlow(CVideoFlowRidez& flow, uint64_t channel);
    // The still frame's multi-pass and multi-step modes to the still flow
    // and the output streams its pass or step selects.
    void StillPassSelect(CVideoFlowRidez& flow, uint64_t channel, uint16_t w, uint16_t h);
    // The flow's sync output (synchronised rear frames for the depth
    // engine), the preview or the still half of the filter's one switch;
    // sent when it differs from the copy last given to a flow, and again
    // to a flow set up anew.
    void PreviewInputToFlow(CVideoFlowRidez& flow, uint64_t channel, const sEntry& entry);
    void SyncOutputToFlow(CVideoFlowRidez& flow, uint64_t channel, bool anew, bool still);
    // A frame's keypoint record, its configuration's sequence written in,
    // to the keypoint filter on "Algo2KEY".
    void KeypointPost(uint64_t channel, CBuffer* record, const sEntry& entry);
    // A pass's set-ups into the working configuration, then the sections
    // they wrote into the pass's request configuration.
    void RunSetups(uint64_t channel, sEntry& entry);
    void RunStepSetups(uint64_t channel, sEntry& entry);
    void CopyToRequest(uint64_t channel);
    // A group frame's slave summaries, after the frame's own sections: the
    // master camera's host buffer is held until each other camera of the
    // group has filled its slot with the frame of the same tag. A slave's
    // frame that comes before its master's keeps its buffer until the
    // master's frame of that tag, one a channel, while the master's frames
    // have the section: a newer frame of the slave, a master's frame past
    // that tag or the channel's stop lets it go unfilled.
    void SlaveGroup(uint64_t channel, CBuffer* host, const sMetaData* meta);
    void SlaveGroupRelease();
    void EarlySlaveRelease(uint64_t channel);
    bool EarlySlaveHeld(uint64_t channel) const { return channel < kMaxChannels && mEarly[channel].host; }

private:
    CIspEngineClientRidez* Client(uint64_t channel) const;
    void DmaReturn(uint64_t channel);
    void Pass(uint64_t channel, sEntry* entry, bool step);
    // Sets the flow up for the frame's stream and starts it with the pass's
    // request; true once started.
    bool FlowSetup(CFlowBase* flow, uint64_t channel, const sEntry& entry, bool still);
    void FlowEnd(CFlowBase* flow, uint64_t channel, bool& started);
    // The flow's set-up record for a frame of w x h.
    jobflow::sFlowBaseSetupInfo SetupRecord(uint64_t channel, uint16_t w, uint16_t h, bool still);
    // The flow's processing path for the frame's destinations and units.
    uint32_t PathWord(uint64_t channel, bool still) const;
    class cSetups;
    // The frame's lux-adaptive knobs, then algorithm control's sections of
    // its host metadata (buffer 2 of the frame).
    void HithComponents(uint64_t channel, algoctl::sHithSummary& h) const override;
    void GdcStrengthLimit(uint64_t channel, sGdcCfg* cfg, sGdcMetaInfo* info, float* max) override;
    bool GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool overlapped) override;
    bool GdcValidRect(uint64_t channel, sGdcCfg* cfg, sGdcMetaInfo* info) override;
    void HostMetaSetup(uint64_t channel, const sEntry& entry, const sMetaData* meta, bool still);
    // The gamma stage from the tone curve's result (tone_curve_setup.cpp).
    void ToneCurveSetup(uint64_t channel, const sEntry& entry);
    // Statistics post-processing (camera/control/algo/ridez_stats.cpp).
    void StatKinds(uint64_t channel, uint32_t plan, CBuffer** bundle, unsigned long count, sEntry& entry);
    void FEStatProcess(uint64_t channel, CBuffer* const units[2], sEntry& entry);
    void ColorHistServe(uint64_t channel, uint32_t unit, const uint8_t* data, uint32_t bytes);
    void DPCStatProcess(uint64_t channel, CBuffer* const pair[2], sEntry& entry);
    void DpcTrailerFill(uint64_t channel, uint8_t* data, uint32_t scaler, const sEntry& entry);
    void FDProcess(uint64_t channel, CBuffer* fd, sEntry& entry);
    void HeldRelease(uint64_t channel);
    static CIspHWRegConfigRidez* RequestConfig(const sEntry& entry);
    void RgbHistToHost(uint64_t channel, const sEntry& entry) const;
    float ShadowScore(uint64_t channel, const uint32_t hist[4][256]) const;
    void RgbHistOut(uint64_t channel, const sEntry& entry, const ridez::sFrameInfo& info);
    tonecurve::sToneCurveRequest ToneRequestOf(uint64_t channel, CBuffer* meta) const;
    void HithPost(uint64_t channel, CBuffer* hith, const sEntry& entry, const ridez::sFrameInfo& info);
    bool HithHeaderWrite(uint64_t channel, CBuffer* hith, const sEntry& entry);
    ridez::sAfStatWindow AfWindow(uint64_t channel, uint32_t unit) const;
    void BHistToHost(uint64_t channel, const sEntry& entry) const;
    CPipe* StatPipe(uint64_t channel, uint32_t output) const {
        return channel < Channels() ? OutputPipe(OutputIndexGet(channel, 0, output)) : nullptr;
    }

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t mDmaIndex[kMaxChannels];
    CISPLogicalDMAManagerRidez* mDma[kMaxChannels] = {};
    CIspEngineClientRidez* mDmaClient[kMaxChannels] = {};
    uint32_t mSubmitted[kMaxChannels] = {};
    bool mFlowStarted[kMaxChannels] = {};
    bool mStillFlowStarted[kMaxChannels] = {};
    bool mSyncOutputCopy = false;
    struct sSlaveGroup {
        CBuffer* held;
        uint64_t master;
        uint32_t tag, seen, count, size;
    } mGroup = {};
    struct sEarlySlave {
        CBuffer* host;
        uint32_t tag;
    } mEarly[kMaxChannels] = {};
    bool mSlotsOf[kMaxChannels] = {};  // a master channel's last frame had the summaries' section
    struct {
        uint32_t tag;
        bool seen;
    } mMasterTag = {};  // the last group frame a master's frame came of
    ridez::sGenState* mGen = nullptr;
    ridez::sChannel* mRidez = nullptr;
    ridez::sBlockState* mBlocks = nullptr;
    // The channels' adaptive lens shading, made with their drivers.
    lsc::CAdaptiveLS2* mAls[kMaxChannels] = {};
    // The channels' video stabilisation, made with their drivers; run on
    // each preview frame before its host metadata.
    CVisCtrlDrv* mVis[kMaxChannels] = {};
    void VisFrame(uint64_t channel, const sEntry& entry, const sMetaData* meta);

public:
    CVisCtrlDrv* VisCtrl(uint64_t channel) const {
        return channel < Channels() && channel < kMaxChannels ? mVis[channel] : nullptr;
    }
};
