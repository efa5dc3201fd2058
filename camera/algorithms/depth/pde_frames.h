// The depth filter's frame task: the frames the flow sends on its pins,
// sorted into use cases, one engine run at a time (the others wait in
// the filter queue), the run's end on the engine's interrupt, the
// engine's power with the first frame and a channel's stop. Of the use
// cases the structured-light run, the rear pair (paired by sync tag),
// split PD, the host's stereo and the front pair are built.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "camera/algorithms/depth/front_stereo.h"
#include "camera/algorithms/depth/gp_stereo_request.h"
#include "camera/algorithms/depth/pde_queue.h"
#include "camera/algorithms/depth/sdof_gms.h"
#include "camera/algorithms/depth/zuriri_gmc.h"
#include "camera/algorithms/depth/zuriri_meta.h"
#include "camera/frame/roi/roi_service.h"
#include "framework/active/io_object.h"

class CBuffer;
struct sMetaData;
class CPDEDrv;
class CPDEProc;

// The output configuration of opcode 2.
struct sPDEOutputConfig {
    uint32_t type;
    uint16_t width, height;
    uint32_t flags;
};
static_assert(sizeof(sPDEOutputConfig) == 12);

class CPDEFrames : public CMultiFilter {
public:
    static constexpr unsigned long kChannels = 6, kInPins = 7, kOutPins = 9, kPools = 13, kStackWords = 20480;
    static constexpr unsigned long kZuririChannel = 3;
    enum eUseCase : uint32_t { kZuririUC, kRearPortraitUC, kFrontPortraitUC, kSplitPdUC, kGpStereoUC, kNoUC };
    enum eOutPin : unsigned long { kOutFrame = 0, kOutIC = 1, kOutDepth = 2, kOutAeir = 4, kOutPceAlgo = 6 };
    static constexpr unsigned long kGmsAnswerPin = 5;
    // The rear cameras' channels.
    static constexpr unsigned long kWide = 0, kTele = 1, kSuperWide = 4;
    static constexpr uint32_t kNoRegs = 23, kEngineLine = 92, kFrameReprocess = 2;

    CPDEFrames(const char* name, CPDEProc* owner, int priority);
    ~CPDEFrames() override;
    using CObject::Info;

    static uint32_t UseCaseOf(unsigned long ch, unsigned long pin);
    // Channel 3 configures the structured-light output; 0, 1 and 4 the
    // rear one. Another channel has no record (-1).
    int SetOutputConfig(unsigned long ch, const sPDEOutputConfig& c);
    void ForceReprogram() { mRegsType = kNoRegs; }
    // Property 0x400F: the refit state is cleared before the next frame
    // (on the filter's task, where the state lives).
    void AskGmcClear() { mGmcClearAsked.store(true); }
    // Property 0x401D: the next `frames` rear frames are dumped whatever
    // the flags say.
    void ArmRearDumps(uint32_t frames);

