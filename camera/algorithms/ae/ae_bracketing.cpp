// A burst's brackets, for the own camera: EV steps around the EIT before
// the burst (types 0, 1, 5, 6), every frame at it (2, 7), per-frame codes
// (3, 8: 0 the base, 2 exposed for the brightness target, others the base
// on the plain table) or the host's manual list (the manual flag, and
// type 9, with the pair's other camera from the second list). Types 4 and
// from 10 compute nothing. The paired types (5 to 8) give the pair's other
// camera its frames too, in this core's units (the group's slave step
// takes them to the partner's clock), its target the own one's times the
// pair's sensitivity ratio.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

constexpr uint32_t kTablePlain = 0, kTableBase = 1, kTableEV = 5;
constexpr int16_t kCodeBase = 0, kCodeTarget = 2;
constexpr uint32_t kMaxLines = 0xFFFFFF;

uint8_t TypeOf(const sAEBracketingParams& p) { return static_cast<uint8_t>(p.type); }

bool EvType(uint8_t t) { return t == 0 || t == 1 || t == 5 || t == 6; }
bool BaseType(uint8_t t) { return t == 2 || t == 7; }
bool CodeType(uint8_t t) { return t == 3 || t == 8; }
bool PairedType(uint8_t t) { return t >= 5 && t <= 8; }

}  // namespace

bool BracketReadsList(const sAEBracketingParams& p) {
    const uint8_t t = TypeOf(p);
    return p.manual || t == 9 || EvType(t) || CodeType(t);
}

// The sensor tuning's own tables are not loaded (ae_tables.cpp): an empty kind
// takes the channel's own table.
uint32_t CAEAFE::BracketTable(uint32_t kind) const {
    return expGainTable[kind] && expGainTable[kind]->count ? kind : kTypeCustomAE;
}

void CAEAFE::BracketFields(EITUpdateParams& r, uint8_t type, uint8_t index, uint8_t count, uint64_t base, bool evList,
                           int16_t ev) {
    r.updateFlags = kFlagsFull;
    r.bracketType = type;
    r.bracketBytes[0] = index;
    r.bracketBytes[1] = index == 0;
    r.bracketBytes[2] = static_cast<uint8_t>(index + 1 == count);
    const double ratio = r.currentEIT ? static_cast<double>(base) / static_cast<double>(r.currentEIT) * 256.0 : 0.0;
    uint32_t q = static_cast<uint32_t>(ratio < 4.0e9 ? ratio : 4.0e9);
    if (!(evList && (type == 0 || type == 1)) && q < 1) q = 1;
    r.bracketEITRatio = q;
    if (evList) {
        r.bracketEVOffset = ev;
        if (type == 0 || type == 1) r.bracketByte = static_cast<uint8_t>(ev & 0xFF);
    } else {
        const double l =
            base && r.currentEIT ? log2(static_cast<double>(r.currentEIT) / static_cast<double>(base)) * 256.0 : 0;
        r.bracketEVOffset = static_cast<int16_t>(l);
    }
}

void CAEAFE::BracketEV(int16_t ev, uint64_t base) {
    double t = exp2(ev / 256.0) * static_cast<double>(base);
    const double lo = static_cast<double>(minExposure), hi = static_cast<double>(MaxTarget());
    t = t < lo ? lo : (t > hi ? hi : t);
    const uint64_t target = evMinusFactor ? static_cast<uint64_t>(t) * 256 / evMinusFactor : 0;
    SetParamsToMeetTargetEIT(target, BracketTable(kTableEV), &curExpParams, false, false, 0, kDefaultSifrRatio,
                             SentSifrWord());
    curExpParams.currentEIT = ComputeEIT(curExpParams, evMinusFactor);
}

