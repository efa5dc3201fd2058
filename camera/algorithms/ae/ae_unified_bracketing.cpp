// Unified brackets: each frame named by a small record (an EV step and a
// mode) rather than a bracket type, for one camera or a pair (types 15 and
// 16) and per camera slot of a multi-channel capture (type 17). The
// targets go through the core's own table machinery.
// Each frame keeps the SIFR state in flight and splits its SIFR exposure
// by the frame's ratio (0.25, or its SIFR EV step when it gives one, at
// most 0 EV). The infrared partner's pattern words are left out: the
// record carries none.
#include <math.h>
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "framework/log/logger.h"

namespace aecore {
namespace {

// Turns a unified bracket request into exposure records in the frame's metadata, through two entry
// points, one for a single camera or a pair and one for a camera slot of type 17. For a solved
// frame both take the same path: UBTargetEIT makes the target, SetParamsToMeetTargetEIT splits it
// into curExpParams, and UBFields adds the frame's position and its ratio to the base. Manual
// frames, infrared frames and cameras that follow another one bypass the solver and fill their
// record directly. curExpParams is shared state: a solved frame leaves its result there and the
// next frame starts from it, so frames must be computed in order.
constexpr uint32_t kTypeUnified = 15, kTypePair = 16, kTypeMulti = 17;
constexpr uint32_t kTablePlainEV = 6, kTableGainMap = 10;
constexpr uint8_t kModeCustom = 0, kModeTableGain = 1, kModeManual = 2, kModeTarget = 3;
constexpr int32_t kInfraredKind = 3;
constexpr uint32_t kIrTicks = 476280;
// kFlagsFull with 0x400 added. UBFields recognises an infrared record by this exact value.
constexpr uint16_t kIrFlags = 0x45E;
// The largest 24-bit number. Frame lengths that are raised here, by pairing or by a long frame,
// stop at it.
constexpr uint32_t kMaxLines = 0xFFFFFF;
constexpr uint32_t kLongFrameUs = 15000;
constexpr int32_t kMostSlot = 3, kMostSource = 2;

// Saturates where a plain cast would wrap: 65536 becomes 65535, not a gain of 0.
uint16_t Gain16(uint64_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); }

}  // namespace

// An EIT through the table's gain at it, the gain interpolated in the log
// between the entries around it; an empty table leaves it as it is.
uint64_t CAEAFE::UBTableGain(uint64_t E, const sExposureGainLUT* table) {
    if (!table || !table->count) return E;
    const uint32_t n = table->count < kTableEntries ? table->count : kTableEntries;
    const sExposureGainLUTEntry* e = table->entries;
    // Outside the table the gain of the nearest end entry holds, with no extrapolation. These two
    // tests also settle a table with one entry, so the loop has an entry on both sides of E.
    if (e[0].ticks >= E) return E * e[0].gain / 256;
    if (e[n - 1].ticks <= E) return E * e[n - 1].gain / 256;
    for (uint32_t i = 1; i < n; ++i) {
        if (e[i].ticks < E) continue;
        const double t0 = static_cast<double>(e[i - 1].ticks), t1 = static_cast<double>(e[i].ticks);
        const double g0 = e[i - 1].gain / 256.0, g1 = e[i].gain / 256.0;
        // h is E's place between the two entries on a log scale. With entries (1000 ticks, gain
        // 256) and (100000 ticks, gain 1024), an E of 10000 gives h = 0.5 and a gain of 2x, so
        // about 20000 is returned; a linear blend would give a gain near 1.3x.
        const double h = log10(static_cast<double>(E) / t0) / log10(t1 / t0);
        const double v = static_cast<double>(E) * pow(10.0, h * log10(g1) + (1.0 - h) * log10(g0));
        // Entries out of order or a gain of 0 give no interpolation.
        if (!(v >= 0) || v > 1.8e19) return E * e[i].gain / 256;
        return static_cast<uint64_t>(v);
    }
    return E * e[n - 1].gain / 256;
}

