// The H.264 pipe's programming for one run: fixed channel words, the
// neighbour offsets of a restart, mode and size words, low-resolution
// results, references with their descriptors and weights, the run's rows,
// source, override and statistics, reconstruction, collocated, neighbour
// and entropy data, QP and lambdas, the slice words, weighted-prediction
// scaling, the pipe configuration block, the table-driven words and
// register lists, deblocking, and the start.
#include <string.h>

#include <initializer_list>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hardware/encoder_window.h"
#include "framework/log/logger.h"

using orvo::Write32;
using namespace h264_slice;

namespace {
uint32_t get(const uint8_t* b, uint32_t at) { return orvoGet32(b, at); }
// Format 0 takes the field value of format 1 (0x400) plus bit 15, so the two stay distinct; format
// 3 gives 0xC00.
uint32_t modeColour(uint32_t cf) { return cf ? (cf & 3) << 10 : 0x8400; }
// W is in pixels. Rounding W * 32 up to a multiple of 0x400 aligns the width to 32 pixels: W 1360
// becomes 1376 * 32 = 44032 at 8 bits and 55040 at 10. The multiplication by bitDepth has to
// precede the shift, or 10-bit samples would count as 8-bit ones.
uint32_t lumaPitch(uint32_t W, uint32_t bitDepth) { return ((W * 32 + 0x3E0) & ~0x3FFu) * bitDepth >> 3; }
// Halves the width for formats 1 and 2, keeps it for format 3, and aligns to 16 samples where luma
// aligns to 32. W 1360 in format 1 gives 680 samples, aligned to 688, so 22016 at 8 bits.
uint32_t chromaPitch(uint32_t W, uint32_t cf, uint32_t bitDepth) {
    if (!cf) return 0;
    const uint32_t s = cf == 1 || cf == 2 ? 1 : 0;
    return (((W >> s) * 32 + 0x1E0) & ~0x1FFu) * bitDepth >> 3;
}
void apply(const sAvcRegPair* pairs, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Write32(pairs[i].addr, pairs[i].value);
}
}  // namespace

// Sends the constant table first, then the neighbour channels' offsets, which are zero unless the
// run is a restart. ProgramDataChannels later writes the base addresses and sizes that these
// offsets belong to.
void CAVCController::ProgramFixedWords(bool restart) {
    static constexpr sAvcRegPair kFixed[] = {
        {0x1110150, 1},         {0x1120008, 0xC0},      {0x1120084, 0xC00140},  {0x1120088, 0xC000C0},
        {0x1130308, 0x800060},  {0x1130318, 0xE00008},  {0x1130304, 0x1000000}, {0x1120A44, 0x3A00010},
        {0x1120A48, 0x2B40003}, {0x1120A84, 0x3B00010}, {0x1120A88, 0x2B70006}, {0x1120AC4, 0x3C00010},
        {0x1120AC8, 0x2BD0008}, {0x1120B04, 0x3D00010}, {0x1120B08, 0x2C50003}, {0x1130384, 0xE80008},
        {0x1130388, 0x2F60003}, {0x1130604, 0x1800008}, {0x1130608, 0x31D0006}, {0x1130644, 0x1880010},
        {0x1130648, 0x3230008}, {0x1130704, 0x1A80008}, {0x1130708, 0x3330003}, {0x1130004, 8},
        {0x1130008, 0x2D00006}};
    apply(kFixed, sizeof kFixed / sizeof kFixed[0]);
    const sAvcSetup& s = *mSetup;
    // Neighbour data advances in groups of four macroblock rows, and q is the group that rowInit
    // lies in. A buffer size of 0 is replaced by 1 so that the modulo below cannot divide by zero;
    // the offset is then 0.
    const uint32_t W = s.Wmb, q = mPipe.rowInit >> 2, Ni = s.nbrInfoSize ? s.nbrInfoSize : 1;
    const uint32_t Np = s.nbrPixelSize ? s.nbrPixelSize : 1;
    const bool r = restart;
    Write32(0x1120A94, r ? W << 6 : 0);
    Write32(0x1120AD4, r ? W << 8 : 0);
    // The source offset is one group behind the destination offset written to 0x1130618, and both
    // wrap at the buffer size. With Wmb 120 and rowInit 20, q is 5: source 4 * 120 * 64 = 30720,
    // destination 38400, before the modulo. A restart needs rowInit of at least 4, because q - 1
    // is unsigned.
    Write32(0x1120A98, r ? ((q - 1) * W * 64) % Ni : 0);
    Write32(0x1120AD8, r ? ((q - 1) * W * 256) % Np : 0);
    Write32(0x1130614, r ? W << 6 : 0);
    Write32(0x1130654, r ? W << 8 : 0);
    Write32(0x1130618, r ? (q * W * 64) % Ni : 0);
    Write32(0x1130658, r ? (q * W * 256) % Np : 0);
}

