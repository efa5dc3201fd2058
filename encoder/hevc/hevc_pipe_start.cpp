// The HEVC pipe start's per-picture computations.
#include "encoder/hevc/hevc_pipe_start.h"

#include <string.h>

#include "encoder/flow/orvo_commands.h"
#include "encoder/hevc/hevc_rps.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

// Extends the lsb to a full count from the state of the previous call, so pictures have to be
// passed in order. A restart returns 0 whatever lsb holds.
int32_t HevcPictureOrderCount(sHevcPocState& s, uint32_t lsb, uint32_t maxLsb, bool restart) {
    if (restart) {
        s.prevLsb = 0;
        s.msb = 0;
        return 0;
    }
    const uint32_t half = maxLsb / 2;
    // A jump of half the range or more is read as a wrap. With maxLsb 16 and prevLsb 14, lsb 1 is
    // 13 lower, so msb grows by 16 and the count is 17.
    if (lsb < s.prevLsb && s.prevLsb - lsb >= half) s.msb += static_cast<int32_t>(maxLsb);
    else if (lsb > s.prevLsb && lsb - s.prevLsb > half) s.msb -= static_cast<int32_t>(maxLsb);
    s.prevLsb = lsb;
    return s.msb + static_cast<int32_t>(lsb);
}

namespace {

int32_t get32s(const uint8_t* p, uint32_t at) { return static_cast<int32_t>(orvoGet32(p, at)); }
void put32s(uint8_t* p, uint32_t at, int32_t v) { orvoPut32(p, at, static_cast<uint32_t>(v)); }

// A coordinate in 1/base units of `size` pixels.
int32_t scaled(int32_t c, uint32_t base, uint32_t size) {
    // A zero base makes an infinity or NaN: the conversion saturates.
    const float f = static_cast<float>(c) / static_cast<float>(base) * static_cast<float>(size);
    // Adding a half before the cast, which cuts toward zero, rounds positive values to the
    // nearest.
    const double d = static_cast<double>(f) + 0.5;
    // 0/0 gives a NaN, which is unequal to itself. It and the values out of range are caught here
    // because casting them to int32_t is undefined.
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The block of a pixel position, the position kept within 32 bits.
int32_t blockOf(int64_t pixels) {
    return static_cast<int32_t>(pixels > INT32_MAX ? INT32_MAX : pixels < INT32_MIN ? INT32_MIN : pixels) >> 4;
}

// Grows [lo, hi] (with its extent) by d on both sides within 0..limit.
void enlarge(int32_t& lo, int32_t& hi, int32_t& extent, int32_t d, int32_t limit) {
    // The low side goes first: at the edge the extent is rebuilt from hi, which must still be the
    // old one.
    if (lo < d) {
        lo = 0;
        extent = hi + 1;
    } else {
        lo -= d;
        extent += d;
    }
    if (static_cast<int64_t>(hi) + d <= limit) {
        hi += d;
        extent += d;
    } else {
        // Adds the blocks left up to the limit, so hi must be replaced afterwards. From 2..11 with
        // d 2 and limit 12, the result is 0..12 with extent 13.
        extent += limit - hi;
        hi = limit;
    }
}

}  // namespace

// Leaves each region twice: in rects as the frame info's record rescaled to pixels, and in out as
// 16-pixel blocks with inclusive ends. Both need room for up to kMaxRects entries.
uint32_t HevcTakeRegions(const uint8_t* frameInfo, uint32_t W, uint32_t H, bool grow, uint8_t* rects, sZerxRect* out) {
    uint32_t n = orvoGet32(frameInfo, kNumRects);
    if (n > kMaxRects) {
        CLogger::Print("ORVO WARNING: %u regions of interest, taking %u\n", n, kMaxRects);
        n = kMaxRects;
    }
    memcpy(rects, frameInfo + kRects, n * kRectBytes);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* r = rects + i * kRectBytes;
        const uint32_t base = orvoGet32(r, kBase);
        const int32_t x = scaled(get32s(r, kX), base, W), w = scaled(get32s(r, kWidth), base, W);
        const int32_t y = scaled(get32s(r, kY), base, H), h = scaled(get32s(r, kHeight), base, H);
        put32s(r, kX, x);
        put32s(r, kWidth, w);
        put32s(r, kY, y);
        put32s(r, kHeight, h);
        put32s(r, kConfidence, static_cast<int32_t>(static_cast<uint32_t>(get32s(r, kConfidence)) * 100u));
        sZerxRect& b = out[i];
        b.iX0 = x >> 4;
        b.iY0 = y >> 4;
        // The sum is taken in 64 bits so that x + w cannot overflow. For x 32 and w 64 the blocks
        // are 2 to 6, a width of 5.
        b.iX1 = blockOf(static_cast<int64_t>(x) + w);
        b.iY1 = blockOf(static_cast<int64_t>(y) + h);
        b.iWidth = b.iX1 - b.iX0 + 1;
        b.iHeight = b.iY1 - b.iY0 + 1;
        if (grow) {
            // A fifth is added on each side, so a width of 5 becomes 7 away from the edges. Below
            // 5 blocks the division gives 0 and that side stays as it is.
            const int32_t dx = b.iWidth / 5, dy = b.iHeight / 5;
            enlarge(b.iY0, b.iY1, b.iHeight, dy, static_cast<int32_t>(H >> 4));
            enlarge(b.iX0, b.iX1, b.iWidth, dx, static_cast<int32_t>(W >> 4));
        }
    }
    return n;
}

