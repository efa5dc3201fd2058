// CAWBCorvane: the white-balance filter. One object serves the channels
// of one use case (eAWBMultiChUseCase); per served channel one core
// (CAWBChannel), its state machine (normal, pre-flash, main-flash and
// bracketing states) and its output slot, all on the filter's task
// (CAWBBase on CAMFBase: commands run at once or at the frame trigger). Every statistics message on pin 0 ("Stat2AWB" or "Algo2AWB":
// the statistics record, then the frame's metadata buffer) gives, in one
// 1024-byte buffer of the channel's pool, the frame's record on "AWB2IC"
// (output 0), and on "AWB2Algo" (output 1) only when the frame's
// bracketing entry asks for it. A suspended channel still posts every
// frame, marked, and keeps its last good record.
#pragma once
#include <stdint.h>

class CBuffer;
struct _sROIInfoNode;
struct sMetaData;

#include "camera/algorithms/awb/awb_base.h"
#include "camera/algorithms/awb/awb_channel.h"
#include "camera/algorithms/awb/awb_faces.h"

namespace awbfilter {

inline constexpr uint32_t kUseCases = 5, kChannels = 6;
inline constexpr uint8_t kUseCaseChannels[kUseCases][kChannels] = {
    {1, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 1, 0},
};
inline constexpr uint32_t kUseCaseCount[kUseCases] = {1, 3, 1, 2, 5};
inline constexpr uint32_t kFirstMultiCamUseCase = 3;  // 3 and 4 serve camera groups
inline constexpr unsigned long kRecordBytes = 1024;

// States and events of a channel's state machine.
enum eAWBState : uint8_t {
    kIdle,
    kRunning,
    kPreflash1,
    kAfterPreflash1,
    kPreflash2,
    kAfterPreflash2,
    kMainFlash,
    kBracketing
};
enum eAWBEvent : uint8_t {
    kEvStart,
    kEvStop,
    kEvPreflash1Done,
    kEvPreflash1Frame,
    kEvPreflash2Done,
    kEvPreflash2Frame,
    kEvMainFlashFrame,
    kEvNormalFrame,
    kEvBracketStart,
    kEvBracketEnd
};

// What the filter adds to the core's record, inside it.
using sAWBResultTail = ::sAWBFilterTail;
unsigned long ResultTailOffset();
// The event of a frame's flash state (its exposure frame type): 0 and 1
// normal, 2-5 the pre-flash phases' frames and ends, 6 the main flash;
// -1 for any other, which posts nothing.
int FlashEvent(uint32_t flashState);

// The buffers one input pin delivered for the frame being collected.
struct sInputSet {
    static constexpr uint32_t kBuffers = 14;
    uint32_t count = 0;
    CBuffer* b[kBuffers] = {};
};

// What a matching master reads of a channel (SensorConfigAWBParams): the
// last calibration and tuning values sent to it, from its construction's
// defaults on. Counted copies past their room are refused, nothing copied.
struct sSensorConfigAWB {
    static constexpr uint32_t kCscValues = 20, kX2CctEntries = 8, kProjectionPoints = 30;
    uint16_t ideal[4] = {};
    uint16_t colorCalAbs[4] = {};
    uint16_t calBias[4] = {0x4000, 0x4000, 0x4000, 0x4000};
    uint16_t further[4] = {0x4000, 0x4000, 0x4000, 0x4000};
    uint32_t fileVersion[2] = {};
    uint16_t csc[kCscValues] = {4096};
    uint32_t colorHist[2] = {};
    uint16_t ccmLuxClip = 100;
    int16_t ccm2d[6][9] = {};
    uint16_t x2cct[kX2CctEntries][3] = {{5724, 4833, 2500}, {5322, 4833, 2762}, {4772, 4841, 3192}, {4247, 4846, 3721},
                                        {3786, 4846, 4327}, {3405, 4841, 4997}, {3090, 4838, 5724}, {2834, 4833, 6500}};
    uint32_t projectionCount = 0;
    int16_t projection[kProjectionPoints][2] = {};
};

}  // namespace awbfilter
namespace awbmatch {
struct SensorConfigAWBParams;
struct sFlashResult;
}  // namespace awbmatch
namespace awbfilter {
// A slave channel's configuration as matching reads it: what its commands
// sent, the built-in defaults where nothing was sent.
awbmatch::SensorConfigAWBParams SlaveConfigOf(const sSensorConfigAWB& s);

struct sCAWBRec;
// Whether a frame's matching runs: the master's, with a record (its
// update word), the channel in a group (0xFF none) or synchronised.
bool MatchingDue(uint8_t master, uint16_t updateWord, uint8_t group, bool synced);
// Whether channel k (its record `other`) is a slave of master ch: another
// running channel of the master's group.
bool SlaveOfGroup(const sCAWBRec& master, uint64_t ch, const sCAWBRec* other, uint64_t k);
// The master's main-flash result its slaves' flash parts take.
awbmatch::sFlashResult FlashResultOf(const CAWBAFERidez& master, uint8_t linkedChannel);

struct sCAWBRec {
    eAWBState state = kIdle;
    // The frame's inputs: pins 0 and 1 each deliver a set; the frame is
    // complete when every pin bound at the start has delivered.
    sInputSet inputs[2];
    uint8_t arrived[2] = {}, awaited = 0;
    uint8_t suspended = 0;
    uint8_t preflashSaved = 0;
    uint8_t countdown = 0, runCount1 = 1, runCount2 = 1;
    uint32_t bracketFrames = 0;
    sAWBMetaData last{};                    // the last record made while not suspended
    sAWBMetaData preflash{};                // the state saved when a flash sequence starts
    sAWBInternalParams preflashInternal{};  // the core's, saved with it
    // The host section of the last record made while not suspended, put
    // back on the way out of a flash.
    uint8_t savedShared[CAWBAFE::kSharedAWBBytes] = {};
    uint8_t savedSharedValid = 0;
    uint32_t posted[2] = {};
    sAWBFaceInput faces{};
    uint16_t gainsUnderFlash[3] = {};  // kept, not used by the processing
    uint8_t faceAWB = 0, flickerAWB = 0;
    uint32_t fileVersion[2] = {};  // the channel's tuning-file version record
    uint8_t bracketing[36] = {};   // the burst's parameters, its frame count first
    uint8_t syncGroup = 0xFF;      // the multi-camera session's group, 0xFF none
    sSensorConfigAWB sensorConfig;
    // In a multi-camera use case: the group's master state as its last
    // step left it, which this channel takes over when it becomes master.
    uint8_t lastMaster = 0;  // the last frame was a master-stream frame
    sAWBInternalParams sharedInternal{};
    sAWBFaceRecord sharedFace{};
    awbphoto::sPhotometerAWBMetadata sharedPhotometer{};
};

}  // namespace awbfilter

