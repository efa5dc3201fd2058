// CImageFlowRidez "Flow": this generation's image flow. It owns the capture
// wrappers, motion capture, the lens controller and the time-of-flight
// filter from construction; the back-end filters all channels share
// (CreateProcessBackEnd); the flow-wide pools and host blocks (Setup); the
// 3A filters; and per channel the filters Init makes.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/afe/afe_proc.h"
#include "camera/control/flow/image_flow.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/frame/capture/dual_wrapper.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/algorithms/lens/lens_controller.h"
#include "camera/algorithms/neural_vision/DCN/ad_dcn_proc.h"
#include "camera/algorithms/neural_vision/DCN/fd_dcn_proc.h"
#include "camera/algorithms/neural_vision/DADiv/zerx_proc.h"
#include "camera/hardware/motion/motion_capture.h"
#include "camera/hardware/engine/engine_client.h"

inline constexpr uint32_t CMOTIONCAPTURE_POOL_FRAME = 0;

// A host block's tag: the name's character codes, the first letter in the
// most significant byte.
constexpr uint32_t FlowTag(const char (&t)[5]) {
    return static_cast<uint32_t>(t[0]) << 24 | static_cast<uint32_t>(t[1]) << 16 | static_cast<uint32_t>(t[2]) << 8 |
           static_cast<uint32_t>(t[3]);
}

template <typename T>
inline void FlowDestroy(T*& object) {
    delete object;
    object = nullptr;
}

class CAFEFrameAck;
class COisDevice;
class CSMBusController;
class CImageSensor;
class CBufferPoolDiscrete;

enum eImageFlowChannel : uint64_t {
    CIMAGEFLOW_RCAM_WIDE = 0,
    CIMAGEFLOW_RCAM_TELE = 1,
    CIMAGEFLOW_FCAM = 2,
    CIMAGEFLOW_FCAM_IR = 3,
    CIMAGEFLOW_RCAM_SWIDE = 4,
    CIMAGEFLOW_RCAM_DEPTH = 5,
};

// The common pools, in their order.
enum eFlowCommonPool : uint32_t {
    kPoolFVMeta,
    kPoolVFlowDPCStat,
    kPoolRgbHist2Tone,
    kPoolStaticDPC,
    kPoolUnused4,
    kPoolFEPThumb,
    kPoolHueMap,
    kPoolVFlowPDE,
    kPoolDownScaleRaw,
    kPoolHPPGainGrid,
    kPoolAlgoBuf,
    kPoolIRPDE,
    kPoolVFlowVisSDetKey,
    kPoolRastScale0,
    kPoolRastScale1,
    kPoolRastScale2,
    kPoolTileScale0,
    kPoolTileScale1,
    kPoolTileScale2,
    kPoolTileScale0Still,
    kPoolTileScale1Still,
    kPoolTileScale2To5Still,
    kPoolUnused22,
    kPoolAuxsclPyrY,
    kPoolAuxsclPyrUV,
    kPoolClrBeTile,
    kPoolAuxsclPyrScale0,
    kPoolMeshGrid,
    kPoolPCEAFDX,
    kPoolPCEAFSCORE,
    kPoolPCEALGOB,
    kPoolPCEGMS,
    kPoolPCENORMDX,
    kPoolCarBuf,
    kPoolRegistration,
    kCommonPools
};

// The AF-engine filter of this generation: which interrupt and real-time
// DMA serve the AF-engine unit the resource manager gave it.
class CAFEProcRidez : public CAFEProc {
public:
    CAFEProcRidez(const char* name, CObject* parent, int priority, uint64_t channel)
        : CAFEProc(name, parent, priority, channel) {}
    uint32_t AFEInterruptSource(uint32_t unit) const override { return unit == 1 ? 55 : 53; }
    uint32_t AFERTDma(uint32_t unit) const override { return unit == 1 ? 16 : 15; }
};

// A host block laid as `count` buffers of `bytes` into a static pool.
struct sLaidBlock {
    void* buffer;
    unsigned long bytes;
    uint32_t count;
};

// Raw buffers of the capture filter's local raw output: the blocks, how
// many are out and the size they were made for.
struct sLocalRaw {
    void* buffers[29];
    uint64_t count, size;
};

