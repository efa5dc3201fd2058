// The two codec controllers, one per client: CHEVCController and
// CAVCController. Construction, initialisation (defaults once, then the
// encoding parameters and the parameter sets in the host's header
// buffer), the pipe and transcode resets; HEVC's pipe start, its interim
// runs, reference pictures and rate-control feedback (encoder/hevc/); the
// H.264 set-up, pipe start, transcode and completion (encoder/avc/).
#pragma once
#include <stdint.h>

#include "encoder/avc/avc_pipe.h"
#include "encoder/avc/avc_setup.h"
#include "encoder/avc/avc_slice_headers.h"
#include "encoder/bitstream/slice_prep.h"
#include "encoder/codec/common_controller.h"
#include "encoder/dpb/h264_dpb.h"
#include "encoder/dpb/hevc_dpb.h"
#include "encoder/hevc/hevc_lrme.h"
#include "encoder/hevc/hevc_pipe_start.h"
#include "encoder/hevc/hevc_program.h"
#include "encoder/hevc/hevc_qp_mod.h"
#include "encoder/hevc/hevc_rps.h"
#include "encoder/hevc/hevc_stream_values.h"
#include "encoder/ratecontrol/rc_records.h"

// Forward declarations are enough because this header uses both types through pointers alone.
struct sCOrvoTranscodeDoneInternal;
struct sStaticAreaWorker;

// One parameter-set NAL unit range to hand to the host: the record's
// bytes and its length in bits, with the record's capacity.
struct sOrvoHeaderPart {
    // Borrowed: OrvoCopyHeaders reads the bytes during the call and keeps no pointer to them.
    const uint8_t* data;
    // Whole bytes are copied, so up to 7 trailing bits of a part would be left out of the buffer,
    // though they still count in the total. Parts should end on a byte boundary.
    uint32_t bits;
    // In bytes, unlike the length above.
    uint32_t capacity;
};

// Copies the parts back to back into the host's header buffer; the
// status the host sees (0xEE0000, 0xEE0003 too small, 0xEE0005 a length
// past its record, 0xEE0001 a buffer that cannot be mapped).
uint32_t OrvoCopyHeaders(uint32_t headerBufAddr, uint32_t headerBufSize, const sOrvoHeaderPart* parts, int count,
                         uint32_t* totalBits);

// Holds the HEVC state of one client between calls. ProcessInit fills the set-up values and header
// records, the pipe and transcode calls then work on one of two pipe contexts, and the destructor
// frees what the raw pointers own. The stitching pointers are the exception, being borrowed.
class CHEVCController : public CORVOCommonController {
public:
    // Passes its arguments to the base and leaves the members at the initial values given below,
    // so ProcessInit has to run before the controller has parameters to encode with.
    CHEVCController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug);
    // Besides its own buffers it clears the class-wide block statistics entry if that entry names
    // this client.
    ~CHEVCController() override;
    // Stores both pointers as given, without a copy. The destructor does not free them, so they
    // have to outlive their use by this controller.
    void SetStitchingPtrAndSemas(void* flags, void* semaphores) override;
    // Reads lrmeStage, paramReuse, fastPath and largeIntraOnly from mPipe, so these must already
    // describe the coming picture when the reset runs.
    void ProcessPipeReset() override;
    // Touches no member state: it writes registers and the log alone, and can be repeated without
    // changing what the controller remembers.
    void ProcessTranscodeReset() override;
    // Returns 0 in each case, so callers have to look at record->status to learn whether the
    // stream was accepted.
    int ProcessInit(CORVOControllerHevcInitCmd* record) override;
    // The returned status goes into the record. Only NOTIFY_STATUS_OK lets ProcessInit go on to
    // InitPIODMA, so a failure has to come back as some other value.
    uint32_t InitEncodingParameters(CORVOControllerHevcInitCmd* record) override;
    void StartNewSequence();
    int ProcessPipeStart(void* request) override;
    int ProcessLRMEStart(void* request) override;
    void ProcessLRMEDone() override;
    int ProcessPipeDone() override;
    int ProcessTranscodeStart(void* request) override;
    int ProcessTranscodeDone(void* argument) override;
    int ProcessRateControlAccumulateBits() override;
    // Reports the flag as it stands and does not clear it, so asking twice gives the same answer
    // until the pipe state changes.
    int GetFrameDropStatusFlag() override { return mPipe.frameDropped; }
    int IsDataRateLimitMode() override;
    // The pipe context's picture failed at its start (a refused RPS block).
    bool PipeFailed(uint32_t ctx) const { return !mPipe.ctx[ctx & 1] || mPipe.ctx[ctx & 1]->failed; }
    // These accessors hand out references to the live state, not snapshots. What they refer to may
    // change with the next call on the controller and ends with it.
    const sHevcPipeState& PipeState() const { return mPipe; }
    const sHevcQpModState& QpModState() const { return mQm; }
    const sHevcLrme& LrmeState() const { return mLrme; }
    // Null until the low-resolution stage has a picture buffer of its own; callers have to test
    // it.
    const H265VideoEncoderDPB* LrmeDpb() const { return mLrmeDpb; }
    const sHevcProgram& Program() const { return mProg; }
    // Null when no static-area worker was made. The controller keeps ownership, so callers must
    // not delete the worker.
    const sStaticAreaWorker* StaticAreaWorker() const { return mStaticArea; }
    const sHevcStaticAreaState& StaticAreaState() const { return mSa; }

    // Shared by all HEVC controllers. -1 means no client; another value is compared with mClientId
    // when a controller is destroyed.
    static int32_t g_LastBlkSSDClientID;
    // Goes together with the client id above: the destructor resets both or neither, and code that
    // sets one should set the other.
    static void* g_LastBlkSSDBuffer;
    // Zero until the set-up has stored a length.
    uint32_t HeaderBits() const { return mHeaderBits; }
    // The scaling-list data of the PPS record: the controller's matrices.
    void GenerateScalingListDataPPS();
    // The stream's rate controller and frame-type decision from the payload.
    void SetUpRateControl(const uint8_t* videoParams);
    void SetUpFrameType(const uint8_t* videoParams);