uint32_t HevcSliceCount(const uint8_t* sh, uint32_t W, uint32_t H) {
    const uint32_t ctus = orvoGet32(sh, kCtusPerSlice);
    // Without a fixed CTU count the slices are those of the row map: its last used entry holds the
    // highest index, and one more is the count.
    if (ctus == 0) {
        const uint32_t rows = H > 8192 ? (H + 31) >> 6 : (H + 31) >> 5;
        const uint32_t last = rows == 0 ? 0 : rows - 1 < kSliceRowMapEntries ? rows - 1 : kSliceRowMapEntries - 1;
        return sh[kSliceRowMap + last] + 1u;
    }
    const uint64_t all = static_cast<uint64_t>((W + 31ull) >> 5) * ((H + 31ull) >> 5);
    // Rounds up, so a short last slice counts. 1920x1080 has 60 * 34 = 2040 CTUs, and 500 a slice
    // make 5.
    return static_cast<uint32_t>((ctus + all - 1) / ctus);
}

bool HevcRestartKeepsSlices(uint32_t rowInit, uint32_t contextHeight, uint32_t rowsPerSlice) {
    const bool atBoundary = contextHeight != 0 && rowInit % contextHeight == 0;
    // The unsigned sum wraps, so this fails for just two values, 0 and 0xFFFFFFFF; any other row
    // count keeps the slices.
    return atBoundary || rowsPerSlice + 1u >= 2u;
}

// Gives the rows from rowInit down a slice of their own. With rowInit 16, one row per entry and a
// count of 1, entries 8 to the end become 1 and the count 2.
void HevcRestartNewSlice(uint8_t* sh, uint32_t rowInit, bool twoRowsPerEntry, uint32_t& sliceCount) {
    const uint32_t r0 = twoRowsPerEntry ? rowInit >> 2 : rowInit >> 1;
    const uint32_t n = sliceCount++;
    if (r0 < kSliceRowMapEntries) memset(sh + kSliceRowMap + r0, static_cast<int>(n & 0xFF), kSliceRowMapEntries - r0);
}

sHevcSearch HevcSearchStart(int32_t configured, uint32_t l0, uint32_t l1) {
    // -1 marks the pipe's code as not chosen yet; HevcAdjustSearch fills it in, but leaves a 7
    // alone.
    return {configured, configured == 7 ? 7 : -1, l0, l1};
}

void HevcAdjustSearch(sHevcSearch& s, int32_t configured) {
    // Code 6 with three references or fewer falls back to 0 and drops one of three: 3+0 becomes
    // 2+0, while 2+1 and 1+2 become 1+1.
    if (s.current == 6 && s.l0 + s.l1 <= 3) {
        s.current = 0;
        if (s.l0 == 3) s.l0 = 2;
        else if (s.l0 == 2 && s.l1 == 1) s.l0 = 1;
        else if (s.l0 == 1 && s.l1 == 2) s.l1 = 1;
    }
    // A code that differs from the configured one is capped at 3.
    if (s.pipe != 7) s.pipe = s.current == configured ? s.current : (s.current < 3 ? s.current : 3);
}