struct sFlowChannelDescrRidez {
    CFEStatRidez* feStat;
    CVisionResizeRidez* visionResize;
    CAlgoControlFEStat* algoFEStat;
    uint8_t clearedAtInit;
    CIspEngineClientRidez* pIspEngClient;
    CAFEFrameAck* statsAck;  // the AF-engine frames of a channel without the AF-engine filter
    int32_t localRawPool;    // the local raw pool mask: bit 5 (32) alone at first
    CAFEProcRidez* afeProc;
    int afHistory;  // the AF history request's answer
    CBlurM* blurM;
    CSPD* spd;
    // The statistics outputs' host block and its size (grows only).
    void* statsOutputBuffer;
    unsigned long statsOutputBufferSize;
    // The noise reduction's outputs for the video and the still flow
    // (framework heap, grow only).
    void* hithOutputBuffer;
    unsigned long hithOutputBufferSize;
    void* hithOutputBufferStill;
    unsigned long hithOutputBufferStillSize;
    // The channel's own temporal-filter references (scale 0, scale 1, two
    // of scales 2-5) and their pools, while it does not share the set.
    void* ctfRef[4];
    CBufferPoolDiscrete* ctfPool[3];
    // Statistics of the partner channel too, and its AF with them.
    uint8_t dualStat, partnerAF;
    // The local raw output: compressed layout, own buffers and still buffers.
    uint8_t rawCompression;
    sLocalRaw localRaw;
    sLocalRaw stillRaw;  // only its first 6 entries are used
    // Split phase-detection readout and FEP raw buffers of its own.
    sLocalRaw splitPD;
    sLocalRaw fepRaw;
    // The channel's own thumbnail and hue-map blocks (no common HR buffers).
    sLaidBlock thumbnail, hueMap;
};

struct sFlowCommonDescrRidez {
    CBufferPool** motionCapturePool;
    CPipe** motionCaptureOutuPipe;
    CBufferPool* motionInPool;
    CPipe* motionInPipe;
    void* visSDetKeyBuffer;
    void* spareBuffer;
    void* pdeBuffer;
    void* downScaleRawBuffer;
    void* irBuffer;
    void* pdeDxAfBuffer;
    void* pdeScoreAfBuffer;
    void* pdeGmsLoopInBuffer;
    void* pdeGmsInternalBuffer;
    void* pdeNormDxInternalBuffer;
    // Shared temporal-filter reference buffers: the size the set was made
    // for, its scale-0, scale-1 and scale-2-5 blocks, and how many scale-2-5
    // blocks are out (two per allocation).
    uint64_t mstfWidth, mstfHeight;
    uint8_t bScale0En, mstfCompressed;
    uint32_t mstfCount;
    void* mstfS0[4];
    void* mstfS1[4];
    void* mstfS2[4];
    // The still flow's vHDR references: the size the sets were made for,
    // how many sets (4 at most) and their blocks by scale group.
    uint64_t vhdrWidth, vhdrHeight;
    uint8_t vhdrScale0, vhdrCompressed;
    uint32_t vhdrCount;
    void* vhdrS0[4];
    void* vhdrS1[4];
    void* vhdrS2[4];
    // Multi-scale noise-reduction sets (3 at most): scale 0, scale 1 and
    // scales 2-5 of each, their sizes and how many sets are complete.
    unsigned long mbnrSize[3];
    uint32_t mbnrCount;
    void* mbnrBuffer[3][3];
    // The auxiliary scaler's pyramid: Y and UV buffers (5 each) and the
    // scale-0 buffers (4), with how many of each are out.
    void* pyrYBuffer[5];
    uint32_t pyrYCount;
    void* pyrUVBuffer[5];
    uint32_t pyrUVCount;
    void* pyrScale0Buffer[4];
    uint32_t pyrScale0Count;
    // Registration buffers (6 or 8 by the fusion mode) and how many are out.
    void* registrationBuffer[8];
    uint32_t registrationCount;
    // The common thumbnail and hue-map blocks, laid once for the first
    // channel's size (a larger request is refused).
    sLaidBlock thumbnail, hueMap;
    // The colour back end's two tile buffers and the plane sizes they
    // were laid with.
    void* tileBuffer[2];
    uint32_t tileCount;
    unsigned long tilePlane[2];
};