// H.264 slice types 5 to 9 repeat 0 to 4, so the modulo leaves 0 for P, 1 for B and 2 for I. The
// SPS stores the width in macroblocks minus one, hence the extra 16 pixels, while the height comes
// from the set-up's count.
void CAVCController::ProgramModeAndSize(const uint8_t* sh) {
    const sAvcSetup& s = *mSetup;
    const uint32_t cf = s.chromaFormat, type = get(sh, kSliceType) % 5;
    const uint32_t W = orvoGet32(mSps, h264_sps::kWidthMbs) * 16 + 16, H = s.Hmb * 16;
    Write32(0x1110000, modeColour(cf) | 0x40 | uint32_t{get(mSps, h264_sps::kBitDepthLuma) != 0} << 1 |
                           uint32_t{get(mSps, h264_sps::kBitDepthChroma) != 0} << 2 | uint32_t{s.wide} << 4 |
                           (type & 3) << 8 | (s.searchRange & 7) << 12);
    Write32(0x1110004, (s.Wmb & 0x1FFF) | (s.Hmb & 0x1FFF) << 16);
    // Both sizes are rounded up to macroblocks; H * 4096 is the row count already shifted to bit
    // 16, and 0xF000 is the rounding term of 15 lines. 1920x1088 gives 120 | 68 << 16 = 0x440078.
    const uint32_t z = (((W + 15) >> 4) & 0x1FFF) | ((H * 4096 + 0xF000) & 0x1FFF0000);
    Write32(0x11E0004, z);
    Write32(0x11E0008, z);
    if (s.secondEngine) {
        Write32(0x11F0004, z);
        Write32(0x11F0008, z);
    }
    // Search range 7 is written as 0 in this register, although 0x1110000 above takes the 7
    // unchanged.
    Write32(0x1190000, modeColour(cf) | (type & 3) << 8 | (s.searchRange == 7 ? 0 : (s.searchRange & 7) << 12) | 0x50);
}

void CAVCController::ProgramLowResResults(const uint8_t* pic, uint32_t ctx) {
    const uint32_t W = mSetup->Wmb * 16, H = mSetup->Hmb * 16;
    // 24 bytes per macroblock, each line aligned to 64 bytes, with one line per four macroblock
    // rows rounded up. 1920x1088 gives 2880 * 17 = 48960 bytes.
    const uint32_t size = ((((W + 15) >> 4) * 24 + 63) & ~63u) * ((((H + 15) >> 4) + 3) >> 2);
    for (uint32_t j = 0; j < 8; ++j) {
        const uint32_t a = get(pic, hevc_pic::kLowResResults + 4 * j), B = 0x11206C0 + 0x40 * j;
        Print("AVC COMMON:: low_res_results_saddr[%d]:%08x\n", j, a);
        // A zero address leaves the channel's address register as it was; the size and the
        // context's two words are still written.
        if (a) Write32(B + 0x0C, a);
        Write32(B + 0x10, size);
        // A stage of its own leaves the picture's result offsets in its slot.
        Write32(B + 0x14 + 4 * ctx, mSetup->lowResSync ? mLrme.stats[mPipe.encodeOrder & 3][j] : 0);
        Write32(B + 0x1C + 4 * ctx, 0);
    }
    Write32(0x1110134, 0xCEDD3FEC);
}

