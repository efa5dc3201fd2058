// The projector's capture sequences of face authentication: manual frames,
// probe pairs, probe validation, single pattern frames, pattern-block
// frames and repeated patterns, each frame one bracket record with its
// strobe pattern and probe values in the infrared area.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "camera/algorithms/ae/ae_ir_core.h"
#include "camera/foundation/device/camera_utils.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr const char* kSource = "drivers/Algorithm/3A/AE/CAEAFEIRv2";
constexpr uint32_t kSlots = sAEMetaDataExt::kBrackets;
constexpr uint32_t kRepeatCapUs = 9000;
constexpr uint8_t kManual = 10, kPairs = 11, kValidation = 12, kSingle = 13, kBlocks = 14, kHundred = 100;

bool ProjectorType(uint32_t t) { return (t >= kManual && t <= kBlocks) || t == kHundred; }
uint32_t Min32(uint32_t a, uint32_t b) { return a < b ? a : b; }
bool Regular(uint32_t p) { return p == CAEAFEIR::kStrobeNone || p == CAEAFEIR::kStrobeProjector; }

}  // namespace

uint32_t CAEAFEIR::FaceValue() const { return taviValid ? taviFaceValue : fd.descr.w[12]; }

CAEAFEIR::sPatterns CAEAFEIR::ComputePatterns(const sAEBracketingParams& p) const {
    if (probeAllPattern6) return {6, 6, 6, 6};
    static constexpr uint32_t kA[6] = {6, 5, 6, 5, 6, 5}, kB[6] = {6, 5, 7, 4, 6, 5}, kD[6] = {6, 5, 7, 4, 7, 4};
    static constexpr uint32_t kC[4] = {6, 5, 7, 4}, kCForced[4] = {6, 5, 7, 5};
    const uint32_t byFace = FaceValue() <= kFaceValueLimit ? 5 : 4;
    const uint32_t a = p.powerProfile - 1, b = p.powerProfile2 - 1;
    sPatterns k{};
    k.KA = a < 6 ? kA[a] : 5;
    k.KB = a < 6 ? kB[a] : byFace;
    k.KD = a < 6 ? kD[a] : byFace;
    if (forcePattern5) {
        if (k.KB == 4) k.KB = 5;
        if (k.KD == 4) k.KD = 5;
        k.KC = b < 4 ? kCForced[b] : 5;
    } else {
        k.KC = b < 4 ? kC[b] : byFace;
    }
    return k;
}

uint32_t CAEAFEIR::Lines(uint32_t ticks, uint32_t H) const {
    const uint32_t q = virtFrmWidth ? ticks / virtFrmWidth : 0;
    return Min32(q > H ? q : H, 0xFFFF);
}

uint32_t CAEAFEIR::PT(uint32_t p) const { return UsToTicks(applied.patternExposureUs[p == 6 || p == 7 ? 1 : 0]); }

// The bracket fields of curExpParams for frame `index` of `count`.
void CAEAFEIR::RecordFields(uint32_t index, uint32_t count, uint64_t base, uint8_t mode, bool first, bool last) {
    EITUpdateParams& r = curExpParams;
    r.currentEIT = ComputeEIT(r, evMinusFactor);
    r.bracketType = mode;
    r.bracketBytes[0] = static_cast<uint8_t>(index);
    r.bracketBytes[1] = first;
    r.bracketBytes[2] = last;
    r.bracketBytes[3] = 0;
    const float eit = static_cast<float>(r.currentEIT), b = static_cast<float>(base);
    const float ratio = eit > 0 ? b / eit * 256 : 4.0e9f;
    r.bracketEITRatio = ratio >= 4.0e9f ? 0xFFFFFFFF : ratio < 1 ? 1 : static_cast<uint32_t>(ratio);
    const float ev = eit > 0 && b > 0 ? log2f(eit / b) * 256 : 0;
    r.bracketEVOffset = static_cast<int16_t>(ev > 32767 ? 32767 : ev < -32768 ? -32768 : ev);
    r.updateFlags = mode >= kManual && mode <= kSingle ? kFlagsIRFull : mode == kBlocks ? 0x25E : kFlagsFull;
    CLogger::Log("IRBkt mode %d, exp/v/g (%dus/%dus/0x%x), #%d\n", r.bracketType,
                 static_cast<int>(ExposureToExpTimeUS(static_cast<uint32_t>(r.exposure))),
                 static_cast<int>(FrameUs(r.vFrameSize)), r.analogGain, static_cast<int>(index));
}