namespace {

// The adjustment of one channel group whose buffers are `size` units of
// 64 bytes, transferred in pieces of `piece`.
uint32_t channelAdjust(uint32_t size, uint32_t piece, const char* oddText) {
    // The size must be a whole number of pieces. A zero piece is tested first, as the remainder
    // would divide by zero.
    const bool hang = piece == 0 ? size != 0 : size % piece != 0;
    if (!hang) {
        CLogger::Print("  PASS case.\n");
        return 0;
    }
    if (size & 1) CLogger::Print("%s", oddText);
    else
        CLogger::Print(
            " HANG case. Program Base Address to an even 64B alignment (BaseAddr[6] == 0) to work around.\n");
    // An uneven transfer with an even size also returns 0; the message is then the sole
    // difference.
    return 64 * (size & 1);
}

}  // namespace

sLowResAdjust HevcLowResAdjust(uint32_t W, uint32_t H) {
    const uint32_t w = ((W + 15) >> 4) + 1, h = ((H + 15) >> 4) + 1;
    const uint32_t row = ((w >> 1) * 96 + 63) >> 6;
    // The piece is the row size cut to 7 bits, so the two differ from 128 units up. At 3840 pixels
    // wide the row is 180 units but the piece 52.
    const uint32_t piece = (((((w >> 1) & 0xFFF) * 96) + 63) >> 6) & 0x7F;
    sLowResAdjust a{};
    CLogger::Print("EVEN-NUMBERED DMA CHANNELS\n");
    // The even channels take the larger half of the h >> 1 rows, the odd ones the rest: 35 rows
    // split into 18 and 17.
    a.even = channelAdjust(row * (((h >> 1) + 1) >> 1), piece,
                           " HANG case. Program BaseAddr to an odd 64B alignment (BaseAddr[6] == 1) to work around.\n");
    CLogger::Print("ODD-NUMBERED DMA CHANNELS\n");
    a.odd = channelAdjust(row * (h >> 2), piece,
                          "  HANG case. Program BaseAddr to an odd 64B alignment (BaseAddr[6] == 1) to work around.\n");
    return a;
}

int32_t HevcFixedQpDelta(uint32_t temporalId) {
    static constexpr int32_t kStep[7] = {0, 1, 2, 3, 4, 5, 6};
    if (temporalId > 6) {
        CLogger::Print("ORVO WARNING: temporal_id %u, taking 6\n", temporalId);
        temporalId = 6;
    }
    return kStep[temporalId];
}

int32_t HevcSliceQpDelta(int32_t qp, int32_t initQpMinus26, int32_t qpBdOffset, int32_t bitDepth) {
    // The highest QP accepted is 51 at 8 bits and 63 at 10; above it the delta is 0, which leaves
    // the initial QP in force.
    if (qp > 6 * bitDepth + 3) return 0;
    // qp includes the bit depth offset. At 10 bits, qp 42 with offset 12 and an initial QP of 26
    // gives 4.
    return qp - initQpMinus26 - qpBdOffset - 26;
}

sIbSampling HevcIbSampling(uint32_t g, uint32_t frameRate, bool hier, bool mode2) {
    const uint32_t big = frameRate > 120 ? 1 : 0;
    sIbSampling s{};
    if (hier) {
        s.period = big ? 8 : 4;
        s.start = 1;
    } else if (g == 3) {
        s.period = 3;
    } else if (g == 2) {
        s.period = 4;
        s.start = 1;
    } else if (g == 1) {
        s.period = mode2 ? 4 : 3;
    } else {
        s.period = g;
        s.start = 1;
    }
    // A hierarchical run above 120 frames a second has period 8 and samples at 3 and 6; at a lower
    // rate without mode2 it has period 4 and samples at 2 and 3.
    s.two = (s.period - (big && (hier || mode2) ? 1 : 0)) >> 1;
    if (mode2) {
        s.three = s.period - 1 - big;
        if (!hier && !big) s.three = s.two;
        if (hier && !big && g == 1) s = {s.period, 0, 1, 2};
    } else {
        s.three = s.period - 1 - (hier && big ? 1 : 0);
    }
    CLogger::Print("IBDebug GOP_M %u ibPeriod %u ibStartIdx %u ibSampleTwo %u ibSampleThree %u\n", g, s.period, s.start,
                   s.two, s.three);
    return s;
}

