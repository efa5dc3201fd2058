// CProjectorControl: the capture filter's side of the IR projector. It keeps
// the table of projector modes (the driver's default LUT and the host's
// entries), builds the per-frame control sequence from the pattern map
// (with idle spacers and loops) or from a host script, steps it once per
// frame so that the sensor's exposure always equals the pulse of the step
// that fires next, and writes the projector section of each frame's host
// metadata.
//
// Contract: every call runs on the capture filter's task. Eye safety: no
// group current reaches the driver above its calibrated maximum; without
// a calibration every current is 0. A LUT entry or a script step asking
// for more is refused (-5, a line); the placeholders for the default and
// the calibrated maximum are resolved from the driver's data, then held
// to the same maximum. A script is read from the host only inside the
// shared region and never past its own length.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "camera/foundation/device/projector_records.h"

namespace projector_layout {
// ProjectorMode's words.
constexpr unsigned kModeWord = 0, kFlagsWord = 1, kIndexWord = 2, kGroupsAt = 3, kGroups = 5;
constexpr unsigned Current(unsigned g) { return kGroupsAt + 3 * g; }
constexpr uint32_t kAppliedFlags = 0x10000000, kMapFlag = 1u << 29, kKeepTypeFlag = 1u << 30;
constexpr uint32_t kTypeMask = 0xFFFFFF, kLoopType = 0xA000, kFloodType = 0x1000;
// Host metadata section 0x1C (the projector's), offsets in bytes.
constexpr size_t kTagAt = 0x00, kOnAt = 0x02, kKindAt = 0x04, kRepeatAt = 0x06, kPulseAt = 0x0C, kGroup1At = 0x10,
                 kGroup2At = 0x14, kGroup3At = 0x18, kPdeTypeAt = 0x1C, kPdeSecondAt = 0x1E, kTempAAt = 0x20,
                 kTempBAt = 0x24, kTempFAt = 0x34, kGroup4At = 0x38, kGroup5At = 0x3C, kTempGAt = 0x40,
                 kFlagBitAt = 0x44, kThrottleAt = 0x48, kError1At = 0x4C, kError2At = 0x50, kTempIntAt = 0x54,
                 kSectionBytes = 0x5C;
constexpr uint16_t kTag = 0x100A;
constexpr uint16_t kKindNone = 8, kKindFlood = 3, kKindOther = 1;
}  // namespace projector_layout

class CProjectorControl {
public:
    static constexpr unsigned kModes = 64, kMaxSteps = 256, kScriptLineValues = 20;
    static constexpr uint32_t kKeep = 0xFFFFFFFF, kDefaultCurrent = 0xCAFE;
    // The placeholders for the calibrated maximum and half the reference pulse.
    static constexpr uint32_t kCalibratedMax = 0xCA1B, kHalfReference = 0xCA1C;
    static constexpr uint16_t kFreeSlot = 64;
    static constexpr uint32_t kEntryValid = 1u << 4, kEntrySpacer = 1u << 1;
    static constexpr int kInvalid = -5, kNoMemory = -1;

    struct sSpec {
        uint32_t defaultCurrent[projector_layout::kGroups];
        uint32_t calibratedMax[projector_layout::kGroups];  // 0: not calibrated
        uint32_t minExposureUs, referencePulseUs;
    };
    struct sEntry {
        uint32_t flags;
        int32_t repeat;  // -1 terminal
        uint32_t index;  // repeat number, spacer number or loop start
        uint32_t pulseUs;
        uint32_t frameCount;
        ProjectorMode mode;
        uint32_t Type() const { return mode.w[projector_layout::kFlagsWord] & projector_layout::kTypeMask; }
    };

    // The projector driver and the sensor, as this part sees them.
    class IPort {
    public:
        virtual bool ProjSpec(sSpec* spec) = 0;
        virtual uint32_t ProjPulseWidth(const ProjectorMode& mode) = 0;
        virtual uint32_t ProjModeApply(const ProjectorMode& mode) = 0;
        virtual bool ProjSensorExposure(uint32_t us) = 0;
        virtual void ProjDeviceOn() = 0;
        // The host's script bytes at `address`; false outside the shared region.
        virtual bool ProjHostRead(uint32_t address, uint32_t length, char* out) = 0;

