// CFrameVault: the frame history of the camera's back end. Per channel it
// keeps the last frames (image, metadata, host metadata and the side
// buffers that belong to them) in a bounded queue, so that a still the host
// asks for can be served from frames already taken; every frame not held
// back goes on at once as the preview frame. It also forwards the local
// tone map and tone curve, and feeds vision resize, the depth engine and
// the sink with what they take.
//
// CFrameVaultSarn is the one the image flow makes: it pairs the frames of
// cameras that stream together by their sync tag and sends each complete
// group back to back, each frame on its own channel's pipe, for algorithm
// control takes a frame's channel from its pipe (frame_vault_sarn.cpp).
// General-processing requests (pin 1) of a started session get a frame
// record made from the host's description and go to the flow
// (frame_vault_genproc.cpp).
//
// Choices: the image kept in history is the frame's raw image (position
// 0): the capture, the only sender, puts its side-band data where a
// separate history image would go, and Kaltro's frames carry none.
// The bracketing tuning block holds its entries from byte 4 (at
// most 21) and its pool type at byte 1,348; a depth above the history's
// capacity is refused; a frame that carries no image (output kind 5) posts
// nothing on pin 0; a still request whose still could not be sent (no host
// metadata to be had for a reused frame) answers status 1, not served. Host metadata offsets come from buffers the host
// shares: a section is copied only when it lies wholly inside both buffers.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/active/io_object.h"
#include "camera/frame/framevault/gp_metadata.h"
#include "framework/containers/fifo.h"

struct sMetaData;