private:
    // Runs its body once per controller, guarded by defaultsSet, so a second ProcessInit does not
    // start from the defaults again.
    void SetDefaultParameters();
    // Called on the full path of ProcessPipeReset alone. The argument tells it to leave the
    // low-resolution stage's reset bit and channels as they are.
    void ResetPipeStages(bool ownLowRes);
    // Must follow ResetPipeStages, which pulses a block reset bit first. A picture on the short
    // path skips both.
    void ResetLargeIntra();
    void TakeRegions(const uint8_t* cmd);
    bool TakePictureOrder(sHevcPipeContext& c, uint8_t* cmd, bool convertedToP);
    bool RepeatedPoc(uint32_t set, bool idr);
    bool SetUpReferences(const uint8_t* videoParams);
    void TakeReferenceSets(sHevcPipeContext& c, uint32_t lsb);
    // Takes the picture parameters writable, unlike the Program methods below that receive them as
    // const.
    void ManageDPB(sHevcPipeContext& c, uint8_t* pic);
    void TakeHostQp(sHevcPipeContext& c);
    void SetUpPipe(const uint8_t* videoParams, const CORVOControllerHevcInitCmd* record);
    bool SetUpLrme(const uint8_t* videoParams);
    void SetUpStaticAreas(const uint8_t* videoParams);
    sHevcPipeContext* PipeContext(uint32_t ctx);
    void setLRME(const sCmdInformation& info, uint8_t* cmd, bool start);
    void LrmeControlWords(const uint8_t* sh);
    void LrmeTakeSlice(sHevcPipeContext& c, uint32_t ctx, const uint8_t* cmd);
    void ManageLrmeDPB(sHevcPipeContext& c, uint8_t* pic);
    void LrmeDecide(sHevcPipeContext& c, const sCmdInformation& info, uint8_t* pic);
    void LrmeHistogramSlots(const uint8_t* sh, const uint8_t* pic);
    void LrmeReferences(uint8_t* sh, const uint8_t* pic);
    void LrmeInverseWeights(const uint8_t* sh);
    void LrmeSource(const uint8_t* pic, uint32_t rowInit);
    void LrmeRows(sHevcPipeContext& c);
    void LrmeLambdaAndModes(const uint8_t* sh, int32_t qp);
    bool WeightedFor(uint32_t sliceType) const;
    void processLowResMeStats(uint32_t w, uint32_t h);
    void LrmeCollect(sHevcPipeContext& c, uint32_t row, bool done);
    void setPipe(uint32_t ctx, uint32_t secondContext, const uint8_t* pic);
    void setPipe4PFrame(uint32_t ctx, uint32_t secondContext, const uint8_t* pic);
    void TakePictureBuffers(uint32_t ctx, const uint8_t* pic, bool overlap);
    void ProgramReferences(const sHevcPipeContext& c, const uint8_t* pic);
    void TakeRefSlot(uint32_t s, uint32_t list, uint32_t i);
    uint32_t StageDescriptor(uint32_t s, uint32_t list) const;
    void ProgramRefChannels(uint32_t s, uint32_t list, uint32_t i, const uint8_t* a);
    void ProgramFastRefChannels(uint32_t i, const uint8_t* a, bool pairCode);
    uint32_t ProgramRunRows(sHevcPipeContext& c);
    void ProgramSource(const uint8_t* pic, bool withControls);
    void ProgramSourceChroma(const uint8_t* pic, bool packed);
    void ProgramSearchSource(const uint8_t* pic, bool packed, uint32_t format, uint32_t luma, uint32_t start,
                             bool withControls);
    void ProgramCollocated(uint32_t ctx, const sHevcPipeContext& c, const uint8_t* pic, bool full);
    void ProgramFifos();
    void ProgramResultFifos(const uint8_t* pic);
    void ProgramPictureWords(const uint8_t* sh);
    void ProgramQpRefs(const uint8_t* sh);
    uint32_t SliceWord(const uint8_t* sh) const;
    uint32_t ContextWord(uint32_t ctx, uint32_t secondContext, bool go) const;
    void ProgramOverrideAndStats(bool restart, bool full);
    void ProgramReconstruction(const uint8_t* pic);
    void ProgramDataChannels(uint32_t ctx, const sHevcPipeContext& c, const uint8_t* pic, bool full);
    void ProgramLowResResults(bool full);
    void ProgramWeights(const uint8_t* sh);
    void ProgramPicturePage(uint32_t ctx, const uint8_t* sh);
    void ProgramLambdaModulation();
    void ProgramNeighbourRows(bool restart);
    void ProgramLowResCopy(const uint8_t* pic, bool withControl);
    void Kick(uint32_t ctx, uint32_t sliceType, bool full);
    void StartStagesMcpus(const sHevcPipeContext& c);
    bool PFastPath(const sHevcPipeContext& c, const uint8_t* pic, bool sameClient);
    bool RowsSplitBetweenTranscoders(const sHevcPipeContext& c) const;
    bool NalTypeFits(const sHevcPipeContext& c) const;
    void SetTranscodeCommon(const sHevcPipeContext& c);
    void SetTranscode(uint32_t xc, const sHevcPipeContext& c);
    void RunPositions(const sHevcPipeContext& c, const uint32_t* sizes, uint32_t sizeCount, uint32_t* positions,
                      uint32_t count);
    bool CollectDataFromTranscode(const sHevcPipeContext& c, uint8_t* hdr, const uint32_t* positions, uint32_t count,
                                  const uint32_t* sizes, uint32_t sizeCount);
    void LogTooManySlices();
    bool JoinRows(const uint32_t* sizes, uint32_t sizeCount);
    bool FitsOutput(const uint32_t* sizes, uint32_t sizeCount) const;
    bool CopyRowsByCpu(const uint32_t* sizes, uint32_t sizeCount);
    void WritePictureWords(const sHevcPipeContext& c, uint8_t* hdr);
    uint32_t WriteSliceHeadersHevc(uint8_t* hdr, const uint32_t* sizes, uint32_t sizeCount, uint32_t positions);
    uint32_t WriteCtuSliceHeaders(uint8_t* hdr, const uint32_t* sizes, uint32_t sizeCount);
    bool PlaceSliceHeader(uint8_t* hdr, uint32_t k, uint32_t bits, const uint8_t* sh);
    void SaveCoderState();
    void CollectDataFromCpus(bool frameDone);
    void CollectQpModData(const sHevcPipeContext& c, const uint32_t* seb, bool frameDone);
    void McpuQpModulation(const sHevcPipeContext& c, uint8_t* mb, uint8_t* me, uint8_t* md);
    void TakePictureQp();
    void McpuRegions(uint8_t* me);
    void StaticAreaSample();
    void StaticAreaMeasure(const sHevcPipeContext& c, uint8_t* hdr);
    void StaticAreaLowerQp(const sHevcPipeContext& c, uint8_t* me, bool intra);
    void StaticAreaNewMap(const sHevcPipeContext& c, uint8_t* me);
    void StaticAreaBorder(uint8_t* me, uint32_t frame);
    uint32_t StaticAreaMapWords() const;
    void StaticAreaSendMap();
    void ConfigureMCPUs(const sHevcPipeContext& c);
    void SwapBlockStats();
    uint8_t* BlkSsdBuffer();
    // Shared by the buffer's users as a compile-time size in bytes; 3264 bytes are 816 32-bit
    // words.
    static constexpr uint32_t kBlkSsdBytes = 3264;  // the block statistics after the reconstruction's block
    void ConfigureNoMCPUs(const sHevcPipeContext& c);
    // Both feature words come back through the reference parameters, and being const the method
    // leaves the controller's own members unchanged.
    void McpuFeatures(const sHevcPipeContext& c, uint32_t& features, uint32_t& featuresQpMod) const;
    void ProgramMbInputRegisters();
    void StitchColoData();
    void SetUpProgram(const uint8_t* videoParams);
    void SetUpStageSwitches(const uint8_t* videoParams);
    sHevcStageInputs StageInputs(const sHevcPipeContext& c) const;
    void SetMdFwParams(const sHevcStageInputs& in);
    void SetMdScalingFwParams(uint32_t force, uint32_t type);
    void SetMeFwParams(const sHevcStageInputs& in, uint32_t ctx);
    void SetRcrFwParams(const sHevcStageInputs& in);
    void SetRcrScalingFwParams(uint32_t type);
    void SetBefFwParams(const sHevcPipeContext& c, const sHevcStageInputs& in);
    void SetSaoRDDOffsetParams();
    void SetStageParams(uint32_t ctx, const sHevcPipeContext& c);
    void ContinuePicture(sHevcPipeContext& c, uint32_t ctx, uint32_t slicesBefore);
    void StartMcpus();
    uint32_t SliceRowShift() const;
    uint32_t SliceOfEntry(const sHevcPipeContext& c, uint32_t entry) const;
    void TakeRateControlQp(sHevcPipeContext& c);
    uint32_t ChargedHeaderBits() const;
    void ChargeTranscodeBits(const sHevcPipeContext& c, const uint8_t* hdr, uint32_t runBytes);
    void HandleDPBForFrameDrop();
    // Compared with g_LastBlkSSDClientID on destruction, so it has to hold the client's real id
    // before this controller publishes a block statistics buffer.
    uint32_t mClientId = 0;
    // Carries the decisions ProcessPipeReset acts on and the pointers to the pipe contexts.
    // Callers may pass a running context number: the accessor keeps its low bit, so 3 picks
    // ctx[1]. The contexts belong to the framework heap.
    sHevcPipeState mPipe{};
    sHevcProgram mProg{};
    sHevcTranscode mXc{};
    // A P picture after a P picture of the same client keeps its programming.
    uint32_t mPrevFrameType = 13, mPrevCodingType = 0, mPrevL0 = 0;
    sSlicePrepParams mCommon{};
    // The resets read secondEngine and chromaFormat from here. With a wrong secondEngine the
    // second engine's reference words would be left standing or written without need.
    sHevcStreamValues mValues{};  // derived at the set-up
    sCRCStatPerFrame mStats{};    // rate control's record of the picture
    sHevcRpsState mRpsState{};    // the reference sets between pictures
    // Owned, and null where the stream has no buffer managed here; delete accepts the null.
    H265VideoEncoderDPB* mDpb = nullptr;
    H265VideoEncoderDPB* mLrmeDpb = nullptr;  // the low-resolution stage's own, firmware-managed streams
    // Its hist pointer owns a framework heap block that the destructor frees, so the struct must
    // not be copied into another owner.
    sHevcLrme mLrme{};
    sHevcStaticAreaState mSa{};
    sHevcQpModState
        mQm{};  // the QP modulation between pictures  // firmware-managed streams only  // what the slice preparation keeps between pictures
    // Any non-zero value makes ProcessInit print the parameters through OrvoDebugInitHevc.
    uint32_t mVerbose = 0;    // the payload's diagnostics word, copied at init
    // Each of the four records is null or a block from the framework heap, because the destructor
    // releases them with _ruzFree.
    uint8_t* mVps = nullptr;  // the header records, copied at init
    uint8_t* mSps = nullptr;
    uint8_t* mPps = nullptr;
    uint8_t* mRps = nullptr;
    uint32_t mHeaderBits = 0;
    // An array released with delete[], so it has to come from new[] and not from the framework
    // heap.
    uint8_t* blkSsdBuffer = nullptr;
    sStaticAreaWorker* mStaticArea = nullptr;  // static areas in mode 1 or 2 (with its task)
    // Borrowed from the caller of SetStitchingPtrAndSemas, as is the pointer below; both stay null
    // if that is never called.
    void* stitchingJob = nullptr;              // sStitchingJob
    void* stitchingFlags = nullptr;            // _sStitchingFlagsType
};

