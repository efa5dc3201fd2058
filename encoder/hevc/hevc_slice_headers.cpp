// The HEVC slice segment headers of a transcode run, written once the
// run's row sizes are known (they carry the entry points): the run's
// slices by the row map or by CTU count, each header copied to the host
// address the command gives for its slice and recorded in the picture's
// coded-data header.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/cmd_information.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "encoder/hardware/mapped_memory.h"
#include "framework/log/logger.h"

using namespace hevc_encode_cmd;

namespace {
constexpr uint32_t kRpsBlockInRecord = 25312;  // the slice's RPS block within the RPS record
constexpr uint32_t kSliceHeaderAddrs = 1376;
uint32_t bitLength(uint32_t v) {
    uint32_t n = 0;
    while (v) ++n, v >>= 1;
    return n;
}
}  // namespace

uint32_t HevcRunSlices(const uint8_t* map, uint32_t mapInUse, uint32_t n, uint32_t first, uint32_t R,
                       sHevcRunSlice* out, uint32_t capacity) {
    if (n == 0) n = R ? R : 1;  // refused at the pipe start; never divide by it
    // A row starts a slice at the run's start, where its map entry differs
    // from the row before's, and every n rows; the slice ends at the next.
    auto starts = [&](uint32_t r) { return r == 0 || (first + r) % n == 0 || (mapInUse && map[r] != map[r - 1]); };
    uint32_t k = 0;
    for (uint32_t r = 0; r < R && k < capacity;) {
        uint32_t e = r + 1;
        while (e < R && !starts(e)) ++e;
        out[k++] = {r, e - r};
        r = e;
    }
    return k;
}

uint32_t HevcEntryPoints(const uint32_t* sizes, uint32_t rows, uint32_t* offsets, int32_t* offsetLenMinus1) {
    uint32_t m = 0;
    for (uint32_t i = 0; i + 1 < rows; ++i) {
        offsets[i] = sizes[i];
        const uint32_t b = bitLength(sizes[i] ? sizes[i] - 1 : 0);
        if (b > m) m = b;
    }
    *offsetLenMinus1 = static_cast<int32_t>(m) - 1;
    return rows ? rows - 1 : 0;
}

// Copies one header to the host and records it; false when the host
// address cannot be reached (nothing is written through it).
bool CHEVCController::PlaceSliceHeader(uint8_t* hdr, uint32_t k, uint32_t bits, const uint8_t* sh) {
    const uint32_t bytes = bits / 8;
    uint8_t* rec = hdr + kSliceRecords + kSliceRecordBytes * k;
    const uint32_t addr = orvoGet32(sh, kSliceHeaderAddrs + 4 * (k & 255));
    orvoPut32(rec, 532, bytes);
    orvoPut32(rec, 528, addr);
    MappedMemory m(addr, bytes);
    auto* to = m.Mapped() ? reinterpret_cast<uint8_t*>(m.HwToTarget(addr)) : nullptr;
    if (!to || addr == 0) {
        CLogger::Print("ORVO ERROR: slice header %u address 0x%x cannot be mapped\n", k, addr);
        return false;
    }
    memcpy(to, sh + hevc_slice::kHeaderData, bytes);
    Print("copy slice header %d to 0x%08x size %d\n", k, addr, bytes);
    return true;
}