namespace framevault {

inline constexpr uint32_t kChannels = 6, kInputs = 6, kOutputs = 8, kPools = 3, kSlots = 10, kSessions = 10;
inline constexpr uint32_t kCapacity = 16, kMaxRequested = 8, kMaxTuning = 21, kPayloadBytes = 56;
inline constexpr uint8_t kNoIndex = 255;
inline constexpr uint32_t kNoBracketing = 255;
// A still's capture frame type asking for the short (SIFR) readout.
inline constexpr uint32_t kTypeSifr = 1;
// ... and both: the main image, then the SIFR image, as two stills.
inline constexpr uint32_t kTypeBoth = 2;
enum eSlot : uint32_t {
    kSlotImage = 0,
    kSlotMeta = 1,
    kSlotHostMeta = 2,
    kSlotHueMap = 3,
    kSlotSide4 = 4,
    kSlotSifr = 6,  // the short readout's image, when the frame has one
    kSlotSide7 = 7,
    kSlotLtm = 8,
    kSlotSide9 = 9
};
// Positions of an incoming frame message, as the capture sends it: the
// raw image (the one history keeps and a still sends again), its record,
// host metadata and second host metadata, lens shading, side band (not an
// image: the history never keeps it), the statistics, the SIFR raw.
enum ePos : uint32_t {
    kPosImage = 0,
    kPosMeta = 1,
    kPosHostMeta = 2,
    kPosStillHostMeta = 3,
    kPosSide4 = 4,
    kPosSideBand = 5,
    kPosSide7 = 7,
    kPosSpd = 8,
    kPosSide9 = 9,
    kPosSide10 = 10
};
enum eOutPin : uint32_t {
    kOutFrames = 0,
    kOutSink = 1,
    kOutLtm = 2,
    kOutToneCurve = 3,
    kOutStrip = 4,
    kOutPde = 5,
    kOutFdDcn = 6,
    kOutSpd = 7
};

struct sFrameDescriptor {
    uint32_t kind;
    uint32_t pin;
    uint32_t slots;
    uint32_t pad;
    CBuffer* slot[kSlots];
    uint64_t payloadLength;
    uint8_t payload[kPayloadBytes];
    uint64_t survived;
    uint8_t reserved[208 - 168];
};
static_assert(sizeof(sFrameDescriptor) == 208);

// The still request, as the host's command builds it.
struct sFrameVaultSnapShot {
    uint64_t channel;  // bits 0-15 channel; bits 16-30 mask and bit 31 multi-channel
    uint8_t one;
    uint8_t pad0[7];
    uint32_t status;  // 0 served, 1 failed
    uint16_t reuse;
    uint16_t numOfReqFrames;
    uint16_t selection;  // 0 oldest, 1 nearest to the time stamp, 2 newest
    uint8_t pad1[6];
    uint64_t pts;
    uint32_t bracketingMode;
    uint32_t tag;  // bit 16 keeps the capture state after the request
    uint32_t indexMode;
    int8_t index[kMaxRequested];
    uint32_t frameType[kMaxRequested];  // 0 main, 1 sifr, 2 both
};
static_assert(sizeof(sFrameVaultSnapShot) == 96);  // 0x64 with the opcode word
static_assert(offsetof(sFrameVaultSnapShot, status) == 16 && offsetof(sFrameVaultSnapShot, pts) == 32 &&
              offsetof(sFrameVaultSnapShot, index) == 52 && offsetof(sFrameVaultSnapShot, frameType) == 60);

struct sTuningEntry {
    uint8_t kind;    // 0: tuning kind 3
    uint8_t enable;  // set: tuning kind 4
    uint8_t rest[62];
};
struct sCIspBracketingTuningInfo {
    uint32_t count;
    sTuningEntry entry[kMaxTuning];
    uint32_t poolType;
};
static_assert(sizeof(sCIspBracketingTuningInfo) == 1352);
static_assert(offsetof(sCIspBracketingTuningInfo, poolType) == 1348);

// What the history reads of a frame's metadata. Fields no part of the
// firmware writes into the record take their defaults: host metadata that
// is final (output mode 1), no image kind of its own, no pre-bracketing or
// direct capture, no sharpness statistics (the focus result does not
// travel in the record).
struct sFrameFacts {
    uint32_t frameCount;
    uint64_t timeStamp;
    uint32_t channel;
    uint32_t frameRateQ8;
    uint8_t primary = 1;
    uint8_t outputKind = 0;
    uint32_t outputMode = 1;
    uint8_t flash = 0, flashHostMeta = 0, aeBracketing = 0, preBracketing = 0, directCapture = 0, historyStill = 0;
    uint8_t lastBracket = 0;
    uint32_t bracketingMode = kNoBracketing;
    uint32_t exposureTime = 0;
    int64_t sharpness[16] = {};
    uint8_t sharpnessValid = 0, sharpnessScale = 0;
    uint8_t hueMapRequest = 0;
    uint8_t splitPD = 0;  // a split phase-detection image goes with the frame
    uint8_t sifr = 0;     // the frame's short (SIFR) readout exists
    uint32_t settingId = 0;
    // The capture's group fields: the sync word (bits 0-23 tag, 24-27
    // channels in sync, bit 31 synchronised) and the frame's master flag.
    uint32_t syncWord = 0;
    uint8_t groupPrimary = 1;
    int8_t bracketStep = 0;  // signed: a negative step brackets under the exposure
    uint8_t visionUse = 0;
    uint8_t depthEngine = 0;  // the frame is the depth engine's
};
sFrameFacts FactsOf(const CBuffer* meta);
// The frame record a buffer holds; null when it holds none whole.
sMetaData* RecordOf(CBuffer* b);
// The multi-pass word a capture's still carries: bits 0-3 passes, 12-15
// the tuning kind, 16 capture mode 1.
uint32_t MultiPassWord(const sFrameFacts& f, uint32_t captureMode, bool flashTuning, uint32_t type);
// A capture frame: served as a still as it comes, never held as a preview.
inline bool IsCapture(const sFrameFacts& f) { return f.flash || f.aeBracketing || f.preBracketing || f.directCapture; }

// The best of the candidates (the newest last) by sharpness and age.
uint32_t PickBest(const sFrameFacts* const* candidates, const uint64_t* survived, uint32_t count, uint32_t depth);
// The queue index of the frame nearest to `time` (a tie takes the later),
// the newest when all are earlier; -1 for none.
int PickByTime(const uint64_t* times, uint32_t count, uint64_t time);
// The queue positions of an index-mode request and its reference.
struct sIndexPlan {
    uint32_t count;
    int32_t position[kMaxRequested];
    uint8_t reuse[kMaxRequested];
    int32_t reference;
};
sIndexPlan PlanIndices(const int8_t* index, uint32_t count, bool reuse);

// The settings the channel's frames were taken with, kept for the
// general-processing requests (its queue holds one record).
struct sCachedSetting {
    uint32_t kind;  // 1 once cached
    uint32_t frameCount;
    CBuffer* slot[4];  // empty, local tone map, tone curve, empty
};

struct sChannel {
    uint32_t channel;
    CFifo* history;
    uint32_t depth;
    uint32_t bankMode, bankFlag;
    uint8_t evictedOut, repeatPass, storedD03, flashTuningKind;
    uint32_t captureMode, requestedCaptureMode;
    uint32_t windowDrops, frameDropped, dropGrace;
    uint16_t reuse, selection;
    uint8_t suspended, suspendRequested;
    uint32_t tag;
    CBuffer *keptLtm, *keptMeta, *hueMap;
    CBuffer *cachedLtm, *cachedToneCurve;
    uint8_t enqueue, secondariesFirst, ltmLock, pdeEnable;
    uint32_t bracketingCount;
    uint8_t requestedIndex;
    uint32_t slaveMode, channelsInSync;
    sCIspBracketingTuningInfo tuning;
    int32_t sinkChannel;
    uint32_t lastSettingId;
    uint32_t messageSequence;
    sCachedSetting cached;
    // The multi-pass output: its machine, the frame it sends again and
    // where it stands (the pass word of the last pass sent).
    void* passMachine;
    sFrameDescriptor* passFrame;
    uint32_t passes, passIndex, passWord;
    uint8_t passStop, repeatPassCopy;
};

}  // namespace framevault