// The sent exposure keeps no EV-minus factor of its own: the core's, which
// it was computed with, divides.
uint64_t CAEAFE::UBTargetEIT(uint8_t, int16_t ev, uint8_t mode, uint64_t base) {
    // The target is built from base, passed through table 10 for modes 1 and 3, clamped, and last
    // divided by the EV-minus factor. That order means the limits hold for the EIT with the factor
    // included, so the returned value itself may lie below minExposure.
    uint64_t target = 0;
    if (mode == kModeTarget) {
        const uint64_t r = BiasedTargetRatio();
        // Mode 3 ignores the EV step. The shift by 16 takes out the 8.8 scale of both factors: 256
        // and 512 on a base of 1000 give 2000.
        target = static_cast<uint64_t>(exposureBiasRatio) * base * r >> 16;
    } else {
        const float v = exp2f(ev / 256.0f) * static_cast<float>(base);
        // Converting a float beyond the 64-bit range is undefined, so such a product is replaced
        // by a large constant, which the clamp below then brings down.
        target = v < 1.8e19f ? static_cast<uint64_t>(v) : UINT64_MAX / 512;
    }
    if (mode == kModeTableGain || mode == kModeTarget) target = UBTableGain(target, expGainTable[kTableGainMap]);
    const uint64_t hi = MaxTarget();
    target = target < minExposure ? minExposure : target > hi ? hi : target;
    // ComputeEIT multiplies the factor back in, so it is divided out here: a target of 1000 with a
    // factor of 512 returns 500. A factor of 0 returns 0 and avoids the division.
    return evMinusFactor ? target * 256 / evMinusFactor : 0;
}

// The ratio never exceeds 1, as a positive step counts as 0. A step of -512 gives 0.25.
float CAEAFE::UBSifrRatio(uint8_t given, int16_t sifrEv) {
    return given ? exp2f((sifrEv < 0 ? sifrEv : 0) / 256.0f) : static_cast<float>(kDefaultSifrRatio);
}

// Table 4 for mode 0, else 6; an empty table 6 takes the channel's own.
uint32_t CAEAFE::UBTable(uint8_t mode) const {
    // Table 10 is never chosen here, since its gain is already in the target from UBTargetEIT.
    // Modes 1 and 3 are therefore split through the same table as a plain EV frame.
    if (mode == kModeCustom) return kTypeCustomAE;
    return expGainTable[kTablePlainEV] && expGainTable[kTablePlainEV]->count ? kTablePlainEV : kTypeCustomAE;
}

// Needs r.currentEIT to be final, because the ratio and the EV offset are computed from it. index
// and count refer to the whole request, so when only part of it is handled the first and last
// marks still fall on the request's own first and last frame.
void CAEAFE::UBFields(EITUpdateParams& r, uint8_t index, uint8_t count, uint64_t base, uint8_t tag) {
    r.updateFlags = r.updateFlags == kIrFlags ? kIrFlags : kFlagsFull;
    r.bracketBytes[0] = index;
    r.bracketBytes[1] = index == 0;
    r.bracketBytes[2] = static_cast<uint8_t>(index + 1 == count);
    r.bracketBytes[3] = tag;
    // An infrared record keeps the ratio and offset UBInfrared gave it, so that method has to run
    // first.
    if (r.updateFlags == kIrFlags) return;
    // The ratio is base over EIT and the offset is EIT over base, so they move in opposite
    // directions: a frame at twice the base gets ratio 128 and offset +256. A zero EIT ends as
    // ratio 1 and offset 0.
    const double ratio = r.currentEIT ? static_cast<double>(base) / static_cast<double>(r.currentEIT) * 256.0 : 0.0;
    const uint32_t q = static_cast<uint32_t>(ratio < 4.0e9 ? ratio : 4.0e9);
    r.bracketEITRatio = q < 1 ? 1 : q;
    // Two 64-bit values lie at most 64 EV apart, 16384 in these units, so the result fits an
    // int16_t.
    r.bracketEVOffset =
        base && r.currentEIT
            ? static_cast<int16_t>(log2(static_cast<double>(r.currentEIT) / static_cast<double>(base)) * 256.0)
            : 0;
}