// Four reference slots at most (list 0 first, list 1 only while list 0
// gave fewer than two), indexes below 16.
void CAVCController::ProgramReferences(const uint8_t* sh, const uint8_t* pic) {
    const sAvcSetup& s = *mSetup;
    const uint32_t cf = s.chromaFormat, W = s.Wmb * 16;
    // ProgramWeightScaling, CheckBipredWeights and ProgramDeblocking read these two and take bit
    // 31 as "slot in use". Clearing them here keeps an earlier picture's reference from showing up
    // when this one has fewer.
    mPipe.descriptor[0] = mPipe.descriptor[1] = 0;
    // The header stores the counts minus one. They are taken as signed so that a stored -1 becomes
    // 0 and its loop below does not run.
    const int32_t c0 = static_cast<int32_t>(get(sh, kNumRefIdxL0)) + 1,
                  c1 = static_cast<int32_t>(get(sh, kNumRefIdxL1)) + 1;
    Print("AVC COMMON:: slice->num_ref_idx_l0_active_minus1 %d slice->num_ref_idx_l1_active_minus1 %d\n", c0 - 1,
          c1 - 1);
    uint32_t k = 0;
    bool warned = false;
    auto one = [&](uint32_t L, uint32_t i) {
        // Slots fill in step with i from 0 in either list, so the slot limit also keeps i below 4.
        // The warning is given once per call, however many references are dropped.
        if (k >= 4 || i >= 16) {
            if (!warned) CLogger::Print("ORVO WARN: H.264 references past four slots or index 15 are not programmed\n");
            warned = true;
            return;
        }
        // A descriptor has bits 31 and 30 set, the reference index in bits 16 to 19 and the list
        // in bit 0. A list 1 entry that follows list 0 is the first descriptor with bit 0 set, so
        // one reference in each list gives 0xC0000000 and 0xC0000001.
        uint32_t& d = mPipe.descriptor[k];
        if (L == 0) d = 0xC0000000u | i << 16 | (d & 0x3FF0FFFE);
        else d = k == 0 ? (0xC0000001u | (d & 0x3FF0FFFE)) : (mPipe.descriptor[0] | 1);
        const uint32_t word = 0xC0000000u | i << 16 | L;
        Write32(0x120A020 + 4 * k, word);
        Write32(0x11E000C + 4 * k, word);
        Write32(0x11E4118 + 4 * k, 0);
        if (s.secondEngine) {
            Write32(0x11F000C + 4 * k, word);
            Write32(0x11F4118 + 4 * k, 0);
        }
        // directScale holds four entries for list 0 and then four for list 1. They are signed
        // 16-bit values, widened through int32_t so that a negative one fills the whole register.
        if (L == 0) {
            Write32(0x1190254, 0xFFFFFF);
            Write32(0x1190110 + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(mPipe.directScale[i & 7])));
            Write32(0x1190190 + 4 * i, 0x10);
        } else {
            Write32(0x1190150 + 4 * i, static_cast<uint32_t>(static_cast<int32_t>(mPipe.directScale[(4 + i) & 7])));
            Write32(0x11901D0 + 4 * k, 0x10);
        }
        const uint32_t lw = L ? kLumaWeightL1 : kLumaWeightL0, lo = L ? kLumaOffsetL1 : kLumaOffsetL0;
        const uint32_t cw = L ? kChromaWeightL1 : kChromaWeightL0, co = L ? kChromaOffsetL1 : kChromaOffsetL0;
        // Three words per slot: luma, then the two chroma components, whose values alternate in
        // the header. The weight and offset go out as raw bytes, without sign extension, at bits 0
        // and 16.
        Write32(0x1190270 + 12 * k, sh[lw + i] | uint32_t{sh[lo + i]} << 16);
        Write32(0x1190274 + 12 * k, sh[cw + 2 * i] | uint32_t{sh[co + 2 * i]} << 16);
        Write32(0x1190278 + 12 * k, sh[cw + 2 * i + 1] | uint32_t{sh[co + 2 * i + 1]} << 16);
        // Per list the picture holds four address arrays of four entries, 16 bytes apart: luma
        // msb, luma lsb, chroma msb and chroma lsb. An index of 4 would read the next array, which
        // the slot limit above rules out.
        const uint8_t* a = pic + hevc_pic::kRefAddr + 80 * L + 4 * i;
        Print("AVC COMMON:: encoder_ref_addr_luma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", L, i, get(a, 0), get(a, 16));
        Print("AVC COMMON:: encoder_ref_addr_chroma_msb[%d][%d] = 0x%08x lsb = 0x%08x\n", L, i, get(a, 32), get(a, 48));
        if (s.lowResOptionA) {
            Write32(0x1120184 + 0x40 * k, get(a, 0));
            Write32(0x1120190 + 0x40 * k, get(a, 16));
            Write32(0x1120188 + 0x40 * k, lumaPitch(W, s.bitDepth));
            Write32(0x112018C + 0x40 * k, 0x72005);
            if (cf) Write32(0x11203D0 + 0x40 * k, get(a, 48));
            Write32(0x11203CC + 0x40 * k, (cf != 0) | 0x72004);
        }
        Write32(0x11203C4 + 0x40 * k, get(a, 32));
        Write32(0x11203C8 + 0x40 * k, chromaPitch(W, cf, s.bitDepth));
        // Bit 0 is set just when there is chroma; with format 0 the channel still gets its
        // address, but with a pitch of 0 and the bit clear.
        Write32(0x11203C0 + 0x40 * k, (cf != 0) | 0x37F04);
        // Slots 0 and 1 reach the eight result channels that ProgramLowResResults gave addresses
        // and sizes (slot 1 begins at j = 4), so that method has to run before this one.
        for (uint32_t m = 0; m < 4; ++m) Write32(0x11206C0 + 0x100 * k + 0x40 * m, 0x80030001);
        ++k;
    };
    for (int32_t i = 0; i < c0; ++i) one(0, static_cast<uint32_t>(i));
    if (k < 2)
        for (int32_t j = 0; j < c1; ++j) one(1, static_cast<uint32_t>(j));
    Write32(0x1190250, static_cast<uint32_t>(c0));
    // Writes the filled slots alone; the registers of unused slots keep their earlier contents.
    // The two control words after this carry in bit 0 whether slots 0 and 1 are used, and go out
    // once the slots' addresses are set.
    for (uint32_t n = 0; n < k; ++n) Write32(0x111000C + 4 * n, mPipe.descriptor[n]);
    Write32(0x1120180, 0x84037F04 | (k > 0));
    Write32(0x11201C0, 0x84037F04 | (k > 1));
}