class CFrameVault : public CMultiFilter {
public:
    using sFrameVaultSnapShot = framevault::sFrameVaultSnapShot;
    using sChannel = framevault::sChannel;
    enum eOpcode : uint32_t {
        kOpReset = 0,
        kOpPropertyWrite = 1,
        kOpPropertyRead = 2,
        kOpBankMode = 3,
        kOpDepth = 4,
        kOpSnapShot = 5,
        kOpSessionStart = 6,
        kOpSessionStop = 7,
        kOpFlush = 8,
        kOpCaptureConfig = 9,
        kOpFlushSync = 10,
        kOpMsControl = 11,
        kOpSuspend = 12,
        kOpPtsRange = 13,
        kOpLockLtm = 14,
        kOpReleaseInternal = 15,
        kOpSlaveMode = 16,
        kOpTuning = 17,
        kOpPde = 18,
        kOpEnqueue = 19,
        kOpSessions = 20,
    };
    static constexpr unsigned long kStackWords = 2048;

    CFrameVault(const char* name, CObject* parent, int priority, uint32_t capacity, uint32_t syncDepth);
    ~CFrameVault() override;
    using CObject::Info;
    void Info() const override;
    void Stopped() override;
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) override;
    virtual void ParamReset(uint32_t ch);
    // Prints the multi-camera state (switch, sessions, their channels).
    virtual CFrameVault* CurrFVSyncInfo();

    // ---- facades: 0 once run, -1 refused or not posted ----
    int Reset(uint64_t ch);
    int PropertyWrite(uint64_t ch, uint32_t id, uint32_t value);
    int PropertyRead(uint64_t ch, uint32_t id, uint32_t* value);
    int RegisterBankOpModeSet(uint64_t ch, uint32_t mode);
    int DepthSet(uint64_t ch, uint16_t depth, uint16_t selection);
    int SnapShot(uint64_t channelWord, sFrameVaultSnapShot* request);
    int GeneralProcessSessionStart(uint32_t type, uint16_t session);
    int GeneralProcessSessionStop(uint16_t session);
    int FlushCapturedFrames(uint64_t ch);
    int CaptureConfig(uint64_t ch, uint32_t mode);
    int SuspendQueue(uint64_t ch, uint16_t suspend);
    int PTSRangeGet(uint64_t ch, uint64_t* oldest, uint64_t* newest);
    int LockLTM(uint64_t ch, bool lock);
    int CmdReleaseInternalBuffers(uint64_t ch);
    int BracketingTuningSet(uint64_t ch, const framevault::sCIspBracketingTuningInfo* info);
    int EnqueueFrameEnable(uint64_t ch, bool enable, bool second);
    // Whether the channel's frames go on to the depth engine.
    int PDEEnable(uint64_t ch, bool enable, bool second);
    // The controller's multi-camera sessions (at most 3): enabling keeps
    // the count, each session's channels and each channel's session;
    // disabling forgets them.
    static constexpr uint32_t kSyncSessions = 3;
    static constexpr uint8_t kNoSyncSession = 255;
    int MultiCamSessionsCreate(bool enable, uint32_t count, const uint32_t masks[kSyncSessions],
                               const uint8_t table[framevault::kChannels]);
    struct sSyncSessions {
        uint8_t enable;   // property 0xD01: the multi-camera behaviour is on
        uint8_t created;  // the sessions were given
        uint32_t count;
        uint32_t masks[kSyncSessions];
        uint8_t sessionOf[framevault::kChannels];
    };
    const sSyncSessions& SyncSessions() const { return mSync; }

    // ---- host metadata ----
    // The white-balance section's gains (R, G, B, 16-bit, 4096 = 1.0).
    static constexpr size_t kWbGainsAt = 12;
    // Completes the exposure and white-balance sections of an incoming
    // frame's host metadata from its record (`meta`, an sMetaData buffer).
    static void FillHostMetaData(const CBuffer* meta, CBuffer* host);
    // Copies a frame's host metadata into `destination` section by section;
    // a section is copied only when it lies inside both buffers.
    static void StillFrameTypeSet(CBuffer* host, uint32_t captureFrameType);
    // A SIFR still is the short readout's: its exposure, gain and time
    // stamp (section 54, when the frame was split) replace the main ones.
    static void SifrExposureSet(CBuffer* host, CBuffer* stillMeta);
    static void GenerateHostMetaData(const framevault::sFrameFacts& facts, CBuffer* destination, CBuffer* source,
                                     uint32_t channelsInSync, uint32_t captureFrameType, bool copyWhole);

    // The multi-pass machine "MultiPassFSMCh<n>": 0 idle, 1 waiting between
    // passes, 2 sending one pass; its events 0 start, 1 next pass, 2 wait,
    // 3 done. The filter posts event 0 nowhere itself.
    enum ePassState : int { kPassIdle = 0, kPassWaiting = 1, kPassOutput = 2 };
    enum ePassEvent : int { kPassStart = 0, kPassNext = 1, kPassWait = 2, kPassDone = 3 };
    int PassState(uint32_t ch) const;
    static int FSMChMultiPassInit(void* context, int);
    static int FSMChMultiPassOutput(void* context, int);

    const sChannel& Channel(uint32_t ch) const { return mCh[ch < framevault::kChannels ? ch : 0]; }
    uint32_t HistorySize(uint32_t ch) const { return static_cast<uint32_t>(Channel(ch).history->Count()); }
    const framevault::sFrameDescriptor* Held(uint32_t ch, uint32_t i) const;
    const framevault::sCachedSetting& CachedSetting(uint32_t ch) const { return Channel(ch).cached; }
    uint32_t GeneralPosted() const { return mGeneralPosted; }
    bool SessionActive(uint32_t i) const { return i < framevault::kSessions && mSessions[i].active; }