class CImageFlowRidez : public CImageFlow {
public:
    // The filters a channel's graph binds, as the binding table names them.
    enum class eNode : uint8_t {
        kIC,
        kAE,
        kAEWithLTM,
        kAF,
        kAWB,
        kLSC,
        kTone,
        kDPC,
        kLTM,
        kPDAF,
        kFV,
        kFEStat,
        kAFEProc,
        kPDE,
        kPCE,
        kGDR,
        kAlgo,
        kVFlow,
        kSFlow,
        kUA,
        kVisRes,
        kNCC,
        kKey,
        kBlurM,
        kSink,
        kDepth,
        kLC,
        kSPD,
        kFod,
    };

    static constexpr uint32_t kWrapperMultiSync = 1, kWrapperDualPrime = 0;
    static constexpr uint32_t kLocalRawPools = 4, kLocalRawBuffers = 87;
    static constexpr uint32_t kNoLocalRawPool = 32;
    static constexpr uint64_t kOwnRawBuffers = 29, kStillRawBuffers = 6;
    // The "CommonLocalRaw" sets.
    enum : uint32_t {
        kRawCommonDualPrime = 0,
        kRawCommonDualPrimeStill = 1,
        kRawCommonFEP = 2,
        kRawCommonSlaveShare = 3,
    };
    static constexpr uint32_t kMotionPipesExtra = 5;

    // Host-shared memory as the flow takes it; the host's allocator by
    // default (a test may give its own).
    struct sSharedMemory {
        void* (*malloc)(size_t bytes, uint32_t tag, CObject* owner, uint32_t cacheMode);
        void (*free)(void* block);
    };
    static sSharedMemory sharedMemory;

    CImageFlowRidez(const char* name, CObject* parent, int priority, CBufferPoolDynamicManager* manager,
                    uint64_t channels);
    ~CImageFlowRidez() override;
    using CObject::Info;
    void Info() const override;

    virtual int CreateProcessBackEnd();
    virtual int DeleteProcessBackEnd();
    virtual int Setup();
    virtual int TearDown();
    virtual int SetupAE();
    virtual int SetupAWB();
    virtual int Init(uint64_t ch);
    virtual int DeInit(uint64_t ch);
    virtual int SetupHardware(uint64_t ch);
    virtual int WaitHardware(uint64_t ch);
    virtual int TeardownHardware(uint64_t ch);
    virtual int BindICMotionCapture(uint64_t ch);
    void LensDevicesSetup(uint64_t ch, CICBase* ic);
    void KaltroFocusSetup(CICBase* ic);
    // Kaltro's channel 4: its actuator is the flow's (no capture filter
    // names it), so the channel focuses though its sensor information
    // names no actuator.
    static bool FlowFocusChannel(uint64_t ch);
    virtual int Start();
    virtual int Stop();
    int Reset(uint64_t ch) override;
    int BindDynamicBufferPool(uint64_t ch, CImageFlowDynamicPooID id, CBufferPool* pool) override;