// The run's rows: the context height, the rest of the picture when fewer
// than six rows would be left, a multiple of 4 above 6.
uint32_t CAVCController::ProgramRunRows() {
    const sAvcSetup& s = *mSetup;
    const uint32_t r0 = mPipe.rowInit;
    for (uint32_t r : {0x1110108u, 0x1190108u, 0x11E0108u}) Write32(r, r0 & 0x3FF);
    if (s.secondEngine) Write32(0x11F0108, r0 & 0x3FF);
    Write32(0x1110114, r0 & 0xFFF);
    // The replacement is kept in mPipe, not just used here, because StartStages writes
    // contextHeight to the hardware again.
    if (mPipe.contextHeight == 0) mPipe.contextHeight = s.Hmb;
    const uint32_t rem = s.Hmb - r0;
    // Avoids a tiny last run by letting this one absorb the remainder. With 68 rows and a context
    // height of 32, the run at row 0 leaves 36 and stays at 32; the run at row 32 would leave 4,
    // so it takes 36.
    uint32_t h = rem - mPipe.contextHeight < 6 ? rem : mPipe.contextHeight;
    // Rounds up to whole groups of four rows, so a picture of 45 rows programs 48. A result of 4
    // is then raised to 6, the smallest count written.
    h = (h + 3) & ~3u;
    if (h <= 6) h = 6;
    Print("AVC COMMON:: Adjusting contextHeight new = %d old = %d\n", h, mPipe.contextHeight);
    Write32(0x119010C, h & 0x1FFE);
    Write32(0x11E010C, h & 0x1FFE);
    if (s.secondEngine) Write32(0x11F010C, h & 0x1FFE);
    Write32(0x1110118, h & 0x1FFE);
    Write32(0x11902A0, 0);
    return h;
}

