// CAEAFEIR: the exposure core of the infrared camera the projector lights.
// The plain core's frame step runs unchanged; this variant replaces the
// measurement (an unweighted infrared luma, or the first face's box
// average), the split of the next exposure (microseconds, deciding at the
// same time whether the projector lights the next frame), the frame's
// metadata (the projector state, the two-frame pair of face
// authentication, its host values) and the bracketing, which builds the
// projector's capture sequences.
//
// Units: exposure times in microseconds unless ticks are named (ticks of
// pixelClock); gains 8.8; frame rates 8.8 frames a second.
//
// Safety: the sequences only name strobe patterns and integration times;
// image capture programs the projector from them through its projector
// control, whose current, pulse and duty limits hold for every frame.
#pragma once
#include <stdint.h>

#include "camera/algorithms/ae/ae_core.h"

namespace aecore {

// The statistics window in statistics pixels.
struct sCAEIRGeometry {
    uint32_t x, y, width, height;
};

struct sCIspFDRect {
    int32_t x, y, width, height;
};

// The working record of the infrared exposure.
struct irAEMetaData {
    uint32_t appliedExposureUs;
    uint32_t projectorLevelForced, projectorLevelAuto;
    sCAEIRGeometry statsGeometry;
    int32_t usedBrightness, targetBrightness, histP90Index;
    uint32_t nextExposureUs;
    uint16_t nextAnalogGain, nextDigitalGain;
    float eitUs;
    uint16_t nextProjectorLevel;
    uint32_t decisionCount, lastSwitchOnStep;
};

// A repeated projector sequence: frame count (at most 12), tag, patterns.
struct sAEProjectorRepeatSequenceParams {
    uint8_t count, reserved1, tag, reserved3;
    uint32_t pattern[12];
};
static_assert(sizeof(sAEProjectorRepeatSequenceParams) == 52);

// Host values of face authentication in the shared AE record.
namespace irhost {
constexpr uint32_t kLumaAt = 596, kP90At = 1636, kFaceAt = 1800, kModeAt = 3128, kFaceStatusAt = 3136,
                   kFdStatusAt = 5188, kRequestAt = 5208, kBytes = kRequestAt + 4;
}  // namespace irhost

class CAEAFEIR : public CAEAFE {
public:
    // Strobe patterns: none, the projector's regular one, the further
    // patterns of face authentication.
    static constexpr uint32_t kStrobeNone = 0, kStrobeProjector = 3;
    static constexpr uint32_t kFaceValueLimit = 400;
    static constexpr uint32_t kFlagsIR = 0x45C, kFlagsIRFull = 0x45E, kFlagPatternBlock = 0x200, kFlagIR = 0x400;
    static constexpr uint32_t kManualSentinelUs = 51739;
    static constexpr uint32_t kSpacingUs = 16500;
    static constexpr uint32_t kMaxPairs = 6;
    static constexpr uint32_t kNoProbe = 0xFFFFFFFF;
    static constexpr uint32_t kSequenceNormal = 0, kSequenceRepeat = 1, kSequenceAeMode5 = 2, kSequenceEnd = 6,
                              kSequencePair = 256;

    // The applied frame's projector values (image capture's): its strobe
    // pattern, the integration times of patterns other than 6 and 7 and
    // of 6 and 7, the longest integration while the projector lights it,
    // and whether it belongs to a bracket.
    struct sApplied {
        uint32_t strobeType;
        uint32_t patternExposureUs[2];
        uint32_t projectorMaxExposureUs;
        uint8_t bracketing;
    };

    CAEAFEIR(const char* name, CObject* parent, uint8_t channel);
    void Initialize() override;

    // Conversions at pixelClock and virtFrmWidth (0 without either).
    uint32_t ExposureToExpTimeUS(uint32_t ticks) const;
    uint32_t FrameRateToVsize(uint32_t rateQ8) const;
    uint32_t VsizeToFrameRate(uint32_t lines) const { return FrameRateToVsize(lines); }
    uint32_t UsToTicks(uint32_t us) const;

    void PropertyWrite(uint32_t id, uint32_t value) override;
    void PropertyRead(uint32_t id, uint32_t* value) override;

    // Kind 0: mode and request word; 1: face-detection status; 2: every
    // probe frame with pattern 6. Other kinds are ignored.
    void SetMiscAEParams(uint32_t kind, uint32_t a, uint32_t b = 0);
    void initTAVIAEParams(uint32_t exposureUs, uint16_t gain, uint32_t strobe);
    void StoreTAVIAEParams(bool projector);
    void ResetTAVIAEParams() { taviValid = false; }
    // The core's faces, then this variant's face status (into the shared
    // AE record when given, irhost::kBytes long at least).
    void SetFaceData(const sCIspFDProcDescr* d, const sCIspFDProcFaceDescr* faces, uint8_t* sharedAE);
    void SetApplied(const sApplied& a) { applied = a; }