void HevcTakeFrameInfo(uint8_t* fi, const uint8_t* info, uint16_t temporalId, uint16_t layerId) {
    const bool hierarchical = orvoGet32(info, kHierarchicalMode) != 0;
    orvoPut32(fi, kFiFrameNumber, orvoGet32(info, kFrameNumber));
    orvoPut32(fi, kFiFrameType, orvoGet32(info, kFrameType));
    memcpy(fi + kFiTimeStamp, info + kTimeStamp, 16);
    orvoPut32(fi, kFiTimeScale, orvoGet32(info, kTimeScale));
    // Outside hierarchical mode both ids are stored as 0, whatever the caller passed.
    const uint16_t t = hierarchical ? temporalId : 0, l = hierarchical ? layerId : 0;
    memcpy(fi + kFiTemporal, &t, 2);
    memcpy(fi + kFiLayer, &l, 2);
    orvoPut32(fi, kFiPoc, orvoGet32(info, kPoc));
    orvoPut32(fi, kFiWord32, orvoGet32(info, kWord32));
}

namespace {

// An all-zero map, where every row belongs to slice 0, leaves the flag as it was copied.
void markRowMapInUse(uint8_t* slice) {
    for (uint32_t r = 0; r < kSliceRowMapEntries; ++r)
        if (slice[kSliceRowMap + r]) {
            orvoPut32(slice, kSliceRowMapInUse, 1);
            return;
        }
}

// Reads c.restart and c.contextHeight, so the caller sets both first.
void takeSlice(sHevcPipeContext& c, const uint8_t* sh, uint32_t rowInit, bool twoRows, uint32_t& sliceCount,
               const sHevcRowBands* bands) {
    if (!c.restart) {
        memcpy(c.slice, sh, kSliceBytesSent);
        if (bands) memcpy(c.slice + kSliceRowMap, bands->map, kSliceRowMapEntries);
        return;
    }
    if (HevcRestartKeepsSlices(rowInit, c.contextHeight, orvoGet32(sh, kRowsPerSlice))) {
        // The other context's slice block carries on the picture's slices; it must not be c
        // itself, since memcpy forbids overlap.
        memcpy(c.slice, bands && bands->other ? bands->other->slice : sh, kSliceBytes);
        return;
    }
    // The map is saved across the copy so that rows above the restart keep their slice numbers.
    uint8_t map[kSliceRowMapEntries];
    memcpy(map, c.slice + kSliceRowMap, sizeof map);
    memcpy(c.slice, sh, kSliceBytes);
    memcpy(c.slice + kSliceRowMap, map, sizeof map);
    HevcRestartNewSlice(c.slice, rowInit, twoRows, sliceCount);
}

}  // namespace

bool HevcTakePicture(sHevcPipeContext& c, const uint8_t* cmd, const uint8_t* spsRps, uint32_t rowInit,
                     bool twoRowsPerEntry, uint32_t& sliceCount, uint16_t temporalId, uint16_t layerId, bool sliceTaken,
                     const sHevcRowBands* bands) {
    const uint8_t* pic = cmd + kPicParams;
    const uint8_t* cs = cmd + kContextSwitch;
    c.restart = rowInit != 0;
    c.runStartRow = rowInit;
    c.codedDataHdr = orvoGet32(pic, kCodedDataHdr);
    // This points into cmd, which must therefore outlive the use of c.rcUpdate.
    c.rcUpdate = pic + kRcUpdate;
    c.contextHeight = bands ? bands->contextHeight : orvoGet32(cs, 0);
    c.forceStop = cs[4];
    c.contextWord = orvoGet32(cs, 8);
    HevcTakeFrameInfo(c.frameInfo, pic + kFrameInfo, temporalId, layerId);
    // A restart takes the slice again even when the caller has already done so.
    if (!sliceTaken || c.restart) takeSlice(c, cmd + kSliceParams, rowInit, twoRowsPerEntry, sliceCount, bands);
    markRowMapInUse(c.slice);
    const bool carried = c.restart && bands && bands->other;
    memcpy(c.rps, carried ? bands->other->rps : cmd + kRpsBlock, kRpsBlockBytes);
    // A null spsRps counts as a refusal too. The context is already filled by then, so callers
    // have to heed the result.
    c.failed = spsRps && HevcRpsBlockValid(c.rps, spsRps) ? 0 : 1;
    if (c.failed)
        CLogger::Print("ORVO ERROR: frame %u: reference picture set block refused\n",
                       orvoGet32(c.frameInfo, kFiFrameNumber));
    return !c.failed;
}