// The pair's other camera: a factor that keeps the gain at 1x or more
// scales the gain; below, the integration takes it, in whole flicker
// periods once longer than one (the gain making up the rest).
void CAEAFE::UBDerive(EITUpdateParams& r, float s) const {
    // The integration is never lengthened here, and vFrameSize is left as it is. A period of 0
    // turns the rounding to whole periods off.
    const uint64_t P = Period(flickerFreq);
    const auto split = [&](uint64_t& exposure, uint16_t& gain) {
        const double g = static_cast<double>(s) * gain;
        if (g >= 256.0) {
            gain = Gain16(static_cast<uint64_t>(g < 65535.0 ? g : 65535.0));
            return;
        }
        // The EIT wanted from this exposure and gain together. For s = 0.25, an exposure of 1000
        // and a gain of 512 the scaled gain is only 128, so want becomes 500.
        const double w = static_cast<double>(s) * static_cast<double>(exposure) * gain / 256.0;
        const uint64_t want = w < 1.8e19 ? static_cast<uint64_t>(w) : 0;
        if (!P || want < P) {
            exposure = want;
            gain = 256;
        } else {
            // want is at least P here, so q is not 0 and the gain comes out at 1x or more. With
            // want = 500 and P = 200, q is 400 and the gain 320, which together give 500 again.
            const uint64_t q = want / P * P;
            exposure = q;
            gain = Gain16(want * 256 / q);
        }
    };
    split(r.exposure, r.analogGain);
    // The SIFR exposure is split on its own, so it can take the integration branch while the main
    // exposure only changes its gain.
    if (r.sifrEnable) split(r.sifrExposure, r.sifrAnalogGain);
    // Recomputed from the new fields rather than scaled by s, so that it includes what the integer
    // steps cut off.
    r.currentEIT = ComputeEIT(r, evMinusFactor);
}

// The infrared partner's fixed frame.
void CAEAFE::UBInfrared(EITUpdateParams& r, uint8_t tag) const {
    // Clears the whole record first, so nothing of an earlier exposure, SIFR fields included,
    // reaches the infrared camera.
    r = {};
    r.updateFlags = kIrFlags;
    r.vFrameSize = 1;
    r.exposure = kIrTicks;
    r.analogGain = r.digitalGain = 256;
    r.residualGain = 256;
    r.auxGain = 256;
    r.currentEIT = static_cast<uint64_t>(evMinusFactor) * kIrTicks >> 8;
    r.bracketEITRatio = 256;
    r.bracketBytes[3] = tag;
}