uint64_t CAEAFE::BiasedTargetRatio() {
    uint32_t t = inputTargetBrightness;
    if (!flash.preflashPrepared && !flash.mainFlashPending) {
        if (!aeSuspended) {
            exposureBiasRatio = 256;
            exposureBiasHeld = exposureBias;
            // A host target near the word's top stays inside it.
            const double k = static_cast<double>(BiasToTargetMultiplier(exposureBias / 256.0f)) * t + 0.5;
            t = k < 4294967295.0 ? static_cast<uint32_t>(k) : 0xFFFFFFFFu;
        } else {
            t = exposureBiasHeld * t >> 8;
        }
    }
    const uint32_t scene = curSceneBrightnessEstimate > 5 ? curSceneBrightnessEstimate : 5;
    const uint64_t r = (t ? static_cast<uint64_t>(t) * 256 : 256) / scene;
    return r < 1 ? 1 : r;
}

// Code 2 exposes for the brightness target under the host's bias.
void CAEAFE::BracketCode(int16_t code, uint64_t base) {
    if (code != kCodeTarget) {
        SetParamsToMeetTargetEIT(base, BracketTable(code == kCodeBase ? kTableBase : kTablePlain), &curExpParams, true,
                                 false, 0, kDefaultSifrRatio, SentSifrWord());
        return;
    }
    const uint64_t r = BiasedTargetRatio();
    const uint64_t target = (static_cast<uint64_t>(exposureBiasRatio) * base >> 8) * r >> 8;
    SetParamsToMeetTargetEIT(target, BracketTable(kTablePlain), &curExpParams, true, true, 0, kDefaultSifrRatio,
                             SentSifrWord());
    curExpParams.sifrEnable = 0;
    curExpParams.sifrTurningOff = 0;
}

// One manual frame's SIFR: the core's low-light check at the frame's EIT
// (exposure x gain) decides it; with it the short readout takes a quarter
// of the exposure at its gain, at most the fixed readout offset's lines.
// Without a fixed offset the frame has no room for the short readout, so
// SIFR stays off.
bool CAEAFE::BracketManualSifr(EITUpdateParams& r, uint64_t exposure, uint16_t gain) {
    const uint64_t line = virtFrmWidth ? virtFrmWidth : 1;
    LowlightSifrTurnoff(&r, exposure * gain >> 8, -1);
    if (!fixedSifrRdOffset) r.sifrEnable = 0;
    if (!r.sifrEnable) {
        r.sifrExposure = 0;
        r.sifrAnalogGain = r.sifrDigitalGain = 0;
        return false;
    }
    const uint64_t most = static_cast<uint64_t>(fixedSifrRdOffset) * line;
    r.sifrExposure = exposure / 4 < most ? exposure / 4 : most;
    r.sifrAnalogGain = gain;
    r.sifrDigitalGain = 256;
    r.sifrRdOffset = fixedSifrRdOffset;
    return true;
}

// The host's integration time and gain of one frame, the frame as long as
// the exposure's lines (and the readout offset's with SIFR), at least the
// sensor mode's shortest frame. Type 9 sets the pair's other camera from the second list too,
// both frames covering the longer exposure (and one line more with SIFR).
void CAEAFE::BracketManual(const sAEBracketingParams& p, uint8_t i, uint64_t base, sAEMetaDataExt* ext, uint32_t slot) {
    const uint64_t line = virtFrmWidth ? virtFrmWidth : 1;
    const auto ticks = [&](uint32_t us) {
        const uint64_t e = static_cast<uint64_t>(us) * pixelClock / 1000000;
        return e < minExposure ? minExposure : e;
    };
    const bool dual = TypeOf(p) == 9 && ext;
    const uint64_t e = ticks(p.first.us[i]), e2 = dual ? ticks(p.us2[i]) : 0;
    const uint16_t gain = p.gains[i] ? p.gains[i] : 256;  // a gain of 0 is 1x
    const uint16_t gain2 = dual && p.gains2[i] ? p.gains2[i] : 256;
    const EITUpdateParams partnerTemplate = curExpParams;
    EITUpdateParams other = partnerTemplate;
    bool sifr = BracketManualSifr(curExpParams, e, gain);
    if (dual) sifr = BracketManualSifr(other, e2, gain2) || sifr;
    const uint64_t longest = e2 > e ? e2 : e;
    // The margin lines cannot hold integration, so the frame keeps them
    // beyond the exposure's.
    uint64_t lines = longest / line + exposureMarginLines + (sifr ? fixedSifrRdOffset + (dual ? 1 : 0) : 0);
    // The applied frame's record carries no frame-length floor of its
    // own: the sensor mode's shortest frame is the floor.
    if (lines < virtFrmHeight) lines = virtFrmHeight;
    if (lines > kMaxLines) lines = kMaxLines;
    SetUpBktEitUpdateParam(e, static_cast<uint32_t>(lines), gain, i, p.frames, base);
    if (!dual) return;
    other.bracketType = curExpParams.bracketType;
    const EITUpdateParams own = curExpParams;
    curExpParams = other;
    SetUpBktEitUpdateParam(e2, static_cast<uint32_t>(lines), gain2, i, p.frames, base);
    ext->partnerRecords[slot] = curExpParams;
    curExpParams = own;
}