void CAEAFEIR::SetUpBktProjectorEitUpdateParam(uint32_t e, uint32_t v, uint16_t g, uint32_t i, uint32_t n,
                                               uint64_t base, uint8_t mode) {
    EITUpdateParams& r = curExpParams;
    r.exposure = e;
    r.vFrameSize = v;
    r.analogGain = g;
    r.digitalGain = 256;
    RecordFields(i, n, base, mode, i == 0, i + 1 == n);
}

void CAEAFEIR::ProbePairs(uint8_t first, uint8_t end, const sAEBracketingParams& p, const sPatterns& k, uint32_t R,
                          uint16_t G, uint32_t S, uint64_t base, uint32_t H, bool hundred, sAEMetaDataExt* ext) {
    sAEMetaDataExt::sIRArea& ir = ext->ir;
    const uint32_t o = hundred ? 1 : 0;
    if (hundred) {
        ir.pattern[0] = k.KA;
        ir.probePattern[0] = ir.patternAux[0] = 0;
        ir.probeNumber[0] = kNoProbe;
        EITUpdateParams& r = curExpParams;
        r.exposure = PT(k.KA);
        r.vFrameSize = Lines(PT(k.KA), H);
        r.analogGain = r.digitalGain = 256;
        RecordFields(0, p.frames, base, kSingle, true, p.frames == 0);
        r.updateFlags = kFlagsIRFull;
        ext->bracketRecords[0] = r;
    }
    srand(static_cast<unsigned>(IspTimeCodeGet() & 0xFFFF));
    for (uint32_t j = first + o; j < end + o; j += 2) {
        const uint32_t slot = j - first, P = (slot - o) / 2;
        // A pair needs two slots; the lists name six pairs.
        if (P >= kMaxPairs || slot + 1 >= kSlots) break;
        const uint32_t q = P % 2 == 0 ? k.KD : k.KB, pv = p.probe[P];
        const bool swapped = (p.randomOrder == 1 && (rand() & 1)) || (p.randomOrder == 2 && p.order[P] == 1);
        for (uint32_t f = 0; f < 2; ++f) {
            const bool probe = (f == 0) == swapped;
            const uint32_t s = slot + f, index = j + f;
            EITUpdateParams& r = curExpParams;
            if (probe) {
                const uint32_t c = pv == 0 ? q : k.KC;
                ir.pattern[s] = c;
                ir.probePattern[s] = 0;
                ir.patternAux[s] = pv;
                r.exposure = PT(c);
                r.vFrameSize = Lines(PT(c), H);
                r.analogGain = r.digitalGain = 256;
            } else {
                ir.pattern[s] = S;
                ir.probePattern[s] = q;
                ir.patternAux[s] = 0;
                r.exposure = R;
                r.vFrameSize = Lines(R, H);
                r.analogGain = G;
                r.digitalGain = 256;
            }
            ir.probeNumber[s] = bracketSequenceNumber;
            RecordFields(index, p.frames, base, kPairs, index == 0, index == o - 1 + p.frames);
            ext->bracketRecords[s] = r;
        }
        ++bracketSequenceNumber;
    }
}