// Handles frames first to end - 1 of the request and stores them from slot 0 on. The first
// camera's records go to bracketRecords and the second's to partnerRecords, whichever of the two
// cores runs this. false means the request was refused, before curExpParams or ext was changed.
bool CAEAFE::GetMetaDataUnifiedBracketing(uint64_t base, uint8_t first, uint8_t end,
                                          const sAEUnifiedBracketingParams* params, sAEMetaDataExt* ext, void* sharedAE,
                                          sCIspMetaDataSharedCTMStats* ctm, const SensorConfigParams* own,
                                          const SensorConfigParams* partner) {
    if (!params || !ext) return false;
    const uint32_t type = params->type;
    if (type != kTypeUnified && type != kTypePair) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: Wrong type of bracketing mode (%d) go to RGB+IR\n", Name(), static_cast<int>(type));
        return false;
    }
    EITUpdateParams& cur = curExpParams;
    cur.bracketType = static_cast<uint8_t>(type);
    cur.bracketByte = 0;
    cur.bracketWord16 = 0;
    cur.bracketWord = 0;
    cur.bracketEVOffset = 0;
    // An infrared partner takes precedence: a type 16 request that names one is not treated as a
    // pair.
    const bool ir = params->irPartner != 0, pair = type == kTypePair && !ir;
    const bool firstCamera = !aeInput || aeInput->masterChannel == aeChannel;
    const bool second = pair && !firstCamera;
    // Sensitivities from the host's factors: a ratio outside 1/256 to 256
    // (or none) is taken as 1.
    float s = own && partner && own->aeRatio > 0 && partner->aeRatio > 0 ? partner->aeRatio / own->aeRatio : 1.0f;
    // Written as a negated range test so that a NaN also ends as 1.
    if (!(s >= 1.0f / 256 && s <= 256.0f)) s = 1.0f;
    const uint64_t hi = MaxTarget();
    const uint64_t clamped = base < minExposure ? minExposure : base > hi ? hi : base;
    // The second camera's base in either core. With a base of 1000 and s = 2 it is 2000; the first
    // camera's core derives its partner with s, the second's with 1 / s.
    const uint64_t scaled = static_cast<uint64_t>(static_cast<double>(clamped) * s);
    const uint32_t floor = readoutMode ? virtFrmHeight : 0;
    const uint8_t frames = params->frames;
    // Set 1 belongs to the first camera and set 2 to the second, so the second camera's core swaps
    // them.
    const auto& own1 = second ? params->set2Bytes : params->set1Bytes;
    const auto& other1 = second ? params->set1Bytes : params->set2Bytes;
    const int16_t* ownEv = second ? params->ev2 : params->ev1;
    const int16_t* ownSifrEv = second ? params->sifrEv2 : params->sifrEv1;
    ext->irExposure = 0;
    // The second bound keeps i inside the request's 12-entry arrays even if end is larger.
    for (uint32_t i = first; i < end && i < sAEUnifiedBracketingParams::kFrames; ++i) {
        const uint32_t slot = i - first;
        const uint8_t mode = own1.mode[i];
        const uint64_t b = second ? scaled : base;
        // All arguments are evaluated before the call writes cur, so BracketSifrOffset sees cur as
        // the previous frame left it.
        SetParamsToMeetTargetEIT(UBTargetEIT(aeChannel, ownEv[i], mode, b), UBTable(mode), &cur, true, true, floor,
                                 UBSifrRatio(own1.sifrGiven[i], ownSifrEv[i]), SentSifrWord(),
                                 BracketSifrOffset(i == first, cur));
        UBFields(cur, static_cast<uint8_t>(i), frames, b, own1.frameTag[i]);
        if (DbgLevel() >= kDbgLevelWarning && pixelClock)
            CLogger::Print("%s: UB PreviewMaster[%d] tp %d v %u, exp (%.1f, %.1f) us, gain (%.2f, %.2f)\n", Name(),
                           static_cast<int>(i), static_cast<int>(mode), static_cast<unsigned>(cur.vFrameSize),
                           cur.exposure * 1e6 / pixelClock, cur.sifrExposure * 1e6 / pixelClock, cur.analogGain / 256.0,
                           cur.sifrAnalogGain / 256.0);
        EITUpdateParams& mine = second ? ext->partnerRecords[slot] : ext->bracketRecords[slot];
        mine = cur;
        // Changes the stored copy only. cur keeps the solver's SIFR gain, from which the partner's
        // record and the next frame start.
        if (readoutMode && (mode == kModeTableGain || mode == kModeTarget)) mine.sifrAnalogGain = mine.analogGain;
        if (pair) {
            // The partner's record follows this camera's exposure; of its own set only the frame
            // tag and the mode are read here.
            EITUpdateParams d = cur;
            UBDerive(d, second ? 1.0f / s : s);
            UBFields(d, static_cast<uint8_t>(i), frames, second ? base : scaled, other1.frameTag[i]);
            const uint8_t otherMode = other1.mode[i];
            if (readoutMode && (otherMode == kModeTableGain || otherMode == kModeTarget))
                d.sifrAnalogGain = d.analogGain;
            EITUpdateParams& theirs = second ? ext->bracketRecords[slot] : ext->partnerRecords[slot];
            theirs = d;
            // Both cameras get the longer of the two frame lengths, so their frames stay equally
            // long: 3000 and 3200 lines both become 3200.
            const uint32_t longer = mine.vFrameSize > theirs.vFrameSize ? mine.vFrameSize : theirs.vFrameSize;
            mine.vFrameSize = theirs.vFrameSize = longer < kMaxLines ? longer : kMaxLines;
        } else if (ir) {
            EITUpdateParams& p = ext->partnerRecords[slot];
            UBInfrared(p, params->set1Bytes.frameTag[i]);
            // The infrared flag makes this call add only the frame's position and tag.
            UBFields(p, static_cast<uint8_t>(i), frames, base, params->set1Bytes.frameTag[i]);
            ext->irExposure = kIrTicks;
        }
    }
    ext->bracketKind = static_cast<uint8_t>(type);
    ext->bracketingActive = 1;
    ext->bracketCount = static_cast<uint8_t>(end > first ? end - first : 0);
    ext->bracketTag = params->tag;
    // The records are in the flat lists, so no per-camera block is announced.
    ext->cameraCount = 0;
    GetMetaData(ext, sharedAE, ctm);
    return true;
}