class CAWBCorvane : public CAWBBase {
public:
    static constexpr int kDefaultPriority = 40;
    static constexpr uint32_t kChannels = awbfilter::kChannels, kInputs = 2, kOutputs = 2, kStackWords = 0x4000;
    static constexpr unsigned long kInStats = 0, kOutIC = 0, kOutAlgo = 1;
    static constexpr uint32_t kOpCleanUp = 200, kOpEvent = 201;
    // The filter's own commands: 6 to 62, 11 none.
    static constexpr uint32_t kOpFirstOwn = 6, kOpLastOwn = 62, kOpNone = 11;

    CAWBCorvane(const char* name, CObject* parent, int priority = kDefaultPriority, int useCase = 0);
    ~CAWBCorvane() override;
    CAWBChannel* Channel(uint64_t ch) const { return ch < kChannels ? mChannels[ch] : nullptr; }
    const awbfilter::sCAWBRec* Record(uint64_t ch) const { return ch < kChannels ? mRecs[ch] : nullptr; }
    uint32_t Posted(uint64_t ch) const { return ch < kChannels ? mPosted[ch] : 0; }
    // The frames whose master matched this channel's gains.
    uint32_t Matched(uint64_t ch) const { return ch < kChannels ? mMatched[ch] : 0; }
    // The frames on which this channel took over its group's state.
    uint32_t HandedOver(uint64_t ch) const { return ch < kChannels ? mHandedOver[ch] : 0; }
    bool ChannelInMF(unsigned long ch) const override;
    using CIOObject::Info;
    void Info() const override;
    // The filter's level and every channel's core's; the previous one.
    int DbgLevelSet(int level) override;

