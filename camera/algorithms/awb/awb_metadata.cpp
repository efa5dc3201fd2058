// The frame's white-balance record: the gains before and after the colour
// calibration, their range and normalised form, the colour matrix in the
// output colour space, the colour temperature, stability, the lux inputs
// and the internal estimate; the host's white-balance section when the
// frame carries one, and the section of a reprocessed frame.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "camera/algorithms/awb/awb_core.h"
#include "camera/algorithms/awb/awb_ridez.h"

namespace {

// Clamping keeps an overlarge gain at full scale: 70000 becomes 65535, where a plain cast would
// wrap it to 4464.
uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); }
// Saturating, NaN as 0.
uint32_t F32ToU32(float v) { return !(v > 0) ? 0 : v >= 4294967040.0f ? 0xFFFFFF00u : static_cast<uint32_t>(v); }
// Signed, saturating, NaN as 0.
int32_t F32ToS32(float v) {
    // A NaN differs from itself, so this comparison is the NaN test; it has to come before the
    // cast, which is undefined for NaN.
    if (!(v == v)) return 0;
    // 2147483520 is the largest float below 2^31. From there upward the result is pinned to
    // INT32_MAX, because casting a float outside the int32 range is undefined.
    return v >= 2147483520.0f ? INT32_MAX : v <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(v);
}

// A gain through a colour-calibration gain (Q14), at most 65535.
uint32_t Calibrated(uint32_t g, uint32_t c) {
    // The product of two 32-bit factors needs 64 bits before the shift. 16384 stands for 1.0, so a
    // gain of 8192 with a calibration of 20480 (1.25) gives 10240; the fraction is cut off.
    const uint64_t v = (static_cast<uint64_t>(g) * c) >> 14;
    return static_cast<uint32_t>(v > 65535 ? 65535 : v);
}

// Writes one field of type T at byte offset `at`; callers name T explicitly, since it fixes how
// many bytes are written. A null section or a field that would not fit whole is skipped silently,
// so a shorter section simply lacks its later fields.
template <class T>
void Put(uint8_t* h, uint32_t bytes, uint32_t at, T v) {
    // `at <= bytes` is tested first so that the unsigned subtraction can't wrap. memcpy is used
    // because the offset need not be aligned for T.
    if (h && at <= bytes && bytes - at >= sizeof v) memcpy(h + at, &v, sizeof v);
}

}  // namespace

// The range is the largest gain over the smallest in Q12, and each gain is then divided by it,
// which brings the largest down to about the smallest. Gains 8192, 4096, 4096, 6144 give a range
// of 8192 and normalised gains 4096, 2048, 2048, 3072.
void CAWBAFE::NormaliseGains(const uint16_t gain[4], uint16_t norm[4], uint16_t* range) {
    uint32_t lo = gain[0], hi = gain[0];
    for (int k = 1; k < 4; ++k) {
        lo = gain[k] < lo ? gain[k] : lo;
        hi = gain[k] > hi ? gain[k] : hi;
    }
    // Both products fit 32 bits because a gain is at most 65535. A zero gain makes the range 0,
    // and the loop below then writes zeros instead of dividing by it.
    const uint32_t r = lo ? hi * 4096u / lo : 0;
    *range = U16(r);
    for (int k = 0; k < 4; ++k) norm[k] = *range ? U16(gain[k] * 4096u / *range) : 0;
}

