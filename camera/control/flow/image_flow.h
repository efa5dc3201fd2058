// CImageFlow: the generation-independent base of the per-channel graph.
// It owns the channel records (filter handles, flags and the two tables
// of pipe and pool groups every part of the graph is reached through),
// the synchronising sink, the common part of each channel's graph (capture,
// 3A, lens shading, depth histogram, tone curve, defect correction, tone
// mapping, PDAF and frame history) and the 3A control loop's binding. The
// generation's subclass brings the back end, the rest of the graph, start
// and stop and the buffers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/depthhist/depth_hist_proc.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "camera/algorithms/ltm/ltm_filter.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "framework/object/object.h"

class CBufferPool;
class CBufferPoolDynamicManager;
class CDPCCorvaneSarn;
class CICBase;
class CPipe;
struct _ruz_mutex;

enum eImageFlowFilter : uint32_t {
    FILTER_IC = 0,
    FILTER_AE = 1,
    FILTER_AF = 2,
    FILTER_AWB = 3,
    FILTER_LSC = 4,
    FILTER_FRAMEVAULT = 5,
    FILTER_TONECURVE = 6,
    FILTER_DPC = 7,
    FILTER_LTM = 8,
    FILTER_PDAF = 9,
    FILTER_DEPTHHIST = 10,
    FILTER_LC = 11,
    FILTER_FESTAT = 12,
    FILTER_PDEPROC = 13,
    FILTER_PCEALGO = 14,
    FILTER_GDRPROC = 15,
    FILTER_BEFDPROC = 17,
    FILTER_VIDEOFLOW = 18,
    FILTER_STILLFLOW = 20,
    FILTER_ALGOCONTROL = 21,
    FILTER_ISPENGINE = 22,
    FILTER_USERAGENT = 23,
    FILTER_FOD = 24,
    FILTER_VISRESIZE = 25,
    FILTER_FDDCN = 26,
    FILTER_ADDCN = 27,
    FILTER_TAVIDCN = 28,
    FILTER_KEY = 29,
    FILTER_VIO = 31,
    FILTER_NCC = 32,
    FILTER_AFEPROC = 33,
    FILTER_BLURM = 34,
    FILTER_SPD = 35,
    FILTER_DEPTHPROC = 36,
    FILTER_COUNT = 37,
};

// Entries of each filter's pool and pipe group (0: the filter has none).
inline constexpr uint8_t kFlowPoolGroupSize[FILTER_COUNT] = {
    14, 1, 2, 2, 1, 3, 1, 1, 1, 1, 1, 1, 2, 13, 0, 0, 0, 3, 32, 0, 32, 6, 0, 0, 0, 5, 0, 0, 0, 1, 0, 1, 2, 2, 0, 0, 2};
inline constexpr uint8_t kFlowPipeGroupSize[FILTER_COUNT] = {16, 1, 5,  2, 1, 8, 2, 1, 1, 3, 1, 1, 7, 9, 2, 1, 0, 3, 7,
                                                             0,  7, 17, 2, 3, 1, 3, 2, 2, 1, 1, 0, 1, 3, 1, 1, 1, 2};

enum eCImageFlowInput : uint32_t {
    IMAGEFLOW_INPUT_IC = 0,
    IMAGEFLOW_INPUT_USERAGENT0 = 2,
    IMAGEFLOW_INPUT_FRAMEVAULT1 = 3,
    IMAGEFLOW_INPUT_USERAGENT1 = 4,
    IMAGEFLOW_INPUT_PDE6 = 6,
};

using CImageFlowDynamicPooID = uint32_t;
using eImageFlowStreamingMode = uint32_t;
using eRegistrationMode = uint32_t;

struct sImageFlowChDescr {
    uint32_t streamingMode;
    uint32_t sensorWord;
    uint8_t sensorA, sensorB, sensorC, sensorD;
    uint32_t pipeDepth;
    uint32_t constantTwo;
    CICBase* hIC;
    CAEBase* hAE;
    CAFBase* hAF;
    CAWBBase* hAWB;
    lscf::CLSC2* hLSC;
    void* unused;
    ltm::CLTMRidez* hLTM;
    tonecurve::CToneCurve* hToneCurve;
    CDPCCorvaneSarn* hDPC;
    CBufferPool*** pool;
    CPipe*** pipe;
    CDepthHistProc* hDepthHist;
    uint32_t connectionType;  // the last MakeFlowConnection's
    uint8_t faceNetworksBound;
    uint8_t bInitialised, bStreaming, bGeneralProcess, bStatAlgoControl, bFDActive, clearedAtSetup, bDADivBound,
        bFDAllowed, bCommonHRBuffer, bCommonFEPBuffer;
    uint32_t registrationMode;
};

class CImageFlow : public CObject {
public:
    static constexpr uint64_t rawAlignment = 64;
    static constexpr uint64_t rawCompAlignment = 128;
    static constexpr uint32_t kDepthMetaDataBytes = 1508;
    static constexpr uint32_t kSinkInputsPerChannel = 10;

    CImageFlow(const char* name, CObject* parent, int priority, CBufferPoolDynamicManager* manager, uint64_t channels);
    ~CImageFlow() override;
    using CObject::Info;
    void Info() const override;