    // The channel graph.
    virtual int ChannelSetup(uint64_t ch, uint64_t depth);
    virtual int ChannelTearDown(uint64_t ch);
    virtual int Bind(uint64_t ch);
    virtual int Unbind(uint64_t ch);
    // The sink's ten inputs alone: while the host's buffers are recycled
    // the channel's frames go back to their pools, not to the host.
    virtual int BindSink(uint64_t ch);
    virtual int UnbindSink(uint64_t ch);
    CBoundFilter* Node(eNode node, uint64_t ch) const;
    // The back end's filters (frame history, the flows, the sink); null
    // for the other nodes.
    CIOObject* BackEndNode(eNode node, uint64_t ch = 0) const;
    virtual int StreamingModeSet(uint64_t ch, eImageFlowStreamingMode mode, bool alsoPartner, bool statAlgoControl);
    virtual int StatAlgoControlReset(uint64_t ch);
    // The statistics source of the channel's 3A filters, the dual-camera
    // sharing with its partner (type 1: HDR statistics, 2: white balance)
    // and the face networks (image_flow_connections.cpp).
    int MakeStatsConnection(uint64_t ch, bool fromAlgoControl);
    virtual int MakeFlowConnection(uint64_t ch, uint32_t type, bool directFlow, bool fromAlgoControl);
    virtual int RestoreDefautFlowConnection(uint64_t ch, uint32_t type);
    // The statistics wiring (image_flow_bind.cpp): the channel's own
    // statistics; its second statistics output measured by the partner's
    // statistics filter (`dual`), the partner's AF too (`partnerAF`); the
    // partner's hold on this channel's second output let go.
    virtual int BindFEStatPrimary(uint64_t ch);
    virtual int BindFEStatSecondary(uint64_t ch, bool dual, bool partnerAF);
    virtual int DualStatBindingReset(uint64_t ch);
    CPipe* PipeOf(uint64_t ch, uint32_t group, uint32_t entry) const;
    CBufferPool* PoolOf(uint64_t ch, uint32_t group, uint32_t entry) const;
    int BindInput(uint64_t ch, uint32_t input, CPipe* pipe) override;
    // Registration and the VIO path, bound at channel start and undone at stop.
    virtual int BindRegistration(uint64_t ch, bool bind);
    virtual int BindVio(uint64_t ch, bool bind);
    // The video flow's output 5 to the VIO filter's input pipe, only while
    // the filter's enable word for the channel is set. The unbind holds
    // whatever the word: a disable clears it first, and an output left
    // bound would fill a pipe no one reads.
    int BindVFlowOutputVio(uint64_t ch) override { return VFlowOutputVio(ch, true); }
    int UnbindVFlowOutputVio(uint64_t ch) override { return VFlowOutputVio(ch, false); }
    // Clears the 180-byte record and lets each multi-camera wrapper fill it.
    virtual int MultiCamSesionStatusGet(void* status);

    // Face detection and the AI camera.
    virtual int FDEnable(uint64_t ch, uint32_t flags);
    virtual int FDDisable(uint64_t ch, uint32_t flags);
    virtual int FDStart(uint64_t, uint32_t) { return 0; }
    virtual int FDStop(uint64_t, uint32_t) { return 0; }
    virtual int ConfigZerx(int mode, uint64_t ch);
    virtual int AllocateFDMapPool();
    virtual int FreeFDMapPool();

    // The temporal filter's reference buffers: shared ones are one set of
    // the largest size for all channels, private ones the channel's own
    // (one scale 0, one scale 1, two scales 2-5; the second of those is
    // the answer). Compressed references carry their headers and extra
    // lines; a shared set keeps the layout it was made with.
    virtual void* CTFBufferMalloc(uint64_t ch, uint32_t width, uint32_t height, bool shared, bool scale0,
                                  uint32_t count, bool compressed);
    virtual int CTFBufferFree(uint64_t ch, bool shared);