void CAEAFEIR::GetMetaDataBracketing(uint64_t base, uint8_t first, uint8_t end, const sAEBracketingParams* params,
                                     sAEMetaDataExt* ext, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm,
                                     const SensorConfigParams* ownConfig, const SensorConfigParams* partnerConfig) {
    if (!params || !ext) return;
    const sAEBracketingParams& p = *params;
    const uint32_t H = virtFrmHeight;
    curExpParams.bracketWord = 0;
    uint32_t R;
    uint16_t G;
    if (secondExposureValid) {
        R = UsToTicks(secondExposureUs);
        G = secondAnalogGain;
    } else {
        SetParamsToMeetTargetEITForIR(&curExpParams);
        R = static_cast<uint32_t>(curExpParams.exposure);
        G = curExpParams.analogGain;
    }
    taviExposure = R;
    taviGain = G;
    const sPatterns k = ComputePatterns(p);
    if (p.manual || !ProjectorType(p.type)) {
        CAEAFE::GetMetaDataBracketing(base, first, end, params, ext, sharedAE, ctm, ownConfig, partnerConfig);
        return;
    }
    uint32_t S;
    if (taviValid) {
        S = taviStrobe;
    } else {
        const sAEMetaData* a = aeInput ? aeInput->applied : nullptr;
        R = a ? static_cast<uint32_t>(a->exposure) : R;
        G = a ? a->analogGain : G;
        S = irAEMeta.nextProjectorLevel ? kStrobeProjector : kStrobeNone;
    }
    sAEMetaDataExt::sIRArea& ir = ext->ir;
    switch (p.type) {
        case kManual:
            for (uint32_t i = first; i < end && i < kSlots; ++i) {
                const uint32_t s = i - first, pat = p.irPattern[i];
                uint32_t t;
                uint16_t g = 256;
                if (Regular(pat)) {
                    t = p.first.us[i] ? UsToTicks(Min32(applied.projectorMaxExposureUs, p.first.us[i])) : taviExposure;
                    g = p.gains[i] ? p.gains[i] : taviGain;
                    ir.patternAux[s] = 0;
                } else {
                    t = PT(pat);
                    ir.patternAux[s] = p.probe[i];
                }
                const uint32_t v = Lines(t + UsToTicks(p.extraUs[i]), H);
                ir.pattern[s] = pat;
                ir.probeNumber[s] = kNoProbe;
                SetUpBktProjectorEitUpdateParam(t, v, g, i, p.frames, base, kManual);
                ext->bracketRecords[s] = curExpParams;
            }
            break;
        case kSingle: {
            const uint32_t t = PT(k.KA);
            ir.pattern[0] = k.KA;
            ir.probePattern[0] = ir.patternAux[0] = 0;
            ir.probeNumber[0] = kNoProbe;
            SetUpBktProjectorEitUpdateParam(t, Lines(t, H), 256, first, p.frames, base, kSingle);
            ext->bracketRecords[0] = curExpParams;
            break;
        }
        case kBlocks: {
            // The request carries its blocks from the pattern words on.
            constexpr size_t kBlocksAt = offsetof(sAEBracketingParams, irPattern);
            constexpr uint32_t B = sAEMetaDataExt::kPatternBlockBytes;
            static_assert(kBlocksAt + B * kSlots <= sizeof(sAEBracketingParams));
            static_assert(B * (kSlots + 1) <= sizeof ext->irBytes);
            for (uint32_t i = first; i < end && i < kSlots; ++i) {
                const uint32_t s = i - first;
                const uint64_t us = static_cast<uint64_t>(p.first.us[i]) * pixelClock / 1000000;
                const uint32_t t32 = static_cast<uint32_t>(us);
                const uint32_t t = t32 > minExposure ? t32 : static_cast<uint32_t>(minExposure);
                SetUpBktProjectorEitUpdateParam(t, Lines(t, H), p.gains[i], i, p.frames, base, kBlocks);
                ext->bracketRecords[s] = curExpParams;
                memcpy(ext->irBytes + B * (s + 1), reinterpret_cast<const uint8_t*>(&p) + kBlocksAt + B * i, B);
            }
            break;
        }
        case kPairs:
        case kHundred: ProbePairs(first, end, p, k, R, G, S, base, H, p.type == kHundred, ext); break;
        case kValidation: {
            const uint32_t n = p.frames, seq = bracketSequenceNumber;
            if (n == 1) {
                ir.pattern[0] = k.KD;
                ir.patternAux[0] = p.probe[0];
                ir.probeNumber[0] = seq;
                SetUpBktProjectorEitUpdateParam(PT(k.KD), Lines(PT(k.KD), H), 256, first, n, base, kValidation);
                ext->bracketRecords[0] = curExpParams;
            } else if (n == 2) {
                ir.pattern[0] = S;
                ir.probePattern[0] = k.KD;
                ir.patternAux[0] = 0;
                ir.probeNumber[0] = seq;
                SetUpBktProjectorEitUpdateParam(R, Lines(R, H), G, first, 2, base, kValidation);
                ext->bracketRecords[0] = curExpParams;
                ir.pattern[1] = k.KD;
                ir.probePattern[1] = 0;
                ir.patternAux[1] = p.probe[0];
                ir.probeNumber[1] = seq;
                SetUpBktProjectorEitUpdateParam(PT(k.KD), Lines(PT(k.KD), H), 256, first + 1u, 2, base, kValidation);
                ext->bracketRecords[1] = curExpParams;
            } else if (DbgLevel() >= kDbgLevelError) {
                RUZ_ERR(kSource, "%s: secret probe capture count incorrect: %u\n", Name(), static_cast<unsigned>(n));
            }
            ++bracketSequenceNumber;
            break;
        }
        default: break;
    }
    EITUpdateParams& s0 = ext->bracketRecords[0];
    if (ir.pattern[0] == kStrobeProjector && applied.strobeType == kStrobeProjector)
        s0.vFrameSize += SpacingLines(FrameUs(s0.vFrameSize), ExposureToExpTimeUS(static_cast<uint32_t>(s0.exposure)));
    ext->bracketingActive = 1;
    ext->bracketKind = static_cast<uint8_t>(p.type);
    ext->bracketCount = static_cast<uint8_t>((end > first ? end - first : 0) + (p.type == kHundred ? 1 : 0));
    ext->cameraCount = 0;
    ext->lensMoveCount = 0;
    ext->bracketTag = p.tag;
    ir.exposure = taviExposure;
    ext->irModeWord = taviMode;
    ext->irSequenceMode = kSequenceNormal;
    CAEAFE::GetMetaData(ext, sharedAE, ctm);
    ext->irAEMode = aeMode;
    if (sharedAE) HostValues(static_cast<uint8_t*>(sharedAE));
}