// The photometer and digital-flash fields stay 0 here; the channel
// adds a main flash's result.
void CAWBAFE::GetMetaData(sAWBMetaData* m, void* shared) {
    // With no record nothing at all is done: the final gains aren't refreshed and the shared
    // section isn't written.
    if (!m) return;
    uint16_t cal[2] = {colorCalGain[0], colorCalGain[1]};
    // Automatic calibration gains are looked up for the current CCT and stored back into the core,
    // because GetSharedMetaData reads them from there. Manual gains are used as they stand.
    if (!colorCalGainManual) {
        GetNewCSensorCalGains(&cal[0], &cal[1], cct, sensorCalBias);
        colorCalGain[0] = cal[0];
        colorCalGain[1] = cal[1];
    }
    const auto calibrated = Calibrated;
    finalGain[0] = calibrated(wbGain[0], cal[0]);
    finalGain[1] = wbGain[1];
    finalGain[2] = calibrated(wbGain[2], cal[1]);
    // The filter part belongs to the caller's record and must outlive the reset below, so it is
    // saved first and put back after.
    const sAWBFilterTail filter = m->filter;
    *m = {};
    m->filter = filter;
    m->state = 5;
    // The record holds four gains with green twice, at indices 1 and 2; the core holds three. Code
    // that goes back to three values must therefore take indices 0, 1 and 3.
    const uint16_t pre[4] = {U16(wbGain[0]), U16(wbGain[1]), U16(wbGain[1]), U16(wbGain[2])};
    const uint16_t fin[4] = {U16(finalGain[0]), U16(finalGain[1]), U16(finalGain[1]), U16(finalGain[2])};
    memcpy(m->preGain, pre, sizeof pre);
    memcpy(m->gain, fin, sizeof fin);
    uint16_t norm[4], range;
    // Works on the clamped final gains, so the normalised form matches the `gain` words of the
    // same record.
    NormaliseGains(fin, norm, &range);
    memcpy(m->normGain, norm, sizeof norm);
    m->gainRange = range;
    m->gainUnit = 0x4000;
    m->manualGainTag = manualGainTag;
    m->manualCctTag = manualCctTag;
    m->colorSpace = rgbColorSpace;
    m->altGainValid = spatialCcmEnable != 0;
    const uint16_t skin[4] = {U16(calibrated(skinGains.gain[0], cal[0])), U16(skinGains.gain[1]),
                              U16(skinGains.gain[1]), U16(calibrated(skinGains.gain[2], cal[1]))};
    memcpy(m->skinGain, skin, sizeof skin);
    m->sharedPresent = shared != nullptr;
    int32_t out[3][3];
    // The colour space conversion gets a copy, so the core's matrix stays in its own space.
    // GetSharedMetaData publishes that unconverted matrix, which can therefore differ from
    // `m->ccm`.
    memcpy(out, ccm, sizeof out);
    RGBColorSpaceConversion(rgbColorSpace, out);
    for (int k = 0; k < 9; ++k) m->ccm[k] = static_cast<int16_t>(out[k / 3][k % 3] & 0xFFFF);
    m->cct = cct;
    m->cctForRgb = static_cast<uint16_t>(cctForRgb);
    memcpy(m->colorCalGain, cal, sizeof cal);
    m->stable = stable;
    m->lowStatsUsed = internal.lowStatsUsed;
    m->tileHistogram = tileHistogram;
    for (int k = 0; k < 3; ++k) {
        m->wbGain[k] = U16(wbGain[k]);
        m->flashLux[k] = flashLux[k];
        m->grayWorldGain[k] = grayWorldGain[k];
        m->rgbOfCct[k] = rgbOfCct[k];
    }
    m->luxLevel = luxLevel;
    m->luxP25 = luxP25;
    m->luxP75 = luxP75;
    memcpy(m->rawHistMean, rawHistMean, sizeof rawHistMean);
    m->estimateValid = internal.estimateValid;
    for (int k = 0; k < 2; ++k) {
        m->rawWhitePoint[k] = F32ToU32(internal.rawWhitePoint[k] * 4096);
    }
    // The reciprocal of a Q14 bias, again in Q14: 8192 (0.5) gives 32768 (2.0). A bias of 4096
    // would give 65536 and is held at 65535; a bias of 0 gives 0 instead of a division by zero.
    for (int k = 0; k < 4; ++k) m->calBias[k] = sensorCalBias[k] ? U16((1u << 28) / sensorCalBias[k]) : 0;
    m->digitalFlashValid = 0;
    const sAWBFaceRecord& fr = faceRecord;
    m->fdMode = static_cast<uint16_t>(fr.fd.fdStatus);
    m->fdConfidence = F32ToU32(fr.fd.fdWeight * 256);
    // Without a selected face the rectangle keeps the zeros from the reset above.
    if (fr.count && fr.selected >= 0) memcpy(m->faceRect, fr.rect[fr.selected], sizeof m->faceRect);
    // Comes last because the section is filled from core members, among them the calibration gains
    // updated above. The caller's buffer must hold kSharedAWBBytes.
    if (shared) GetSharedMetaData(static_cast<uint8_t*>(shared), kSharedAWBBytes);
}

// Keeps the reported count as given, but copies at most kFaces rectangles and angles. The
// selection is checked against the copied number, so it is either a valid index into the stored
// faces or -1.
void CAWBAFE::SetFaceData(uint32_t count, int32_t selected, const uint32_t (*rects)[4], const uint32_t* angles,
                          uint32_t width, uint32_t height) {
    sAWBFaceRecord& fr = faceRecord;
    const uint32_t n = count < sAWBFaceRecord::kFaces ? count : sAWBFaceRecord::kFaces;
    fr.count = count;
    fr.selected = selected >= 0 && static_cast<uint32_t>(selected) < n ? selected : -1;
    // With no faces the stored frame size, rectangles and angles stay from before; the count of 0
    // and the selection of -1 tell readers to ignore them.
    if (!n || !rects) return;
    fr.frameWords[0] = width, fr.frameWords[1] = height;
    memcpy(fr.rect, rects, n * sizeof fr.rect[0]);
    for (uint32_t k = 0; k < n; ++k) fr.angle[k] = angles ? angles[k] : 0;
}