protected:
    int Post(uint32_t opcode, uint64_t ch, const void* args, size_t argLength, void* reply, size_t replyLength,
             bool channelCommand = true);
    int Property(sChannel& c, uint32_t id, uint32_t value, bool write, uint32_t* out);

    // ---- general processing ----
    void GeneralProcessing(uint32_t ch, unsigned long count, CBuffer** buffers);
    void GenerateMetaData(uint32_t ch, const framevault::sGpMeta& m, const framevault::sGpRequest& q,
                          const framevault::sGpDescription& d, CBuffer* out);
    void LogUnsupported(uint32_t notes);
    void PostGeneral(uint32_t ch, uint32_t type, const framevault::sGpMeta& m, const framevault::sGpRequest& q,
                     CBuffer* image, CBuffer* description, CBuffer* extra, CBuffer* meta);
    void CacheSetting(sChannel& c, uint32_t frameCount);
    void ClearCachedSetting(sChannel& c);

    // ---- multi-pass output ----
    void PassMachinesCreate();
    void PassMachinesDelete();
    void PassPost(sChannel& c, int event);
    void UpdateCaptureMode(sChannel& c);
    struct sPassContext {
        CFrameVault* owner;
        uint32_t ch;
    } mPassContext[framevault::kChannels] = {};

    // A group member is entered into its history whatever its primary flag.
    void FramePath(uint32_t ch, unsigned long count, CBuffer** buffers, unsigned long extraLength, void* extra,
                   bool member = false);
    bool PutFrameInFrameVault(sChannel& c, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                              const void* extra, CBuffer** evicted, framevault::sFrameDescriptor** descr, bool enqueue);
    static constexpr size_t kSpdPayloadBytes = 40;
    CBuffer* SplitPdForward(sChannel& c, const framevault::sFrameFacts& f, unsigned long count, CBuffer** buffers,
                            unsigned long extraLength, const void* extra);
    void OutputPreviewFrame(sChannel& c, unsigned long count, CBuffer** buffers, unsigned long extraLength, void* extra,
                            CBuffer* const* evicted);
    int StillRequest(sChannel& c, sFrameVaultSnapShot& r);
    void FramesProcess(sChannel& c, int32_t last, int32_t reference, uint32_t count, uint32_t mode, uint32_t type);
    void ServeOne(sChannel& c, framevault::sFrameDescriptor* d, bool takenOut, bool atReference, uint32_t mode,
                  uint32_t type);
    // The still or stills of one served frame: a "both" request sends the
    // main image (kept for the second), then the SIFR image.
    int CaptureProcess(sChannel& c, framevault::sFrameDescriptor* d, uint32_t type, CBuffer* stillMeta);
    int Output(sChannel& c, framevault::sFrameDescriptor* d, uint32_t type, CBuffer* stillMeta,
               bool sifrOfBoth = false);
    // The tuning kind the channel's bracketing tuning gives this still (0
    // none); a bracket's stills take its entries in turn.
    uint32_t BracketTuning(sChannel& c, const framevault::sFrameFacts& f);
    // The reference frame of a bracketed capture: its local tone map and
    // record serve the capture's every still.
    void KeepReference(sChannel& c, framevault::sFrameDescriptor* d);
    // A copy of the frame's record for its still; `historyStill` marks a
    // still picked for a bracketed capture.
    CBuffer* GetStillMetaDataBuffer(CBuffer* meta, bool historyStill = false);
    void ReleaseOneFrame(framevault::sFrameDescriptor* d);
    void FlushFrameVault(sChannel& c);
    void ResetCaptureParams(sChannel& c);
    void Forward(sChannel& c, uint32_t pin, CBuffer* b, unsigned long extraLength, void* extra);
    // A vision frame: to the face network, its pair to the sink (true when
    // the subclass took the pair).
    void VisionFrame(uint32_t ch, unsigned long count, CBuffer** buffers, unsigned long extraLength, void* extra);
    virtual bool VisionSink(uint32_t, unsigned long, CBuffer**) { return false; }
    int PostOut(uint32_t ch, uint32_t pin, CBuffer* const* buffers, uint32_t count, const void* extra, size_t length);
    CBufferPool* ChannelPool(uint32_t ch, uint32_t pool) const { return Pool(PoolIndexGet(ch, 0, pool)); }

    uint32_t mCapacity;
    CPool* mDescriptors;
    sChannel mCh[framevault::kChannels] = {};
    struct {
        uint32_t type;
        uint8_t active;
    } mSessions[framevault::kSessions] = {};
    sSyncSessions mSync = {
        0, 0, 0, {}, {kNoSyncSession, kNoSyncSession, kNoSyncSession, kNoSyncSession, kNoSyncSession, kNoSyncSession}};
    uint32_t mStillMask = 0, mStillMaskCopy = 0;
    uint32_t mCmdSeq = 0;
    uint32_t mStillsLost = 0;               // still outputs that could not be sent
    uint32_t mGeneralPosted = 0;            // general-process frames handed to the flow
    framevault::sGpMeta mGeneralLast = {};  // the last one's record values
    int mLastResult = 0;
};