    // The channel's statistics outputs: six buffers of the size the
    // statistics filter reports, in one host block that only grows. Malloc
    // answers the filter's result, or -1 for a block the host refused.
    virtual int StatsBufferMalloc(uint64_t ch);
    virtual int StatsBufferFree(uint64_t ch);
    // The noise reduction's outputs: ten buffers for the video flow and,
    // with a still flow, ten for it; answers the size query's result, or
    // -1 for memory not obtained.
    int HITHBufferMalloc(uint64_t ch);
    int HITHBufferFree(uint64_t ch);
    // The AF engine's outputs: one host block of five buffers, shared by
    // every channel and sized once for the largest channel's configuration
    // 0; laid only when the channel's current configuration has an output.
    // Freed once no other channel is started. -1 when memory was refused or
    // the pool still lends buffers.
    int AFEBufferMalloc(uint64_t ch);
    int AFEBufferFree(uint64_t ch);
    const void* AFEBufferMemory() const { return icAFEBufferMem; }
    // The still flow's vHDR reference sets, shared by the channels that
    // ask (one set a call up to `count`, 4 at most; a larger size than the
    // sets' is refused). -1 when refused or a block was not obtained.
    virtual int vHDRStillBufferMalloc(uint64_t ch, uint32_t width, uint32_t height, bool scale0, uint32_t count,
                                      bool compressed);
    virtual int vHDRStillBufferFree(uint64_t ch);
    // The PDE and infrared PDE blocks, made once into "VFlowPDE" and
    // "IRPDE"; -1 for a block the host refused.
    int AllocatePDEBuffers() override;
    virtual int AllocateBufForIR();
    virtual int ReleaseBufForIR();
    // The noise reduction's three reference sets, with their memory-cache
    // reservation; -1 when a set could not be made (the others stay).
    virtual int RequestMBNRBuffers(uint64_t ch, uint32_t width, uint32_t height);
    virtual int ReleaseMBNRBuffers();
    // The auxiliary scaler's pyramid buffers; -1 when a buffer was refused
    // or the request is past the pipeline's reach (the buffers out stay).
    virtual int RequestAuxsclPYRBuffers(uint64_t ch, uint32_t width, uint32_t height, bool uvEnable, uint32_t levels,
                                        uint32_t format, uint32_t pack, bool scale0);
    virtual int ReleaseAuxsclPYRBuffers();
    // The colour back end's tiled-compressed buffers (two, shared by the
    // channels that ask) with memory-cache stream 1; -1 when a buffer was
    // refused or the frame is larger than the buffers laid.
    virtual int RequestClrBeTileBuffers(uint64_t ch, uint32_t width, uint32_t height, uint32_t tileArg, int format);
    virtual int ReleaseClrBeTileBuffers();
    // Memory-cache bytes the tiles of a frame take, for a rotation angle in
    // degrees.
    static uint32_t ComputeClrBeTileMSize(uint32_t width, uint32_t height, int format, float angle);
    uint64_t ClrBeTileUsers() const { return mClrBeTileUsers; }
    // The fusion's registration buffers: 6 for modes 0 and 1, else 8; -1
    // when a block was refused or the size is past the pipeline's reach.
    virtual int RequestFusionRegistrationBuffers(uint32_t width, uint32_t height, uint32_t mode);
    // -1 (and everything kept) while the filters still hold a buffer.
    virtual int ReleaseFusionRegistrationBuffers();

    // A channel's start and stop (image_flow_ridez_start.cpp). A channel
    // counts once among the started ones; a stop of a channel not counted
    // does nothing.
    virtual int ChannelStart(uint64_t ch, eStreamingMode mode);
    virtual int ChannelStop(uint64_t ch);
    virtual void StopAFEStats(uint64_t ch);
    virtual void ReleaseAllBuf(uint64_t ch);
    virtual int GeneralProcessStart(uint64_t ch);
    int GeneralProcessStop(uint64_t ch) override;
    virtual int StatAlgoControlEnable(uint64_t ch, bool on);
    virtual int ImageCaptureNonImageEnable(uint64_t) { return 1; }
    virtual int ImageCaptureNonImageDisable(uint64_t) { return 1; }
    uint64_t StartedChannels() const { return mStartedChannels; }
    bool ChannelCounted(uint64_t ch) const;
    // The capture filter's local raw output (image_flow_ridez_raw.cpp): -1
    // when a buffer was refused or a common set cannot hold the request.
    virtual int ImageCaptureLocalRawOutEnable(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines,
                                              uint64_t count, bool compressed, bool still, bool slaveShare);
    virtual int ImageCaptureLocalRawOutDisable(uint64_t ch);
    virtual int LocalRawPoolSelect(uint64_t ch, uint32_t pool);
    // Local buffers of the capture filter (image_flow_ridez_localbuf.cpp):
    // split phase-detection readout, FEP raw, thumbnails and hue maps. -1
    // when a buffer was refused or the request is past what is laid out.
    virtual int AllocateBufForSplitPD(uint64_t ch, uint64_t total, uint64_t packet, uint64_t n);
    virtual int ReleaseBufForSplitPD(uint64_t ch);
    virtual int AllocateBufForFEP(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines, uint64_t n,
                                  int cacheRequest);
    virtual int ReturnBufForFEP(uint64_t ch, uint32_t mask);
    // The common FEP set stays while another started channel uses it,
    // unless `always` asks it freed regardless.
    virtual int ReleaseBufForFEP(uint64_t ch, bool always);
    virtual int AllocateBufForSifr(uint64_t ch, uint64_t width, uint64_t height);
    virtual int ReleaseBufForSifr(uint64_t ch);
    virtual void ThumbnailBufCountSet(uint64_t ch, uint64_t n);
    uint32_t ThumbnailBufCount() const { return mThumbnailCount; }
    // First-plane strides of the preview outputs (scaler 0, 1, 2) and of
    // a pyramid level; 0 for a pool or plane that is not there.
    unsigned long PreviewOutputStrideGet(uint64_t ch, uint32_t scaler) const;
    unsigned long AuxSclPYRYOutputStrideGet(uint32_t level) const;
    // Lays `n` raw buffers (at most `max`) into `pool`, freeing those out
    // first when they are smaller than asked.
    int AllocateRawBuf(uint64_t ch, CBufferPoolDiscrete* pool, uint64_t* count, uint64_t* size, uint64_t n,
                       void** buffers, uint64_t max, unsigned long stride, unsigned long width, unsigned long lines);
    struct sCommonRaw {
        void* buffers[kLocalRawBuffers];
        uint64_t count, size;
    };
    const sCommonRaw& CommonRaw(uint32_t g) const { return mCommonRaw[g < kLocalRawPools ? g : 0]; }