    protected:
        ~IPort() = default;
    };

    // What the metadata section reports beyond the sequence's own state.
    struct sMetaInputs {
        uint32_t pulseUs;
        uint32_t currents[projector_layout::kGroups];
        uint16_t pdeType, pdeSecond;
        sProjectorTemperature temp;
        bool strobeOn;
        uint32_t throttle, error1, error2;
    };

    explicit CProjectorControl(IPort& port);
    // The driver side in use (the filter that drives the projector now).
    void SetPort(IPort& port) { mPort = &port; }

    int ProjectorLUTUpdate(const ProjectorMode& mode, unsigned index, unsigned mapSlot);
    void PatternMapReset();
    // The map ends at `slot`: it and the pairs after it are free.
    void PatternMapEndAt(unsigned slot);
    // The host's sequence (64 look-up indices and their repeat counts, both
    // arrays whole): each position's pair of the pattern map.
    void SequenceSet(const uint16_t order[kModes], const uint16_t counts[kModes]);
    void SetSpacers(uint8_t p) { mSpacers = p; }
    // Rebuilds the control sequence from the pattern map; the step count.
    unsigned ProjectorBuildCtrlTbl();
    int CmdProjectorScriptSet(uint32_t length, uint32_t hostAddress);
    void ProjectorScriptEnable();
    void SetActive(bool on) { mActive = on && mStepCount > 0; }
    // The safety guards' hold: the sequence steps on, nothing is applied.
    void Hold(bool on) { mHeld = on; }
    void Stop();

    // One frame at frame start: the step that fires in this frame (null
    // when none) and the sensor exposure set for the next one.
    const sEntry* ProjectorControl(uint32_t exposureUs);

    // A reading in the section's fixed point (5 fractional bits).
    static int32_t Fixed5(float v);
    static void SectionWrite(uint8_t* section, size_t size, const sMetaInputs& in, const sEntry* applied,
                             bool appliedThisFrame, uint32_t controlFlags);

    const sEntry& Mode(unsigned i) const { return mTable[i]; }
    unsigned StepCount() const { return mStepCount; }
    const sEntry& Step(unsigned i) const { return mSteps[i]; }
    unsigned StepIndex() const { return mIndex; }
    bool Active() const { return mActive; }
    uint32_t ProgrammedExposureUs() const { return mProgrammedUs; }
    const sEntry& Live() const { return mLive; }
    bool PendingScript() const { return mPendingCount > 0; }
    // A misc script's frames ("#!framelength" first): per line a frame
    // rate (1/256 fps), an exposure (us) and four further values, the
    // line's second, fourth ... fields (the others name them). A new misc
    // script replaces the last; one of no lines ends it.
    static constexpr unsigned kMiscEntries = 64;
    struct sMisc {
        uint32_t rateQ8;
        uint16_t exposureUs, values[4];
    };
    unsigned MiscCount() const { return mMiscCount; }
    const sMisc& Misc(unsigned i) const { return mMisc[i]; }

private:
    void MiscLoad(const char* text, const char* end);
    // Resolves and checks one group current; false (with a line) when above the maximum.
    bool GroupCurrent(uint32_t word, unsigned group, uint32_t keep, uint32_t* out) const;
    void Install(const sEntry* steps, unsigned count);
    // The control table's slots for the pattern map (kMaxSteps + 1: too many).
    unsigned TableTotal() const;
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));

    IPort* mPort;
    sSpec mSpec = {};
    sEntry mTable[kModes] = {};
    struct sPair {
        uint16_t mode, repeat;
    } mMap[kModes] = {};
    sEntry mIdle = {};
    uint8_t mSpacers = 0;
    sEntry mSteps[kMaxSteps + 1] = {};
    unsigned mStepCount = 0, mIndex = 0;
    sEntry mPending[kMaxSteps + 1] = {};
    sEntry mBuild[kMaxSteps + 1] = {};
    unsigned mPendingCount = 0;
    sMisc mMisc[kMiscEntries] = {};
    unsigned mMiscCount = 0;
    bool mActive = false, mHeld = false;
    uint32_t mProgrammedUs = 0xFFFFFFFF;
    sEntry mLive = {};
};