    virtual int Bind3AControlLoop(uint64_t ch);
    virtual int Unbind3AControlLoop(uint64_t ch);
    virtual int BindInput(uint64_t ch, uint32_t input, CPipe* pipe);
    virtual int BindDynamicBufferPool(uint64_t ch, CImageFlowDynamicPooID id, CBufferPool* pool);
    virtual int Reset(uint64_t ch);
    virtual int GeneralProcessStop(uint64_t) { return 0; }
    // The video flow's VIO output; a flow without a VIO filter has none.
    virtual int BindVFlowOutputVio(uint64_t) { return 0; }
    virtual int UnbindVFlowOutputVio(uint64_t) { return 0; }
    virtual uint32_t GetDepthMetaDataBufferSize(uint64_t) { return kDepthMetaDataBytes; }
    // The noise reduction's buffers of a back-end input size; a flow
    // without them has nothing to do.
    virtual int RequestMBNRBuffers(uint64_t, uint32_t, uint32_t) { return 0; }
    // The depth engine's buffers; a flow without the engine has none.
    virtual int AllocatePDEBuffers() { return 0; }
    // The face-detection network's path of a channel (`flags` the host's
    // enable mask) and the ZERX switch; a flow without them takes each.
    virtual int FDEnable(uint64_t, uint32_t) { return 0; }
    virtual int FDDisable(uint64_t, uint32_t) { return 0; }
    virtual int FDStart(uint64_t, uint32_t) { return 0; }
    virtual int FDStop(uint64_t, uint32_t) { return 0; }
    virtual int ConfigZerx(int, uint64_t) { return 0; }
    virtual CFlowBase* VideoFlowGet() { return mVideoFlow; }
    virtual CFlowBase* StillFlowGet() { return mStillFlow; }
    CFrameVault* FrameVaultGet() const { return mFrameVault; }
    CPDAF* PDAFGet() const { return mPdaf; }
    CAlgoControl* AlgoControlGet() const { return mAlgoControl; }
    virtual eImageFlowStreamingMode StreamingModeGet(uint64_t ch) { return Ch(ch) ? Ch(ch)->streamingMode : 0; }
    virtual void MotionCaputreInputInfoGet(CBufferPool** pool, CPipe** pipe);
    virtual void EnableCommonHRBuffer(uint64_t ch, bool on);
    virtual void EnableCommonFEPBuffer(uint64_t ch, bool on);
    virtual void EnableRegistration(uint64_t ch, eRegistrationMode mode);

    int BindNotificationChannel(uint64_t ch, CPipe* pipe);
    // Reads the capture filter's sensor information into the record; a
    // channel without a capture filter has no sensor (-1).
    int GetSensorInfo(uint64_t ch);

    CICBase* ICGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hIC : nullptr; }
    CAEBase* AEGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hAE : nullptr; }
    CAFBase* AFGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hAF : nullptr; }
    CAWBBase* AWBGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hAWB : nullptr; }
    lscf::CLSC2* LSCGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hLSC : nullptr; }
    tonecurve::CToneCurve* ToneCurveGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hToneCurve : nullptr; }
    CDepthHistProc* DepthHistProcGet(uint64_t ch) const { return Ch(ch) ? Ch(ch)->hDepthHist : nullptr; }
    sImageFlowChDescr* Ch(uint64_t ch) const { return chDescr && ch < mChannels ? &chDescr[ch] : nullptr; }
    uint64_t Channels() const { return mChannels; }
    int Priority() const { return mPriority; }
    CSyncSink* Sink() const { return mSink; }

    static _ruz_mutex* mutex;
    static int32_t channelSetupCnt;
    static int32_t fdActiveCnt;
    static CBufferPool* fdMapPool;
    static void* pFDMapMem;

protected:
    CBufferPoolDynamicManager* mPoolManager;  // the host buffer exchange
    void ChannelSetupCommon(uint64_t ch, uint64_t depth, bool extraToneCurveBuffer);
    void ChannelTearDownCommon(uint64_t ch);
    // The name of a pipe of the channel, "<flow><pipe><ch>".
    const char* PipeName(char* buf, const char* pipe, uint64_t ch) const;
    CPipe* NewPipe(const char* name, uint64_t ch, int depth);

    uint64_t mStartedChannels = 0;
    uint64_t mClrBeTileUsers = 0;
    bool mSharedTemporalFilter = false;
    uint64_t mTemporalFilterUsers = 0;
    uint64_t mVHdrStillUsers = 0;
    uint64_t mChannels;
    int mPriority;
    CSyncSink* mSink = nullptr;
    CPDAF* mPdaf = nullptr;
    CFrameVault* mFrameVault = nullptr;
    CFlowBase* mVideoFlow = nullptr;
    CFlowBase* mStillFlow = nullptr;
    CAlgoControl* mAlgoControl = nullptr;
    sImageFlowChDescr* chDescr = nullptr;

private:
    void CreateCommonPipes(uint64_t ch);
    void CreateCommonPools(uint64_t ch, bool extraToneCurveBuffer);
    void BindCapture3A(uint64_t ch);
};