namespace framevault {
inline constexpr uint32_t kSyncBuffers = 14;
inline constexpr uint32_t kSyncTagMask = 0xFFFFFF, kSyncWordMask = 0xFFFFFFF, kSyncOnBit = 1u << 31;
inline constexpr uint32_t kSyncCountBits = 0xF000000;  // the channels in sync
// The sync word of a frame that goes on naming its own camera alone.
inline constexpr uint32_t OneCamera(uint32_t syncWord) { return (syncWord & ~kSyncCountBits) | 1u << 24; }
// One frame waiting for its partners of the other cameras.
struct sMSFrameDescriptor {
    uint32_t kind;
    uint32_t pin;
    uint32_t count;
    uint32_t pad;
    CBuffer* buffers[kSyncBuffers];
    uint64_t payloadLength;
    uint8_t payload[kPayloadBytes];
    uint32_t syncWord;  // bits 0-23 tag, 24-27 channels in sync
    uint32_t isPreview;
    uint8_t reserved[8];
};
static_assert(sizeof(sMSFrameDescriptor) == 208);
}  // namespace framevault

class CFrameVaultSarn : public CFrameVault {
public:
    enum eMultiCapState : int { kMcIdle = 0, kMcCheckQueue = 1, kMcWaitLive = 2, kMcOutput = 3 };
    enum eMultiCapEvent : int { kMcStart = 0, kMcFramesReady = 1, kMcWait = 2, kMcOutputDone = 3, kMcAbort = 4 };
    static constexpr uint32_t kPendingLimit = 1;
    static constexpr uint8_t kNone = 255;