// Mirrors the HEVC controller for H.264, with its set-up gathered in one heap block, mSetup, which
// is made on the first ProcessInit. Its reset switches are plain members here instead of fields of
// the pipe state.
class CAVCController : public CORVOCommonController {
public:
    CAVCController(const char* name, CObject* parent, int priority, unsigned long stack, bool debug);
    ~CAVCController() override;
    // Takes its choices from secondEngine, largeIntraOnly and the chroma format in mSetup. It
    // tolerates a null mSetup by leaving the chroma register alone.
    void ProcessPipeReset() override;
    void ProcessTranscodeReset() override;
    // As with HEVC, the result is in record->status and the return value is 0.
    int ProcessInit(CORVOControllerHevcInitCmd* record) override;
    uint32_t InitEncodingParameters(CORVOControllerHevcInitCmd* record) override;
    void StartNewSequence();
    uint32_t HeaderBits() const { return mHeaderBits; }

    int ProcessPipeStart(void* request) override;
    int ProcessRateControlAccumulateBits() override;
    int ProcessTranscodeStart(void* request) override;
    int ProcessPipeDone() override;
    int ProcessTranscodeDone(void* argument) override;
    int ProcessLRMEStart(void* request) override;
    void ProcessLRMEDone() override;
    // Null before the first ProcessInit, and after it if the allocation failed. The block is owned
    // by the controller.
    const sAvcSetup* Setup() const { return mSetup; }
    const sStaticAreaWorker* StaticAreaWorker() const { return mStaticArea; }
    const sAvcPipe& PipeState() const { return mPipe; }
    // May be null, since the pipe's picture buffer exists for firmware-managed streams.
    const H264VideoEncoderDPB* Dpb() const { return mDpb; }
    const sAvcSliceTypeHistory& SliceTypeHistory() const { return mSliceTypes; }

private:
    // Also allocates mSetup, zeroes it and then fills the tables, in that order, since the
    // clearing would wipe any table written before it.
    void SetDefaultParameters();
    void SetUpRateControl(const uint8_t* videoParams);
    void SetUpFrameType(const uint8_t* videoParams);
    bool SetUpReferences(const uint8_t* videoParams);
    void SetUpStaticAreas();
    sAvcPipeContext* PipeContext(uint32_t ctx);
    void ManageDPB(sAvcPipeContext& c, uint8_t* pic);
    void FirstPictureAsIdr(sAvcPipeContext& c, bool first);
    void TakeFrameDecisions(const sAvcPipeContext& c, uint32_t la, uint32_t secondSet);
    bool CheckReferences(const sAvcPipeContext& c, const uint8_t* pic);
    void TakePictureBuffers(sAvcPipeContext& c, const uint8_t* pic, const uint8_t* cs, bool second);
    void TakeQp(sAvcPipeContext& c);
    void setPipe(const uint8_t* pic);
    void ProgramFixedWords(bool restart);
    void ProgramModeAndSize(const uint8_t* sh);
    void ProgramLowResResults(const uint8_t* pic, uint32_t ctx);
    void ProgramReferences(const uint8_t* sh, const uint8_t* pic);
    uint32_t ProgramRunRows();
    void ProgramSource(const uint8_t* pic);
    void ProgramOverrideAndStats(const sAvcPipeContext& c, bool restart);
    void ProgramReconstruction(const uint8_t* pic);
    void ProgramDataChannels(const uint8_t* sh, uint32_t ctx, bool restart);
    void ProgramQpAndLambdas();
    // The motion search's slice words; their SliceHeader and
    // SkipDirectEnable words go into the configuration block too.
    struct sAvcSliceWords {
        uint32_t sliceHeader, skipDirect, profileCode;
        bool colocated;
    };
    // Its result is an argument of ProgramConfigBlock, so it has to run first. Passing the words
    // on keeps the registers and the configuration block in agreement.
    sAvcSliceWords ProgramSliceWords(const uint8_t* sh);
    void ProgramConfigBlock(const sAvcSliceWords& w, const uint8_t* sh, uint32_t ctx, uint32_t h);
    void ProgramWeightScaling(const uint8_t* sh);
    void CheckBipredWeights(const uint8_t* sh);
    void ApplyTables(const uint8_t* sh);
    void ProgramDeblocking(const uint8_t* sh);
    void StartStages(const uint8_t* sh, uint32_t ctx, const uint8_t* pic);
    void ConfigureMCPUs(const uint8_t* pic);
    // Fills the two reference parameters and, being const, changes no member.
    void McpuFeatures(const uint8_t* sh, uint32_t& features, uint32_t& featuresQpMod) const;
    void RestartSlice(sAvcPipeContext& c);
    void McpuQpModulation(const sAvcPipeContext& c, uint32_t* mb, uint32_t* me);
    void McpuCavlcBlock(const uint8_t* sh, uint32_t* cavlc);
    void McpuOptionD(const sAvcPipeContext& c, uint32_t* mbInput);
    uint32_t StaticAreaLowerQp(const sAvcPipeContext& c, uint32_t* motionEst);
    uint32_t StaticAreaPictureMode(const sAvcPipeContext& c, uint32_t* motionEst);
    void StaticAreaLevel(uint32_t level);
    bool StaticAreaApplies(const sAvcPipeContext& c) const;
    bool StaticAreaNewMap();
    void StaticAreaSendMap();
    void StaticAreaCollect(const sAvcPipeContext& c, uint8_t* hdr, const uint32_t* reconChroma,
                           uint32_t motionEstState);
    void StaticAreaSample(uint32_t state, uint32_t frame, uint8_t nonReference, uint8_t* hdr);
    uint32_t StaticAreaZeroBlocks() const;
    bool HeaderFitsUnits(const sAvcPipeContext& c) const;
    void SetTranscode();
    void setLRME(const uint8_t* pic, bool start);
    void StageLRME(uint8_t* cmd);
    void LrmeReferences(const uint8_t* sh, const uint8_t* pic, uint32_t pitch);
    void CollectDataFromCpus(bool frameDone);
    void CollectFlatArea(const uint32_t* cavlc, const uint32_t* reconChroma, uint32_t frame, uint32_t type);
    void StitchColoData(const sAvcPipeContext& c);
    void CheckBinLimit(const sAvcPipeContext& c);
    bool CollectDataFromTranscode(const sAvcPipeContext& c, const sCOrvoTranscodeDoneInternal* done);
    sAvcTranscode mXc{};
    // No histogram is kept here, which is why this destructor, unlike the HEVC one, frees no hist.
    sHevcLrme mLrme{};  // the stage's counts (its histogram and weights are HEVC's alone)
    sAvcPipe mPipe{};
    sAvcSliceTypeHistory mSliceTypes{};
    sAvcMcpuState mMcpu{};
    sAvcStaticState mSas{};
    sSlicePrepParams mCommon{};
    sCRCStatPerFrame mStats{};
    // Non-zero makes ProcessInit call OrvoDebugInitAvc with the two parameter sets.
    uint32_t mVerbose = 0;
    uint32_t mClientId = 0;
    // Both parameter sets are arrays released with delete[], so they must be made with new[], not
    // _ruzMalloc.
    uint8_t* mSps = nullptr;
    uint8_t* mPps = nullptr;
    uint32_t mHeaderBits = 0;
    // Non-zero makes the pipe reset clear the second search engine's slots as well.
    uint8_t secondEngine = 0;
    // Non-zero makes the pipe reset switch the reconstruction writes off after the general
    // clearing.
    uint8_t largeIntraOnly = 0;
    uint8_t mFastSim = 0, mUseMcpu = 0;
    uint32_t mHwVersion = 0;
    // Made once and then kept for the controller's life, so pointers into it stay good until
    // destruction.
    sAvcSetup* mSetup = nullptr;               // framework heap
    sStaticAreaWorker* mStaticArea = nullptr;  // static areas in mode 1 or 2 (with its task)
    H264VideoEncoderDPB* mDpb = nullptr;       // the pipe's, firmware-managed streams
    H264VideoEncoderDPB* mLrmeDpb = nullptr;   // the low-resolution stage's
    // Owned and deleted with the controller; null when no such writer is in use.
    WriteBits* mCavlcWriter = nullptr;         // usageMode 1: one header a slice
    // Part of the object itself and zeroed with it, so it needs no release, but it makes each
    // controller larger by the full product of records and record bytes.
    uint8_t mCavlcArea[kAvcCavlcRecords * kAvcCavlcRecordBytes] = {};
};