void CAEAFE::SetUpBktEitUpdateParam(uint64_t exposure, uint32_t frameLength, uint16_t gain, uint8_t index,
                                    uint8_t count, uint64_t base) {
    EITUpdateParams& r = curExpParams;
    r.exposure = exposure;
    r.vFrameSize = frameLength;
    r.analogGain = gain;
    r.digitalGain = 256;
    r.currentEIT = ((((exposure * gain) >> 8) * r.residualGain) >> 8) * evMinusFactor >> 8;
    r.bracketByte = 0;
    BracketFields(r, r.bracketType, index, count, base, false, 0);
}

// The bracket's other camera: a copy of the record before the burst's
// first frame computed for the own target times the sensitivity ratio, on
// table 5 (types 5, 6) or the partner's own table loaded as type 15
// (types 7, 8), then both frames as long as the longer.
void CAEAFE::BracketPartner(const sAEBracketingParams& p, uint8_t i, bool firstFrame, uint64_t base, float s,
                            uint64_t partnerChannel, const EITUpdateParams& partnerTemplate, int16_t partnerList,
                            EITUpdateParams& own, EITUpdateParams& other) {
    const uint8_t type = TypeOf(p);
    const uint64_t scaledBase = static_cast<uint64_t>(static_cast<double>(base) * s);
    other = partnerTemplate;
    other.bracketType = type;
    if (type == 5 || type == 6) {
        double t = exp2(partnerList / 256.0) * static_cast<double>(base);
        const double lo = static_cast<double>(minExposure), hi = static_cast<double>(MaxTarget());
        t = (t < lo ? lo : (t > hi ? hi : t)) * s;
        const uint64_t target = evMinusFactor && t < 1.8e19 ? static_cast<uint64_t>(t) * 256 / evMinusFactor : 0;
        SetParamsToMeetTargetEIT(target, BracketTable(kTableEV), &other, false, false, 0, kDefaultSifrRatio,
                                 SentSifrWord());
    } else {
        // The own frame's code picks the partner's table.
        const int16_t code = type == 8 ? p.first.lists[FirstCameraList() ? 0 : 1][i] : kCodeBase;
        if (type == 8 || firstFrame)
            ExposureGainTableSetForSlave(static_cast<uint32_t>(partnerChannel),
                                         code == kCodeBase ? kTableBase : kTablePlain, 0);
        uint64_t target = base;
        if (type == 8 && code == kCodeTarget)
            target = (static_cast<uint64_t>(exposureBiasRatio) * base >> 8) * BiasedTargetRatio() >> 8;
        const double t = static_cast<double>(target) * s;
        SetParamsToMeetTargetEIT(t < 1.8e19 ? static_cast<uint64_t>(t) : 0, BracketTable(kTypeSlave), &other, true,
                                 type == 8 && code == kCodeTarget, 0, kDefaultSifrRatio, SentSifrWord());
        if (type == 8) {
            other.bracketByte = static_cast<uint8_t>(partnerList & 0xFF);
            if (code == kCodeTarget) other.sifrEnable = other.sifrTurningOff = 0;
        }
    }
    other.currentEIT = ComputeEIT(other, evMinusFactor);
    BracketFields(other, type, i, p.frames, scaledBase, type == 5 || type == 6, partnerList);
    uint32_t longer = own.vFrameSize > other.vFrameSize ? own.vFrameSize : other.vFrameSize;
    const uint32_t most = type == 7 ? maxVirtFrmHeight : kMaxLines;
    if (longer > most) longer = most;
    own.vFrameSize = other.vFrameSize = longer;
}