// The host's gain factor and time, the product kept in whole flicker
// periods when asked (one period fewer when the gain would fall below 1x).
void CAEAFE::UBManual(EITUpdateParams& r, const sAEMultiChUnifiedBracketingParams::sFrame& f, bool sifr) {
    // r comes in as a copy of curExpParams, so fields not set here, such as sifrRdOffset, carry
    // over from it. currentEIT is not updated here; the caller does that once the remaining fields
    // are set. A gain that is NaN, not positive, or 65536 and above counts as 1.0.
    double t = f.us, g = f.gain > 0 && f.gain < 65536.0f ? f.gain : 1.0;
    if (f.quantise && flickerFreq) {
        const double P = 32768.0e6 / flickerFreq;  // a half mains period, us
        // A time shorter than one period is left alone, as no whole period fits into it.
        if (P <= t) {
            const double product = g * t;
            double n = fmax(1.0, round(t / P));
            double g2 = product / (n * P);
            // Rounding up can push the gain under 1x. At 50 Hz P is 10000 us: 16000 us at gain 1
            // rounds to two periods with gain 0.8, so one period with gain 1.6 is used.
            if (g2 < 1.0 && n > 1) {
                n -= 1;
                g2 = product / (n * P);
            }
            t = n * P;
            g = g2;
        }
    }
    const double ticks = t * pixelClock / 1.0e6;
    r.exposure = ticks >= 0 && ticks < 9.0e18 ? static_cast<uint64_t>(llround(ticks)) : 0;
    const uint32_t cap = sensorMaxAnalogGain ? sensorMaxAnalogGain : 65535;
    const double a = round(g * 256.0);
    r.analogGain = Gain16(a < 1 ? 1 : a > cap ? cap : static_cast<uint64_t>(a));
    // What the capped analog gain can't reach goes into the residual gain. A gain of 6 with a cap
    // of 1024 (4x) leaves 6 * 65536 / 1024 = 384, which is 1.5x. analogGain is at least 1, so the
    // division is defined.
    const double residual = g * 65536.0 / r.analogGain;
    r.residualGain = static_cast<uint32_t>(residual < 256 ? 256 : residual > 4.0e9 ? 4.0e9 : residual);
    r.digitalGain = 256;
    r.sifrEnable = sifr;
    if (sifr) {
        r.sifrExposure = r.exposure / 4;
        r.sifrAnalogGain = r.analogGain;
        r.sifrDigitalGain = 256;
        // The short exposure in whole flicker periods too once a period
        // fits in both it and its EIT; the gain keeps a quarter of the EIT.
        const uint64_t P = Period(flickerFreq);
        if (f.quantise && P && r.sifrExposure && P <= r.exposure && P <= r.sifrExposure * r.sifrAnalogGain / 256) {
            // Goes to the next period above, even from an exact multiple. With P = 100, an
            // exposure of 1000 and a gain of 512, the quarter of 250 becomes 300 and the SIFR gain
            // 426, an EIT of about 500 and so still a quarter of 2000.
            const uint64_t q = (r.sifrExposure / P + 1) * P;
            r.sifrExposure = q < r.exposure ? q : r.exposure;
            const uint64_t g = static_cast<uint64_t>(r.analogGain) * r.exposure / r.sifrExposure / 4;
            r.sifrAnalogGain = Gain16(g < 256 ? 256 : g);
        }
    } else {
        // r was copied from curExpParams and may still hold the SIFR values of an earlier frame.
        r.sifrExposure = 0;
        r.sifrAnalogGain = r.sifrDigitalGain = 0;
    }
    // Comes after both exposures are final, since the frame length is computed from the record.
    ComputeFrameSize(&r, virtFrmHeight, true);
    r.updateFlags = kFlagsFull;
}