// Serialises core state into fixed byte offsets, which are the layout shared with the reader:
// moving one breaks it. Fields under a condition are left out when it fails, so those bytes keep
// whatever the buffer held before.
void CAWBAFE::GetSharedMetaData(uint8_t* h, uint32_t bytes) const {
    Put<uint16_t>(h, bytes, 0, 1);
    Put<uint16_t>(h, bytes, 2, tileHistogram);
    Put<uint16_t>(h, bytes, 4, stable);
    Put<uint32_t>(h, bytes, 8, cct);
    for (uint32_t k = 0; k < 3; ++k) Put<uint16_t>(h, bytes, 12 + 2 * k, U16(wbGain[k]));
    // Each matrix entry keeps its low 16 bits, which preserves negative values in two's
    // complement: -1 is stored as 0xFFFF.
    for (uint32_t k = 0; k < 9; ++k)
        Put<uint16_t>(h, bytes, 24 + 2 * k, static_cast<uint16_t>(ccm[k / 3][k % 3] & 0xFFFF));
    Put<uint16_t>(h, bytes, 42, colorCalGain[0]);
    Put<uint16_t>(h, bytes, 44, colorCalGain[1]);
    Put<uint16_t>(h, bytes, 46, snowHint);
    Put<uint32_t>(h, bytes, 48, 0);
    Put<uint32_t>(h, bytes, 56, luxLevel);
    Put<uint16_t>(h, bytes, 68, internal.lowStatsUsed);
    Put<uint32_t>(h, bytes, 92, flashLux[0]);
    for (uint32_t k = 0; k < 4; ++k) Put<uint32_t>(h, bytes, 96 + 4 * k, rawHistMean[k]);
    Put<uint16_t>(h, bytes, 112, internal.estimateValid);
    for (uint32_t k = 0; k < 3; ++k) Put<uint16_t>(h, bytes, 140 + 2 * k, grayWorldGain[k]);
    Put<uint16_t>(h, bytes, 146, 1);
    Put<uint32_t>(h, bytes, 156, luxP25);
    Put<uint32_t>(h, bytes, 160, luxP75);
    Put<uint32_t>(h, bytes, 164, flashLux[1]);
    Put<uint32_t>(h, bytes, 168, flashLux[2]);
    for (uint32_t k = 0; k < 3; ++k) Put<uint16_t>(h, bytes, 172 + 2 * k, rgbOfCct[k]);
    Put<uint8_t>(h, bytes, 179, static_cast<uint8_t>(rgbColorSpace));
    for (uint32_t k = 0; k < 2; ++k) {
        Put<uint32_t>(h, bytes, 200 + 4 * k, F32ToU32(internal.rawWhitePoint[k] * 4096));
    }
    for (uint32_t k = 0; k < 32; ++k) Put<uint16_t>(h, bytes, 348 + 2 * k, sceneHintHistory[k]);
    Put<uint16_t>(h, bytes, 412, sceneHintCount);
    for (uint32_t k = 0; k < 2; ++k) {
        // Q8 rounded to nearest by the added half: 0.53 x 256 is 135.68 and is stored as 136. The
        // raw white point above is Q12 and truncated instead.
        Put<uint16_t>(h, bytes, 550 + 2 * k, U16(F32ToU32(internal.estimatedWhitePoint[k] * 256 + 0.5f)));
    }
    if (ccmDesatEnable) Put<uint16_t>(h, bytes, 554, U16(F32ToU32(ccmDesatFactor * 256 + 0.5f)));
    Put<uint16_t>(h, bytes, 570, 0);
    // The face assist's part: its status, weight, selected face and mask
    // result always, the skin statistics and pulls while it holds faces.
    const sAWBFaceRecord& fr = faceRecord;
    // Guards the lookups by `fr.selected` below, which may be -1; without a chosen face the
    // rectangle and angle are written as zeros.
    const bool chosen = fr.count && fr.selected >= 0;
    Put<uint16_t>(h, bytes, 118, static_cast<uint16_t>(fr.fd.fdStatus));
    Put<uint32_t>(h, bytes, 120, F32ToU32(fr.fd.fdWeight * 256));
    for (uint32_t k = 0; k < 4; ++k) Put<uint32_t>(h, bytes, 124 + 4 * k, chosen ? fr.rect[fr.selected][k] : 0);
    Put<uint16_t>(h, bytes, 814, static_cast<uint16_t>(chosen ? fr.angle[fr.selected] : 0));
    // Signed Q8, hence the signed conversion: -0.5 is stored as -128, where F32ToU32 would turn
    // any negative value into 0.
    for (uint32_t k = 0; k < 3; ++k)
        Put<int16_t>(h, bytes, 816 + 2 * k, static_cast<int16_t>(F32ToS32(fr.maskRef[k] * 256)));
    Put<uint16_t>(h, bytes, 822, fr.fd.maskDetected);
    if (fr.count) {
        const auto q8 = [](float v) { return U16(F32ToU32(v * 256)); };
        Put<uint16_t>(h, bytes, 180, fr.fd.historyValid);
        Put<uint16_t>(h, bytes, 182, static_cast<uint16_t>(fr.fd.faceFrames));
        Put<uint16_t>(h, bytes, 184, fr.fd.skinCount);
        const float words[7] = {fr.skin.spread,      fr.skinLutDistance,   fr.whiteOverlap,     fr.skin.centroid[0],
                                fr.skin.centroid[1], fr.faceWhitePoint[0], fr.faceWhitePoint[1]};
        for (uint32_t k = 0; k < 7; ++k) Put<uint16_t>(h, bytes, 186 + 2 * k, q8(words[k]));
        // Two pulls share one word, each scaled to 0-255 for the range 0 to 1: the bright-face
        // pull in the high byte, the face pull in the low one. 1.0 and 0.5 give 65280 + 127 =
        // 65407.
        const uint32_t pulls = (F32ToU32(internal.brightFacePull * 255) << 8) + F32ToU32(internal.facePull * 255);
        Put<uint16_t>(h, bytes, 548, U16(pulls));
        const uint32_t skin[3] = {Calibrated(skinGains.gain[0], colorCalGain[0]), skinGains.gain[1],
                                  Calibrated(skinGains.gain[2], colorCalGain[1])};
        for (uint32_t k = 0; k < 3; ++k) Put<uint16_t>(h, bytes, 556 + 2 * k, U16(skin[k]));
    }
}