// The SIFR state of the exposure last sent (-1: none sent yet), which a
// bracket frame keeps.
int32_t CAEAFE::SentSifrWord() const { return sentExposure ? static_cast<int32_t>(sentExposure->sifrEnable) : -1; }

// A bracket frame's SIFR readout starts where the one before left it: the
// exposure last sent for the first frame, the previous frame's after.
int64_t CAEAFE::BracketSifrOffset(bool firstFrame, const EITUpdateParams& previous) const {
    if (!firstFrame) return previous.sifrRdOffset;
    return sentExposure ? static_cast<int64_t>(sentExposure->sifrRdOffset) : -1;
}

// Which of a pair's lists is this camera's: the first when the frame names
// it the pair's first camera.
bool CAEAFE::FirstCameraList() const { return !aeInput || aeInput->masterChannel == aeChannel; }

void CAEAFE::GetMetaDataBracketing(uint64_t base, uint8_t first, uint8_t end, const sAEBracketingParams* params,
                                   sAEMetaDataExt* ext, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm,
                                   const SensorConfigParams* ownConfig, const SensorConfigParams* partnerConfig) {
    if (!params || !ext) return;
    const sAEBracketingParams& p = *params;
    const uint8_t type = TypeOf(p);
    curExpParams.bracketType = type;
    curExpParams.bracketByte = 0;
    curExpParams.bracketWord = 0;
    const EITUpdateParams partnerTemplate = curExpParams;
    // Sensitivities from the filter's factors: a ratio outside 1/256 to 256
    // (or none) is taken as 1.
    float s = ownConfig && partnerConfig && ownConfig->aeRatio > 0 && partnerConfig->aeRatio > 0
                  ? partnerConfig->aeRatio / ownConfig->aeRatio
                  : 1.0f;
    if (!(s >= 1.0f / 256 && s <= 256.0f)) s = 1.0f;
    const uint64_t partnerChannel = aeChannel == 1 ? 0 : 1;
    const uint32_t mine = PairedType(type) && !FirstCameraList() ? 1 : 0;
    // A result holds 12 brackets; the lists hold 12 frames, so a frame past
    // them takes none (the filter refuses such requests).
    for (uint32_t i = first; i < end && i - first < sAEMetaDataExt::kBrackets; ++i) {
        EITUpdateParams& slot = ext->bracketRecords[i - first];
        if (BracketReadsList(p) && i >= sAEMetaDataExt::kBrackets) continue;
        // Frames past the lists (the base types' long bursts) read none.
        const bool listed = i < sAEMetaDataExt::kBrackets;
        const int16_t ownList = listed ? p.first.lists[mine][i] : 0,
                      otherList = listed ? p.first.lists[1 - mine][i] : 0;
        if (p.manual || type == 9) {
            BracketManual(p, static_cast<uint8_t>(i), base, ext, i - first);
        } else if (EvType(type)) {
            BracketEV(ownList, base);
            BracketFields(curExpParams, type, static_cast<uint8_t>(i), p.frames, base, true, ownList);
        } else if (BaseType(type)) {
            if (i == first)
                SetParamsToMeetTargetEIT(base, BracketTable(kTableBase), &curExpParams, true, false, 0,
                                         kDefaultSifrRatio, SentSifrWord());
            BracketFields(curExpParams, type, static_cast<uint8_t>(i), p.frames, base, false, 0);
        } else if (CodeType(type)) {
            BracketCode(ownList, base);
            curExpParams.bracketByte = static_cast<uint8_t>(ownList & 0xFF);
            BracketFields(curExpParams, type, static_cast<uint8_t>(i), p.frames, base, false, 0);
        } else {
            continue;  // nothing computed
        }
        if (PairedType(type) && !p.manual)
            BracketPartner(p, static_cast<uint8_t>(i), i == first, base, s, partnerChannel, partnerTemplate, otherList,
                           curExpParams, ext->partnerRecords[i - first]);
        slot = curExpParams;
        slot.bracketBytes[3] = 0;  // the unified bracketing's frame byte
        ext->partnerRecords[i - first].bracketBytes[3] = 0;
    }
    ext->bracketTag = p.tag;
    ext->bracketingActive = 1;
    ext->bracketKind = type;
    ext->bracketCount = static_cast<uint8_t>(end > first ? end - first : 0);
    ext->cameraCount = 0;
    GetMetaData(ext, sharedAE, ctm);
}

