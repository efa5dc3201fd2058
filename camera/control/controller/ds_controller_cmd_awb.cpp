// The base switch's white-balance rows beyond the start: block 0x0300
// (stop, colour temperature, manual gains, bracketing, flash gains, the
// update hold) and the filter's extensions in block 0x8300. Each is one
// command of the channel's white-balance filter, run at once. The counted
// tables are bounded by the message and by the filter's table before
// anything is posted; the filter reads them from the message by address
// while the controller waits.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/algorithms/awb/awb_base.h"
#include "camera/algorithms/awb/awb_core.h"
#include "camera/foundation/records/awb_types.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

CAWBBase* AWBOf(sDSCChannelInfo& r) { return static_cast<CAWBBase*>(r.hAWB); }

// The filter's own opcodes these rows reach (their facades' numbers).
constexpr uint32_t kOpManualCCT = 6, kOpCCTGet = 7, kOpCCTRangeGet = 8, kOpManualGain = 9, kOpColorCalGain = 10,
                   kOpHistogramWeights = 19, kOpProjectionPoints = 23, kOpDaylightPoints = 24, kOpXToCCT = 25,
                   kOpPreCCMGain = 27, kOpPostTint = 29, kOpMixXLoc = 30, kOpMixCCM = 31, kOpTileY = 32,
                   kOpRatioGain = 33, kOpTrimV = 34, kOpTrimH = 35, kOpTrimProfile = 36, kOpSkinToWhite = 40,
                   kOpCalibrationMatrix = 41, kOpColorspaceSet = 45, kOpColorspaceGet = 46, kOpSlaveModels = 47,
                   kOpSnowPoints = 52, kOpCalibrationGain = 61, kOpFlashProjection = 44;

// `n` u32 of the message from 12 to the filter; -1 without it.
int words(sDSCChannelInfo& r, sDSCCmd& c, uint32_t op, uint32_t n) {
    uint32_t w[4] = {};
    for (uint32_t i = 0; i < n && i < 4; ++i) w[i] = c.U32(12 + 4 * i);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), op, w, n * 4) : -1;
}

// The filter's reply of `bytes` into the message from 12.
int reply(sDSCChannelInfo& r, sDSCCmd& c, uint32_t op, uint32_t bytes) {
    constexpr uint32_t kRoom = 80;
    uint8_t v[kRoom] = {};
    CAWBBase* awb = AWBOf(r);
    const int res = awb && bytes <= kRoom ? awb->Command(c.Word(), op, v, bytes, v, bytes) : -1;
    if (res == 0) {
        c.PutBytes(12, v, bytes);
    }
    return res;
}

int stop(CDSControllerBase& s, sDSCChannelInfo&, sDSCCmd& c) { return s.AWBEnable(c.Word(), false); }

int cctGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return reply(r, c, kOpCCTGet, 4); }
int cctRangeGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return reply(r, c, kOpCCTRangeGet, 8); }

int cctManual(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int res = words(r, c, kOpManualCCT, 2);
    s.Print("[%s] CH = 0x%x   AWB CCT Manual %u, tag %u %s\n", s.Name(), c.Word(), c.U32(12), c.U32(16),
            R::Failed(res));
    return res;
}

int manualGain(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int res = words(r, c, kOpManualGain, 4);
    s.Print("[%s] CH = 0x%x   AWB Manual WB Gain [R 0x%x, G 0x%x, B 0x%x] tag %u,  %s\n", s.Name(), c.Word(), c.U32(12),
            c.U32(16), c.U32(20), c.U32(24), R::Failed(res));
    return res;
}

int colorCalGain(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const int res = words(r, c, kOpColorCalGain, 2);
    s.Print("[%s] CH = 0x%x   AWB Manual ColorCal Gain [rg 0x%x, bg 0x%x] %s\n", s.Name(), c.Word(), c.U32(12),
            c.U32(16), R::Failed(res));
    return res;
}

// A count of 0 asks for nothing (status 2); at most 8 floats, all of
// them in the message.
int bracketing(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint32_t kMax = 8, kValuesAt = 16;
    const uint32_t count = c.U32(12);
    if (count == 0) {
        c.status = 2;
        return 0;
    }
    const uint32_t n = count < kMax ? count : kMax;
    if (kValuesAt + 4 * n > c.length) {
        CLogger::Print("[%s] CH = 0x%x AWB bracketing: %u values past the %u-byte message\n", s.Name(), c.Word(), n,
                       c.length);
        return -1;
    }
    uint32_t p[1 + kMax] = {n};
    memcpy(p + 1, c.m + kValuesAt, 4 * n);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->BracketingParamsSet(c.Word(), p, true) : -1;
}

int flashGains(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAWBBase* awb = AWBOf(r);
    const sAWBGains g{c.U16(12), c.U16(14), c.U16(16)};
    return awb ? awb->GainsUnderFlashSet(c.Word(), g, true) : -1;
}