// A derived camera's EIT b against the source's integration in this
// clock: shorter, the integration takes b (whole flicker periods once
// longer than one, the gain the rest); else the integration stays and the
// gain, then the residual gain, make up b.
void CAEAFE::UBSplit(uint64_t b, uint64_t conv, uint64_t P, uint64_t* exposure, uint16_t* gain,
                     uint32_t* residual) const {
    // b is the EIT to reach and conv the source's integration in this camera's ticks. A cap of 0
    // means the sensor gave no limit.
    const uint32_t cap = sensorMaxAnalogGain ? sensorMaxAnalogGain : 65535;
    if (b < conv) {
        if (!P || b < P) {
            *exposure = b;
            *gain = 256;
        } else {
            // q is more than half of b, so this gain stays below 2x: b = 500 with P = 200 gives
            // 400 ticks and a gain of 320.
            const uint64_t q = b / P * P;
            *exposure = q;
            const uint64_t g = b * 256 / q;
            *gain = Gain16(g < cap ? g : cap);
        }
        *residual = 256;
        return;
    }
    *exposure = conv;
    // With conv = 1000, b = 6000 and a cap of 1024, the gain wanted is 1536; it is cut to 1024 and
    // the residual gain becomes 384 (1.5x). If conv is 0 both gains are 1x.
    const uint64_t g = conv ? b * 256 / conv : 256;
    *gain = Gain16(g < 256 ? 256 : g < cap ? g : cap);
    const uint64_t rest = conv ? b * 65536 / (conv * *gain) : 256;
    *residual = static_cast<uint32_t>(rest < 256 ? 256 : rest > 0xFFFFFFFF ? 0xFFFFFFFF : rest);
}