// Each camera's entry takes its lens position (the own list by the
// frame's first-camera flag) and, where the position changes, update bit
// 8. A frame followed by a move is lengthened by the move (16 ms) and the
// next frame's exposure in whole lines, the last one by the move back and
// the exposure before the burst when its lens is off position 0; both
// cameras' frames then as long as the longer. The frame after a lengthened
// one is marked a lens-move frame, and the first one when either lens
// starts off position 0.
void CAEAFE::AdjustBracketingVsizeForFocus(uint8_t first, uint8_t count, const sAEBracketingParams* bp,
                                           sAEMetaDataExt* ext) {
    if (!bp || !ext) return;
    constexpr uint64_t kMoveUs = 16000;
    constexpr uint16_t kLensBit = 0x100;
    ext->lensMoveCount = 0;
    const uint32_t end = count < sAEMetaDataExt::kBrackets ? count : sAEMetaDataExt::kBrackets;
    if (first >= end) return;
    const uint64_t line = virtFrmWidth ? virtFrmWidth : 1;
    const uint64_t M = (static_cast<uint64_t>(pixelClock) * kMoveUs / 1000000 + line - 1) / line;
    const uint32_t mine = FirstCameraList() ? 0 : 1;
    const int16_t* lens[2] = {bp->lens[mine], bp->lens[1 - mine]};
    const bool paired = PairedType(ext->bracketKind) || ext->bracketKind == 9;
    const uint32_t cameras = paired ? 2 : 1;
    const auto rec = [&](uint32_t c, uint32_t k) -> EITUpdateParams& {
        return c ? ext->partnerRecords[k - first] : ext->bracketRecords[k - first];
    };
    const uint64_t regular = sentExposure ? sentExposure->exposure : curExpParams.exposure;
    bool movedBefore = false;
    for (uint32_t k = first; k < end; ++k) {
        bool moves = false;
        uint64_t longest = 0;
        for (uint32_t c = 0; c < cameras; ++c) {
            EITUpdateParams& r = rec(c, k);
            const int16_t pos = lens[c][k], prev = k == first ? 0 : lens[c][k - 1];
            r.bracketWord16 = static_cast<uint16_t>(pos);
            r.updateFlags = static_cast<uint16_t>(pos != prev ? r.updateFlags | kLensBit : r.updateFlags & ~kLensBit);
            uint64_t add = 0;
            if (k + 1 < end && lens[c][k + 1] != pos) add = M + (rec(c, k + 1).exposure + line - 1) / line;
            if (k + 1 == end && pos != 0) add = M + (regular + line - 1) / line;
            moves = moves || add;
            const uint64_t length = r.vFrameSize + add;
            if (length > longest) longest = length;
        }
        for (uint32_t c = 0; c < cameras; ++c) {
            EITUpdateParams& r = rec(c, k);
            r.vFrameSize = static_cast<uint32_t>(longest < kMaxLines ? longest : kMaxLines);
            r.lensMove = k > first && movedBefore;
        }
        if (k > first && movedBefore) ++ext->lensMoveCount;
        movedBefore = moves;
    }
    if (lens[0][first] != 0 || (cameras == 2 && lens[1][first] != 0)) {
        for (uint32_t c = 0; c < cameras; ++c) rec(c, first).lensMove = 1;
        ++ext->lensMoveCount;
    }
}