    CMotionCaptureRadez* MotionCaptureGet() const { return mMotionCapture; }
    CLensControllerRidez* LensControllerGet() const { return mLensController; }
    CPDEProc* DepthProcGet() const { return mPde; }
    CFDDcnProcRidez* FaceNetworkGet() const { return mFdDcn; }
    CGDRProc* GdrGet() const { return mGdr; }
    FOD* FingerOcclusionGet() const { return mFod; }
    CAECorvaneIR* AEIRGet() const { return mAeIr; }
    CKeypointRidez* KeypointGet() const { return mKey; }
    CIspEngineAgentRidez* UserAgentGet() const { return mUserAgent; }
    CAICamProcZerx2* DetectionNetworkGet() const { return mDaDiv; }
    CNccProcRidez* NccGet() const { return mNcc; }
    CDepthProcTof* DepthProcTofGet() const { return mDepthProcTof; }
    // Algorithm control's three processor facades (null without the back end).
    CAlgoControlBayerProc* BayerProcGet() const { return mBayerProc; }
    CAlgoControlNoiClrProc* NoiClrProcGet() const { return mNoiClrProc; }
    CAlgoControlBESProc* BESProcGet() const { return mBesProc; }
    CAlgoControlFEStat* AlgoControlFEStatGet(uint64_t ch) const;
    CFEStatRidez* FEStatGet(uint64_t ch) const;
    void* BackEndAgentGet() const { return nullptr; }
    uint32_t WrapperMode() const { return mWrapperMode; }
    // The wrapper of a channel: the front pair's for 2 and 3, else the
    // rear's of the wrapper mode.
    CImageCaptureMultiCamWrapper* WrapperOfChannel(uint64_t ch) const { return WrapperOf(ch, true).multi; }
    CImageCaptureRidezMultiSyncCams* MultiSyncWrapper(uint64_t ch) const {
        return ch == 5 ? mMultiSyncDepth : ch == 2 || ch == 3 ? nullptr : mMultiSyncCams;
    }
    CImageCaptureRidezDualFront* DualFront() const { return mDualFront; }
    CImageCaptureRidezDualPrime* DualPrime(bool second) const { return second ? mDualPrimeNew : mDualPrime; }
    CBufferPool* CommonPool(uint32_t i) const { return i < kCommonPools ? mCommon[i] : nullptr; }
    const sFlowCommonDescrRidez* Common() const { return descrCommon; }
    sFlowChannelDescrRidez* ChRidez(uint64_t ch) const {
        return chDescrRidez && ch < mChannels ? &chDescrRidez[ch] : nullptr;
    }