// The section's place is the header word at 48; a place past the record
// (or one leaving no room for the words) writes nothing.
void CAWBAFE::GetHostMetaData4Reprocess(const sAWBMetaData* m, uint8_t* host, uint32_t bytes) {
    // The last word written below starts at 122 + 2 * 2 = 126 and ends at 128, so kLast must grow
    // if a later field is added.
    constexpr uint32_t kOffsetAt = 48, kLast = 128;
    if (!m || !host || bytes < kOffsetAt + 4) return;
    uint32_t at;
    memcpy(&at, host + kOffsetAt, 4);
    // `at` comes from the host's record, so it is compared with the size before the subtraction,
    // which would otherwise wrap. In a 1000-byte record a section at 872 is accepted and one at
    // 873 is refused.
    if (at >= bytes || bytes - at < kLast) return;
    uint8_t* s = host + at;
    const uint32_t room = bytes - at;
    // Skips index 2, the second copy of green; the loop does the same for the final and normalised
    // gains by taking index 3 when k is 2.
    const uint16_t pre[3] = {m->preGain[0], m->preGain[1], m->preGain[3]};
    for (uint32_t k = 0; k < 3; ++k) {
        Put<uint16_t>(s, room, 88 + 2 * k, pre[k]);
        Put<uint16_t>(s, room, 116 + 2 * k, k == 2 ? m->gain[3] : m->gain[k]);
        Put<uint16_t>(s, room, 122 + 2 * k, k == 2 ? m->normGain[3] : m->normGain[k]);
    }
    for (uint32_t k = 0; k < 9; ++k) Put<int16_t>(s, room, 94 + 2 * k, m->ccm[k]);
    Put<uint16_t>(s, room, 112, m->colorCalGain[0]);
    Put<uint16_t>(s, room, 114, m->colorCalGain[1]);
}

void CAWBAFE::GetInternalAWBMetaData(sAWBInternalParams* p) const {
    if (p) *p = internal;
}