void CAVCController::ProgramSource(const uint8_t* pic) {
    using namespace hevc_pic;
    const sAvcSetup& s = *mSetup;
    const uint32_t cf = s.chromaFormat;
    // With a packed source the addresses written first are replaced further down: the packed
    // surface takes the main address registers, and the ordinary source moves to 0x112001C and
    // 0x112009C.
    const bool P = pic[kRcSrcPacked] != 0;
    Write32(0x1120010, get(pic, kSrcLuma));
    Write32(0x1120050, s.lowResOptionE & 3);
    if (cf) {
        Write32(0x1120090, get(pic, kSrcChroma));
        Write32(0x11200D0, s.lowResOptionE >> 2);
    }
    const uint32_t ox = get(pic, kSrcOffsetX), oy = get(pic, kSrcOffsetY);
    // The x sum is masked to 16 bits so that a carry cannot run into y, which sits in the upper
    // half.
    Write32(0x1120020, ((ox + orvoGet16(pic, kLumaAddX)) & 0xFFFF) | (oy + orvoGet16(pic, kLumaAddY)) << 16);
    if (cf) {
        const uint32_t ax = orvoGet16(pic, kChromaAddX), ay = orvoGet16(pic, kChromaAddY);
        // The crop offset is in luma pixels, so it is scaled to the chroma grid before the
        // chroma's own addend: format 1 halves x and y, format 2 just x, format 3 neither. An
        // offset of 32,16 becomes 16,8 in format 1.
        uint32_t x = 0, y = 0;
        if (cf == 3) x = ox + ax, y = oy + ay;
        else if (cf == 2) x = (ox >> 1) + ax, y = oy + ay;
        else if (cf == 1) x = (ox >> 1) + ax, y = (oy >> 1) + ay;
        Write32(0x11200A0, (x & 0xFFFF) | y << 16);
    }
    Write32(0x1120014, P ? get(pic, kPackedLumaStride) : get(pic, kSrcLumaStride));
    if (cf) Write32(0x1120094, P ? get(pic, kPackedChromaStride) : get(pic, kSrcChromaStride));
    if (P) {
        Write32(0x1120018, 0x72005);
        Write32(0x1120024, get(pic, kPackedLumaWord0) & 0x1FFFF);
        Write32(0x1120028, get(pic, kPackedLumaWord1) & 0x1FFFF);
        Write32(0x11200A4, get(pic, kPackedChromaWord0) & 0x1FFFF);
        Write32(0x11200A8, get(pic, kPackedChromaWord1) & 0x1FFFF);
        Write32(0x1120010, get(pic, kPackedLuma));
        Write32(0x112001C, get(pic, kSrcLuma));
        Write32(0x1120090, get(pic, kPackedChroma));
        Write32(0x112009C, get(pic, kSrcChroma));
    }
    Write32(0x1120000, 0x80034005 | uint32_t{P} << 1);
    if (cf) {
        Write32(0x1120080, 0x80034005 | uint32_t{P} << 1);
        if (P) Write32(0x1120098, 0x72005);
    }
    const uint32_t F = s.pixPck << 16 | (s.sourceFormatCode & 0xFF) << 8;
    Write32(0x112000C, F);
    Write32(0x112008C, F);
}