    // Measurement.
    void EstimateCurrentBrightness() override;
    virtual uint32_t fdIrAE(const uint32_t map[kAvgGrid][kAvgGrid], const uint32_t weights[kAvgGrid][kAvgGrid],
                            const uint32_t* histogram, irAEMetaData* m);
    uint32_t computeIRExposureParameters(const uint32_t map[kAvgGrid][kAvgGrid], const uint32_t* histogram,
                                         uint32_t faceCount, const sCIspFDRect* rects, irAEMetaData* m);
    static int32_t calculateFaceAverage(const uint32_t map[kAvgGrid][kAvgGrid], const sCIspFDRect& rect,
                                        const sCAEIRGeometry& g);
    static int32_t HistP90Index(const uint32_t* histogram);

    // Decision (ae_ir_decision.cpp).
    void SetParamsToMeetTargetEIT(uint64_t target, uint32_t kind, EITUpdateParams* r, bool noFrameLimit = false,
                                  bool noClamp = false, uint32_t frameSize = 0, float sifrRatio = 0,
                                  int32_t lowLight = -1, int64_t minSifrOffset = -1) override;
    void SetParamsToMeetTargetEITForIR(EITUpdateParams* r);
    void calculateNextSettings(irAEMetaData* m);
    // md must be an sAEMetaDataExt (every caller's record is).
    void GetMetaData(sAEMetaData* md, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm) override;
    void HostValues(uint8_t* sharedAE) const;

    // Sequences (ae_ir_sequences.cpp).
    void GetMetaDataBracketing(uint64_t baseEIT, uint8_t first, uint8_t end, const sAEBracketingParams* params,
                               sAEMetaDataExt* ext, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm,
                               const SensorConfigParams* ownConfig = nullptr,
                               const SensorConfigParams* partnerConfig = nullptr) override;
    void SetUpBktProjectorEitUpdateParam(uint32_t exposure, uint32_t frameLength, uint16_t gain, uint32_t index,
                                         uint32_t count, uint64_t baseEIT, uint8_t mode);
    void AdjustBracketingVsizeForFocus(uint8_t first, uint8_t count, const sAEBracketingParams* bp,
                                       sAEMetaDataExt* ext) override;
    void SetProjectorRepeatSequence(const sAEProjectorRepeatSequenceParams* req, sAEMetaDataExt* meta, void* sharedAE);
    struct sPatterns {
        uint32_t KA, KB, KC, KD;
    };
    sPatterns ComputePatterns(const sAEBracketingParams& p) const;

    uint8_t patternBlock[72] = {};
    irAEMetaData irAEMeta{};
    sApplied applied{};
    uint32_t minExposureUs = 0, minExposureUsSetting = 0;
    uint32_t taviMode = 0xFFFFFFFF, taviRequestWord = 0, taviFdStatus = 0;
    uint32_t irFaceStatus = 0;
    uint8_t forcePattern5 = 0, probeAllPattern6 = 0;
    uint32_t bracketSequenceNumber = 0;
    uint8_t altPairPending = 0, altPairType18 = 0;
    uint32_t taviExposure = 0;
    uint16_t taviGain = 0;
    uint32_t taviStrobe = 0, taviFaceValue = 0;
    bool taviValid = false;
    uint32_t secondExposureUs = 0;
    uint16_t secondAnalogGain = 0, secondDigitalGain = 0;
    uint8_t secondExposureValid = 0;

private:
    uint32_t initIRMeta(irAEMetaData* m);
    void ResetIR();
    void Apply(float E, uint32_t limit);
    uint32_t Lines(uint32_t ticks, uint32_t H) const;
    uint32_t PT(uint32_t pattern) const;
    uint32_t FrameUs(uint32_t lines) const;
    uint32_t SpacingLines(uint32_t frameUs, uint32_t exposureUs) const;
    void WritePair(sAEMetaDataExt* ext, uint32_t flags);
    void Log(const sAEMetaDataExt& ext, uint32_t flags) const;
    void ProbePairs(uint8_t first, uint8_t end, const sAEBracketingParams& p, const sPatterns& k, uint32_t R,
                    uint16_t G, uint32_t S, uint64_t base, uint32_t H, bool hundred, sAEMetaDataExt* ext);
    void RecordFields(uint32_t index, uint32_t count, uint64_t base, uint8_t mode, bool first, bool last);
    uint32_t FaceValue() const;
};

}  // namespace aecore

using aecore::CAEAFEIR;