// Row mode: one segment per slice start of the run. The run's first CTU
// row continues the slice of the row before it when their map entries
// agree (a dependent segment).
uint32_t CHEVCController::WriteSliceHeadersHevc(uint8_t* hdr, const uint32_t* sizes, uint32_t sizeCount,
                                                uint32_t positions) {
    sHevcTranscode& t = mXc;
    sHevcPipeContext& c = *mPipe.ctx[t.ctx];
    uint8_t* sh = c.slice;
    memcpy(mRps + kRpsBlockInRecord, c.rps, kRpsBlockBytes);
    const uint32_t W = (mValues.width + 31) >> 5;
    const uint32_t firstRow = c.finishedStartRow / 2, R = t.runRows;
    const uint32_t shift = mPipe.twoRowsPerEntry ? 1 : 0;
    uint8_t map[kRunRows];
    for (uint32_t r = 0; r < kRunRows; ++r) map[r] = sh[kSliceRowMap + (((firstRow + r) >> shift) & 255)];
    uint32_t total = 0;
    if (orvoGet32(sh, kCtusPerSlice) != 0) return WriteCtuSliceHeaders(hdr, sizes, sizeCount);
    if (R == 0) return 0;
    sHevcRunSlice slices[kRunRows];
    // The map as the run sees it: entries relative to the run's first slice.
    uint8_t rel[kRunRows];
    for (uint32_t r = 0; r < kRunRows; ++r) rel[r] = static_cast<uint8_t>(map[r] - map[0]);
    const uint32_t n = HevcRunSlices(rel, orvoGet32(sh, kSliceRowMapInUse), orvoGet32(sh, kRowsPerSlice), firstRow,
                                     R < kRunRows ? R : kRunRows, slices, kRunRows);
    uint32_t k = mPipe.sliceRecords >= positions ? mPipe.sliceRecords - positions : 0;
    // The header holds 256 slice records: a picture of more fails.
    if (k + n > kMaxSliceRecords) LogTooManySlices();
    for (uint32_t i = 0; i < n && k < kMaxSliceRecords; ++i, ++k) {
        const sHevcRunSlice& s = slices[i];
        uint32_t ep[2048];
        int32_t len;
        const uint32_t rows = s.rows;
        const uint32_t have = s.row < sizeCount ? sizeCount - s.row : 0;
        const uint32_t count = HevcEntryPoints(sizes + s.row, rows <= have ? rows : have, ep, &len);
        Print("Row: %d, numEntryPointOffsets: %d offset_len_minus1 %d\n", s.row, count, len + 1);
        orvoPut32(sh, hevc_slice::kNumEntryPoints, count);
        orvoPut32(sh, hevc_slice::kOffsetLen, static_cast<uint32_t>(len));
        for (uint32_t j = 0; j < count; ++j) orvoPut32(sh, hevc_slice::kEntryPoint + 4 * j, ep[j]);
        const uint32_t a = (s.row + firstRow) * W;
        sh[hevc_slice::kFirstSegment] = a == 0;
        const uint32_t row = a / W;
        const uint32_t x = mPipe.twoRowsPerEntry ? (row / 2) & 127 : row & 255;
        // Only a run's first row can continue a slice (of the run before).
        const uint32_t rps = orvoGet32(sh, kRowsPerSlice);
        sh[hevc_slice::kDependent] = s.row == 0 && a != 0 && x > 0 && (rps == 0 || row % rps != 0) &&
                                     sh[kSliceRowMap + x] == sh[kSliceRowMap + x - 1] &&
                                     mPps[hevc_pps::kDependentSlices];
        orvoPut32(sh, hevc_slice::kAddress, a);
        const uint32_t bits = HevcGenerateSliceHeader(sh, mSps, mPps, mRps);
        if (bits < 32) {
            CLogger::Print("ORVO ERROR: slice header %u not written\n", k);
            t.failed = 1;
            continue;
        }
        if (mPipe.rcFlag && mPipe.dataRateLimits) mStats.bitsFromTranscode += bits & ~7u;
        total += (bits - 32) / 8;
        if (!PlaceSliceHeader(hdr, k, bits, sh)) t.failed = 1;
        if ((s.row + firstRow) % (orvoGet32(sh, kRowsPerSlice) ? orvoGet32(sh, kRowsPerSlice) : 1) == 0)
            SaveCoderState();
    }
    Print("- CHEVCController::WriteSliceHeadersHevc\n");
    return total;
}

