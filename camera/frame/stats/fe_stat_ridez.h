// CFEStatRidez: the statistics filter of this SoC. It takes the block's
// driver and statistics unit of its channel from the run-time resource
// manager and binds them before the first command; the flow makes one per
// camera channel. Without a manager (or a driver for the channel) the
// filter runs unbound: commands keep their state, the block is untouched.
//
// While started it holds its unit's nine interrupt sources. The routines
// (interrupt context) only OR status bits into the frame's collected
// words and signal a group's semaphore once the group is complete; the
// expected words are written per armed frame under one spinlock. On its
// task a completed AE, AWB or AF group copies the windows' elements into
// the frame's statistics and posts them to their consumer.
#pragma once
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/frame/stats/fe_stat_zoro.h"

struct sAfStatsConfig;
class CGOCDrv;

class CFEStatRidez : public CFEStatZoro {
public:
    static constexpr uint32_t kSources = 9, kAEAWBWindows = 8, kAFWindows = 16;
    static constexpr uint32_t kLandingBytes = 4544, kAEAWBSlot = 96, kAFSlot = 236;
    static constexpr uint16_t kLocalHistBins = 64, kBlackClipMax = 0xFFBF, kBlackClipLow = 0xFA1E;
    static constexpr uint32_t kSlotAE = 5, kSlotAF = 6, kSlotAWB = 7;
    static constexpr uint32_t kStatsDest = 0x222, kStatsDest2 = 0x224, kFromFep0 = 11, kUnitInput0 = 50;

    CFEStatRidez(const char* name, CObject* parent, int priority, uint32_t poolSize, uint64_t channel);
    ~CFEStatRidez() override;
    uint32_t Unit() const { return mUnit; }
    // The channel's driver and unit again, from the resource manager: the
    // statistics mode may have moved the channel to another unit.
    void AssignStatDrv(uint64_t channel);
    bool InterruptsHeld() const { return mRegistered; }
    // Where AE/AWB window n's element lies in a frame's statistics.
    static uint32_t AEAWBSlot(const _FE_3A_Stats_Ridez& h, uint32_t n);
    // Double-banked: the DMA wrote the element of every window the block
    // has on, compacted (96 or 64 bytes by the header's element-size bits),
    // into the landing area; those an expected word names (interrupt bits
    // 1..8) go to their slots (a 64-byte one leaves its slot's last 32
    // bytes as they were), an enabled empty window's is stepped over.
    static void LandingCopy(uint8_t* stats, const _FE_3A_Stats_Ridez& h, uint64_t expected);
    // AF window n's slot, behind the eight AE/AWB slots.
    static uint32_t AFSlot(const _FE_3A_Stats_Ridez& h, uint32_t n);
    // Double-banked AF: behind the elements of the enabled AE/AWB windows
    // the DMA wrote every AF window's 112 bytes, then the extensions its
    // bits in the header's three AF masks name; each part to its place in
    // the window's slot.
    static void LandingCopyAF(uint8_t* stats, const _FE_3A_Stats_Ridez& h);

protected:
    // For a filter bound to another driver than the manager's (tests).
    void UnitBind(CFEStatsDrvRidez* drv, uint32_t unit);
    void InterruptsStart() override;
    // Back to no decimation and no kept crops: the next start's first
    // frame programs the geometry again.
    void Stopped() override;
    void StopFinish() override;
    void StatProcess(uint32_t done) override;
    void GroupsArmed(const sStatGroups& g) override;
    // The frame's interface (its metadata's) into the unit's two inputs:
    // destinations 546 + unit and 548 + unit in the frame's bank, the
    // first from the channel's pixel path (input select 11 + p), the
    // second from the unit's own (50 + unit).
    void SetupStatsConnection(const CMsgQueue::sEntry& entry) override;
    void SecondImageArm(const CMsgQueue::sEntry& entry, uint8_t* stats) override;
    // fe_stat_ridez_pdp.cpp: the unit's PDP from the phase-pixel
    // description the unit was given (the controller's PDP-info command)
    // over the frame's readout and crop, in the description's scale; a
    // factor of 2 and the binned flag where the pre-scale halves the axis;
    // the frame's black level, the channel's newest stabiliser position at
    // 1/128 pixel, the stabiliser correction on. Bypassed without a
    // description or a frame record (the record carries no PDP block of its
    // own, nor a black-level override).
    void InputProcessPDP(const CMsgQueue::sEntry& entry) override;
    // The generator's input for a frame (false: bypass).
    struct sPdpInputs {
        uint32_t readout[2], crop[2], width, height;
        uint32_t preScale[2];  // 16.16
        int16_t black;
        float lens[2];  // pixels; none: 0
    };
    static bool PdpInput(const PDAF::Sensor& sensor, const sPdpInputs& f, PDAF::ISP::PDP::Input& in);
    // On the frame's bank: its size (the capture's extra data), then the
    // misc area (the misc statistics and the compacted window elements) and
    // the tiles, by the header's offsets and sizes.
    void StatsDmaArm(const CMsgQueue::sEntry& entry, uint8_t* stats) override;
    void StatsDmaOff() override;
    uint64_t Collected(uint32_t group) const override;
    // Each frame's black level in the statistics pipe: the kept levels
    // plus the frame's deltas taken off, the high clip just below white
    // (lower for a secondary frame that asks for the clip); between the
    // clip and the levels, the frame's AF filters.
    void MetaDataProcess(const CMsgQueue::sEntry& entry) override;
    // The tuning's statistics decimation for the frame's sensor mode and
    // the frame's crop (readout origin plus crop origin, crop size) for its
    // processing index (the capture's bank word); a change re-programs the
    // geometry.
    void DecimationProcess(const CMsgQueue::sEntry& entry) override;
    // The programmed AF windows, back in sensor coordinates, into the host
    // metadata's AF section (its offset the word at byte 32): 16 windows of
    // x, y, width, height at 2844, then at 3104 the windows saved last (a
    // frame whose record has the AF-control flag saves its own first).
    // Nothing is written unless both arrays fit inside the buffer.
    void UpdateHostMetaAFWindow(const CMsgQueue::sEntry& entry);
    static constexpr uint32_t kHostAFSection = 3, kHostAFSectionWord = 20 + 4 * kHostAFSection, kHostAFWindows = 2844,
                              kHostAFSaved = 2844 + 260;