    bool Busy() const { return mBusy; }
    bool Powered() const { return mPowered; }
    uint32_t RunsStarted() const { return mStarted; }
    uint32_t RunsCompleted() const { return mCompleted; }
    uint32_t Declined() const { return mDeclined; }
    // The safety notices image capture took, and the last one's.
    uint32_t NoticesSent() const { return mNotices; }
    const zuriri::sSafetyNotice& LastNotice() const { return mLastNotice; }
    uint32_t RegsType() const { return mRegsType; }
    CPDEDrv* Driver() const { return mDrv; }
    uint32_t Waiting(uint32_t useCase) const { return mQueue.Waiting(useCase); }
    const zuriri::CZuririGmc& Gmc() const { return mGmc; }
    // The rear pair: the half kept for its partner (its sync tag and
    // channel), the pairs' calibrations (0 tele/wide, 1 wide/super-wide;
    // null until a frame of the pair came) and the GMS corrections.
    bool RearStored() const { return mRear.stored; }
    uint32_t RearStoredTag() const { return mRear.tag; }
    unsigned long RearStoredChannel() const { return mRear.ch; }
    const uint8_t* RearCalibration(uint32_t pair) const { return pair < 2 ? mRearCal[pair] : nullptr; }
    const sdof::sGmsTotals& GmsTotals() const { return mGms; }
    // The board the rear passes follow (the environment's unless set).
    void BoardSet(uint32_t board) { mBoard = board, mBoardSet = true; }
    uint32_t GmsRequests() const { return mGmsLoop.requests; }
    uint32_t SplitPdFrames() const { return mSpdFrames; }
    // General-process stereo: requests finished (every depth output run)
    // and engine runs made for them.
    uint32_t GpStereoRequests() const { return mGpRequests; }
    uint32_t GpStereoRuns() const { return mGpRuns; }
    uint32_t SplitPdReprograms() const { return mSpdReprograms; }
    // The front pair: 0 idle, 1 its infrared step done (waiting for the
    // colour frame), 2 its stereo passes running; the pairs finished.
    uint32_t FrontState() const { return mFrontState; }
    uint32_t FrontFrames() const { return mFrontFrames; }
    uint32_t GmsLineFits() const { return mGmsLoop.fits; }
    uint32_t GmsSkips() const { return mGmsLoop.skips; }
    uint32_t RearFrames() const { return mRearFrames; }
    // Rear frames received on pin 1, and pairs given up for a frame
    // without its picture.
    uint32_t RearFramesIn() const { return mRearIn; }
    uint32_t RearWithoutPicture() const { return mRearNoPicture; }
    bool GmcInFlight() const { return mGmcInFlight; }
    // The structured-light sub-case (1: a bracket's frames) and the frame
    // kept for the refit's reprocessing.
    uint32_t SubCase() const { return mSubCase; }
    bool Holding() const { return mHeld.count != 0; }
    uint32_t GmcSent() const { return mGmcSent; }
    // The refit procedure's answer (any task): kept for the filter's task.
    void ZuririGMCAnswered(uint32_t status);

protected:
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    // The stereo calibration processor's answer (pin 5), applied at once.
    void DataProcessor(unsigned long input, unsigned long length, void* data) override;
    int SignalProcessor(volatile unsigned long* semaphore) override;
    void ChannelStarted(unsigned long ch) override {
        if (ch < 5) mChannelMask |= 1u << ch;
    }
    void ChannelStopped(unsigned long ch) override;

private:
    struct sOutputConfig {
        uint8_t enabled;
        uint16_t width, height;
        uint32_t flags;
    };
    // A use case's request and what it took for its outputs.
    struct sUseCase {
        unsigned long ch = 0, input = 0;
        uint32_t count = 0;
        CBuffer* in[sPDEQueueEntry::kMaxBuffers] = {};
        static constexpr uint32_t kOutPools = 8;
        CBuffer* out[kOutPools] = {};  // pools 0-6 and 9
        // The previous frame of a pair (the rear half kept for its partner).
        CBuffer* adj[sPDEQueueEntry::kMaxBuffers] = {};
    };
    struct sRearPair {
        bool stored = false, pending = false;
        uint32_t tag = 0;
        unsigned long ch = 0;
    };
    // What the GMS loop reads of the pair in flight: the wide frame's tag,
    // calibration id and crop width, whether either camera's focus moves.
    struct sRearRun {
        uint32_t wideTag = 0;
        uint16_t wideCid = 0, wideCropWidth = 0, wideFocus = 0;
        uint16_t wideCrop[4] = {}, otherCrop[4] = {};  // x, y, width, height
        bool focusMoving = false, wideFocusMoving = false;
    };
    // The GMS loop's requests: the tag of the last one sent and of the last
    // answer applied (equal: none outstanding), the skips in a row, the
    // engine's depth-configuration scale of the run.
    struct sGmsLoop {
        uint32_t requestTag = 0, appliedTag = 0, skips = 0, requests = 0, fits = 0;
        double depthScale = 0;
        bool ran = false;
    };
    static constexpr unsigned long kOutPoolIndex[sUseCase::kOutPools] = {0, 1, 2, 3, 4, 5, 6, 9};

    void Handle(unsigned long input, uint32_t count, CBuffer** buffers);
    void Next();
    void PowerUp();
    void PowerDown();
    void SaveOutputs(uint32_t useCase);
    void ReleaseInputs(uint32_t useCase);
    void ReleaseOutputs(uint32_t useCase);
    void ReleaseAdjacent(uint32_t useCase);
    static void ReleaseQueued(void* buffer, void* user);
    static int Isr(void* self);
    // The engine's run of `useCase` started: its DMA status cleared, its
    // interrupt unmasked, the run counted, the DMAs triggered.
    void EngineRunStart(uint32_t useCase);