    CFrameVaultSarn(const char* name, CObject* parent, int priority, uint32_t capacity, uint32_t syncDepth);
    ~CFrameVaultSarn() override;
    using CObject::Info;
    void Info() const override;
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    int CmdProcessor(unsigned long opcode, unsigned long length, unsigned long room, void* payload) override;
    CFrameVault* CurrFVSyncInfo() override;
    void ParamReset(uint32_t ch) override;

    int FlushMasterSlaveSyncFrames(uint64_t ch);
    int MSControlEnable(uint32_t mask);

    // ---- what tests read ----
    int MultiCapState() const;
    uint32_t Pending(uint32_t ch) const;
    uint8_t SessionPrimary(uint32_t session) const { return session < kSyncSessions ? mGroup[session].primary : kNone; }
    uint32_t StartedMask(uint32_t session) const { return session < kSyncSessions ? mGroup[session].started : 0; }
    uint32_t TotalActive() const { return mTotActiveCh; }
    uint32_t HeldVision(uint32_t ch) const { return ch < framevault::kChannels ? mSyncCh[ch].heldCount : 0; }

    // The capture frame's channels in sync: the word's count, else (a
    // synchronised word without one) the started channels of its session.
    uint32_t ChannelsInSync(uint32_t ch, uint32_t syncWord) const;