// Right after a flash (state 2) the record also brings back the white
// point and histogram from before it, and the gains and CCT they give.
void CAWBAFE::SetInternalAWBMetaData(const sAWBInternalParams* p) {
    if (!p) return;
    internal = *p;
    // The internal record has been replaced by now in every state; only the restore of white
    // point, histogram, gains and CCT depends on the flash having just ended.
    if (flashState != kFlashJustEnded) return;
    // A white point never estimated (0) would take the core to the
    // table's end: the core keeps its own.
    if (!(internal.savedWhitePoint[0] > 0.0f && internal.savedWhitePoint[1] > 0.0f)) return;
    smoothedWhitePoint[0] = internal.savedWhitePoint[0];
    smoothedWhitePoint[1] = internal.savedWhitePoint[1];
    memcpy(filteredHist, internal.savedHist, sizeof filteredHist);
    // Runs after both coordinates are restored, so that the gains and the CCT below come from the
    // same white point. The CCT uses the first coordinate alone.
    GainsFromWhitePoint(smoothedWhitePoint[0], smoothedWhitePoint[1]);
    cct = GetCCTFromColorRatio(smoothedWhitePoint[0], x2CctLut);
}

// The flicker words as the core keeps them (a 16.16 value over 65536 as a
// float), given back x 65536 rounded.
void CAWBAFERidez::GetMetaData(sAWBMetaData* m, void* shared) {
    // The base method has to run first: it resets the record and fills the shared section, and
    // would wipe anything added before it. The digital-flash result and the fields below are then
    // laid on top.
    CAWBAFE::GetMetaData(m, shared);
    if (!m) return;
    if (digitalFlashFrame) GetOneFrameAWBMetaData(m, static_cast<uint8_t*>(shared), kSharedAWBBytes);
    if (!shared) return;
    auto* h = static_cast<uint8_t*>(shared);
    constexpr uint32_t n = kSharedAWBBytes;
    constexpr float kQ16 = 65536.0f;
    // Dividing and multiplying by 65536 is exact in float; what can change a value is the
    // conversion to 24 significant bits, so 16777217 comes back as 16777216. INT32_MAX rounds up
    // to 2^31 and is saturated back to INT32_MAX.
    const auto q16 = [](int32_t v) { return F32ToS32(roundf(static_cast<float>(v) / kQ16 * kQ16)); };
    Put<uint8_t>(h, n, 415, static_cast<uint8_t>(flickerResult.status));
    Put<int32_t>(h, n, 416, q16(flickerResult.pair[0]));
    Put<int32_t>(h, n, 420, q16(flickerResult.pair[1]));
    Put<int32_t>(h, n, 424, q16(flickerResult.value));
    if (flickerAwbEnable) {
        // The indices follow the order in which updatePhotometerDetectionOutput fills `features`;
        // a change there must be matched here. Features 12 to 14, the value statistics, aren't
        // written.
        const float* f = photometerMeta.features;
        // Ratio (0-2) and the three zero words (6-8) x 65536; amplitude
        // (3-5) and brightness (9-11) as they are.
        for (uint32_t k = 0; k < 3; ++k) Put<uint32_t>(h, n, 428 + 4 * k, F32ToU32(f[k] * kQ16));
        for (uint32_t k = 0; k < 3; ++k) Put<uint32_t>(h, n, 440 + 4 * k, F32ToU32(f[6 + k] * kQ16));
        for (uint32_t k = 0; k < 3; ++k) Put<uint32_t>(h, n, 452 + 4 * k, F32ToU32(f[3 + k]));
        for (uint32_t k = 0; k < 3; ++k) Put<uint32_t>(h, n, 464 + 4 * k, F32ToU32(f[9 + k]));
        Put<uint32_t>(h, n, 476, F32ToU32(photometerMeta.daylight * kQ16));
        Put<uint32_t>(h, n, 480, F32ToU32(photometerMeta.secondScore * kQ16));
        Put<uint16_t>(h, n, 824, U16(F32ToU32(histFilterWeight * 256 + 0.5f)));
    }
    for (uint32_t k = 0; k < 8; ++k)
        Put<uint16_t>(h, n, 826 + 2 * k, U16(F32ToU32(digitalFlashResult[k] * 256 + 0.5f)));
    // The scale is 65535 so that 1.0 lands exactly on the largest 16-bit value; 0.5 is truncated
    // to 32767.
    Put<uint16_t>(h, n, 842, U16(F32ToU32(daylight * 65535)));
    Put<uint16_t>(h, n, 844, U16(F32ToU32(smoothing.daylightAtStart * 65535)));
    Put<uint16_t>(h, n, 846, U16(F32ToU32(smoothing.gwStdDev * 256)));
    Put<uint16_t>(h, n, 848, smoothing.smoothingFlags);
    Put<uint16_t>(h, n, 850, U16(F32ToU32(smoothing.slowFactor * 65535)));
}