    static uint32_t MeshGridBytes(uint32_t width, uint32_t height);
    // A pool is waited for at most this long before its memory is kept
    // rather than freed under the filters still holding buffers.
    static constexpr int kPoolWaitTries = 25, kPoolWaitStepUs = 40000;
    static constexpr unsigned long kFDMapBuffers = 5, kFDMapBytes = 1054624, kFDMapAlignment = 8;

private:
    int VFlowOutputVio(uint64_t ch, bool bind);
    // A channel's wrapper and the index its start and wait take.
    struct sWrapperSlot {
        CImageCaptureMultiCamWrapper* multi;
        uint64_t index;
        int StartAsync() const;
        int WaitStartDone() const;
        int Stop(int timeout) const;
    };
    sWrapperSlot WrapperOf(uint64_t ch, bool flowChannelForMultiCam) const;
    void MakeWrappers(int p);
    template <typename W>
    void HostCapture(W* w, uint32_t count, const uint64_t* channels, const char* const* texts);
    void SetupMotion();
    void TearDownMotion();
    bool SetupCommonPools();  // false when the host refused a block
    void** HostBlockSlot(uint32_t pool);
    void FreeSharedBlocks();
    void FreeSharedCTF();
    void FreeVhdrSets();
    void* SharedCTFAdd(uint64_t width, uint64_t height, bool scale0, bool compressed);
    void* PrivateCTFMalloc(uint64_t ch, uint32_t width, uint32_t height, bool scale0, bool compressed);
    int PrivateCTFFree(uint64_t ch);
    void BindDaDiv(uint64_t ch, bool bind);
    bool WaitPoolBack(CBufferPool* pool, long all, const char* what);
    bool WaitPoolBack(CBufferPoolDiscrete* pool, const char* what);
    // Empties the `n` discrete pools from `first` once all have every
    // buffer back; false (nothing emptied) when the wait ran out.
    bool EmptyPoolsWhenBack(uint32_t first, uint32_t n, const char* what);
    void FreeHostBlocks(void** blocks, uint32_t n);
    void FreeMBNRSet(uint32_t set);
    // One family of separately allocated buffers in a discrete pool: grows
    // to `want`, laying the pool out on its first buffer.
    struct sFamily {
        uint32_t pool;
        void** buffers;
        uint32_t* count;
        uint32_t tag;
        uint32_t cacheMode;
        const char* what;
    };
    struct sFamilyLayout {
        unsigned long n, sizes[4], strides[4], alignments[4];
    };
    bool GrowFamily(const sFamily& f, uint32_t want, const sFamilyLayout& l);
    bool ReleaseFamilies(const sFamily* families, uint32_t n, uint32_t max);
    // A static pool's block that only grows, on the host or the framework
    // heap (tag 0); false when the memory was refused or the pool still
    // lends buffers.
    struct sGrowingBlock {
        void** block;
        unsigned long* bytes;
        uint32_t tag;
        const char* what;
        uint32_t cacheMode = 0;
    };
    bool GrowBlock(const sGrowingBlock& b, CBufferPool* pool, unsigned long count, unsigned long size,
                   unsigned long alignment);
    bool FreeBlock(const sGrowingBlock& b, CBufferPool* pool);
    int LayOnce(void** block, uint32_t pool, unsigned long count, unsigned long n, const unsigned long* sizes,
                const unsigned long* strides, uint32_t tag, const char* what);
    // Asks the host's memory cache for `size` bytes on `stream`, or for
    // more than it holds; nothing without the configurator and back channel.
    static void MCacheReserve(uint32_t stream, uint32_t size);
    static void MCacheGiveBack(uint32_t stream);
    void AllocGroup(uint64_t ch, uint32_t group);
    void DeleteGroup(uint64_t ch, uint32_t group);
    CBufferPool* OwnStaticPool(const CObject* owner, int number, const char* name, unsigned long count,
                               unsigned long size, unsigned long alignment, unsigned long stride, bool withMemory);
    void SetupBlurMAndSpd(uint64_t ch);
    bool SplitPdConfiguration(uint64_t ch) const;
    void SetupChannelPools(uint64_t ch);
    static bool Single(eNode node);
    int BindRows(uint64_t ch, bool bind);
    void FrameVaultStop(uint64_t ch, bool generalProcess);
    void BindTable(uint64_t ch, bool bind, bool sinkOnly);
    void BindOne(uint64_t ch, eNode node, uint8_t what, uint8_t port, uint8_t index, void* object);
    void BindFaceNetworks(uint64_t ch, CPipe* frames);
    // Frame sets injected into the face filter go on as a stream's would:
    // to the attention filter (its channel started) and on to exposure.
    static void FaceChainForInjection(void* flow, unsigned long ch);
    void UnbindConnections(uint64_t ch);

