// CVideoFlowRidez: this generation's job flow ("VFlow" and "SFlow"). A
// frame request becomes a job with its own snapshot of the channel's
// configuration; when the channel may run it the job takes its output
// buffers, an id, a DMA-manager slot and one to three engine requests
// (steps), which the stages program; every completion comes back as an
// acknowledgement, and a completed job hands its frame, statistics and
// side outputs on and releases what it held.
//
// Stages: statistics, rescale, Bayer, RSM, the raster, tile and
// multi-scale pyramids of temporal fusion, colour, the BES streams, the
// auxiliary pyramid, vision and the hue map.
#pragma once
#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include "camera/frame/jobflow/flow_base.h"

class CISPLogicalDMAManagerRidez;
class CISPLogicalDMARidez;
class CIspHWRegConfig;
struct sMetaData;

namespace jobflow {

enum eDmaGroup : uint32_t {
    kGrpRscl = 1,
    kGrpStat = 2,
    kGrpBayer = 3,
    kGrpRsm = 4,
    kGrpClr = 5,
    kGrpBes = 6,
    kGrpAux = 7,
    kGrpVis = 8,
    kGrpHue = 10,
    kGrpMs = 11
};
enum eDst : uint32_t {
    kDstRscl0 = 0,
    kDstRscl1 = 1,
    kDstBayer = 2,
    kDstDem = 3,
    kDstRsm = 4,
    kDstRast = 5,
    kDstTile = 6,
    kDstClrFE = 7,
    kDstClrBE = 8,
    kDstAux = 9,
    kDstBes = 10,
    kDstStats0 = 11,
    kDstStats1 = 12,
    kDstBeif = 13,
    kDstVis0 = 14,
    kDstVis1 = 15,
    kDstVisSDet = 16,
    kDstHueMap = 18,
    kDstMsFe = 19,
    kDstMsBe = 20
};
inline constexpr uint32_t kSlots = 7, kSelects = 5;

struct sDmaSlot {
    CISPLogicalDMAManagerRidez* manager;
    uint32_t index;
    uint32_t lastDmaEnable[8];  // groups 1 to 8
};

// Temporal fusion's reference pyramid is kept in rings of tile rows: per
// ring (scale 0, scale 1 luma, scale 1 chroma) the row in lines and its
// byte offset, for the reads and for the writes.
struct sFusionRings {
    uint32_t readRow[3], writeRow[3];
    uint32_t readOffset[3], writeOffset[3];
};
static_assert(sizeof(sFusionRings) == 48);

struct sChannelInfoRidez : sChannelInfoBase {
    uint8_t mstfActive, mstfFirst;
    // The fusion references, scale 0, scale 1 and scales 2-5: the first
    // set a job reads, the current set it writes; both share the first two,
    // the third alternates from job to job.
    CBuffer* mstfFirstBuf[3];
    CBuffer* mstfBuf[3];
    sFusionRings rings;
    int16_t lastReqIdx;
    CBuffer* heldAux;
    sFlowBaseOutStrmConfig outStrm[kSelects][3];
    uint32_t dmaEnable[kDmaGroups];
    sFlowBaseAlgDataInfo algData;
    sFlowBaseStatsBufferInfo statsConfig[2];
    uint8_t visProcDmaDst[40];
    uint8_t hueMapDmaDst[12];
    sDmaSlot slots[kSlots];
    uint32_t slotCount;
    void* lastHeldPplInfo;
    uint32_t lastOutputTime;
    uint32_t maxLatency;
    // Buffers kept for a stop the engine never answered: released once the
    // engine reports or the channel is set up again.
    CFifo* orphanQ;
};

struct sIspPipelineInfoRidez {
    uint32_t pplMode, dataSource;
    CMsgQueue::sEntry* request;
    sFlowBaseInputConfig inStrm;
    // The statistics' raw input: the source pipe 1 window (the binned raw
    // of a separate source), 255 for the job's own source.
    uint32_t statsSrc;
    sFlowBaseInputConfig statsIn;
    sFlowBaseOutStrmConfig outStrm[kSelects][3];
    uint8_t numBesOutStrm;
    uint32_t jobId;
    int32_t seqNum;
    int16_t reqIdx;
    uint8_t passId, stepId, outSel, complete, finalPass, requestFlags;
    uint32_t mpMode, msMode;
    sSyncBuffer* syncBuffer;
    uint32_t dstEn;
    uint8_t tileGdcEnable, tileGdcFlag2;
    uint32_t stepDmaMgr[kMaxSteps];
    uint32_t stepSource[kMaxSteps];
    uint32_t jobIdOfStep[kMaxSteps];
    uint8_t stepCached[kMaxSteps];
    uint8_t stepsDone, stepCount;
    uint32_t dmaEnable[kDmaGroups];
    sFlowBaseAlgDataInfo algData;
    sFlowBaseStatsBufferInfo statsConfig[2];
    CBuffer *bufOut, *bufOut2, *bufOutClr, *bufOutAux, *bufOutRscl, *bufOutRscl1, *bufOutRawAux;
    CBuffer *hithBuf, *rsclSide0Buf, *rsclSide1Buf, *statsBuf0, *statsBuf1, *sdetBuf, *bufOutVis0, *bufOutVis0Alt,
        *keyBuf, *hueMapBuf;
    // The vision-processing picture when vision pipe 0 takes `bufOutVis0`
    // from the same pool (returned with the job).
    CBuffer* bufOutVisProc;
    // The output pictures the job's DMAs write (bits: 0 `bufOut`, 1
    // `bufOut2`, 2 `bufOutClr`): they leave with their planes' payloads.
    uint8_t picturesWritten;
    // Tiled distortion correction: the colour output the scaler reads back
    // (pool 31) and the channel's companion line counts (luma low half,
    // chroma high half).
    CBuffer* tileGdcBuf;
    uint32_t tileGdcParam;
    CBuffer *pyrLumaBuf, *pyrChromaBuf, *auxOutBuf;
    sFlowBasePyramidConfig auxPyr;  // the channel's pyramid when the job came
    // The raster pyramid (pools 20-22) and the fusion references: 0-2 read
    // by the multi-scale stage, 3-5 written by the tile stage.
    sFlowBaseMultiScaleDMAConfig rastPyr, tilePyr;
    CBuffer* rastBuf[3];
    CBuffer* mstfBuf[6];
    uint8_t mstfInUse, mstfFirst;
    uint8_t heldReleased;
    uint8_t fusion;   // the job runs temporal fusion
    uint8_t dropped;  // the job failed in preparation: drop it
};

// The 88-byte algorithm-data record in the pool-6 buffer.
struct sAlgDataRecord {
    CBuffer* buffers[11];
};
static_assert(sizeof(sAlgDataRecord) == 88);
// Its message's extra, laid as algorithm control reads a returned
// statistics message: request at 8, the dropped mark (its error count) at
// 12, the modes at 16 and 20, pass and step at 24 and 25.
struct sAlgDataExtra {
    uint32_t channel, frameNumber;
    int32_t reqIdx;
    uint8_t dropped, pad0[3];
    uint32_t mpMode, msMode;
    uint8_t passId, stepId, pad1[6];
    uint64_t value;
};
static_assert(sizeof(sAlgDataExtra) == 40 && offsetof(sAlgDataExtra, reqIdx) == 8 &&
              offsetof(sAlgDataExtra, dropped) == 12 && offsetof(sAlgDataExtra, mpMode) == 16 &&
              offsetof(sAlgDataExtra, passId) == 24 && offsetof(sAlgDataExtra, value) == 32);
inline sAlgDataExtra AlgDataExtra(uint32_t ch, uint32_t frame, const sIspPipelineInfoRidez& job, bool dropped,
                                  uint64_t value) {
    sAlgDataExtra e{};
    e.channel = ch;
    e.frameNumber = frame;
    e.reqIdx = job.reqIdx;
    e.dropped = dropped;
    e.mpMode = job.mpMode;
    e.msMode = job.msMode;
    e.passId = job.passId;
    e.stepId = job.stepId;
    e.value = value;
    return e;
}
struct sFrameOutExtra {
    uint32_t frameNumber;
    uint16_t width, height;
    uint32_t channelsInSync;
};

}  // namespace jobflow