    // fe_stat_ridez_af.cpp: the frame's AF filters, unless its record has
    // the AF-control flag. Tuned (the record's AF-statistics request): the
    // statistics noise filter fixed, its deviations from the noise model;
    // sum and filter modes, clips, outputs and look-up table from the
    // sensor's AF statistics tuning; the band-pass filters from the gain
    // range holding the frame gain (the product of its three gains, at most
    // the larger of its and the sensor's cap) and the three after it, the
    // ranges kept in the header. The Vorlex flag then turns band-pass
    // filters 0 and 1 into plain luma. Default: the sums and counts on,
    // filters 2 and 3 fixed. Without a tuning service both stop after
    // clearing the header's ranges and selecting the AF input.
    virtual void MetaDataProcessConfigAFStats(const sMetaData& m);
    virtual void MetaDataProcessConfigDefaultAFStats(const sMetaData& m);
    virtual void MetaDataProcessConfigAFVorlexOverride(const sMetaData& m);

    // A SIFR frame (the record's SIFR flag, secondary or SIFR-configured):
    // the unit's set-up cut down to the frame's size, its raw input by the
    // raw DMA when the record names one, every statistic off, the unit's
    // inputs routed from the raw DMA (bank 1 for channels 0 and 3).
    static bool SifrFrame(const sMetaData& m);
    void SifrFrameConfig(const CMsgQueue::sEntry& entry, const sMetaData& m);

private:
    void StatsConnect(const CMsgQueue::sEntry& entry, bool otherBank);
    void BlackClipProgram(CFEStatsDrvRidez& d, const sMetaData* meta);
    void BlackLevelProgram(CGOCDrv& blc, const sMetaData* meta);
    sAfStatsConfig* AFTuning(const sMetaData& m, uint32_t* gainLimit) const;
    void AFFilterStateReset();
    void AFNoiseFilterConfig(CFEStatsDrvRidez& d, const sMetaData& m);
    void AFBandPassConfig(CFEStatsDrvRidez& d, const sAfStatsConfig& c, uint32_t gain);
    void SifrRawInput(const CMsgQueue::sEntry& entry, const sMetaData& m, uint16_t width, uint16_t height,
                      uint32_t bank);
    void SifrBlocksOff(uint16_t width, uint16_t height);
    static void IsrStat(void* self, uint32_t status, uint32_t source);
    static void IsrDma(void* self, uint32_t status, uint32_t source);
    static void IsrPipe(void* self, uint32_t status, uint32_t source);
    void Complete(uint32_t groups);
    void InterruptsRelease();
    void WindowsCopy(uint64_t expected);
    void AFWindowsCopy();
    // On channels 0 and 1, once per change of the dense grid: its ROIs'
    // windows mapped in the collected frame's header and in the kept one.
    void AfRoisUpdate();
    // Whether the frame's statistic goes out: its consumer is there and,
    // under the pipeline decimation, its slot runs on the frame or the
    // frame's record forces it; a secondary frame's AWB only when it asks.
    bool Delivered(uint32_t output, uint32_t slot) const;
    // The trace of a collection and its post.
    void Deliver(uint32_t output, uint32_t event);
    void AreasDmaArm(CFEStatsDrvRidez& d, uint8_t* stats);
    bool OwnsAFTiles() const;
    static void AFTileDmaEnable(CFEStatsDrvRidez& d, bool on);

    uint32_t mUnit = 0;
    uint32_t mSavedAFWindows[kAFWindows][4] = {};
    uint32_t mKeys[kSources] = {};
    bool mRegistered = false;
    sStatGroups mExpected = {};
    sStatCollect mCollect = {};
};