// The filter's own hold first, then algorithm control's; the latter
// answers.
int updateHold(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const bool suspend = c.Id() == 0x30F;
    if (CAWBBase* awb = AWBOf(r)) suspend ? awb->UpdateSuspend(c.Word(), true) : awb->UpdateResume(c.Word(), true);
    CAlgoControl* a = s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr;
    return a ? a->SuspendAWB(r.channel, suspend) : -1;
}

// Schemes 0-4; another is answered 1 and nothing is called.
int schemeSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint8_t kSchemes = 5;
    const uint8_t scheme = c.U8(12);
    if (scheme >= kSchemes) return 1;
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->SchemeSet(c.Word(), scheme) : -1;
}

int schemeGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAWBBase* awb = AWBOf(r);
    uint32_t scheme = 0;
    const int res = awb ? awb->SchemeGet(c.Word(), &scheme) : -1;
    if (res != 0) return res;
    c.Put<uint8_t>(12, static_cast<uint8_t>(scheme));
    return scheme <= 4 ? 0 : 1;
}

// A counted table from 16: its count (u8 or u32 at 12) at most the
// filter's `capacity`, every entry in the message; the filter takes the
// count and the table's address.
int counted(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c, uint32_t op, uint32_t entryBytes, uint32_t capacity,
            bool byteCount) {
    constexpr uint32_t kEntriesAt = 16;
    const uint32_t count = byteCount ? c.U8(12) : c.U32(12);
    if (count > capacity || kEntriesAt + uint64_t{count} * entryBytes > c.length) {
        CLogger::Print("[%s] CMD = %#04x: %u entries of %u bytes (at most %u) past the %u-byte message\n", s.Name(),
                       c.Id(), count, entryBytes, capacity, c.length);
        return -1;
    }
    uint8_t a[16] = {};
    memcpy(a, &count, byteCount ? 1 : 4);
    const uint8_t* table = c.m + kEntriesAt;
    memcpy(a + 8, &table, sizeof table);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), op, a, sizeof a) : -1;
}

// The filter takes 4 lux nodes or more: the smallest table (4,120 bytes
// with its header) is past the 4 KiB message area, so the dispatch refuses
// every host request naming the size it needs.
constexpr uint32_t kLeastHistogramNodes = 4;
constexpr uint32_t kHistogramWeightsLeast =
    16 + kLeastHistogramNodes * sizeof(sCIspCmdCorvaneChAWBHistogramWeightEntry);
static_assert(kHistogramWeightsLeast == 4120, "four 1,026-byte lux nodes after the 16-byte header");

int histogramWeights(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return counted(s, r, c, kOpHistogramWeights, sizeof(sCIspCmdCorvaneChAWBHistogramWeightEntry), kAwbLuxNodes, true);
}
int projectionPoints(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t op = c.Id() == 0x8309 ? kOpProjectionPoints : c.Id() == 0x8321 ? kOpDaylightPoints : kOpSnowPoints;
    return counted(s, r, c, op, sizeof(sCIspCmdCorvaneChAWBProjectionPointEntry), kAwbProjectionPoints, false);
}
int xToCCT(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return counted(s, r, c, kOpXToCCT, sizeof(sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry), kAwbX2CctEntries, false);
}
int postTint(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return counted(s, r, c, kOpPostTint, sizeof(sCIspCmdCorvaneChAWBPostTintParamEntry), kAwbPostTintEntries, false);
}
int slaveModels(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    return counted(s, r, c, kOpSlaveModels, sizeof(sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry),
                   kAwbSlaveModels, false);
}
// The filter copies its whole table whatever the count: the row's length
// holds it.
int skinToWhite(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    uint8_t a[16] = {};
    const uint32_t count = c.U32(12);
    memcpy(a, &count, 4);
    const uint8_t* table = c.m + 16;
    memcpy(a + 8, &table, sizeof table);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), kOpSkinToWhite, a, sizeof a) : -1;
}

// The record lies whole in the message (the row's length); the filter
// copies it while the controller waits.
int flashProjection(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t* record = c.m + 12;
    uint8_t a[8];
    memcpy(a, &record, sizeof record);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), kOpFlashProjection, a, sizeof a) : -1;
}

int ccm2D(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    int16_t sets[6][9];
    for (uint32_t i = 0; i < 6; ++i) memcpy(sets[i], c.m + 12 + 18 * i, sizeof sets[i]);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->CCM2DCoefficientSet(c.Word(), sets[0], sets[1], sets[2], sets[3], sets[4], sets[5]) : -1;
}

int ccmGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAWBBase* awb = AWBOf(r);
    int32_t m[9] = {};
    const int res = awb ? awb->CCMGet(c.Word(), m) : -1;
    if (res == 0) {
        c.PutBytes(12, m, sizeof m);
    }
    return res;
}