class CBufferPoolStatic;

class CVideoFlowRidez : public CFlowBase {
public:
    using sChannelInfoRidez = jobflow::sChannelInfoRidez;
    using sIspPipelineInfoRidez = jobflow::sIspPipelineInfoRidez;
    static constexpr unsigned long kInputs = 3, kOutputs = 7, kPools = 32, kStackWords = 9216;
    static constexpr int kStopPolls = 100;
    static constexpr int64_t kStopPollUs = 1000;

    CVideoFlowRidez(const char* name, CObject* parent, int priority, unsigned long inChannels,
                    unsigned long outChannels);
    ~CVideoFlowRidez() override;
    using CObject::Info;
    void Info() const override;

    // ---- facades ----
    int SetupFlow(jobflow::sFlowBaseSetupInfo* info, uint64_t ch);
    int StartFlow(int16_t reqIdx, uint16_t pass, const jobflow::sFlowBaseAlgDataInfo* algData, uint64_t ch);
    int UpdateAlgData(int16_t reqIdx, uint16_t pass, const jobflow::sFlowBaseAlgDataInfo* algData, unsigned* out,
                      uint64_t ch);
    int StatsBufferConfig(const jobflow::sFlowBaseStatsBufferInfo* info, uint64_t ch, uint32_t statsIndex);
    // The vision outputs' record (command 28).
    int SetVisProcDmaDstConfig(const jobflow::sFlowBaseVisProcDmaDstConfigInfo* info, uint64_t ch);
    int StartMSTF(const uint8_t* config64, uint64_t ch);
    int StopMSTF(uint64_t ch, bool release);
    // Its done interrupts and DMA-manager slots back, then the base's.
    void EngineClientGone(const CIspEngineClientRidez* client) override;