void CHEVCController::SaveCoderState() {
    const uint32_t X = mXc.single ? 0x13F0000 : 0x13F0400;
    for (uint32_t i = 0; i < 39; ++i) mXc.savedState[i] = orvo::Read32(X + 0x488 + 4 * i);
    mXc.savedWord = orvo::Read32(X + 0x524);
}

// CTU mode: slices of a fixed CTU count, in a picture coded in one run.
uint32_t CHEVCController::WriteCtuSliceHeaders(uint8_t* hdr, const uint32_t* z, uint32_t sizeCount) {
    sHevcPipeContext& c = *mPipe.ctx[mXc.ctx];
    uint8_t* sh = c.slice;
    const uint32_t cps = orvoGet32(sh, kCtusPerSlice), W = (mValues.width + 31) >> 5;
    const uint32_t last = ((mValues.height + 31) >> 5) * W - 1;
    const uint32_t N = mPipe.sliceRecords < kMaxSliceRecords ? mPipe.sliceRecords : kMaxSliceRecords;
    uint32_t j = 0, o = W, total = 0;
    uint32_t t = sizeCount ? z[0] : 0;
    for (uint32_t k = 0; k < N; ++k) {
        const uint32_t start = cps * k, end = k + 1 == N ? last : cps * (k + 1);
        uint32_t B = end > start ? end - start : start == last ? 1 : 0;
        uint32_t i = 0, mx = 0;
        while (B > 0) {
            if (B < o) {
                o -= B;
                break;
            }
            if (i < hevc_slice::kMaxEntryPoints) orvoPut32(sh, hevc_slice::kEntryPoint + 4 * i, t);
            mx = t > mx ? t : mx;
            B -= o;
            o = W;
            ++j;
            t = j < sizeCount ? z[j] : 0;
            if (B == 0) break;
            ++i;
        }
        orvoPut32(sh, hevc_slice::kNumEntryPoints, i);
        orvoPut32(sh, hevc_slice::kOffsetLen, bitLength(mx));
        Print("Pos: %d, numEntryPointOffsets: %d offset_len_minus1 %d\n", start, i, bitLength(mx));
        sh[hevc_slice::kFirstSegment] = start == 0;
        sh[hevc_slice::kDependent] = 0;
        orvoPut32(sh, hevc_slice::kAddress, start);
        const uint32_t bits = HevcGenerateSliceHeader(sh, mSps, mPps, mRps);
        if (bits < 32) {
            mXc.failed = 1;
            continue;
        }
        total += (bits - 32) / 8;
        if (!PlaceSliceHeader(hdr, k, bits, sh)) mXc.failed = 1;
    }
    return total;
}

sHevcCrop HevcPicCropInfo(const uint8_t* sps) {
    const uint32_t W = orvoGet32(sps, hevc_sps::kWidth), H = orvoGet32(sps, hevc_sps::kHeight);
    sHevcCrop c{W / 16, H / 16, 0, W / 8, H / 8, 0, 0};
    const uint32_t cf = orvoGet32(sps, hevc_sps::kChromaFormat);
    const uint32_t r = orvoGet32(sps, hevc_sps::kConfLeft + 4), b = orvoGet32(sps, hevc_sps::kConfLeft + 12);
    if (sps[hevc_sps::kConformanceWindow] && cf != 0 && sps[hevc_sps::kSeparateColourPlane] != 1) {
        const uint32_t rx = cf == 3 ? r : 2 * r, by = cf == 1 ? 2 * b : b;
        const uint32_t w = W > rx ? W - rx : 0, h = H > by ? H - by : 0;
        const uint32_t rMask = cf == 3 ? 15 : 7, bMask = cf == 1 ? 7 : 15;
        c.flags = ((r & rMask) != 0) | ((b & bMask) != 0) << 1;
        c.mapWidthMbs = w / 16;
        c.mapHeightMbs = h / 16;
        c.width8 = (w + 7) / 8;
        c.height8 = (h + 7) / 8;
        c.enabled = 1;
    }
    c.blocks = c.mapWidthMbs * c.mapHeightMbs;
    return c;
}