// Fills one camera block of ext. With source below 0 the frames come from the host's block of that
// slot; otherwise they follow the entries of slot `source`, which must already have been computed
// into the same ext. Returns 0, or -1 for arguments it refuses, with nothing written.
int CAEAFE::ComputeMultiUB(uint64_t base, int32_t slot, const sAEMultiChUnifiedBracketingParams* params,
                           sAEMetaDataExt* ext, int32_t source, const SensorConfigParams* sourceConfig) {
    if (!params || !ext || slot < 0 || slot > kMostSlot || source > kMostSource) return -1;
    // The host's record carries three camera blocks: a fourth slot can
    // only follow another camera's.
    if ((source < 0 && slot >= static_cast<int32_t>(sAEMultiChUnifiedBracketingParams::kSlots)) || source == slot) {
        CLogger::Print("%s: MultiUB slot %d source %d refused\n", Name(), static_cast<int>(slot),
                       static_cast<int>(source));
        return -1;
    }
    curExpParams.bracketType = kTypeMulti;
    curExpParams.bracketByte = 0;
    curExpParams.bracketWord16 = 0;
    sAEMetaDataExt::sCamera& block = ext->cameras[slot];
    block.channel = aeChannel;
    // The host's count is cut to 12, which bounds both the read from its block and the write into
    // entries.
    const uint32_t n = params->frames < sAEMultiChUnifiedBracketingParams::kFrames
                           ? params->frames
                           : sAEMultiChUnifiedBracketingParams::kFrames;
    const uint64_t hi = MaxTarget();
    const uint64_t clamped = base < minExposure ? minExposure : base > hi ? hi : base;
    // Never 0, because the derived branch divides by it.
    const uint16_t factor = static_cast<uint16_t>(evMinusFactor ? evMinusFactor : 256);
    const uint64_t P = Period(flickerFreq);
    for (uint32_t k = 0; k < n; ++k) {
        EITUpdateParams r{};
        if (source < 0) {
            const sAEMultiChUnifiedBracketingParams::sFrame& f = params->slots[slot].f[k];
            if (params->slots[slot].kind == kInfraredKind) {
                UBInfrared(r, f.frameTag);
                ext->irExposure = kIrTicks;
            } else {
                // While the timelapse table is active the frame tag decides on SIFR; otherwise the
                // exposure last sent does, and with none sent it is off.
                const bool sifr = timelapseTableActive ? f.frameTag != 0 : sentExposure && sentExposure->sifrEnable;
                if (f.mode == kModeManual) {
                    // UBManual works on the copy, so a manual frame leaves curExpParams as the
                    // last solved frame set it.
                    r = curExpParams;
                    UBManual(r, f, sifr);
                } else {
                    SetParamsToMeetTargetEIT(UBTargetEIT(aeChannel, f.ev, f.mode, clamped), UBTable(f.mode),
                                             &curExpParams, true, true, virtFrmHeight,
                                             UBSifrRatio(f.sifrGiven, f.sifrEv), sifr ? 1 : 0,
                                             BracketSifrOffset(k == 0, curExpParams));
                    r = curExpParams;
                }
                if (sentExposure) {
                    r.splitPdReadout = sentExposure->splitPdReadout;
                    r.sensorModeByte = sentExposure->sensorModeByte;
                }
                // Keeps the factor in the record, so that a camera deriving from this entry can
                // compute its EIT with the same one.
                r.auxGain = factor;
                if (readoutMode && r.sifrEnable && (f.mode == kModeTableGain || f.mode == kModeManual) &&
                    r.sifrAnalogGain > r.analogGain)
                    r.sifrAnalogGain = r.analogGain;
                if (f.longFrame && virtFrmWidth) {
                    const uint64_t d = aeInput && aeInput->longFrameMs ? aeInput->longFrameMs * 1000ull : kLongFrameUs;
                    // The extra time in lines, rounded up. 15000 us at 100 MHz are 1500000 ticks,
                    // which with 4400 ticks a line is 341 lines. Only the frame gets longer; the
                    // exposure is already fixed.
                    const uint64_t lines = (d * pixelClock / 1000000 + virtFrmWidth - 1) / virtFrmWidth;
                    const uint64_t v = r.vFrameSize + lines;
                    r.vFrameSize = static_cast<uint32_t>(v < kMaxLines ? v : kMaxLines);
                }
                memcpy(&r.bracketWord, f.value, sizeof r.bracketWord);
                // Comes after the last gain change and before UBFields, which derives its ratio
                // from it.
                r.currentEIT = ComputeEIT(r, evMinusFactor);
                if (DbgLevel() >= kDbgLevelWarning && pixelClock)
                    CLogger::Print(
                        "%s: MultiUB ch %d bkt %d tp %d %d v %d exp (%.1f %.1f) gain (%.2f %.2f) sifr (%d %d)\n",
                        Name(), static_cast<int>(aeChannel), static_cast<int>(k), static_cast<int>(f.mode),
                        static_cast<int>(f.ev), static_cast<int>(r.vFrameSize), r.exposure * 1e6 / pixelClock,
                        r.sifrExposure * 1e6 / pixelClock, r.analogGain / 256.0, r.sifrAnalogGain / 256.0,
                        static_cast<int>(r.sifrEnable), static_cast<int>(r.sifrRdOffset));
            }
            UBFields(r, static_cast<uint8_t>(k), static_cast<uint8_t>(n), clamped, f.frameTag);
        } else {
            // A camera without its own block follows slot `source`: its EIT
            // in this clock, the exposure kept where it reaches the EIT.
            r = ext->cameras[source].entries[k];
            // The same for each frame k: the source's entry decides only how b is divided between
            // integration and gain. The factor is divided out because ComputeEIT applies it again
            // below.
            const uint64_t b = clamped * 256 / factor;
            const uint32_t clock = sourceConfig && sourceConfig->sensorClock ? sourceConfig->sensorClock : pixelClock;
            // The same duration in this camera's ticks: 1000 ticks at 100 MHz are 2000 at 200 MHz.
            const uint64_t conv = clock ? r.exposure * pixelClock / clock : r.exposure;
            const uint64_t sourceEIT = r.currentEIT;
            // Read here because the SIFR split below overwrites both fields.
            const uint64_t sifrEIT = r.sifrExposure * r.sifrAnalogGain >> 8;
            uint32_t residual = 256;
            UBSplit(b, conv, P, &r.exposure, &r.analogGain, &residual);
            r.residualGain = residual;
            r.digitalGain = 256;
            r.sifrEnable = timelapseTableActive ? r.sifrEnable : sentExposure ? sentExposure->sifrEnable : 0;
            if (r.sifrEnable) {
                // The SIFR EIT is scaled as the main one was, which keeps the ratio between them.
                // A source EIT of 0 leaves it unscaled.
                const double scale = sourceEIT ? static_cast<double>(b) / static_cast<double>(sourceEIT) : 1.0;
                const double bs = static_cast<double>(sifrEIT) * scale;
                const uint64_t sconv = clock ? r.sifrExposure * pixelClock / clock : r.sifrExposure;
                // Only takes UBSplit's third result; a record has a residual gain for the main
                // exposure alone.
                uint32_t sifrResidual = 256;
                UBSplit(bs < 1.8e19 ? static_cast<uint64_t>(bs) : 0, sconv, P, &r.sifrExposure, &r.sifrAnalogGain,
                        &sifrResidual);
                r.sifrDigitalGain = 256;
            } else {
                r.sifrExposure = 0;
                r.sifrAnalogGain = r.sifrDigitalGain = 0;
            }
            if (sentExposure) r.splitPdReadout = sentExposure->splitPdReadout;
            ComputeFrameSize(&r, virtFrmHeight, true);
            // Must precede UBFields: an entry copied from an infrared slot still carries kIrFlags,
            // and UBFields would return before setting the ratio and the EV offset.
            r.updateFlags = kFlagsFull;
            r.currentEIT = ComputeEIT(r, r.auxGain ? r.auxGain : 256);
            // UBFields rewrites all four bytes, so the source's frame tag is handed back to it.
            UBFields(r, static_cast<uint8_t>(k), static_cast<uint8_t>(n), clamped, r.bracketBytes[3]);
            if (DbgLevel() >= kDbgLevelWarning && pixelClock)
                CLogger::Print("%s: Dummy ch %d bkt %d v %d exp (%.1f %.1f) gain (%.2f %.2f) sifr (%d %d)\n", Name(),
                               static_cast<int>(aeChannel), static_cast<int>(k), static_cast<int>(r.vFrameSize),
                               r.exposure * 1e6 / pixelClock, r.sifrExposure * 1e6 / pixelClock, r.analogGain / 256.0,
                               r.sifrAnalogGain / 256.0, static_cast<int>(r.sifrEnable),
                               static_cast<int>(r.sifrRdOffset));
        }
        // A later call that names this slot as its source reads the entry from here.
        block.entries[k] = r;
    }
    return 0;
}

}  // namespace aecore