    // The multi-capture machine's entries and its abort.
    static int FSMCheckQueue(void* self, int);
    static int FSMOutputMultiCap(void* self, int);
    void AbortCapture();
    void EndCaptureReset();
    // The white balance handed to a channel as a secondary (its defaults
    // until a primary hands one).
    struct sAwbBlock {
        uint16_t values[2];
        uint32_t cct;
        uint32_t gains[2][3];
        int32_t matrix[9];
        float floats[2];
        uint32_t last;
    };
    // A secondary's white balance: the channel's handed block into the
    // frame's record, unless the frame runs its own balance (a result no
    // older than its switch-on, no override).
    void SlaveAWBProcess(uint32_t ch, CBuffer* meta);
    static void AwbDefaults(sAwbBlock* b);
    const sAwbBlock& HandedAwb(uint32_t ch) const { return mSyncCh[ch < framevault::kChannels ? ch : 0].awb; }

private:
    struct sGroup {
        uint32_t started;
        uint8_t primary;
        uint32_t startedCount;
        uint8_t primaryChanged, bracketingCapture, channelStopped;
    };
    // A vision picture waits here until its frame is sent (with its group,
    // or alone onto the flows' pipe) or dropped: sent alone, the sink would
    // hand the host a dropped frame's host metadata with its picture. The
    // fates of the channel's last frames serve pictures that come after.
    static constexpr uint32_t kVisionHeld = 4, kFates = 8;
    struct sHeldVision {
        uint32_t frame;
        CBuffer *host, *picture;
    };
    struct sSyncChannel {
        CFifo* queue;
        uint8_t started;
        sAwbBlock awb;
        uint8_t ownAwb;  // the own-balance tracking: on since that frame count
        uint32_t ownAwbSince;
        sHeldVision held[kVisionHeld];
        uint32_t heldCount;
        struct {
            uint32_t frame;
            uint8_t sent, used;
        } fate[kFates];
        uint32_t fateNext;
    };
    uint8_t SessionOf(uint32_t ch) const { return ch < framevault::kChannels ? mSync.sessionOf[ch] : kNoSyncSession; }
    uint32_t SessionMask(uint8_t session) const { return session < kSyncSessions ? mSync.masks[session] : 0; }
    void MasterSlaveProcess(uint32_t ch, const framevault::sFrameFacts& f, unsigned long count, CBuffer** buffers,
                            unsigned long extraLength, void* extra);
    void SendGroup(framevault::sMSFrameDescriptor** group, uint32_t primary, uint32_t frames);
    uint32_t GroupRoles(framevault::sMSFrameDescriptor** group, uint32_t primary, uint32_t* order, uint32_t& n,
                        uint32_t frames);
    void AssignPairedChannelsForPDE(framevault::sMSFrameDescriptor* const* group, uint32_t primary);
    void OwnAwbTrack(uint32_t ch, CBuffer* meta, uint32_t frame);
    void SendOne(uint32_t ch, framevault::sMSFrameDescriptor* e);
    void CaptureGroup(framevault::sMSFrameDescriptor** group, uint32_t primary);
    void ReleaseEntry(framevault::sMSFrameDescriptor* e);
    void FlushSyncQueue(uint32_t ch);
    void SyncGroupChStop(uint32_t ch);
    void FlushSessionHistories(uint8_t session);
    framevault::sFrameDescriptor* GetSlaveFrame(uint32_t ch, uint32_t tag);
    int MultiStillRequest(sChannel& c, sFrameVaultSnapShot& r);
    void TakeRequestOnEveryChannel(const sFrameVaultSnapShot& r);
    void ReleasePicked(uint32_t ch);
    void McPost(int event);
    bool VisionPair(uint32_t ch, unsigned long count, CBuffer** buffers);
    bool VisionSink(uint32_t ch, unsigned long count, CBuffer** buffers) override {
        return VisionPair(ch, count, buffers);
    }
    void VisionToSink(uint32_t ch, CBuffer* host, CBuffer* picture);
    void VisionSettle(uint32_t ch, uint32_t frame, bool sent);
    void VisionForget(uint32_t ch);
    static uint32_t FrameOf(const framevault::sMSFrameDescriptor* e);
    static bool HostSyncWordWrite(CBuffer* host, uint32_t word, uint32_t mask = framevault::kSyncWordMask);

    uint32_t mSyncDepth;
    CPool* mSyncEntries = nullptr;
    sSyncChannel mSyncCh[framevault::kChannels] = {};
    sGroup mGroup[kSyncSessions] = {};
    uint32_t mTotActiveCh = 0;
    void* mMultiCap = nullptr;
    // The multi-capture: its primary channel, each channel's picked frame
    // and whether it was taken out of the history, the frame type.
    uint8_t mCapPrimary = kNone;
    framevault::sFrameDescriptor* mPicked[framevault::kChannels] = {};
    uint8_t mPickedOut[framevault::kChannels] = {};
    uint32_t mCapFrameType = 0;
    uint32_t mCapBracketing = framevault::kNoBracketing;
    // A capture waiting for a live group keeps its request's state (kept
    // reference, reuse, tag, still mask) to its end: these channels' reset
    // follows it.
    uint32_t mResetAtEnd = 0;
};