    CBufferPool* mCommon[kCommonPools] = {};
    CAlgoControlBayerProc* mBayerProc = nullptr;
    CAlgoControlNoiClrProc* mNoiClrProc = nullptr;
    CAlgoControlBESProc* mBesProc = nullptr;
    CIspEngineAgentRidez* mUserAgent = nullptr;
    CKeypointRidez* mKey = nullptr;
    CFDDcnProcRidez* mFdDcn = nullptr;
    CDcnAttnRidez* mAdDcn = nullptr;
    CPipe* mInjectedFace[2] = {};  // "FDDCN", "FDDCN_D" of a channel without its pipes
    CAICamProcZerx2* mDaDiv = nullptr;
    CVioProcRidez* mVio = nullptr;

public:
    CVioProcRidez* VioGet() const { return mVio; }
    CDcnAttnRidez* AttentionGet() const { return mAdDcn; }

private:
    CLensControllerRidez* mLensController = nullptr;
    CAutoFocusDevice* mFocusKaltro = nullptr;  // Kaltro channel 4's DAC actuator, the same
    CMotionCaptureRadez* mMotionCapture = nullptr;
    CDepthProcTof* mDepthProcTof = nullptr;
    CImageCaptureRidezDualPrime* mDualPrime = nullptr;
    CImageCaptureRidezDualPrime* mDualPrimeNew = nullptr;
    CImageCaptureRidezDualFront* mDualFront = nullptr;
    CImageCaptureRidezMultiSyncCams* mMultiSyncCams = nullptr;
    CImageCaptureRidezMultiSyncCams* mMultiSyncDepth = nullptr;
    CPDEProc* mPde = nullptr;
    CPCEAlgoProcessor* mPceAlgo = nullptr;
    CGDRProc* mGdr = nullptr;
    FOD* mFod = nullptr;
    CNccProcRidez* mNcc = nullptr;
    CAFCorvane* mAfDualPrime = nullptr;
    CAECorvane* mAeRear = nullptr;
    CAECorvane* mAeFront = nullptr;
    CAECorvaneIR* mAeIr = nullptr;
    CAWBCorvane* mAwbRear = nullptr;
    CAWBCorvane* mAwbFront = nullptr;
    ltm::CLTMRidez* mLtm = nullptr;
    CBufferPoolDiscrete* mLocalRaw[kLocalRawPools] = {};
    sCommonRaw mCommonRaw[kLocalRawPools] = {};
    uint64_t mStartedMask = 0;
    bool UsesCommonRaw(uint64_t ch) const;
    void CaptureBind(uint64_t ch, uint32_t index, CBufferPool* pool);
    unsigned long RawPlaneBytes(uint64_t ch, unsigned long stride, unsigned long width, unsigned long lines,
                                unsigned long* header) const;
    void EmptyRawPool(CBufferPool* pool, unsigned long alignment);
    void FreeOwnRaw(uint64_t ch, sLocalRaw& raw, const uint32_t* pools, uint32_t n, unsigned long alignment);
    CBufferPoolDiscrete* OwnRawPool(uint64_t ch, uint32_t entry, const char* suffix);
    int ReleaseOwnRawPool(uint64_t ch, uint32_t entry, uint32_t capturePool, sLocalRaw& raw, const char* what);
    bool LayBlock(sLaidBlock& b, CBufferPool* pool, uint32_t count, unsigned long bytes, unsigned long stride,
                  uint32_t tag, uint32_t cacheMode, const char* what);
    bool FreeLaidBlock(sLaidBlock& b, CBufferPool* pool, const char* what);
    uint32_t mThumbnailCount = 0;
    CBufferPool* mAfeCommonPool = nullptr;
    void* icAFEBufferMem = nullptr;
    unsigned long mAfeBufferBytes = 0;
    uint32_t AfeBufferSize(uint64_t ch, bool current) const;
    bool FreeAfeBlock();
    uint32_t mWrapperMode = kWrapperMultiSync;
    uint64_t mVhdrUsers = 0;
    sFlowChannelDescrRidez* chDescrRidez = nullptr;
    sFlowCommonDescrRidez* descrCommon = nullptr;
};