void CAEAFEIR::AdjustBracketingVsizeForFocus(uint8_t, uint8_t, const sAEBracketingParams*, sAEMetaDataExt* ext) {
    if (!ext) return;
    ext->lensMoveCount = 0;
    const uint32_t n = Min32(ext->bracketCount, kSlots);
    const auto clear = [](EITUpdateParams& r) {
        r.lensMove = 0;
        r.bracketBytes[3] = 0;
        r.sifrEnable = 0;
        r.sifrTurningOff = 0;
    };
    for (uint32_t k = 0; k < n; ++k) {
        clear(ext->bracketRecords[k]);
        clear(ext->partnerRecords[k]);
    }
}

void CAEAFEIR::SetProjectorRepeatSequence(const sAEProjectorRepeatSequenceParams* req, sAEMetaDataExt* meta,
                                          void* sharedAE) {
    if (!req || !meta) return;
    SetParamsToMeetTargetEITForIR(&curExpParams);
    const uint32_t n = Min32(req->count, kSlots);
    const EITUpdateParams& c = curExpParams;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t p = req->pattern[k];
        EITUpdateParams& r = meta->bracketRecords[k];
        r.updateFlags = kFlagsIRFull;
        r.exposure = Regular(p) ? (c.exposure < UsToTicks(kRepeatCapUs) ? c.exposure : UsToTicks(kRepeatCapUs)) : PT(p);
        r.vFrameSize = c.vFrameSize;
        r.analogGain = c.analogGain;
        r.digitalGain = c.digitalGain;
        meta->ir.pattern[k] = p;
        meta->ir.patternAux[k] = 0;
        meta->ir.probeNumber[k] = kNoProbe;
    }
    meta->irSequenceMode = n ? kSequenceRepeat : kSequenceEnd;
    meta->updateFlags = kFlagsIRFull;
    meta->bracketingActive = 0;
    meta->bracketCount = static_cast<uint8_t>(n);
    meta->bracketTag = req->tag;
    meta->irModeWord = taviMode;
    CAEAFE::GetMetaData(meta, sharedAE, nullptr);
    meta->irAEMode = aeMode;
    if (sharedAE) HostValues(static_cast<uint8_t*>(sharedAE));
}

}  // namespace aecore