// The thirteen u16 the filter takes from the message (26 bytes at 12).
int array13(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    static constexpr uint32_t kOps[] = {kOpMixXLoc, kOpMixCCM, kOpTileY, kOpRatioGain, kOpTrimV, kOpTrimH};
    const uint32_t op = kOps[c.Id() - 0x8312];
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), op, c.m + 12, 26) : -1;
}

// The trim profile's 32 u16 by address.
int trimProfile(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t* p = c.m + 12;
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), kOpTrimProfile, &p, sizeof p) : -1;
}

// The channel's tuning may adjust the clip before the filter takes it.
int luxClip(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint16_t lux = c.U16(12);
    if (CTuningParamService* t = CTuningParamService::instance)
        if (CSensorTuningParam* p = t->ChannelParam(static_cast<uint32_t>(r.channel))) p->CCMLuxClipAdjust(&lux);
    c.Put<uint16_t>(12, lux);
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->CCMLuxClipSet(c.Word(), lux) : -1;
}

int colourspaceSet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t v = c.U8(12);
    const uint32_t space = v == 2 ? 2 : v == 1 ? 1 : 0;
    CAWBBase* awb = AWBOf(r);
    return awb ? awb->Command(c.Word(), kOpColorspaceSet, &space, sizeof space) : -1;
}

int colourspaceGet(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    uint32_t space = 0;
    CAWBBase* awb = AWBOf(r);
    uint32_t room = 0;
    const int res = awb ? awb->Command(c.Word(), kOpColorspaceGet, &room, sizeof room, &space, sizeof space) : -1;
    if (res == 0 && space <= 2) c.Put<uint8_t>(12, static_cast<uint8_t>(space));
    return res;
}

int stableGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAWBBase* awb = AWBOf(r);
    uint8_t stable = 0;
    const int res = awb ? awb->StableGet(c.Word(), &stable) : -1;
    c.Put<uint8_t>(12, stable);
    s.Print("[%s] CH = 0x%x   AWB Stable Get [%u]  %s\n", s.Name(), c.Word(), stable, R::Failed(res));
    return res;
}

// The hold upon AE stability: a byte at 12 set, or read back there.
int holdUponAEStable(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    CAWBBase* awb = AWBOf(r);
    if (c.Id() == 0x830F) return awb ? awb->SuspendUponAEStableSet(c.Word(), c.U8(12)) : -1;
    uint8_t v = 0;
    const int res = awb ? awb->SuspendUponAEStableGet(c.Word(), &v) : -1;
    c.Put<uint8_t>(12, v);
    return res;
}

constexpr R::sRow kAWBRows[] = {
    {0x301, 12, stop},
    {0x304, 16, cctGet},
    {0x305, 20, cctManual},
    {0x307, 16, bracketing},
    {0x30E, 18, flashGains},
    {0x30F, 12, updateHold},
    {0x310, 12, updateHold},
    {0x312, 28, manualGain},
    {0x313, 20, cctRangeGet},
    {0x314, 20, colorCalGain},
    {0x8305, 13, schemeSet},
    {0x8306, 13, schemeGet},
    {0x8307, kHistogramWeightsLeast, histogramWeights},
    {0x8309, 16, projectionPoints},
    {0x830A, 16, xToCCT},
    {0x830B, 12 + 6 * 18, ccm2D},
    {0x830C, 24, [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return reply(r, c, kOpPreCCMGain, 12); }},
    {0x830D, 12 + 36, ccmGet},
    {0x830F, 13, holdUponAEStable},
    {0x8310, 13, holdUponAEStable},
    {0x8311, 16, postTint},
    {0x8312, 38, array13},
    {0x8313, 38, array13},
    {0x8314, 38, array13},
    {0x8315, 38, array13},
    {0x8316, 38, array13},
    {0x8317, 38, array13},
    {0x8318, 12 + 2 * kAwbBins, trimProfile},
    {0x8319, 14, luxClip},
    {0x831A, 16 + sizeof(CAWBAFE::skinToWhiteLut), skinToWhite},
    {0x831B, 92,
     [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return reply(r, c, kOpCalibrationMatrix, 80); }},
    {0x831C, 12 + kAwbFlashProjectionBytes, flashProjection},
    {0x831D, 13, colourspaceSet},
    {0x831E, 13, colourspaceGet},
    {0x8321, 16, projectionPoints},
    {0x8322, 16, projectionPoints},
    {0x8323, 13, stableGet},
    {0x8324, 16, slaveModels},
    {0x8325, 24,
     [](CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) { return reply(r, c, kOpCalibrationGain, 12); }},
};

}  // namespace

const R::sRow* R::FindAWBRow(uint16_t id) {
    for (const sRow& r : kAWBRows)
        if (r.id == id) return &r;
    return nullptr;
}
