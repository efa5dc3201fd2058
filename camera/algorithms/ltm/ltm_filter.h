// CLTM and CLTMRidez: the local tone-mapping filter, one object for every
// camera channel. Each request algorithm control posts for a channel on
// "AlgoOutLTM" (the frame's HITH statistics and its metadata) runs the
// channel's driver into a record of the channel's "ltmPool" and posts it on
// the channel's "ltmOut". Channels 3 and 5 have no driver: their requests
// are released unprocessed.
//
// A channel computes only while active (start, reset, resume) and sends
// only while not update-suspended, except to complete a pending mode-4
// command, which blocks its caller until the channel's next processed
// request, its stop or its reset.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/algorithms/ltm/ltm_drv.h"
#include "camera/frame/blocksetup/hith_header.h"

struct sMetaData;

namespace ltm {

inline constexpr uint32_t kChannels = 6, kGroups = 3;
inline constexpr uint8_t kNoGroup = 255;
inline constexpr uint64_t kNoChannel = 255;
inline constexpr uint32_t kLtmVersion = 53, kPropVersion = 514;
inline constexpr uint8_t kKindHistory = 2;
// The trailer byte that names the request kind.
inline constexpr uint32_t kKindAt = 37;

// Buffer 0 is the HITH buffer as algorithm control hands it: its header
// (ridez::sHithHeader) places the thumbnail, the zone histograms and the
// global histograms inside it.
using sHithStatRecord = ridez::sHithHeader;
inline constexpr uint32_t kLocalHistBytes = kZones * kLocalBins * 2, kGlobalHistBytes = kGlobalHists * kGlobalBins * 4;

// Multi-camera synchronisation as opcode 11 carries it.
struct sLtmSync {
    uint8_t enable, groups, spare[2];
    uint32_t mask[kGroups];
    uint8_t map[kChannels];
    uint8_t spare2[2];
};
static_assert(sizeof(sLtmSync) == 24);

enum eLtmOp : uint32_t {
    kOpInitParams = 6,
    kOpMode = 7,
    kOpParamsReset = 8,
    kOpStrengthSet = 9,
    kOpStrengthGet = 10,
    kOpSync = 11,
    kOpState = 12,
    kOpGamma = 13,
    kOpTuning = 14,
    kOpSmoothing = 15,
    kOpSmoothingRate = 16,
    kOpLast = kOpSmoothingRate,
};
inline constexpr eLTMMode kModeDeferred = 4;

class CLTM : public CAMFBase {
public:
    static constexpr unsigned long kInputs = 2, kOutputs = 1, kPools = 1, kInStats = 0, kInRequest = 1;

    CLTM(const char* name, CObject* parent, int priority, unsigned long channels);
    ~CLTM() override;
    void Info() const override;
    int DbgLevelSet(int level) override;
    bool ChannelInMF(unsigned long ch) const override { return ch < ChannelCount(); }
    // Channels 0, 1, 2 and 4 (mask 0x17).
    virtual bool HasLTM(unsigned long ch) const { return ch < kChannels && (0x17u >> ch & 1u); }

    int InitParamsSet(unsigned long ch);
    int ModeSet(unsigned long ch, eLTMMode mode);
    int ParamsReset(unsigned long ch);
    int FilterStrengthSet(unsigned long ch, uint16_t strength, bool immediate);
    int FilterStrengthGet(unsigned long ch, uint16_t* strength);
    int MultiCamSyncSet(bool enable, uint8_t groups, const uint32_t masks[kGroups], const uint8_t map[kChannels]);
    int StateSet(unsigned long ch, eLTMState state, uint16_t value);
    int GammaSet(unsigned long ch, eLTMRGBGamma gamma);
    int TuningParamGet(unsigned long ch, eLTMTuningParam param, void* out);  // 4 bytes
    int SmoothingActivationSet(unsigned long ch, uint32_t value);
    int SmoothingSamplingRateSet(unsigned long ch, uint32_t rate);

    // The channel first, then the other channels of its group that have a
    // tone map, in channel order; pools and outputs as flat indices.
    void GetSyncedChannels(unsigned long ch, unsigned long* n, unsigned long channels[], unsigned long pools[],
                           unsigned long outputs[]) const;
    void ProcessFDInput(const sMetaData& meta);

    struct sSlot {
        CLTMDrv* driver;
        uint32_t lastFrame;
        uint8_t active, suspended, modePending;
    };
    const sSlot& Slot(unsigned long ch) const { return mSlot[ch < kChannels ? ch : kChannels - 1]; }
    CLTMDrv* Driver(unsigned long ch) const { return ch < kChannels ? mSlot[ch].driver : nullptr; }
    uint8_t GroupOf(unsigned long ch) const { return ch < kChannels ? mSync.map[ch] : kNoGroup; }
    uint32_t Sent(unsigned long ch) const { return ch < kChannels ? mSent[ch] : 0; }

protected:
    int CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* record) override;
    bool Handles(unsigned long op) const override { return op <= kOpLast && op != filters3a::kOpProcessFreq; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;
    void ChannelStarted(unsigned long ch) override;
    void ChannelStopped(unsigned long ch) override;
    void Stopped() override;
    void ChannelReset(unsigned long ch);
    // Completes the channel's pending mode command, if any.
    void ModeComplete(unsigned long ch);

    sSlot mSlot[kChannels] = {};
    sLtmSync mSync{};
    uint32_t mSent[kChannels] = {};
    bool mDiscarding = false;

private:
    int PostOp(uint32_t op, unsigned long ch, const void* args, unsigned long bytes, void* reply, bool immediate);
    int HandleSync(const sLtmSync& s);
};

class CLTMRidez : public CLTM {
public:
    static constexpr unsigned long kStackWords = 4608;
    static constexpr CPU_IDX kCpu = 1;

    CLTMRidez(const char* name, CObject* parent, int priority = 52, unsigned long channels = kChannels);
    ~CLTMRidez() override;

protected:
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;

private:
    struct sRequest;
    bool Read(unsigned long ch, unsigned long count, CBuffer** b, unsigned long extraLength, const void* extra,
              sRequest* q);
    void Run(const sRequest& q);
    void Send(const sRequest& q, CBuffer* rec, const sLTMMetaDataBuffer* data);
    static void ReleaseAll(unsigned long count, CBuffer** b);
};

// The driver's record of a frame, from the frame's own.
sLtmFrameMeta FrameMetaOf(const sMetaData& m);

}  // namespace ltm