void CAVCController::ProgramOverrideAndStats(const sAvcPipeContext& c, bool restart) {
    const sAvcSetup& s = *mSetup;
    const uint32_t r0 = mPipe.rowInit, MBs = s.Wmb * s.Hmb;
    // rcUpdate may be null, which counts as no override. When set, its byte takes precedence over
    // fwOverride and selects records of 16 bytes per macroblock instead of 0x180.
    const bool overrideByte = c.rcUpdate && c.rcUpdate[1800];
    const uint32_t aux = s.avcAux[mPipe.encodeOrder & 1];
    if (overrideByte || s.fwOverride) {
        // A restart skips the records of the rows already done: at row 20 with Wmb 120 and 16-byte
        // records, 38400 bytes. The size still covers the whole picture, rounded up to 4 KB: 8160
        // macroblocks give 130560, so 131072.
        const uint32_t e = overrideByte ? 16 : 0x180, a = mPipe.fwData + (restart ? r0 * e * s.Wmb : 0);
        Write32(0x1120B18, e);
        Write32(0x1120B0C, a);
        Write32(0x1120B10, (e * MBs + 0xFFF) & ~0xFFFu);
        Write32(0x1120B00, 0x80030001);
        Print("AVC COMMON:: encoder_addr_fw_data:%08x\n", a);
        Print("AVC COMMON:: encoder_addr_fw_data sz:%08x\n", (e * MBs + 0xFFF) & ~0xFFFu);
    } else if (s.qpModOptionD) {
        const uint32_t a = aux + (restart ? r0 * s.Wmb * 16 : 0);
        Write32(0x1120B18, 0x10);
        Write32(0x1120B0C, a);
        Write32(0x1120B10, (MBs * 16 + 0xFFF) & ~0xFFFu);
        Write32(0x1120B14, 0);
        Write32(0x1120B00, 0x80030001);
        Print("frame num = %d \n", mPipe.encodeOrder);
        Print("mbAddrFWData:%08x, mbAddrFWData sz:%08x\n", a, (MBs * 16 + 0xFFF) & ~0xFFFu);
    } else {
        Write32(0x1120B18, 0x400);
        Write32(0x1120B10, 0x40);
        Write32(0x1120B00, 0);
    }
    Write32(0x113071C, 0);
    if (mPipe.perMbVar[0] || mPipe.perMbVar[1]) {
        const uint32_t a = mPipe.statsAddr + (restart ? r0 * s.Wmb * 0x1B0 : 0);
        Write32(0x113070C, a);
        Write32(0x1130710, (MBs * 0x1B0 + 0x3F) & ~0x3Fu);
        Write32(0x1130700, 0x80030001);
        Print("AVC COMMON:: stats_DMA_addr:%08x\n", a);
        Print("AVC COMMON:: statsDMABufferSz:%08x\n", (MBs * 0x1B0 + 0x3F) & ~0x3Fu);
    } else if (s.qpModOptionD) {
        // The statistics go to the buffer that is not this picture's input. Encode order 6 reads
        // avcAux[0] and writes avcAux[1], which order 7 then reads as its input.
        const uint32_t a = s.avcAux[(mPipe.encodeOrder & 1) ^ 1] + (restart ? r0 * s.Wmb * 16 : 0);
        Write32(0x113070C, a);
        Write32(0x1130710, (MBs * 16 + 0xFFF) & ~0xFFFu);
        Write32(0x1130700, 0x80030001);
        Print("statsDMAAddr:%08x, statsDMABufferSz:%08x\n", a, (MBs * 16 + 0xFFF) & ~0xFFFu);
    } else {
        Write32(0x1130710, 0x40);
        Write32(0x1130700, 0);
    }
}

void CAVCController::ProgramReconstruction(const uint8_t* pic) {
    using namespace hevc_pic;
    const sAvcSetup& s = *mSetup;
    const uint32_t cf = s.chromaFormat, W = s.Wmb * 16;
    Print("AVC COMMON:: encoder_addr_dst_luma_msb= 0x%08x lsb = 0x%08x\n", get(pic, kDstLumaMsb),
          get(pic, kDstLumaLsb));
    Print("AVC COMMON:: encoder_addr_dst_chroma_msb = 0x%08x lsb = 0x%08x\n", get(pic, kDstChromaMsb),
          get(pic, kDstChromaLsb));
    Write32(0x1120004, 0xC0);
    Write32(0x1120104, 0x20000C0);
    Write32(0x1120108, 0x18000C0);
    // Without a reconstruction to write, the three words above are still needed, but the output
    // channels stay untouched.
    if (s.largeIntraOnly || !s.lowResOptionA) return;
    const uint32_t T = uint32_t{s.lowResOptionB} << 2 | 0x70001;
    Write32(0x113025C, get(pic, kDstLumaLsb));
    Write32(0x1130250, lumaPitch(W, s.bitDepth));
    Write32(0x1130254, T);
    Write32(0x113024C, get(pic, kDstLumaMsb));
    Write32(0x1130240, 0x80030061);
    if (!cf) return;
    Write32(0x113031C, get(pic, kDstChromaLsb));
    Write32(0x1130310, chromaPitch(W, cf, s.bitDepth));
    Write32(0x1130314, T);
    Write32(0x113030C, get(pic, kDstChromaMsb));
    Write32(0x1130300, 0x80030061);
}