void CAEAFE::SetBracketingConstraints(uint32_t maxExposureUs, int16_t gainCap) {
    TakeSnapshot(flash.flashOff);
    bracketLimits.factor = evMinusFactor;
    if (maxExposureUs) {
        bracketLimits.exposureSaved = 1;
        bracketLimits.maxEITOfOneFrame = maxEITOfOneFrame;
        bracketLimits.maxIntegration = maxIntegration;
        const uint64_t E = static_cast<uint64_t>(pixelClock) * maxExposureUs / 1000000;
        const uint64_t frame = minExposure + static_cast<uint64_t>(virtFrmWidth) * virtFrmHeight;
        maxEITOfOneFrame = E < frame ? E : frame;
        const uint64_t longest = virtFrmHeight ? maxEITOfOneFrame * maxVirtFrmHeight / virtFrmHeight : maxEITOfOneFrame;
        maxIntegration = E < longest ? E : longest;
    }
    // A cap below 1x is none.
    if (gainCap > 0) {
        bracketLimits.gainSaved = 1;
        bracketLimits.maxAGC = maxAGC;
        bracketLimits.maxHighAGC = maxHighAGC;
        maxAGC = maxHighAGC = static_cast<uint32_t>(gainCap);
    }
}

void CAEAFE::RestoreBracketingConstraints() {
    if (bracketLimits.exposureSaved) {
        maxEITOfOneFrame = bracketLimits.maxEITOfOneFrame;
        maxIntegration = bracketLimits.maxIntegration;
    }
    if (bracketLimits.gainSaved) {
        maxAGC = bracketLimits.maxAGC;
        maxHighAGC = bracketLimits.maxHighAGC;
    }
    if (bracketLimits.factor) evMinusFactor = bracketLimits.factor;
    bracketLimits = {};
    recomputeRequest = true;
}

// The infrared partner of an RGB+IR bracket runs a fixed frame: 348
// lines, 476,280 ticks at 1x.
void CAEAFE::GetMetaDataRGBIRBracketing(uint64_t base, uint8_t first, uint8_t end, const sAEBracketingParams* params,
                                        sAEMetaDataExt* ext, void* sharedAE, sCIspMetaDataSharedCTMStats* ctm) {
    if (!params || !ext) return;
    constexpr uint32_t kIrTicks = 476280, kIrLines = 348;
    constexpr uint16_t kIrFlags = 0x45E;
    const sAEBracketingParams& p = *params;
    const uint8_t type = TypeOf(p);
    curExpParams.bracketType = type;
    const bool known = type == 5 || type == 6 || type == 7;
    if (!known && DbgLevel() >= kDbgLevelError)
        CLogger::Print("%s: Wrong type of bracketing mode (%d) go to RGB+IR\n", Name(), static_cast<int>(type));
    for (uint32_t i = first; known && i < end && i < sAEMetaDataExt::kBrackets; ++i) {
        const uint32_t slot = i - first;
        if (type == 7) {
            if (i == first) SetParamsToMeetTargetEIT(base, BracketTable(kTableBase), &curExpParams, true);
            BracketFields(curExpParams, type, static_cast<uint8_t>(i), p.frames, base, false, 0);
        } else {
            BracketEV(p.first.ev[i], base);
            BracketFields(curExpParams, type, static_cast<uint8_t>(i), p.frames, base, true, p.first.ev[i]);
        }
        if (curExpParams.vFrameSize > kMaxLines) curExpParams.vFrameSize = kMaxLines;
        curExpParams.sifrEnable = 0;
        EITUpdateParams& own = ext->bracketRecords[slot];
        own = curExpParams;
        EITUpdateParams& ir = ext->partnerRecords[slot];
        ir = own;
        ir.updateFlags = kIrFlags;
        ir.vFrameSize = kIrLines;
        ir.exposure = kIrTicks;
        ir.analogGain = ir.digitalGain = 256;
        ir.currentEIT = ((static_cast<uint64_t>(ir.residualGain) * kIrTicks) >> 8) * evMinusFactor >> 8;
        ir.bracketEITRatio = 256;
        ir.bracketEVOffset = 0;
        ext->irPattern[slot] = p.irPattern[i];
        ext->irPatternAux[slot] = 0;
    }
    curExpParams.sifrEnable = 0;
    ext->irExposure = kIrTicks;
    ext->irModeWord = 0xFFFFFFFF;
    ext->bracketTag = p.tag;
    ext->bracketingActive = 1;
    ext->bracketKind = type;
    ext->bracketCount = static_cast<uint8_t>(end > first ? end - first : 0);
    ext->cameraCount = 0;
    GetMetaData(ext, sharedAE, ctm);
}

}  // namespace aecore