    // ---- job cycle ----
    void* GetPplInfo(const jobflow::sFrameExtraInfo* extra, uint32_t ch) override;
    int PrepareIspEngJob(uint32_t ch) override;
    int PrepareBuffers(CMsgQueue::sEntry* request, sChannelInfoRidez* c, const uint8_t* meta);
    void ProcessIspEngJobDone(uint32_t jobId) override;
    void DropFrame(CMsgQueue::sEntry* request) override;
    void FreePplResource(sIspPipelineInfoRidez* job, sChannelInfoRidez* c);
    void DumpHWRegisters(uint32_t ch, uint32_t offset, uint32_t count, uint32_t reqIdx, bool direct) override;
    // The source's name and the names of the destinations set; printed
    // before each preparation above dump level 200.
    void PrintSrcDst(uint32_t source, uint32_t destinations) const;

    // ---- stages ----
    void PrepareDmaRaw2Yuv(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaStats(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaRsclProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void RsclOutputs(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m);
    void ClrSideOutputs(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m);
    void HithDma(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m, uint32_t which);
    void PrepareDmaRsmProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaBayerProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaVisProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void VisPipeOutputs(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CISPLogicalDMAManagerRidez& m, bool yuv2yuv);
    CBuffer* TakeVisBuffer(sChannelInfoRidez* c, uint32_t pool, const char* what);
    void PrepareDmaYuv2Yuv(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaSif2BesBitPerfect(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaYuvReplay(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    static void LscTableDma(CISPLogicalDMAManagerRidez& m, const jobflow::sFlowBaseAlgBuffer& table);
    void PrepareDmaClrProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaBesProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    // The scaler's read of the colour output under tiled distortion
    // correction (155/156).
    void BesReadBack(sIspPipelineInfoRidez* job, CISPLogicalDMARidez* luma, CISPLogicalDMARidez* chroma,
                     bool companion) const;
    // The colour output and the read-back meet line by line in one step
    // (chip revision 3 on, the channel not asking for a step of its own).
    static bool TileCompanion(const sIspPipelineInfoRidez* job);
    void TileCompanionWord(CISPLogicalDMARidez* d, const sIspPipelineInfoRidez* job, uint32_t plane,
                           bool companion) const;
    void PrepareDmaAuxPyrProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    // The companion word of a pyramid channel: mode 3 in the first step of
    // multi-step mode 4, the flow's bit, the line count.
    uint32_t PyramidCompanionWord(const sIspPipelineInfoRidez* job, uint32_t lines) const;
    void PrepareDmaHueMap(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaRastProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaTileProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void PrepareDmaMsProc(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    // The lines a reference ring holds: 4 x (header size / header pitch),
    // 0 without a pitch.
    static uint32_t RingCapacity(uint64_t headerPitch, uint64_t headerSize);
    // The nine compression words of plane `plane` of `b`'s pool (zeros and
    // a line without a type-1 layout); whether its pool lays type 1.
    bool CompressWords(const CBuffer* b, uint32_t plane, uint64_t (&w)[9]) const;
    static bool Compressed(const CBuffer* b);
    // Where the chroma read of the hue map starts: plane 0 + height x stride,
    // rounded up to 64 bytes.
    static uint64_t HueMapChromaAddress(uint64_t plane0, uint32_t height, uint32_t stride);

    // ---- outputs ----
    void OutputFrame(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    // A frame whose metadata asks for it saves its raw, sensor-interface
    // raw, metadata and first output to the host, named by channel and tag.
    void SaveFrameForDebug(const sChannelInfoRidez* c, const sIspPipelineInfoRidez* job, const sMetaData& m,
                           uint32_t tag);
    // Face rectangles, region overlays and the overlay service's content
    // into the first uncompressed output among bufOut2, bufOut, bufOutClr.
    void DrawOverlays(const sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    // The eight buffers of the frame-out; heldAux is taken from the channel.
    void FrameOutSlots(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, const sMetaData* m, CBuffer* (&slots)[8]);
    // The last of a pyramid buffer's 1 to 4 levels (one a plane) printed
    // into the log as JSON-framed Base64 (width and height: the pyramid's
    // input, each level half the one above).
    void LogLastPyramidLevel(CBuffer* pyramid, const sMetaData& m, uint32_t width, uint32_t height, uint32_t levels,
                             uint64_t ch, uint32_t frame) const;
    void OutputAlgData(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, bool dropped);
    // The outputs after the frame-out: the face-detection pyramid (pin 4),
    // the visual-inertial input (5), the blur metric (6) and the pre-scaled
    // frame for frame history (3), each as the frame's metadata asks.
    void OutputFDPyr(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    void OutputFrameExtras(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, const sMetaData& m, uint32_t frame);
    // The blur metric's luma pyramid of the delivered frame (pin 6) where
    // the job has none of the hardware's: the first output's luma, then
    // box-downscaled to a half and a quarter, in host-shared buffers (the
    // host's remote run reads them) made for the channel's first such
    // frame.
    void OutputBlurPyramid(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, const sMetaData& m);
    // Whether that pyramid is made for a channel: while its focus filter
    // scores with the blur metric (the controller follows the filter's
    // blur-metric property), so that no frame pays for it otherwise.
    void BlurPyramidEnable(uint64_t ch, bool on) {
        if (ch < kBlurPyramidChannels) mBlurPyramidOn[ch].store(on);
    }
    bool BlurPyramidEnabled(uint64_t ch) const { return ch < kBlurPyramidChannels && mBlurPyramidOn[ch].load(); }

    sChannelInfoRidez* ChannelRidez(uint32_t ch) const { return static_cast<sChannelInfoRidez*>(Channel(ch)); }
    uint32_t JobsFree() const;

protected:
    int DispatchCommand(uint32_t opcode, sChannelInfoBase* c, uint8_t* args, unsigned long length) override;
    int ExtraCmdProcessor(uint32_t opcode, unsigned long length, void* record) override;
    void LastRequestIndex(sChannelInfoBase* c, int16_t reqIdx) override;

private:
    // Commands (record after the channel word).
    int CmdSetupFlow(sChannelInfoRidez* c, uint8_t* a);
    int CmdExitFlow(sChannelInfoRidez* c, const uint8_t* a);
    int CmdStartFlow(sChannelInfoRidez* c, const uint8_t* a);
    int CmdStopFlow(sChannelInfoRidez* c);
    int CmdUpdateAlgData(sChannelInfoRidez* c, uint8_t* a);
    int CmdEnableDma(sChannelInfoRidez* c, const uint8_t* a);
    int CmdStatsBufferConfig(sChannelInfoRidez* c, const uint8_t* a);
    int CmdConfigOutStrm(sChannelInfoRidez* c, const uint8_t* a);
    int CmdConfigOutStreamSelect(sChannelInfoRidez* c, const uint8_t* a);
    int CmdStartMSTF(sChannelInfoRidez* c, const uint8_t* a);
    int CmdStopMSTF(sChannelInfoRidez* c, const uint8_t* a);
    // Fusion's bypasses on and the non-fusion colour setting in a request's
    // registers, for a waiting job that loses temporal fusion.
    static void RestoreFusionOffConfig(CIspHWRegConfig& config);
    int CmdEnableOptionalPipeDst(sChannelInfoRidez* c, uint8_t* a);
    uint32_t AdjustDstEn(const sChannelInfoRidez* c, uint32_t dstEn, uint32_t streams) const;
    void RegisterDone(sChannelInfoRidez* c);
    void ReturnSlots(sChannelInfoRidez* c);
    void UnregisterDone(sChannelInfoRidez* c);

    sIspPipelineInfoRidez* JobOf(const CMsgQueue::sEntry* request) const;
    sIspPipelineInfoRidez* FindJob(sChannelInfoRidez* c, uint32_t jobId, unsigned long* index) const;
    void Retire(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, int state);
    void FreeOldestHeld(sChannelInfoRidez* c);
    void ReleaseJobBuffers(sIspPipelineInfoRidez* job);
    void TakeReferences(sChannelInfoRidez* c);
    void ReturnRequest(CMsgQueue::sEntry*& request);
    void Submit(sChannelInfoRidez* c, sIspPipelineInfoRidez* job);
    int DropForBuffers(sChannelInfoRidez* c, CMsgQueue::sEntry* request, const char* what);
    bool AppendStep(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t source);
    CISPLogicalDMAManagerRidez* StepManager(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t* slot = nullptr);
    bool GroupChanged(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t group, uint32_t word);
    bool SlotGroupChanged(sChannelInfoRidez* c, uint32_t slot, uint32_t group, uint32_t word);
    static uint32_t StepSource(const sIspPipelineInfoRidez* job);
    void RasterChannels(CISPLogicalDMAManagerRidez& m, const sIspPipelineInfoRidez* job, uint32_t first, int32_t mode);
    void ReferenceChannels(CISPLogicalDMAManagerRidez& m, sIspPipelineInfoRidez* job, CBuffer* const refs[3],
                           uint32_t first, uint32_t (&row)[3], uint32_t (&offset)[3]);
    // The level and plane pyramid slot `slot` (0-4) writes under the job's
    // pyramid DMA word (luma bits 3, 5, 7, 9, 11; chroma 4, 6, 8, 10, 12).
    static uint32_t PyramidPlane(uint32_t word, bool chroma, uint32_t slot);
    // Pipe-select word `index` of the job's request (0xFFFFFFFF without one).
    static uint32_t PipeSelect(const sIspPipelineInfoRidez* job, uint32_t index);
    void FillSyncBuffer(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, CBuffer* first, CBuffer* vision);
    void Route(sChannelInfoRidez* c, sIspPipelineInfoRidez* job, uint32_t source, uint32_t destination);
    void ReleaseAlgData(jobflow::sFlowBaseAlgDataInfo& a);
    void KeepOrphans(sChannelInfoRidez* c);
    void ReleaseOrphans(sChannelInfoRidez* c);

    CPool* mJobPool;
    struct sBlurPyramid {
        void* memory;
        CBufferPoolStatic* pool;
        uint32_t width, height;  // the input the levels were sized for
    };
    static constexpr uint32_t kBlurPyramidChannels = 8;
    sBlurPyramid mBlurPyramid[kBlurPyramidChannels] = {};
    std::atomic<bool> mBlurPyramidOn[kBlurPyramidChannels] = {};
    CBufferPoolStatic* BlurPyramidPool(uint32_t ch, uint32_t width, uint32_t height);
    sChannelInfoRidez* mRecords = nullptr;
};