// Collocated, neighbour and entropy data.
void CAVCController::ProgramDataChannels(const uint8_t* sh, uint32_t ctx, bool restart) {
    const sAvcSetup& s = *mSetup;
    for (uint32_t j = 0; j < 8; ++j) {
        Write32(0x11206C4 + 0x40 * j, 0x2C00010 + 0x100000 * j);
        Write32(0x11206C8 + 0x40 * j, 0x27C0004 + 0x40000 * j);
    }
    // Collocated data takes 64 bytes per macroblock. At row 20 of a 120x68 picture, o is 153600
    // and 368640 of the 522240 bytes remain, so address and size move together and the end of the
    // buffer stays put.
    const uint32_t srcColo = mPipe.srcColo, MBs = s.Wmb * s.Hmb, o = mPipe.rowInit * s.Wmb * 64;
    Print("AVC COMMON:: encoder_addr_src_colo:%08x\n", srcColo);
    // Collocated input needs both a B slice and a source buffer; ProgramSliceWords tests the same
    // pair for its own flag, so the two conditions must change together.
    const bool B = get(sh, kSliceType) % 5 == 1 && srcColo != 0;
    if (B) {
        Write32(0x1120A4C, srcColo + o);
        Write32(0x1120A50, MBs * 64 - o);
    }
    // A wide picture restarts reading 0x500 bytes earlier, which is 20 macroblocks of 64 bytes.
    // The size grows by the same amount, so the end does not move.
    if (s.wide && restart && B) {
        Write32(0x1120A4C, srcColo + o - 0x500);
        Write32(0x1120A50, MBs * 64 - o + 0x500);
    }
    Write32(0x1120A40, 0x80000000u | B);
    Print("AVC COMMON:: encoder_addr_dst_colo:%08x\n", mPipe.dstColo);
    Write32(0x1130398, 0);
    if (!mPipe.dstColo) {
        Write32(0x1130390, 0x40);
        Write32(0x1130380, 0);
    } else {
        Write32(0x113038C, mPipe.dstColo + o);
        Write32(0x1130390, MBs * 64 - o);
        Write32(0x1130380, 0x80030001);
    }
    Print("AVC COMMON:: encoder_addr_src_nbr_info:%08x\n", mPipe.nbrInfo);
    // Source and destination share one buffer. Its base goes out without a row offset, as
    // ProgramFixedWords has already written the restart offsets separately.
    Write32(0x1120A8C, mPipe.nbrInfo);
    Print("AVC COMMON:: encoder_addr_src_nbr_pixels:%08x\n", mPipe.nbrPixels);
    Write32(0x1120ACC, mPipe.nbrPixels);
    Write32(0x1130620, 0);
    Print("AVC COMMON:: encoder_addr_dst_nbr_info:%08x\n", mPipe.nbrInfo);
    Write32(0x113060C, mPipe.nbrInfo);
    Print("AVC COMMON:: encoder_addr_dst_nbr_pixels:%08x\n", mPipe.nbrPixels);
    Write32(0x113064C, mPipe.nbrPixels);
    Write32(0x1130660, 0);
    Write32(0x1120A90, s.nbrInfoSize);
    Write32(0x1130610, s.nbrInfoSize);
    Write32(0x1120AD0, s.nbrPixelSize);
    Write32(0x1130650, s.nbrPixelSize);
    // The four neighbour channels get their control words after their addresses and sizes are in
    // place; keep that order.
    for (uint32_t r : {0x1130600u, 0x1130640u, 0x1120A80u, 0x1120AC0u}) Write32(r, 0x80030001);
    static constexpr uint32_t kWord1[4] = {0xF00010, 0x1000010, 0x1100010, 0x1200010};
    static constexpr uint32_t kWord2[4] = {0x2F90004, 0x2FD0004, 0x3010004, 0x3050004};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t B0 = 0x11303C0 + 0x40 * k;
        Write32(B0 + 0x04, kWord1[k]);
        Write32(B0 + 0x08, kWord2[k]);
        Write32(B0 + 0x28, 0);
        Write32(B0 + 0x14 + 4 * ctx, 0);
        Write32(B0 + 0x1C + 4 * ctx, 0);
        Print("AVC COMMON:: encoder_addr_entropy[%d][%d]:%08x\n", k, ctx, mPipe.entropy[k][ctx]);
        Write32(B0 + 0x0C, mPipe.entropy[k][ctx]);
    }
    // Sizes follow the addresses, and the control words come in a loop of their own, so that no
    // entropy channel is switched on half set up.
    for (uint32_t k = 0; k < 4; ++k) Write32(0x11303C0 + 0x40 * k + 0x10, s.entropySize[k][ctx]);
    for (uint32_t k = 0; k < 4; ++k) Write32(0x11303C0 + 0x40 * k, 0x80030001);
    for (uint32_t k = 0; k < 4; ++k) Write32(0x11208C0 + 0x40 * k + 0x14 + 4 * ctx, 0);
    Write32(0x1130248, 0x480030);
    Write32(0x1130258, 0x780008);
    Write32(0x1130244, 0x1000000);
}