    // The structured-light path (pde_zuriri_run.cpp).
    bool ZuririHandleFrame();
    void ZuririHandleFrameDone();
    // The host's reprocess request: the frame again into the host's own
    // depth buffer (its buffer 3) at the size its request names.
    bool ZuririHandleReprocessFrame(uint16_t width, uint16_t height);
    void ZuririHandleReprocessFrameDone();
    uint32_t ZuririRegsType(uint32_t subMode) const;
    void ZuririNotifySafety(bool hazard, uint32_t subMode, uint32_t frame, uint64_t timestamp);
    // The notice of a structured-light run a stop ended: the engine's
    // verdict when it finished, else a hazard.
    void ZuririStopNotice(bool finished);
    void ZuririKeepRef(uint32_t identifier, const uint8_t* data, uint32_t bytes) {
        mRefId = identifier, mRefData = data, mRefBytes = bytes;
    }
    void ZuririMetadata(bool full, uint32_t bin0, uint16_t fpd);
    // Sub-case and bracket holding (pde_zuriri_hold.cpp): while the refit
    // holds the engine for a bracket's frame, a bracket's frame arriving
    // is queued, dropped or let through; the frame of a refit is kept to
    // run again at each scan turn.
    enum eBracketPass { kBracketQueue, kBracketPass, kBracketPassNoOutputs, kBracketDrop };
    eBracketPass BracketCheck(uint32_t count, CBuffer** buffers) const;
    bool HoldsEngine() const { return mSubCase == 1 && (mGmcInFlight || mGmc.Scanning()); }
    void ZuririSubCase(int32_t bracketIndex, uint32_t frameKind);
    void ReleaseHeld();
    void ZuririGMCHeldFrame();
    // The colour camera's value rewrites the calibration's focal length.
    void ZuririGMCColorRun(uint16_t value);
    // The rear pair (pde_sdof_run.cpp). RearPairCheck: false when the
    // frame is dropped before it is handled (no record, older than the
    // kept half); a newer frame drops the kept half.
    bool RearPairCheck(unsigned long ch, CBuffer* meta);
    bool SDoFHandleFrame();
    bool SDoFStoreInputBuffers(bool pending);
    bool SDoFProduceTeleWideDepth();
    bool SDoFProduceWideSuperWideDepth();
    bool SDoFReconfigurePDE(uint32_t type, const uint8_t* calibration);
    bool SDoFRun(CBuffer* first, CBuffer* second, uint32_t frameType);
    void SDoFGenerateRearPceCalib(unsigned long ch, bool mp);
    void SDoFUpdateRearPceCalib(unsigned long ch, bool mp);
    void SDoFHandleFramesDone();
    // A rear pass ended: true when a further pass of the pair was started.
    bool SDoFHandlePassDone();
    bool SDoFDiagonalFirstPass(CBuffer* wide, CBuffer* superWide);
    bool SDoFHandleDiagonalFirstPassDone();
    void SDoFPostToGdr();
    bool SDoFTakeNormDx(unsigned long ch);
    void SDoFDisparityFactorsToHost(bool clear);
    void SDoFSavePCEInputToHostMetaData();
    void SDoFSavePCECalibToHostMetaData(CBuffer* host, bool widePair);
    // The frame's host metadata condensed into the pool-9 buffer, which
    // becomes the request's metadata (the frame's own is given back).
    void SDoFCheckAndUseOutOfBoundMetaData(bool enabled);
    // The split-PD use case (pde_split_pd_run.cpp).
    bool SplitPDReconfigurePCE();
    bool SplitPdHandleFrame();
    void SplitPdHandleFrameDone();
    // A host's stereo request (pin 6): its depth outputs one engine run
    // after another. False when nothing ran (the request is declined).
    bool GPStereoHandleFrames();
    // A run ended: true when the next output's run started.
    bool GPStereoHandleFramesDone();
    bool GPStereoRunNext();
    bool GPStereoStart(const gpstereo::sBytes* in, const gpstereo::sRequest& r, const gpstereo::sOutput& e,
                       CBuffer* out, uint8_t* o, uint64_t outBytes, uint32_t i);
    void GPStereoSendResults();
    void SplitPDSendToPDAF(CBuffer* disparity);
    // The front pair (pde_front_stereo_run.cpp): the infrared frame runs
    // the structured-light pass, the colour frame then two stereo passes.
    bool FrontStereoHandleFrame();
    bool FrontStereoHandleFrameIr();
    bool FrontStereoHandleFrameRGB();
    bool FronStereoReconfigurePDE(uint32_t type, bool option);
    // A front run ended: true when the pair keeps its buffers (the colour
    // step awaited or the next pass started).
    bool FrontStereoPassDone();
    bool FrontStereoHandleFrameFirstPassDone();
    void FrontStereoHandleFrameSecondPassDone();
    void FrontStereoHandleFrameDoneMetaData(uint32_t bin0);
    void FrontStereoFuseDXBuffers();
    void ReleaseSplitPdOutputs();
    void ReleaseHostInputs();
    void SDoFGMSLoopFitLine();
    // The totals to image capture (the line fit's notice), whose frames
    // name the id the line fit waits for; false when the pipe is full.
    bool SDoFSendGmsTotals();
    void SDoFTriggerGMSLoop(uint8_t pairFlag);
    void SDoFRearRunNote(CBuffer* wideMeta, CBuffer* otherMeta);
    void SDoFUpdateGMSLoopResults(const void* answer, unsigned long length);
    // The rear dumps (pde_sdof_dumps.cpp): a frame's planes as it arrives
    // (it also counts the frame for the periods), a pair's outputs at its
    // end.
    void SDoFDumpInput(unsigned long ch, CBuffer* frame, uint32_t tag);
    void SDoFDumpOutputs(uint32_t tag, const uint8_t* points, uint32_t pointCount);
    // The text dumps: due by a bit of flags B at its period.
    bool SDoFTextDue(uint32_t bit) const;
    // The engine now holds register set `type`: with dump flags A bit 19
    // due, its registers go to "PDE-REGS-%08x-%x.bin".
    void RegsProgrammed(uint32_t type);
    // A structured-light frame's dump at its end (flags B bit 3); the
    // frame counts for the dump periods.
    void ZuririDumpOutput(uint32_t tag, CBuffer* normDx, CBuffer* depth);
    // A split-PD frame's dumps while property 0x4018 counts frames: its
    // input at the start, its disparity, score and text at its end (which
    // takes one from the count).
    void SplitPdDumpInput(const sMetaData& m, CBuffer* frame);
    void SplitPdDumpOutputs(const sMetaData& m, CBuffer* dx, uint32_t dxAt, CBuffer* score);
    // Dump flags A when their period matches the debug frame counter, else
    // 0; a dump "PDE-<path>-<tag>-<what>" of `bytes` at `data`.
    uint32_t DueFlagsA() const;
    void SaveDump(const char* path, uint32_t tag, const char* what, const void* data, uint64_t bytes) const;
    // The same of the filter's own memory (at most 13128 bytes), through a
    // host-shared copy.
    void SaveOwnDump(const char* path, uint32_t tag, const char* what, const void* data, uint32_t bytes);
    // Dump flags B when the period matches the debug frame counter, else 0.
    uint32_t SDoFDueFlagsB() const;
    void SDoFDumpText(uint32_t tag, const char* what, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The calibration refit on the host (pde_zuriri_gmc_run.cpp).
    // GmcCapture: the run's side outputs and point list, the filter's own
    // buffers where the pools gave none, while the refit wants a capture.
    bool GmcPossible() const;
    bool GmcBuffersMade();
    void GmcCapture();
    void ZuririGMCRun(float temperature);
    void ZuririGMCProcessResults();
    void ZuririGMCNotice();
    // The face the refit fits around (the last one found when scanning).
    zuriri::sFace ZuririGetLastFace() const;

    CPDEProc* mOwner;
    CPDEDrv* mDrv = nullptr;
    volatile unsigned long* mEngineSem = nullptr;
    volatile unsigned long* mGmcSem = nullptr;
    volatile unsigned long* mSems[2] = {};
    uint32_t mIsr = 0;
    CPDEFilterQueue mQueue;
    sUseCase mUc[kNoUC];
    sOutputConfig mConfig[kChannels] = {};
    zuriri::CZuririGmc mGmc;
    zuriri::CZuririSafety mSafety;
    // Host-shared: the calibration copy (13128) and the parameter block
    // (696); the point list. Made at the first refit.
    uint8_t* mGmcShared = nullptr;
    uint8_t* mPoints = nullptr;
    // The refit's own side outputs (two of 1216-byte lines, one of 448),
    // the tiled intermediate; made with the first capture. Which of the
    // run's outputs the engine wrote where: the point list in `mPoints`,
    // the side outputs in the filter's own buffers.
    uint8_t* mGmcSide[3] = {};
    uint8_t* mGmcTiled = nullptr;
    bool mGmcPointsOwn = false, mGmcSideOwn[2] = {};
    bool mGmcInFlight = false;
    std::atomic<bool> mGmcClearAsked{false};
    uint32_t mGmcRpcStatus = 0, mGmcSent = 0;
    uint64_t mGmcSentAt = 0;
    bool mBusy = false, mPowered = false;
    uint32_t mRegsType = kNoRegs, mStarted = 0, mCompleted = 0, mDeclined = 0, mRunning = kNoUC;
    uint32_t mChannelMask = 0, mRefIndex = 0, mRefId = 0, mSubMode = 0;
    // The last good reference, which the runs read while a newer one
    // does not decode; none after a power-down (the engine held it).
    const uint8_t* mRefData = nullptr;
    uint32_t mRefBytes = 0;
    uint32_t mNotices = 0;
    zuriri::sSafetyNotice mLastNotice = {};
    sRearPair mRear;
    uint32_t mSubCase = 0;
    zuriri::sFace mFace = {};
    mutable _sROIInfoNode mFaceNode = {};  // the face search's copy of a list
    sPDEQueueEntry mHeld = {};
    uint8_t* mRearCal[2] = {};
    // The matched points of a rear run when no pool gives a list.
    uint8_t* mRearPoints = nullptr;
    CBuffer* mRearList = nullptr;
    // The run in flight: 0 a structured-light frame, 2 a reprocess, 1 and 9
    // the rear pair's.
    uint32_t mFrameType = 0, mRearFrames = 0, mRearIn = 0, mRearNoPicture = 0;
    std::atomic<uint32_t> mRearDumpsArmed{0};
    uint32_t mRearDumpCounter = 0;
    uint32_t mRunTag = 0;          // the sync tag of the request the engine runs
    uint8_t* mRegsDump = nullptr;  // host-shared, made at the first register dump
    bool mRearDumpCounted = false;
    // The dumps of the filter's own records go from host-shared memory.
    uint8_t* mDumpScratch = nullptr;
    uint16_t mReprocessSize[2] = {};
    sdof::sGmsTotals mGms;
    sRearRun mRearRun;
    sGmsLoop mGmsLoop;
    bool mOwnsGmsLoop = false;
    // The diagonal passes' tiled intermediates (two from the first pass,
    // one from the second), made at the first diagonal run; the internal
    // normalised disparity the GDR filter refines.
    uint8_t* mDiagTiled[3] = {};
    CBuffer* mNormDxInternal = nullptr;
    // The split-PD run's disparity (pool 7, none in the embedded layout)
    // and score (pool 8); the geometry the engine was last set for.
    CBuffer* mSpdDx = nullptr;
    CBuffer* mSpdScore = nullptr;
    frontstereo::sSplitPdGeometry mSpdGeometry = {};
    bool mSpdGeometryValid = false;
    uint32_t mSpdFrames = 0, mSpdReprograms = 0;
    // The general-process stereo request being run: its outputs, the next
    // one to look at, and what ran.
    uint32_t mGpCount = 0, mGpNext = 0, mGpRan = 0, mGpRequests = 0, mGpRuns = 0;
    uint32_t mBoard = 0;
    bool mBoardSet = false;
    uint32_t RearBoard() const;
    // The use case the structured-light run serves (the front pair's
    // infrared step runs it too); the front pair's state, the colour
    // pass's tiled intermediate (made at the first pair), the infrared
    // pass's depth bin 0.
    uint32_t mSlUc = kZuririUC;
    uint32_t mFrontState = 0, mFrontFrames = 0, mFrontBin0 = 0;
    uint8_t* mFrontTiled = nullptr;
    bool mOverlapWarned = false;  // the super-wide camera's overlap intrinsics missing, said once
};