    // `full` posts the reset (opcode 0), else the clean-up: both start the
    // core's estimate again and keep what the host set.
    int ResetChannel(uint64_t ch, bool full);
    // Posts a state-machine event to the channel (the flash and bracketing
    // commands' path), on the task.
    int Event(uint64_t ch, awbfilter::eAWBEvent e);

protected:
    void ChannelStarted(unsigned long channel) override;
    void ChannelStopped(unsigned long channel) override;
    void Stopped() override;
    bool Handles(unsigned long op) const override;
    bool NamesChannelAsSent() const override { return true; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

private:
    struct sFrame;
    CAWBChannel* Make(uint64_t ch);
    // Gives back what the channel's input sets hold and clears them.
    void DropInputs(uint64_t ch);
    void Collected(uint64_t ch, unsigned long pin);
    static uint8_t* SharedSection(const awbfilter::sInputSet& in);
    // The frame's faces from the region-of-interest service into the
    // channel's face input.
    void ProcessFDInput(uint64_t ch, const sMetaData& meta);
    void FacesToCore(uint64_t ch);
    _sROIInfoNode* mNode = nullptr;  // one node's room, made with the filter
    // The scene classifier's fresh answer as the core's hint.
    void SceneHint(uint64_t ch, const sMetaData& meta);
    void Run(uint64_t ch, awbfilter::eAWBEvent e, sFrame* f);
    bool Process(uint64_t ch, sFrame& f, const uint32_t* flashOffLux = nullptr);
    void Normal(uint64_t ch, sFrame& f);
    bool PreflashStep(uint64_t ch, sFrame& f);
    void MainFlash(uint64_t ch, sFrame& f);
    void MatchSlaves(uint64_t ch, const sMetaData& meta, sAWBMetaData* rec);
    // The group's order (awb_filter_sync.cpp): a synchronised frame behind
    // the newest master tag holds its gains; a master switch hands the
    // group's state to the new master before its step; after a master's
    // step its state goes to the group.
    void SyncHold(uint64_t ch, const sMetaData& meta);
    void HandOver(uint64_t ch, sMetaData& meta);
    void ShareWithGroup(uint64_t ch);
    void ForgetMaster(uint64_t ch);
    bool Synced(uint64_t ch) const;
    // False when "AWB2IC" refused the record: the machine stays where it
    // is and the next normal frame tries again.
    bool ReturnToNormal(uint64_t ch, sFrame& f);
    void SaveBeforeFlash(uint64_t ch);
    // Whether "AWB2IC" took the record.
    bool Output(uint64_t ch, sFrame& f, bool toAlgo);
    static bool IsOwnCommand(unsigned long op);
    int OwnCommand(uint32_t op, uint64_t ch, uint8_t* args);
    int OwnCommandPast29(uint32_t op, uint64_t ch, uint8_t* args);
    int FileVersionCommand(uint64_t ch, uint32_t a, uint32_t b);
    int ProjectionCommand(uint64_t ch, uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e);
    int X2CctCommand(uint64_t ch, uint32_t n, const sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry* e);
    int BracketingCommand(uint64_t ch, const uint8_t* params);
    CAWBChannel* mChannels[kChannels] = {};
    awbfilter::sCAWBRec* mRecs[kChannels] = {};
    uint32_t mPosted[kChannels] = {};
    uint32_t mMatched[kChannels] = {};
    uint32_t mHandedOver[kChannels] = {};
    uint32_t mUseCase;
    // The group's master road: the newest master sync tag, the channel of
    // the last frame processed, no frame since the last master stopped,
    // and a switch of master waiting for the new master's step.
    uint32_t mLastSyncTag = 0;
    uint8_t mLastChannel = 0, mFirstFrame = 1, mHandOverPending = 0;
};