void CAVCController::ProgramQpAndLambdas() {
    const sAvcSetup& s = *mSetup;
    // nq is the lambda for this QP in fixed point. The weights below are multiplied by it and
    // brought back with (x * nq + 512) >> 10, which rounds to nearest: weight 10 with nq 160 gives
    // 2112 >> 10 = 2.
    const uint32_t qp = mPipe.qp, nq = 16 * HevcMeLambdaScale(qp);
    Print("AVC COMMON:: QPY %d nQuant %d\n", qp, nq);
    for (uint32_t r : {0x124A1C8u, 0x12DA08Cu, 0x12DA090u, 0x12DA094u, 0x12DA098u, 0x128A090u}) Write32(r, qp);
    Write32(0x124A1CC, nq);
    Write32(0x128A094, nq);
    const uint32_t f = (s.meFullPel * nq + 512) >> 10, sp = (s.meSubPel * nq + 512) >> 10;
    for (uint32_t set : {0x1190500u, 0x1190600u}) {
        for (uint32_t r : {0x0u, 0x4u, 0x8u}) Write32(set + r, f);
        // The same sub-pel lambda goes into fields of 14, 12, 10 and 8 bits, so it saturates at
        // each width instead of wrapping: 5000 is written as 5000, 4095, 1023 and 255.
        Write32(set + 0xC, sp < 0x3FFF ? sp : 0x3FFF);
        Write32(set + 0x10, sp < 0xFFF ? sp : 0xFFF);
        Write32(set + 0x14, sp < 0x3FF ? sp : 0x3FF);
        Write32(set + 0x18, sp < 0xFF ? sp : 0xFF);
        Write32(set + 0x1C, 0x40);
        Write32(set + 0x20, 0xC0);
        Write32(set + 0x24, 0xC0);
        Write32(set + 0x28, 0x3FFFF);
        Write32(set + 0x2C, 0x100000C);
        Write32(set + 0xD0, 0x10000A);
        Write32(set + 0xDC, 0);
        Write32(set + 0xE0, 0);
    }
    const uint32_t cf = s.chromaFormat;
    // Same colour coding as modeColour, with 0x50 added and bit 0 marking 10-bit samples. Search
    // range 7 is passed through here, unlike in 0x1190000.
    const uint32_t m = (cf ? 0x50 | (cf & 3) << 10 : 0x8450) | (s.bitDepth == 10 ? 1u : 0u) | (s.searchRange & 7) << 12;
    Write32(0x11E0000, m);
    if (s.secondEngine) Write32(0x11F0000, m);
    Write32(0x126A09C, (s.mdIntra * nq + 512) >> 10);
    Write32(0x126A0A0, (s.mdInter * nq + 512) >> 10);
}
