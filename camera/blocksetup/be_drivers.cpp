/*
 * Turns camera settings into register writes and table loads on a shared register configuration.
 * The drivers go through readReg32, writeReg32 and writeField, which add the block's base, and
 * larger blocks own sub-drivers placed at offsets of their own base. In the raw section,
 * FsclProcess and RNFProcess compute a frame's values into members and FsclApply and RNFApply load
 * them, so processing has to come first. The statistics units forward windows, tiles and filters
 * to shared code through a small register adapter, and pack or unpack byte records for the rest.
 */
#include "camera/blocksetup/be_drivers.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "camera/pdaf/pdaf_isp_images.h"
#include "camera/device/le_bytes.h"
#include "camera/device/stats_window_regs.h"
#include "camera/device/tuning_params.h"
#include "camera/engine/reg_config.h"
#include "camera/flow/services/noise_model.h"
#include "camera/flow/services/tuning_service.h"
#include "framework/log/logger.h"

// The offset is relative to the block. The sum is unsigned, so a caller can reach a register below
// its base by passing the target minus Base(). Without a configuration every register reads as 0.
uint32_t CISPBlockDrvRidez::readReg32(uint32_t offset) const {
    return mConfig ? mConfig->ReadRawReg(mBase + offset) : 0;
}

// Without a configuration the write is dropped, so set-up code that touches registers needs no
// check of its own.
void CISPBlockDrvRidez::writeReg32(uint32_t offset, uint32_t value) {
    if (mConfig) mConfig->WriteRawReg(0, mBase + offset, value);
}

// Bits outside the mask keep their value, and bits of value outside the mask are dropped. The
// value is not shifted: callers place it at the field's position themselves.
void CISPBlockDrvRidez::writeField(uint32_t offset, uint32_t mask, uint32_t value) {
    writeReg32(offset, (readReg32(offset) & ~mask) | (value & mask));
}

namespace {
// A coordinate has 13 bits, so 8191 is the largest that fits. kCorner is two of them, one in each
// half of a word; kBits17 is the width of the signed 17-bit fields.
constexpr uint32_t kCoord = 0x1FFF, kCorner = kCoord | kCoord << 16, kBits17 = 0x1FFFF;
}  // namespace

// ---- raw scalers and the raw processing section

uint32_t CISPPDPDrvRidez::TableOf(uint32_t base) {
    // The table number follows from where the block sits; 0 means that the base has no table and
    // PDPSetParams then skips the load. The bases ending in 0x12C and 0x94 match the offsets at
    // which the raw scalers and the statistics units create their PDP.
    switch (base) {
        case 0x120094: return 1;
        case 0x130094: return 6;
        case 0x1A012C: return 36;
        case 0x1B012C: return 51;
        case 0x28003C: return 120;
        case 0x29003C: return 123;
        default: return 0;
    }
}

// Loads a whole parameter record, with 16 points shifted by (dx, dy). The record's order is not
// the registers' order: the words for the points start at 1163, while the table starts at word 5.
int CISPPDPDrvRidez::PDPSetParams(const PDAF::ISP::PDP& block, int32_t dx, int32_t dy) {
    const uint32_t* w = block.w;
    writeReg32(0x00, w[0]);
    for (uint32_t i = 0; i < 16; ++i) {
        writeReg32(0x24 + 4 * i, w[1163 + i]);
        const uint32_t p = w[1179 + i];
        // The halves are moved apart from each other, so a negative dx cannot borrow from the high
        // half. Point 0x00100020 moved by (-2, 3) becomes 0x0013001E. Each half wraps at 13 bits.
        const uint32_t moved = ((p + static_cast<uint32_t>(dx)) & 0x1FFF) |
                               ((p + static_cast<uint32_t>(dy) * 65536u) & 0x1FFF0000u);
        writeField(0x64 + 4 * i, 0x1FFF1FFF, moved);
        writeReg32(0xA4 + 4 * i, w[1195 + i]);
    }
    for (uint32_t i = 0; i < 4; ++i) writeReg32(0x04 + 4 * i, w[1 + i]);
    writeReg32(0x1C, w[1161]), writeReg32(0x20, w[1162]);
    for (uint32_t i = 0; i < 3; ++i) writeReg32(0xE4 + 4 * i, w[1211 + i]);
    const uint32_t table = TableOf(Base());
    if (table && Config()) {
        // The configuration copies the table's words; its interface takes a
        // writable pointer.
        uint32_t words[kTableWords];
        memcpy(words, w + 5, sizeof words);
        Config()->AccessTable(table, words, kTableWords, 0, 0, true);
    }
    return 0;
}

// The same level goes in twice, negated and as it is, in 17-bit two's complement: 64 gives 0x1FFC0
// and 0x40. Widening before the negation keeps -32768 from overflowing.
void CISPPDPDrvRidez::PDPSetBlackLevel(int16_t level) {
    writeField(0x04, kBits17, static_cast<uint32_t>(-int32_t{level}));
    writeField(0x08, kBits17, static_cast<uint32_t>(int32_t{level}));
}

// The two sub-drivers share the scaler's configuration and sit at fixed offsets of its base, so
// PDPDrv's table number depends on the base passed here. The scaler owns both and deletes them in
// its destructor.
CISPRawScaleDrvRidez::CISPRawScaleDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base),
      mPdp(new CISPPDPDrvRidez("PDP", this, config, base + 0x12C)),
      mBlc(new CISPGOCDrvRidez("BLC", this, config, base + 0x220)) {}

CISPRawScaleDrvRidez::~CISPRawScaleDrvRidez() {
    delete mBlc;
    delete mPdp;
}

// Every base other than the first scaler's counts as the second. SLinMemAccess is stricter and
// gives an unknown base no table.
bool CISPRawScaleDrvRidez::Second() const { return Base() != CISPRawProcDrvRidez::kRscl0; }

// Width goes to the low half and height to the high half, 13 bits each; the format takes the low
// two bits of its word. The size register is the one SetSrcSize also writes, so the later call
// wins.
void CISPRawScaleDrvRidez::IOConfig(uint32_t width, uint32_t height, uint32_t format) {
    writeField(0x000, kCorner, (width & kCoord) | (height & kCoord) << 16);
    writeField(0x00C, 3, format & 3);
}

// The size in the block and in the raw section's word for this scaler
// (0x2000C, 0x20010).
void CISPRawScaleDrvRidez::SetSrcSize(uint32_t width, uint32_t height) {
    const uint32_t size = (width & kCoord) | (height & kCoord) << 16;
    writeField(0x000, kCorner, size);
    // The section's word lies below the scaler, so this difference wraps; writeReg32 adds the base
    // again and the wrap cancels. With a base of 0x1A0000, 0x2000C becomes 0xFFE8000C and lands on
    // 0x2000C.
    const uint32_t section = (Second() ? 0x20010u : 0x2000Cu) - Base();
    writeField(section, kCorner, size);
}

// The registers interleave the arguments: a and b go to 0x044 and 0x04C, c and d to 0x048 and
// 0x050. DualRsclCropConfig passes the start as a, b and the size as c, d. The enable is written
// after the geometry.
void CISPRawScaleDrvRidez::CropConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    writeReg32(0x044, a & kCoord), writeReg32(0x04C, b & kCoord);
    writeReg32(0x048, c & kCoord), writeReg32(0x050, d & kCoord);
    writeReg32(0x054, enable ? 1 : 0);
}

// The merge words are the raw section's (0x20004/0x2000C, 0x20008/0x20010),
// and so is its control word (0x20000) for both scalers: 0x180000 below the
// second scaler is the hue map's size word, not a merge control.
void CISPRawScaleDrvRidez::MergeConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Switching off touches the control word alone and leaves the two size words as they were.
    // Because both scalers write the same control word, the last call decides it for both.
    const uint32_t base = Base();
    if (enable) {
        writeReg32((Second() ? 0x20008u : 0x20004u) - base, (a & kCoord) | (b & kCoord) << 16);
        writeReg32((Second() ? 0x20010u : 0x2000Cu) - base, (c & kCoord) | (d & kCoord) << 16);
    }
    writeReg32(kMergeControl - base, enable ? 6 : 1);
}

// An address or a length of 0 clears the two enable bits and leaves the rest. Otherwise the
// address is cut to a multiple of 4, the length saturates at 0xFFFF, and the enable bits are set
// last, once both are in place.
void CISPRawScaleDrvRidez::DPCInputStaticTableConfig(uint32_t address, uint32_t bytes) {
    if (!address || !bytes) return writeField(kPdcControl, 6, 0);
    writeField(0x2B4, 0xFFFFFFFC, address);
    writeField(0x2B0, 0xFFFF, bytes > 0xFFFF ? 0xFFFF : bytes);
    writeField(kPdcControl, 6, 6);
}

// Address 0 is the off switch here: it clears bit 3 and keeps the old address word. Any other
// address is stored in 25 bits before the bit is set.
void CISPRawScaleDrvRidez::DPCOutputConfig(uint32_t address) {
    if (!address) return writeField(kPdcControl, 8, 0);
    writeReg32(0x2B8, address & 0x1FFFFFF);
    writeField(kPdcControl, 8, 8);
}

// The switch is a separate argument here, so the address is written even when the output is turned
// off, and 0 is stored like any other address.
void CISPRawScaleDrvRidez::DynamicDPCOutputConfig(bool enable, uint32_t address) {
    writeField(kPdcControl, 8, enable ? 8 : 0);
    writeReg32(0x2B8, address & 0x1FFFFFF);
}

// Packs the control word's scattered fields: bits 0 and 2 to 5 stay, 10 to 15 move to 6 to 11, and
// 17 to 19 move to 19 to 21, so 0x400 becomes 0x40. The kept bits include those that
// PDCSetConfigFP sets. Bits 2 and 3, which the table and output set-ups also write, are replaced
// from control, so a later call here overrides them.
void CISPRawScaleDrvRidez::DPCConfig(uint32_t control) {
    constexpr uint32_t kKept = 0x2u | 0x7F000u | 0xFFC00000u;
    writeReg32(kPdcControl, (readReg32(kPdcControl) & kKept) | (control & 0x3D) | (control >> 10 & 0x3F) << 6 |
                                (control >> 17 & 7) << 19);
}

// The counters are 24 bits wide; the mask drops whatever the upper byte holds.
void CISPRawScaleDrvRidez::DPCDefectivePixelCountGet(uint32_t counts[4]) const {
    for (uint32_t i = 0; i < 4; ++i) counts[i] = readReg32(0x498 + 4 * i) & 0xFFFFFF;
}

// Spreads the fields of f and c over two registers that other methods share, which is why both are
// read first and the untouched bits kept. In the control word it owns bits 12 to 18 and 22 to 25:
// bit 5 of c, for instance, lands in bit 22. Bit 0 of c is not used.
void CISPRawScaleDrvRidez::PDCSetConfigFP(uint8_t f, uint32_t c) {
    const uint32_t a = (readReg32(kPdcControl) & ~(0x7F000u | 0x3C00000u)) | (f & 1u) << 12 | (c >> 1 & 1) << 13 |
                       (f >> 1 & 3u) << 14 | (c >> 2 & 7) << 16 | (c >> 5 & 0xF) << 22;
    writeReg32(kPdcControl, a);
    const uint32_t b = (readReg32(0x2AC) & ~(0x3u | 0x40u | 0x3FE00u | 0x300000u)) | (c >> 9 & 3) | (c >> 11 & 1) << 6 |
                       (c >> 12 & 1) << 9 | (c >> 13 & 0xFF) << 10 | (c >> 21 & 3) << 20;
    writeReg32(0x2AC, b);
}

// The table is chosen by exact base, and nothing happens for another base, for null data or
// without a configuration.
void CISPRawScaleDrvRidez::SLinMemAccess(uint32_t* data, uint32_t count, bool write) {
    const uint32_t base = Base();
    const uint32_t table = base == CISPRawProcDrvRidez::kRscl0 ? 32 : base == CISPRawProcDrvRidez::kRscl1 ? 47 : 0;
    if (table && Config() && data) Config()->AccessTable(table, data, count, 0, 0, write);
}

namespace {
// Cubic convolution (a = -0.5) in 1/4096 for offsets 0/16 to 8/16.
constexpr int16_t kCarWeights[36] = {0,    0,    4096, 0,    -8,   159,  4058, -113, -28,  372,  3948, -196,
                                     -59,  632,  3777, -254, -96,  928,  3552, -288, -138, 1253, 3284, -303,
                                     -180, 1596, 2980, -300, -221, 1950, 2651, -284, -256, 2304, 2304, -256};
}  // namespace

// Works out which nodes of a 32-pixel grid a crop rectangle touches, programs the start, the
// counts and the interpolation weights, and reports the counts to the caller. rect holds x, y,
// width and height; width and height are the full frame's. A null rect returns before any register
// or output is written, and each output pointer may be null.
void CISPRawScaleDrvRidez::SetCARConfig(const uint32_t rect[4], uint32_t width, uint32_t height, uint16_t* columns,
                                        uint16_t* rows, uint16_t* startX, uint16_t* startY) {
    if (!rect) return;
    // Both grids' registers: the first scaler's on its base, any other's on
    // the second's.
    const uint32_t at = (Base() == CISPRawProcDrvRidez::kRscl0 ? CISPRawProcDrvRidez::kRscl0 : CISPRawProcDrvRidez::kRscl1) - Base();
    // Nodes needed to cover a size, both ends included: 640 gives ceil(639 / 32) + 1 = 21. The
    // subtraction is done in double, so a size of 0 gives 1 instead of wrapping.
    auto cells = [](uint32_t size) { return static_cast<int64_t>(ceil((static_cast<double>(size) - 1) / 32.0) + 1); };
    auto span = [](uint32_t origin, uint32_t size, int64_t count, int64_t* first) {
        const float o = static_cast<float>(origin);
        *first = std::max<int64_t>(static_cast<int64_t>(floorf(o * 0.03125f)), 0);
        // The last node is capped at the grid's own last one, so a rectangle running past the
        // frame does not ask for nodes that are not there. For x 100 and width 200 in a 640 frame
        // the nodes are 3 to 10, which makes 8.
        const int64_t last =
            std::min<int64_t>(static_cast<int64_t>(ceilf((o + static_cast<float>(size) - 1) * 0.03125f)), count - 1);
        return last - *first + 1;
    };
    int64_t firstColumn = 0, firstRow = 0;
    const int64_t cols = span(rect[0], rect[2], cells(width), &firstColumn);
    const int64_t rws = span(rect[1], rect[3], cells(height), &firstRow);
    // The start in grid cells as 16.16 fixed point: one pixel is 65536 / 32 = 2048, so 100 becomes
    // 204800. The low 16 bits of the coordinate are used.
    auto start = [](uint32_t v) { return static_cast<uint32_t>(lround((v & 0xFFFF) * 65536.0 * 0.03125)); };
    // The row count sits in the upper half of the count word and of all 36 weight words, so it has
    // to be known before the weights are written.
    const uint32_t rowField = (static_cast<uint32_t>(rws) & 0x1FFF) << 16;
    writeReg32(at + 0xA4C, 0x08000000);
    writeReg32(at + 0xA50, 0x08000000);
    writeReg32(at + 0xA54, start(rect[0]) & 0x1FFFFFFF);
    writeReg32(at + 0xA58, start(rect[1]) & 0x1FFFFFFF);
    writeReg32(at + 0xA5C, (static_cast<uint32_t>(cols) & 0x1FF) | rowField);
    for (uint32_t i = 0; i < 36; ++i)
        writeReg32(at + 0x9BC + 4 * i, (static_cast<uint32_t>(kCarWeights[i]) & 0x3FFF) | rowField);
    // The caller gets the column count and first column doubled, while rows are as counted: 8
    // columns from node 3 are reported as 16 from 6.
    if (columns) *columns = static_cast<uint16_t>(cols * 2);
    if (rows) *rows = static_cast<uint16_t>(rws);
    if (startX) *startX = static_cast<uint16_t>(firstColumn * 2);
    if (startY) *startY = static_cast<uint16_t>(firstRow);
}

// Loads the same five weights into four groups, negative ones as 16-bit two's complement, and sets
// the scale from a to b. b is also the size word, cut to 13 bits.
void CISPRawScaleDrvRidez::FHSConfig(uint32_t a, uint32_t b) {
    writeField(0xA64, 0x11, 0);
    static constexpr int16_t kGroup[5] = {2048, 2048, -1024, 0, 0};
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t i = 0; i < 5; ++i) writeReg32(0xA68 + 0x14 * g + 4 * i, static_cast<uint16_t>(kGroup[i]));
    writeReg32(0xAB8, b & 0x1FFF);
    for (uint32_t o = 0xABC; o <= 0xACC; o += 4) writeReg32(o, 0);
    // The ratio a / b in 16.16, rounded by computing one bit more and halving: 1920 over 1280
    // gives 98304, which is 1.5. The 64-bit shift keeps the top bits of a, and b of 0 gives 0
    // without a division.
    writeReg32(0xAD0, b ? static_cast<uint32_t>(((uint64_t{a} << 17) / b + 1) / 2) : 0);
    writeReg32(0xAD4, 0);
}

// Reset runs in the body because it reaches into the scalers and the lens shading driver, which
// the initialiser list has to create first.
CISPRawProcDrvRidez::CISPRawProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config)
    : CISPBlockDrvRidez(name, parent, config),
      mRscl{new CISPRawScaleDrvRidez("RSCL0", this, config, kRscl0),
            new CISPRawScaleDrvRidez("RSCL1", this, config, kRscl1)},
      mWbg(new CISPGOCDrvRidez("WBG", this, config, kWbg)),
      mLsc(new CISPLSCDrvRidez("LSC", this, config, kLsc)) {
    Reset();
}

// The block's defaults: the listed values of its reset table (zeros
// elsewhere: the rest of the table is hardware data this code does not
// have), the PDC's bits 5..3, the lens shading off, unit radial gains and
// the block's set-up.
int CISPRawProcDrvRidez::Reset() {
    struct sPair {
        uint32_t reg, value;
    };
    static constexpr sPair kDefaults[] = {
        {0x1A0000, 0x1E00280}, {0x1A0004, 0}, {0x1A0008, 0x2100}, {0x1B0000, 0x1E00280}, {0x1B0004, 0},
        {0x1B0008, 0x2100},    {0x1C0000, 0x1E00280}, {0x1C0004, 0x2100}, {0x1C0008, 0}, {0x1D0004, 0x2100},
        {0x1D002C, 0x7F80},    {0x1D0030, 0x37F}, {0x1E0000, 0x1E00280}, {0x1E0004, 0x2100}, {0x1E0008, 1},
    };
    for (const sPair& p : kDefaults) writeReg32(p.reg, p.value);
    writeField(kRscl0 + kPdcBits, 0x38, 0x38);
    mLsc->Enable(false);
    // Both stores start at 4096, which is 1.0 in the 4.12 format the radial gains use, so an
    // RNFApply before RNFRadialGainsInit attenuates nothing.
    for (uint16_t(&store)[kRadialGains] : mRadial)
        for (uint16_t& g : store) g = 4096;
    BlockInit();
    return 0;
}

// Bit s of flags selects scaler s, so flags of 2 crops on the second one alone. A scaler that is
// not selected, or a null crop, gets its crop switched off with a 640 x 480 window in the
// registers.
void CISPRawProcDrvRidez::DualRsclCropConfig(uint32_t flags, const sDualCrop* crop) {
    for (uint32_t s = 0; s < 2; ++s) {
        if (!(flags >> s & 1) || !crop) {
            mRscl[s]->CropConfig(false, 0, 0, 640, 480);
            continue;
        }
        const uint32_t* r = crop->rect[s];
        mRscl[s]->SetCropSrcSize(crop->sourceWidth, crop->sourceHeight);
        // The scaler's input is what the crop leaves, so its source size is the rectangle's width
        // and height and not the sensor's.
        mRscl[s]->SetSrcSize(r[2], r[3]);
        mRscl[s]->CropConfig(true, r[0], r[1], r[2], r[3]);
    }
}

// m holds the four size pairs: entries 4 to 7 are the first pair of each scaler and 0 to 3 the
// second. When merging is off the numbers passed are not written, because MergeConfig uses them
// only when enabled.
void CISPRawProcDrvRidez::DualRsclMergeConfig(bool on, const uint32_t* m) {
    if (!on || !m) {
        for (CISPRawScaleDrvRidez* r : mRscl) r->MergeConfig(false, 0, 640, 640, 480);
        return;
    }
    mRscl[0]->MergeConfig(true, m[4], m[5], m[0], m[1]);
    mRscl[1]->MergeConfig(true, m[6], m[7], m[2], m[3]);
}

namespace {

// Source values for the tables HRBlockInit loads. Their lengths are tied to its loops and counts,
// so a changed array length has to be followed there.
constexpr uint16_t kHrRcv[17] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 392, 1152, 2296, 3296, 3896, 4096};
constexpr uint16_t kHrInBlendTail[51] = {4092, 4081, 4064, 4041, 4012, 3976, 3934, 3886, 3832, 3771, 3704, 3631, 3552,
                                         3466, 3374, 3276, 3171, 3061, 2944, 2821, 2691, 2556, 2414, 2266, 2111, 1953,
                                         1800, 1653, 1513, 1378, 1250, 1128, 1013, 903,  800,  703,  613,  528,  450,
                                         378,  313,  253,  200,  153,  113,  78,   50,   28,   13,   3,    0};
constexpr uint16_t kHrHpppInBlend[16] = {4096, 4096, 4090, 4019, 3868, 3639, 3331, 2944,
                                         2478, 1936, 1422, 988,  632,  356,  158,  40};
// The band-pass weights' row and column profiles from row and column 3.
constexpr uint16_t kHpbpRow[22] = {1, 3, 7, 17, 33, 60, 98, 144, 193, 232, 253, 249, 221, 178, 129, 85, 50, 27, 13, 6, 2, 1};
constexpr uint16_t kHpbpColumn[22] = {1, 3, 7, 16, 33, 59, 97, 144, 192, 232, 253, 249, 222, 179, 130, 86, 51, 27, 13, 6, 2, 1};
// Each soft-clip curve's known entries: 0..3, 32 and 62..64.
constexpr uint16_t kSoftClipKnown[5][8] = {{0, 19, 41, 64, 1720, 3993, 4045, 4096},
                                           {0, 215, 413, 597, 3086, 4037, 4066, 4096},
                                           {0, 488, 884, 1212, 3698, 4090, 4094, 4096},
                                           {0, 930, 1532, 1954, 3896, 4093, 4095, 4096},
                                           {0, 1554, 2270, 2682, 3995, 4094, 4095, 4096}};

// Builds the two larger tables from short profiles once, in the constructor, and does not change
// them afterwards.
struct sHrTables {
    uint16_t hpbp[33 * 33];
    uint16_t softClip[5 * 65];
    sHrTables() {
        // The peak as the product of its profiles over the peak, rounded:
        // 253 at (13, 13), nothing outside rows and columns 3..24.
        for (uint32_t r = 0; r < 33; ++r)
            for (uint32_t c = 0; c < 33; ++c) {
                const bool inside = r >= 3 && r <= 24 && c >= 3 && c <= 24;
                // Adding 126, half of 253, rounds the quotient. At (13, 13) both profiles are 253
                // and the result is 253; at (3, 3) both are 1 and 127 / 253 gives 0. The 22
                // profile entries are what limits the range to 3..24.
                hpbp[33 * r + c] =
                    inside ? static_cast<uint16_t>((uint32_t{kHpbpColumn[r - 3]} * kHpbpRow[c - 3] + 126) / 253) : 0;
            }
        // The middle entries linear between the known ones: each curve
        // still rises from 0 to 4096 and keeps its start.
        for (uint32_t k = 0; k < 5; ++k) {
            const uint16_t* v = kSoftClipKnown[k];
            uint16_t* t = &softClip[65 * k];
            for (uint32_t i = 0; i < 4; ++i) t[i] = v[i];
            t[62] = v[5], t[63] = v[6], t[64] = v[7];
            // Fills the entries strictly between two known ones, rounded to the nearest step. In
            // curve 0, entry 4 is 64 + (1656 x 1 + 14) / 29 = 121. The arithmetic is unsigned, so
            // the value at b must not be below the one at a, which holds for all five curves.
            auto span = [&](uint32_t a, uint32_t b) {
                for (uint32_t i = a + 1; i < b; ++i)
                    t[i] = static_cast<uint16_t>(t[a] + ((t[b] - t[a]) * (i - a) + (b - a) / 2) / (b - a));
            };
            // Entry 32 ends the first span and starts the second, so it has to be set before
            // either is filled.
            t[32] = v[4];
            span(3, 32), span(32, 62);
        }
    }
};

// The tables are made on the first call and live until the program ends, so the pointers that
// HRHpbp and HRSoftClip return stay valid. The language makes this first construction safe between
// threads.
const sHrTables& HrTables() {
    static const sHrTables t;
    return t;
}

}  // namespace

const uint16_t* CISPRawProcDrvRidez::HRHpbp() { return HrTables().hpbp; }
const uint16_t* CISPRawProcDrvRidez::HRSoftClip() { return HrTables().softClip; }

// Sets the registers first, then loads five tables from one scratch array. HRConfigSet runs even
// without a configuration; the table loads need one.
void CISPRawProcDrvRidez::HRBlockInit() {
    HRConfigSet();
    CIspHWRegConfig* cfg = Config();
    if (!cfg) return;
    // The configuration copies each table; its interface takes writable
    // entries.
    uint16_t t[33 * 33];
    // Each load reads from the start of t, so t has to be completely prepared for count entries
    // before the call.
    auto load = [&](uint32_t table, uint32_t count) { cfg->AccessTable(table, t, count, 0, 0, true); };
    memset(t, 0, sizeof t);
    t[0] = 203;
    load(65, 65);
    // 78 entries at 4096 are followed by the 51 of the tail, which makes the 129 that the table
    // takes.
    for (uint32_t i = 0; i < 129; ++i) t[i] = i < 78 ? 4096 : kHrInBlendTail[i - 78];
    load(66, 129);
    memcpy(t, kHrRcv, sizeof kHrRcv);
    load(68, 17);
    memcpy(t, HRSoftClip(), sizeof(uint16_t) * kSoftClipCurves * kSoftClipEntries);
    load(69, kSoftClipCurves * kSoftClipEntries);
    // The soft-clip load left 325 values in t. Without clearing it, those behind the 16 copied
    // entries would go into table 67.
    memset(t, 0, sizeof t);
    memcpy(t, kHrHpppInBlend, sizeof kHrHpppInBlend);
    load(67, 129);
    // The band-pass weights (table 70) are made but not loaded: loaded at
    // the channel's start they leave a later stream stop unanswered (see
    // the camera notes).
}

namespace {
// Round half away from zero, as the driver rounds its float values.
uint32_t RoundU(double v) { return v <= 0 ? 0 : static_cast<uint32_t>(v + 0.5); }

// In each kernel the four weights that are not 0 sum to 64, and entries not listed are 0.
// HRDConfig writes all 25 of each.
constexpr uint8_t kHrdKernels[4][25] = {
    {1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0},
    {0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1},
};
constexpr uint8_t kHrdT0[4] = {16, 16, 16, 16}, kHrdT1[4] = {32, 32, 0, 0};
// Row p holds the kernel number for each of the four slots when the first pixel is p; every entry
// is its slot number XOR p. Row 1 therefore swaps neighbours.
constexpr uint8_t kPhaseOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
}  // namespace

// Takes enable, size and position from out and fills in the clip levels, ratio, cell counts and
// steps that it also writes to the registers. A null or disabled record bypasses the stage and
// leaves the other registers alone.
void CISPRawProcDrvRidez::HRParamSet(sHRout* out, float exposureGain, const float wbGains[3], float clipGain,
                                     uint16_t whiteLevel, float blendLevel, uint32_t cellWidth, uint32_t cellHeight) {
    if (!out || !out->enable) return HRBypass(true);
    HRBypass(false);
    // A blend level above 0.99 clears bit 21 of the control word, the one difference between 0x9E
    // and 0xBE; the other bits of the field are the same.
    writeField(kHrControl, 0xFF0006, 4u | (blendLevel > 0.99f ? 0x9Eu : 0xBEu) << 16);
    // A gain above 1.0 counts as 1.0, so a clip level cannot exceed the white level. A gain of 0.5
    // with white level 4095 gives 2048.
    auto clip = [&](float g) { return static_cast<uint16_t>(RoundU(std::min(g, 1.0f) * static_cast<double>(whiteLevel))); };
    out->clip[0] = clip(wbGains[1]), out->clip[1] = clip(wbGains[0]), out->clip[2] = clip(wbGains[2]);
    out->clip[3] = out->clip[0];
    // Three thirds of 16384; the middle one is one higher so that they sum to it exactly.
    out->blend[0] = 0x1555, out->blend[1] = 0x1556, out->blend[2] = 0x1555;
    // A clip gain of 0 gives the largest ratio rather than a division by 0.
    out->ratio = static_cast<uint16_t>(clipGain > 0 ? std::min<uint32_t>(RoundU(whiteLevel / static_cast<double>(clipGain)), 0xFFFF)
                                                    : 0xFFFF);
    const uint32_t size[2] = {out->width, out->height}, cell[2] = {cellWidth, cellHeight};
    for (uint32_t k = 0; k < 2; ++k) {
        // Cells over half the frame size; a cell size of 0 gives 0 cells instead of a division by
        // 0. A width of 1920 with cells of 32 gives 30.
        const uint32_t cells = cell[k] ? (size[k] / 2) / cell[k] : 0;
        out->cells[k] = static_cast<uint16_t>(cells);
        // The distance between the first and last cell spread over the whole size, as a fraction
        // of 2^32: 29 x 2^32 / 1920 = 64871902. The test for 0 cells keeps the unsigned cells - 1
        // from wrapping.
        out->step[k] = size[k] && cells ? RoundU((static_cast<double>(cells - 1) * 4294967296.0) / size[k]) : 0;
    }
    writeField(0x1C0720, 0x1F, 6), writeField(0x1C0724, 0x1F, 6);
    for (uint32_t i = 0; i < 4; ++i) {
        writeField(0x1C069C + 4 * i, 0xFFFF, out->clip[i]);
        writeField(0x1C06AC + 4 * i, 0xFFFF, 0);
    }
    for (uint32_t i = 0; i < 3; ++i) writeField(0x1C0704 + 4 * i, 0x7FFF, out->blend[i]);
    writeField(0x1C06D4, 0xFFFF, out->ratio);
    writeField(0x1C06C8, 0x1FFFFFFF, out->position[0]), writeField(0x1C06CC, 0x1FFFFFFF, out->position[1]);
    writeReg32(0x1C06C0, out->step[0]), writeReg32(0x1C06C4, out->step[1]);
    writeField(0x1C06BC, 0x1FFF01FF, (out->cells[0] & 0x1FFu) | (out->cells[1] & 0x1FFFu) << 16);
    writeField(0x1C06E0, 0xFFF, RoundU(blendLevel * 4096.0) & 0xFFF);
    writeField(0x1C06D0, 0xFFFF, 29);  // 1 / (ln 2 x 0.05)
    // The clip gain relative to the exposure gain in 4.12: 2 over 4 gives 2048. An exposure gain
    // of 0 gives the largest value, and results above 16 bits saturate.
    const double gain = exposureGain > 0 ? clipGain * 4096.0 / exposureGain : 65535.0;
    writeField(0x1C0714, 0xFFFF, std::min<uint32_t>(RoundU(gain), 0xFFFF));
    writeField(0x1C0710, 0xFFFF, std::min<uint32_t>(RoundU(clipGain * 4096.0), 0xFFFF));
}

// Builds the control word in a local copy through up to three optional steps and writes it once at
// the end, after the registers it governs. cfg is a 29-byte record whose first byte switches the
// rest on; wbGains is read in that case alone. The kernels are loaded only when both kernel flags
// are set.
void CISPRawProcDrvRidez::HRDConfig(const uint8_t* cfg, uint32_t firstPixel, bool tapLoad, bool kernelEnable,
                                    bool kernelLoad, const uint16_t wbGains[3]) {
    uint32_t control = readReg32(kHrdControl);
    writeField(0x1C0458, 0x7F7F, 64 | 64u << 8);
    writeField(0x1C0464, 0x0FFF0FFF, 32 | 24u << 16);
    writeField(0x1C0468, 0x0FFF0FFF, 1 | 1u << 16);
    if (!tapLoad) {
        // This branch and the one below both clear bit 1, so it ends up set only if the kernel
        // step in the same call sets it again.
        control = (control & 0xFF8787C1u) | 0x78781Cu;
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at[6] = {0x1C0474, 0x1C0484, 0x1C0494, 0x1C04A4, 0x1C04B4, 0x1C04C4};
            const uint8_t* from[6] = {kHrdT1, kHrdT0, kHrdT1, kHrdT1, kHrdT0, kHrdT1};
            for (uint32_t k = 0; k < 6; ++k) writeReg32(at[k] + 4 * i, from[k][i] & 0x7Fu);
        }
        control = (control & 0xF7878001u) | 0x7879BCu;
        writeReg32(0x1C04D4, 0x10101010);
        for (uint32_t at = 0x1C0568; at <= 0x1C057C; at += 4) writeReg32(at, 0x6F80);
        writeReg32(0x1C0580, 0x803);
    }
    if (cfg && cfg[0]) {
        writeReg32(0x1C0510, 0), writeReg32(0x1C0558, 0);
        // The record's bytes are packed without gaps: groups of 7, 5, 7 and 5 seven-bit values at
        // 1, 8, 13 and 20, then four four-bit values from 25 on.
        for (uint32_t k = 0; k < 7; ++k) writeReg32(0x1C04D8 + 4 * k, cfg[1 + k] & 0x7Fu);
        for (uint32_t k = 0; k < 5; ++k) writeReg32(0x1C04F8 + 4 * k, cfg[8 + k] & 0x7Fu);
        for (uint32_t k = 0; k < 7; ++k) writeReg32(0x1C0520 + 4 * k, cfg[13 + k] & 0x7Fu);
        for (uint32_t k = 0; k < 5; ++k) writeReg32(0x1C0540 + 4 * k, cfg[20 + k] & 0x7Fu);
        writeReg32(0x1C04F4, cfg[25] & 0xFu), writeReg32(0x1C050C, cfg[26] & 0xFu);
        writeReg32(0x1C053C, cfg[27] & 0xFu), writeReg32(0x1C0554, cfg[28] & 0xFu);
        // Replaces bits 11 to 26, including those the tap step has just set, so this step has to
        // come after it.
        control = (control & 0xF80007FFu) | 0x6262000u;
        for (uint32_t at : {0x1C0514u, 0x1C0518u, 0x1C055Cu, 0x1C0560u}) writeReg32(at, 8);
        // A zero gain divides nothing: the ratio is then 1.0.
        auto ratio = [](uint16_t a, uint16_t b) { return b ? RoundU(a * 256.0 / b) : 256u; };
        writeReg32(0x1C051C, ratio(wbGains[0], wbGains[2]) | 0x100);
        writeReg32(0x1C0564, ratio(wbGains[0], wbGains[1]) | 0x100);
    }
    if (kernelEnable && kernelLoad) {
        // The first pixel picks the order of the kernels; a value above 3 is treated as 0.
        const uint8_t* order = kPhaseOrder[firstPixel < 4 ? firstPixel : 0];
        const uint32_t at[4] = {0x1C02C8, 0x1C032C, 0x1C0390, 0x1C03F4};
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < 25; ++i) writeReg32(at[k] + 4 * i, kHrdKernels[order[k]][i]);
        control |= 2;
    }
    writeReg32(kHrdControl, control);
}

// Turns the noise model's deviations at 33 levels into thresholds and loads them at once, with
// nothing kept for a later step. Without a model, or when it reports an error, the deviations
// count as 0 and so do the thresholds.
void CISPRawProcDrvRidez::HRDProcess(const sHRDFrame& f, uint8_t strength) {
    uint16_t grid[33];
    // The levels run from 0 to 1024 in steps of 32.
    for (uint32_t i = 0; i < 33; ++i) grid[i] = static_cast<uint16_t>(32 * i);
    uint32_t dev[33] = {};
    if (CNoiseModel* model = CNoiseModel::instance) {
        CNoiseModel::sRequest r{};
        r.b[2] = f.binned, r.b[3] = f.noiseMode != 0;
        r.u[0] = f.noiseArg, r.u[1] = f.gain1, r.u[2] = f.gain2, r.u[3] = f.noiseArg2, r.u[4] = f.noiseArg3;
        if (model->GetStdTableByID(f.sensorId, r, grid, 33, dev, true) < 0) memset(dev, 0, sizeof dev);
    }
    const double s = strength / 128.0;
    uint16_t t[33];
    for (uint32_t k = 0; k < 33; ++k) {
        // The deviation at level 0 adds the same floor to every entry. Dividing by 65536 takes the
        // deviations out of 16.16, and a strength of 128 means 1.0. With dev[0] at 65536 and
        // dev[k] at 655360 that is 1.95 + 7 + 0.5, so 9.
        const double v = s * (0.195 * dev[k] + 7.0 * dev[0]) / 65536.0 + 0.5;
        t[k] = static_cast<uint16_t>(v >= 65535.0 ? 0xFFFF : static_cast<uint32_t>(v));
    }
    if (Config()) Config()->AccessTable(kHrdTable, t, 33, 0, 0, true);
}

// The first two registers are changed in part, the others written whole. Applied right after
// Reset, the first two keep the values they already have.
void CISPRawProcDrvRidez::DemosaicInit() {
    writeReg32(0x1D002C, (readReg32(0x1D002C) & 0xFFE00000u) | 0x7F80);
    writeReg32(0x1D0030, (readReg32(0x1D0030) & ~0x8FFu) | 0x7F);
    writeReg32(0x1D00F0, 0), writeReg32(0x1D00F4, 0), writeReg32(0x1D00F8, 0xFF40);
    writeReg32(0x1D0100, 0x4040010), writeReg32(0x1D0104, 0x800080);
}

// Programs the crop start, output size and scale steps. The crop start is stored in the upper half
// of its word, at the position of a 16.16 integer part.
void CISPRawProcDrvRidez::SetPictureSize(uint32_t cropX, uint32_t cropY, uint16_t inWidth, uint16_t inHeight,
                                         uint16_t outWidth, uint16_t outHeight, bool forceScale) {
    writeReg32(0x1E0A64, (cropX & 0x3FFF) << 16), writeReg32(0x1E0A68, (cropY & 0x3FFF) << 16);
    // Pass-through needs equal sizes and no crop offset, and forceScale rules it out. The two
    // control bits written next are what FsclApply later reads to choose the chroma weights, so
    // this has to be called before it.
    const bool same = inWidth == outWidth && inHeight == outHeight && !cropX && !cropY && !forceScale;
    writeField(kFsclControl, 6, same ? 0 : 2);
    writeField(0x1E0A60, 0x1FFF1FFF, (outWidth & 0x1FFFu) | (outHeight & 0x1FFFu) << 16);
    auto step = [](uint32_t in, uint32_t out) -> uint32_t {
        if (!out) return 0;
        // The 16.16 ratio of input to output, computed with one extra bit; making an odd value
        // even before halving rounds it up. 1920 to 1280 gives 98304, which is 1.5. The step is
        // capped at 4.0, and an output of 0 gives 0.
        uint32_t q = (in << 17) / out;
        q = (q + (q & 1)) / 2;
        return q > 0x40000 ? 0x40000 : q;
    };
    writeReg32(0x1E0A6C, step(inWidth, outWidth)), writeReg32(0x1E0A70, step(inHeight, outHeight));
}

void CISPRawProcDrvRidez::FsclBlockInit() {
    writeField(kFsclControl, 0x7FE, 0x18);
    // The cast to eight bits keeps the two's complement form, so -8 is written as 0xF8 with the
    // upper bits clear.
    static constexpr int8_t kHf[9] = {64, -8, 0, -8, -8, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; ++i) writeReg32(0x1E0B54 + 4 * i, static_cast<uint8_t>(kHf[i]));
    CIspHWRegConfig* cfg = Config();
    if (cfg) {
        // Flat start values: every entry of a table is the same. The three-bit field written ahead
        // of the loads is cleared first.
        uint16_t lum[129], ori[32];
        uint8_t mix[129];
        for (uint16_t& v : lum) v = 512;
        for (uint16_t& v : ori) v = 512;
        for (uint8_t& v : mix) v = 128;
        writeField(0x1E0B98, 7, 0);
        cfg->AccessTable(76, lum, 129, 0, 0, true);
        cfg->AccessTable(77, ori, 32, 0, 0, true);
        writeField(0x1E0B80, 7, 0);
        cfg->AccessTable(74, mix, 129, 0, 0, true);
    }
    writeReg32(0x1E0B50, 0x8000u << 16 | 0x8000u);
}

// Prepares the frame's dot and chroma weights in members for FsclApply, while the six decimation
// weights go straight to the registers.
void CISPRawProcDrvRidez::FsclProcess(uint32_t sensorId, uint32_t gain) {
    const double g = gain ? gain : 1;
    // The weight falls with the square root of the gain, where 256 is 1.0: a gain of 256 gives 128
    // and 1024 gives 64. A gain of 0 is taken as 1, which avoids the division by 0. All entries
    // get the same value.
    const double dot = 128.0 / sqrt(g / 256.0) + 0.5;
    for (uint16_t& d : mDot) d = static_cast<uint16_t>(dot >= 65535.0 ? 0xFFFF : static_cast<uint32_t>(dot));
    static constexpr int16_t kDecimation[6] = {2730, 2175, 967, 0, -280, -131};
    for (uint32_t i = 0; i < 6; ++i) writeReg32(0x1E0A74 + 4 * i, static_cast<uint16_t>(kDecimation[i]));
    // Each link may be missing. The chroma weights then stay as an earlier frame left them.
    if (CTuningParamService* tuning = CTuningParamService::instance)
        if (CSensorTuningParam* sensor = tuning->TuningParamsByID(sensorId))
            if (const sTuningBlock* b = sensor->FSCLSetting()) memcpy(mChroma, b->words, sizeof mChroma);
}

// Loads what FsclProcess prepared. It reads the pass-through bits back from the control register,
// so SetPictureSize must already have run for this frame.
void CISPRawProcDrvRidez::FsclApply(bool defaultChroma) {
    for (uint32_t i = 0; i < kDotEntries; ++i) writeReg32(0x1E0A8C + 4 * i, mDot[i]);
    static constexpr uint8_t kDefaultChroma[16] = {8, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3, 2, 2, 2, 2, 2};
    const bool passThrough = (readReg32(kFsclControl) & 6) == 0;
    // The built-in weights are used only when the caller allows them and the scaler passes the
    // picture through; any scaling uses the tuned ones.
    const uint8_t* chroma = passThrough && defaultChroma ? kDefaultChroma : mChroma;
    for (uint32_t i = 0; i < 16; ++i) writeReg32(0x1E0B10 + 4 * i, chroma[i]);
    writeField(0x1E0B8C, 7, 3);
    if (Config()) Config()->AccessTable(75, mHf, kHfEntries, 0, 0, true);
}

// Called at the end of Reset, and so from the constructor. It gives the noise filter's bypass
// thresholds their largest value and sets the same black-level clips on all four channels of both
// scalers.
void CISPRawProcDrvRidez::BlockInit() {
    RNFBypassThresholdSet(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    FsclBlockInit();
    // The pyramid's configuration all zero, not bypassed.
    writeReg32(0x1E0BA8, 0), writeReg32(0x1E0BAC, 0);
    for (CISPRawScaleDrvRidez* r : mRscl)
        for (uint32_t c = 0; c < 4; ++c) r->GetBLCDrv()->ClipsSet(c, kBlcLow, kBlcHigh);
}

void CISPRawProcDrvRidez::RNFConfig(bool a, bool b, bool c, bool d) {
    // The four flags go to bits 1 to 4, while bits 6 and 7 are set on every call and bit 5 is
    // cleared. With b alone the value is 0xC4. Bit 0 is outside the mask and stays as it is.
    const uint32_t v = (a ? 2u : 0u) | (b ? 4u : 0u) | (c ? 8u : 0u) | (d ? 16u : 0u) | 0xC0u;
    writeField(kRnfControl, 0xFE, v);
}

// Within each pair the registers are in reverse order: b comes before a, and d before c.
void CISPRawProcDrvRidez::RNFBypassThresholdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    writeField(0x1C0048, 0xFFFF, b), writeField(0x1C004C, 0xFFFF, a);
    writeField(0x1C0050, 0xFFFF, d), writeField(0x1C0054, 0xFFFF, c);
}

void CISPRawProcDrvRidez::RNFRadialGainsSet(const uint16_t* gains) {
    if (!gains || !Config()) return;
    // A local copy, because the table interface takes writable entries and the caller's are const.
    uint16_t t[kRadialGains];
    memcpy(t, gains, sizeof t);
    Config()->AccessTable(kRadialTable, t, kRadialGains, 0, 0, true);
}

namespace {

// The gain multiplier's curve through (1, 1), (8, 1), (256, 4), (512, 4).
float BoostCurve(float x) {
    if (x <= 8.0f) return 1.0f;
    if (x >= 256.0f) return 4.0f;
    return 1.0f + (x - 8.0f) * (3.0f / 248.0f);
}

// The noise boost in 16.16, from 1.25 (0x14000) to 5.0 (0x50000), which is the curve times 1.25.
// The total gain x is gain1 times gainScale with 256 as 1.0. An x of 132 gives 2.5 on the curve
// and 204800, or 3.125. Without adaptation, or with a fixed boost, it stays at 1.25.
uint32_t RnfBoost(const CISPRawProcDrvRidez::sRNFFrame& f) {
    if (!f.adaptive || f.fixedBoost) return 0x14000;
    const float x = static_cast<float>((uint64_t{f.gain1} * f.gainScale) >> 8) / 256.0f;
    if (x <= 1.0f) return 0x14000;
    if (x >= 512.0f) return 0x50000;
    return static_cast<uint32_t>(BoostCurve(x) * 81920.0f);
}

}  // namespace

// Computes the kernel, the thresholds and the structure record for one frame. The kernel registers
// are written here, but the thresholds and the record wait in members until RNFApply.
void CISPRawProcDrvRidez::RNFProcess(const sRNFFrame& f) {
    // Strength 0 still has to leave defined values: a kernel with just its centre, and thresholds
    // of 0.
    if (!f.strength) {
        for (uint32_t(&k)[9] : mKernel) {
            for (uint32_t& w : k) w = 0;
            k[4] = 63;
        }
        memset(mThresholds, 0, sizeof mThresholds);
        mRnfMax = 0;
    } else {
        // Binned frames get half the base. A strength of 10 unbinned gives a base of 40 and q of
        // 5120.
        const uint32_t base = f.strength * (f.binned ? 2u : 4u);
        uint32_t q = base * 128;
        if (f.adaptive && f.halfBase && f.exposureRatio) {
            // A fusion gain of 0 (no answer) keeps the plain base.
            const double r = f.fusionGain > 0 && f.noiseScale >= 0 ? sqrt(f.noiseScale / f.fusionGain) : 1.0;
            // The constants reduce to r x base x 64, so a ratio of 1 gives the same as the plain
            // half-base case below: 2560 for a base of 40. A noise scale four times the fusion
            // gain gives r = 2 and brings it back to 5120.
            q = static_cast<uint32_t>((static_cast<uint64_t>(r * 65536.0) * base * 8192) >> 23);
        } else if (f.adaptive && f.halfBase) {
            q = base * 64;
        }
        // The kernel: exp(-t) at the corners, exp(-t / 2) at the edges,
        // t = 1 / width^2 of the tuning's 16.16 width (1 without one; a
        // width of 0 leaves the centre alone).
        double t = 1.0;
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->TuningParamsByID(f.sensorId))
                if (const sTuningBlock* b = sensor->RNFSettings()) {
                    const double width = b->words[0] / 65536.0;
                    t = width > 0 ? 1.0 / (width * width) : 1e9;
                }
        uint32_t k[9];
        // With a width of 1, t is 1, the corners are 23 and the edges 38 beside the centre of 63.
        const uint32_t corner = static_cast<uint32_t>(63.0 * exp(-t)), edge = static_cast<uint32_t>(63.0 * exp(-t / 2));
        // In a 3 x 3 kernel stored by rows, the odd indices are the edges and the even ones other
        // than 4 are the corners.
        for (uint32_t i = 0; i < 9; ++i) k[i] = i == 4 ? 63 : (i & 1) ? edge : corner;
        // Scales the largest weight to 63. The centre is 63 and the exponentials do not exceed 1,
        // so the weights come through unchanged as long as the lines above keep that.
        uint32_t m = 0;
        for (uint32_t w : k) m = w > m ? w : m;
        for (uint32_t& w : k) w = m ? static_cast<uint32_t>(w * 63.0 / m + 0.499) : 0;
        for (uint32_t(&ck)[9] : mKernel) memcpy(ck, k, sizeof ck);
        // The deviations the noise model gives at its own 33-level grid
        // (none: 0).
        uint32_t dev[kThresholds] = {};
        if (CNoiseModel* model = CNoiseModel::instance) {
            CNoiseModel::sRequest r{};
            r.b[1] = f.noiseSel, r.b[2] = f.binned, r.b[3] = f.noiseFlag;
            r.u[0] = f.noiseMode, r.u[1] = f.gain1, r.u[2] = f.gain2, r.u[3] = f.noiseArg;
            r.u[4] = static_cast<uint16_t>(f.noiseArg2);
            // An error clears the deviations, so a partly filled answer is not used.
            if (model->GetStdTableByID(f.sensorId, r, CNoiseModel::kGrid, kThresholds, dev, false) < 0) memset(dev, 0, sizeof dev);
        }
        // Channel scales (4.12): green, red, blue, green.
        const uint16_t g = f.wbGains[1];
        // The square root of a channel's gain over green's, as 4.12: twice the green gain gives
        // 5792. A green gain of 0 gives 1.0 instead of a division by 0.
        auto scale = [&](uint16_t c) {
            return g ? static_cast<uint32_t>(sqrt(static_cast<double>(c) / g) * 4096.0) : 4096u;
        };
        const uint32_t scales[4] = {4096, scale(f.wbGains[0]), scale(f.wbGains[2]), 4096};
        // Boost times q with the boost's 16 fraction bits removed: 1.25 and 5120 give 6400.
        const uint64_t w = (uint64_t{RnfBoost(f)} * q >> 16) & 0xFFFFFFFFu;
        // Two rounded 16-bit shifts, one after the other. With w at 6400, a deviation of 655360
        // gives 64000 and then 1.
        auto stretch = [&](uint64_t e) {
            const uint32_t once = static_cast<uint32_t>((w * e + 0x8000) >> 16);
            return static_cast<uint32_t>((uint64_t{once} + 0x8000) >> 16);
        };
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t i = 0; i < kThresholds; ++i) {
                // The channel scales apply only without adaptation; an adaptive frame gets the
                // same thresholds on all four channels.
                const uint64_t e = f.adaptive ? dev[i] : (uint64_t{dev[i]} * scales[c]) >> 12;
                mThresholds[c][i] = stretch(e);
            }
        mRnfMax = mThresholds[0][kThresholds - 1];
    }
    // The structure record: fixed values, the gain factor from the gain.
    sRNFSTSParam& p = mSts;
    // Starts from a cleared record, so the fields not named below are 0. This part runs for
    // strength 0 as well.
    p = sRNFSTSParam{};
    for (uint32_t i = 0; i < 4; ++i) p.thresholdA[i] = p.thresholdB[i] = 32;
    p.weight[0] = p.weight[1] = 51, p.weight[2] = 52;
    for (uint32_t i = 0; i < 14; ++i) {
        p.curveC[i] = 0x1FFF, p.slopeA[i] = p.slopeB[i] = 1;
        p.mix1[i] = p.mix2[i] = 64;
    }
    p.clip0 = p.clip1 = 256, p.gain0 = 1024, p.gain1 = p.gain2 = 256, p.scale0 = p.scale1 = 256;
    const uint32_t gain = static_cast<uint32_t>((uint64_t{f.gain1} * f.gainScale) >> 8);
    const uint32_t above = gain - 256u;  // unsigned: a gain below 1.0 wraps to the largest
    // One step for every 24 of gain above 256, up to 256 steps, which is where 0x1800 / 24
    // arrives. A gain of 1024 is 32 steps.
    const uint32_t steps = above >= 0x1800 ? 256 : above / 24;
    // 256 is 1.0 here: 32 steps give (65536 - 2464) >> 8 = 246, and the full 256 steps give 179.
    p.gainFactor = static_cast<uint16_t>((65536u - 77u * steps) >> 8);
    // Kernel registers of the first channel: centre, edge, corner.
    const uint32_t mid = mKernel[0][4], e = mKernel[0][1], c = mKernel[0][0];
    for (uint32_t at : {0x1C00ACu, 0x1C00B8u, 0x1C00C4u, 0x1C00D0u})
        writeReg32(at, mid & 0x3F), writeReg32(at + 4, e & 0x3F), writeReg32(at + 8, c & 0x3F);
    for (uint32_t i = 0; i < 8; ++i) {
        writeReg32(0x1C00DC + 4 * i, mid & 0x3F);
        writeReg32(0x1C00FC + 4 * i, 0);
        writeReg32(0x1C011C + 4 * i, mid & 0x3F);
    }
    static constexpr uint32_t kFixed[][2] = {
        {0x1C0088, 0},       {0x1C008C, 0x1000},  {0x1C0090, 0xA0000}, {0x1C0094, 0x80000}, {0x1C0098, 0x80000},
        {0x1C009C, 0xA0000}, {0x1C00A0, 0xA0000}, {0x1C00A4, 0xA0000}, {0x1C00A8, 0xA0000}, {0x1C0068, 0},
        {0x1C0070, 0},       {0x1C0078, 0},       {0x1C0080, 0},       {0x1C0084, 0},       {0x1C006C, 0x3E00},
        {0x1C0074, 0x3E00},  {0x1C007C, 0x2000200},
    };
    for (const auto& r : kFixed) writeReg32(r[0], r[1]);
}

// Loads the thresholds, the radial tables and the structure record that RNFProcess left in
// members, so that has to run first. The radial gains come from RNFRadialGainsInit and
// RNFRadialGainsModulation, which must also be done by then. The first argument is not used.
void CISPRawProcDrvRidez::RNFApply(bool, uint8_t demosaicStrength, uint8_t mbnrStrength, uint8_t fuseStrength) {
    CIspHWRegConfig* cfg = Config();
    if (cfg)
        for (uint32_t c = 0; c < 4; ++c) cfg->AccessTable(kRnfTable, mThresholds[c], kThresholds, 0, c + 1, true);
    uint16_t tables[3][kRadialGains];
    const uint8_t strengths[3] = {demosaicStrength, mbnrStrength, fuseStrength};
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < kRadialGains; ++i) {
            const uint32_t g = mRadial[1][i];
            // Only gains below 4096 (1.0) lower a table entry, in proportion to a strength where
            // 128 is 1.0. A gain of 2048 gives 2048 at strength 128 and 3072 at 64. The result is
            // held at 32 or above.
            const uint64_t d = g < 4096 ? 4096 - g : 0, p = uint64_t{strengths[k]} * 512 * d;
            tables[k][i] = static_cast<uint16_t>((p >> 16) >= 4065 ? 32 : 4096 - (p >> 16));
        }
    if (cfg) {
        // The second and third tables each go to two places and must be loaded to both to stay in
        // step.
        cfg->AccessTable(72, tables[0], kRadialGains, 0, 0, true);
        cfg->AccessTable(89, tables[1], kRadialGains, 0, 0, true);
        cfg->AccessTable(86, tables[1], kRadialGains, 0, 0, true);
        cfg->AccessTable(84, tables[2], kRadialGains, 0, 0, true);
        cfg->AccessTable(81, tables[2], kRadialGains, 0, 0, true);
    }
    uint16_t radial[kRadialGains];
    for (uint32_t i = 0; i < kRadialGains; ++i) {
        const uint32_t v = tables[0][i];
        // The inverse square root of the demosaic table in 4.12: an entry of 1024, which is 0.25,
        // gives 8192, which is 2.0.
        const double x = v ? 4096.0 / sqrt(v / 4096.0) : 4096.0;
        radial[i] = static_cast<uint16_t>(x > 65535.0 ? 0xFFFF : static_cast<uint32_t>(x));
    }
    RNFRadialGainsSet(radial);
    const sRNFSTSParam& p = mSts;
    for (uint32_t i = 0; i < 4; ++i) writeReg32(0x1C0144 + 4 * i, p.thresholdA[i] | uint32_t{p.thresholdB[i]} << 16);
    // Each field is masked to its width before the shift, so an oversized value cannot spill into
    // its neighbour. The same holds for the packed words below.
    writeReg32(0x1C026C, (p.weight[0] & 0x1FFu) | (p.weight[1] & 0x1FFu) << 10 | (p.weight[2] & 0x1FFu) << 20);
    for (uint32_t i = 0; i < 14; ++i) {
        writeReg32(0x1C0154 + 4 * i, p.level[i] & 0x1FFFu);
        writeReg32(0x1C018C + 4 * i, (p.curveA[i] & 0x1FFFu) | (p.slopeA[i] & 7u) << 13);
        writeReg32(0x1C01C4 + 4 * i, (p.curveB[i] & 0x1FFFu) | (p.slopeB[i] & 7u) << 13);
        writeReg32(0x1C01FC + 4 * i, (p.curveC[i] & 0x1FFFu) | (p.slopeC[i] & 7u) << 13);
        writeReg32(0x1C0234 + 4 * i, (p.mix0[i] & 0x7Fu) | (p.mix1[i] & 0xFFu) << 10 | (p.mix2[i] & 0x7Fu) << 20);
    }
    writeReg32(0x1C0274, (p.shift[0] & 0xFu) | (p.shift[1] & 0xFu) << 8);
    writeReg32(0x1C0278, (p.clip1 & 0x3FFu) | (p.clip2 & 0x1FFu) << 10 | (p.clip0 & 0x3FFu) << 20);
    writeReg32(0x1C027C, (p.gain0 & 0xFFFu) | (p.gain1 & 0x3FFu) << 12 | (uint32_t{p.gain2} & 0x3FFu) << 22);
    writeReg32(0x1C0284, (p.offset & 0xFFFu) | (p.offsetSign & 1u) << 13);
    writeReg32(0x1C0280, (p.scale0 & 0x1FFu) | (p.scale1 & 0x1FFu) << 10);
    writeReg32(0x1C0270, (p.gainOffset & 0x3FFu) | (p.gainFactor & 0x3FFu) << 16);
}

// Store 0 keeps the gains as given and store 1 is the copy that modulation rewrites and RNFApply
// reads. Filling both makes the gains usable without a modulation. A null pointer keeps the old
// ones.
void CISPRawProcDrvRidez::RNFRadialGainsInit(const uint16_t* gains) {
    if (!gains) return;
    memcpy(mRadial[0], gains, sizeof mRadial[0]);
    memcpy(mRadial[1], gains, sizeof mRadial[1]);
}

// Each gain's inverse moved towards 1.0 (or away) by the strength, inverted
// back. A strong modulation of a gain above 1.0 would take the inverse to 0
// or below, and its inverse to a division by it: it is held at 1/4096.
void CISPRawProcDrvRidez::RNFRadialGainsModulation(uint16_t strength) {
    // The inverse in 4.12, 2^24 / v, saturated at 16 bits. It divides by v, so callers have to
    // keep v above 0.
    auto inverse = [](int64_t v) {
        return static_cast<uint16_t>(std::min<int64_t>(static_cast<int64_t>(4096.0 / static_cast<double>(v) * 4096.0), 0xFFFF));
    };
    for (uint32_t i = 0; i < kRadialGains; ++i) {
        // Starts from the untouched store, so repeated calls do not add up. A gain of 2048 has the
        // inverse 8192; strength 128 moves it to 6144, and inverting back gives 2730. Strength 256
        // returns about the original and 0 gives 1.0. A stored gain of 0 takes the largest
        // inverse.
        const uint16_t b = mRadial[0][i];
        const int64_t q = b ? inverse(b) : 0xFFFF;
        int64_t d = q <= 4096 ? 4096 - (((4096 - q) * strength) >> 8) : 4096 + (((q - 4096) * strength) >> 8);
        if (d < 1) d = 1;
        mRadial[1][i] = inverse(d);
    }
}

// Deletes the sub-drivers in the reverse order of their creation.
CISPRawProcDrvRidez::~CISPRawProcDrvRidez() {
    delete mLsc;
    delete mWbg;
    delete mRscl[1];
    delete mRscl[0];
}

// ---- colour processing

int CISPCLRProcDrvRidez::Reset() {
    struct sBit {
        uint32_t reg, bit, value;
    };
    // Bypass bits 1 bypass the stage; the histograms' and thumbnails'
    // enables and the hue/saturation table (bit 18) are enables.
    static constexpr sBit kBits[] = {
        {0x240364, 0, 1}, {0x2403C8, 0, 1}, {0x240444, 0, 1}, {0x24048C, 0, 1}, {0x2404F0, 0, 0}, {0x240500, 0, 0},
        {0x240604, 0, 0}, {0x240040, 0, 0}, {0x2400BC, 0, 0}, {0x2400CC, 0, 0}, {0x240680, 0, 1}, {0x250040, 0, 1},
        {0x25005C, 0, 0}, {0x2500C4, 0, 1}, {0x250538, 0, 1}, {0x250564, 0, 1}, {0x250594, 0, 1}, {0x2505B8, 0, 1},
        {0x250538, 18, 0}, {0x24032C, 0, 1},
    };
    // Bits are set one by one, so a register listed twice, such as 0x250538 with bits 0 and 18,
    // ends up with both values.
    for (const sBit& b : kBits) SetBit(b.reg, b.bit, b.value != 0);
    // The LTM word after its reset value: local and global tone curves,
    // global colour matrix and horizontal filter off.
    writeReg32(kLtmControl, 0x2CAA02u & ~0x846u);
    writeReg32(0x240310, 0x201);
    static constexpr uint32_t kThumbnails[6] = {0x10201, 0x10401, 0x10501, 0x10601, 0x10301, 0x10001};
    for (uint32_t i = 0; i < 6; ++i) writeReg32(0x2402E4 + 4 * i, kThumbnails[i]);
    // Families: GOC1 gains 0x1559, GOC2's 0, offsets and minimums 0,
    // maximums 0xFFFF, the CCM matrix 0 (bypassed), the CSC BT.601
    // full-range RGB to YCbCr.
    static constexpr uint32_t kCsc[9] = {0x04C8, 0x0964, 0x01D2, 0xFD4D, 0xFAB4, 0x0800, 0x0800, 0xF94D, 0xFEB3};
    struct sFamily {
        uint32_t gains, matrix, input, output, minimum, maximum;
    };
    static constexpr sFamily kFamilies[] = {{0x240370, 0, 0x24037C, 0x240388, 0x240394, 0x2403A0},
                                            {0, 0x2403E0, 0x2403D4, 0x240404, 0x240410, 0x24041C},
                                            {0x240498, 0, 0x2404A4, 0x2404B0, 0x2404BC, 0x2404C8},
                                            {0, 0x24061C, 0x240610, 0x240640, 0x24064C, 0x240658}};
    // A 0 in the gains or matrix column means that the family has no such registers, so the loops
    // skip them; without that test they would write to offset 0 onwards.
    for (const sFamily& f : kFamilies) {
        for (uint32_t c = 0; c < 3; ++c) {
            if (f.gains) writeReg32(f.gains + 4 * c, f.gains == 0x240370 ? 0x1559 : 0);
            for (uint32_t r : {f.input, f.output, f.minimum}) writeReg32(r + 4 * c, 0);
            writeReg32(f.maximum + 4 * c, 0xFFFF);
        }
        // The colour matrix is 16-bit two's complement with 4096 as 1.0: 0x0964 is 2404, or 0.587,
        // and 0xFD4D is -691. The other matrix is cleared.
        for (uint32_t i = 0; f.matrix && i < 9; ++i) writeReg32(f.matrix + 4 * i, f.matrix == 0x24061C ? kCsc[i] : 0);
    }
    writeReg32(0x240058, 0x125E);
    writeReg32(0x2400E4, 0x1000);
    // The rest of the reset table's listed values (its other words are 0;
    // its table loads are not given value by value and are left to the
    // set-ups): region ends, the tone map's grids and constants, the
    // histograms' scales and block sizes, the thumbnails' decimation, the
    // frame sizes and the output selection.
    static constexpr uint32_t kValues[][2] = {
        {0x240154, 0x02520420}, {0x240528, 0x02520420}, {0x250584, 0x01E00280}, {0x240300, 0x02520420},
        {0x240318, 0x02520420}, {0x240354, 0x02520420}, {0x2401A0, 0x3FF8000},  {0x2401A4, 0x3FF8000},
        {0x2401A8, 0x2000000},  {0x2401AC, 0x2AAAAAB},  {0x2401B4, 0x3FF8000},  {0x2401B8, 0x3FF8000},
        {0x2401BC, 0x2000000},  {0x2401C0, 0x2000000},  {0x2401B0, 0x60008},    {0x2401C4, 0x200020},
        {0x240224, 0x1F07C1F},  {0x240228, 0x369D037},  {0x240234, 0x8000},     {0x240238, 0x20000},
        {0x24023C, 0x20000},    {0x240514, 0x100},      {0x240518, 0x100},      {0x24051C, 0x100},
        {0x240340, 0x200},      {0x240344, 0x200},      {0x240348, 0x200},      {0x24034C, 0x200},
        {0x24031C, 0x600080},   {0x240320, 0x600080},   {0x240328, 0x800},      {0x240308, 0x180020},
        {0x240304, 0xC0010},    {0x24030C, 0x555555},   {0x240004, 0x01E00280}, {0x250000, 0x01E00280},
        {0x250004, 0x01E00280}, {0x25001C, 0x5},        {0x240034, 0x12345678}, {0x250034, 0x12345678},
    };
    for (const auto& v : kValues) writeReg32(v[0], v[1]);
    // The table loads whose values are given: the weight mix at 0x4000
    // and the identity colour cube.
    uint16_t mix[257];
    for (uint16_t& m : mix) m = 0x4000;
    WMixMemAccess(mix, 0, 257, true);
    CLutIdentity();
    YSHInit();
    SBMBypass(true);
    HPPBypass(true);
    HistConfig(1, 0);
    return 0;
}

// ---- vision statistics

CISPVisionStatsDrvRidez::CISPVisionStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config,
                                                 uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base), mHueMap(nullptr) {
    mPipe0Res = new CISPVisionResDrvRidez("ProcPipe0Res", this, config, kPipe0ResBase);
    mKeyRes = new CISPVisionResDrvRidez("ProcKeyRes", this, config, kKeyResBase);
    char key[64];
    NameAppend(key, "DetKey");
    mDetKey = new CISPVisionDetKeyDrvRidez(key, this, config, CISPVisionDetKeyDrvRidez::kBase);
    char hue[64];
    NameAppend(hue, "HueMap");
    mHueMap = new CISPHueMapDrvRidez(hue, this, config, kHueMapBase);
}

// The four sub-drivers made in the constructor belong to this object and go with it.
CISPVisionStatsDrvRidez::~CISPVisionStatsDrvRidez() {
    delete mPipe0Res;
    delete mKeyRes;
    delete mDetKey;
    mDetKey = nullptr;
    delete mHueMap;
    mHueMap = nullptr;
}

// ---- statistics units

CISPFEStatsDrvRidez::CISPFEStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base),
      mBlc(new CISPGOCDrvRidez("BLC", this, config, base + 0x254)),
      mIblc(new CISPGOCDrvRidez("IBLC", this, config, base + 0xC50)),
      mAfIblc(new CISPGOCDrvRidez("AFIBLC", this, config, base + 0x9A8)),
      mLsc(new CISPLSCDrvRidez("LSC", this, config, base + 0xA30)),
      mPdp(new CISPPDPDrvRidez("PDP", this, config, base + 0x94)) {
    // Runs in the body, after the initialiser list has created the five sub-drivers.
    Reset();
}

CISPFEStatsDrvRidez::~CISPFEStatsDrvRidez() {
    delete mPdp;
    delete mLsc;
    delete mAfIblc;
    delete mIblc;
    delete mBlc;
}

namespace {
constexpr uint32_t kFrameSize = 0x0000, kFirstPix = 0x0004, kSlin = 0x0054, kStatFrameSize = 0x20000,
                   kStatFirstPix = 0x20004, kStatCcm = 0x20058, kStatCsc2 = 0x20130, kLocalCcm = 0x20854,
                   kLocalOffsets = 0x20878, kAvgY = 0x208A8;
// Frame widths have 14 bits here, one more than the 13-bit coordinates, while heights keep 13;
// FrameSize packs to the same layout.
constexpr uint32_t kSize14 = 0x3FFF | 0x1FFFu << 16;
uint32_t FrameSize(uint32_t w, uint32_t h) { return (w & 0x3FFF) | (h & 0x1FFF) << 16; }
}  // namespace

// The first pixel is written to both parts of the unit, but the frame size only to the first;
// StatBESrcFrameSizeSet sets the other. sw and sh are just remembered. This overload hides the
// base class's Config(), which is why the table loads below name it in full.
void CISPFEStatsDrvRidez::Config(uint16_t sw, uint16_t sh, uint32_t firstPixel, uint32_t width, uint32_t height) {
    writeField(kFirstPix, 3, firstPixel);
    writeField(kStatFirstPix, 3, firstPixel);
    srcWidth = sw, srcHeight = sh;
    writeField(kFrameSize, kSize14, FrameSize(width, height));
}

void CISPFEStatsDrvRidez::StatBESrcFrameSizeSet(uint32_t width, uint32_t height) {
    writeField(kStatFrameSize, kSize14, FrameSize(width, height));
}

void CISPFEStatsDrvRidez::CCMCoefficientsSet(const int16_t c[9]) {
    for (uint32_t i = 0; i < 9; ++i) writeField(kStatCcm + 4 * i, 0xFFFF, static_cast<uint16_t>(c[i]));
}

void CISPFEStatsDrvRidez::CCMCoefficientsGet(int16_t out[9]) const {
    // The cast back to a signed 16-bit value restores the sign: a field of 0xFFFF reads as -1.
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(readReg32(kStatCcm + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::csc2CoefficientsSet(const int16_t c[9]) {
    for (uint32_t i = 0; i < 9; ++i) writeField(kStatCsc2 + 4 * i, 0xFFFF, static_cast<uint16_t>(c[i]));
}

void CISPFEStatsDrvRidez::csc2CoefficientsGet(int16_t out[9]) const {
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(readReg32(kStatCsc2 + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::LocalStatCCMSet(const int32_t m[9]) {
    // Stored as 17-bit two's complement, so -1 becomes 0x1FFFF.
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kLocalCcm + 4 * i, static_cast<uint32_t>(m[i]) & kBits17);
}

void CISPFEStatsDrvRidez::LocalStatOffsetSet(const int32_t in[3], const int32_t out[3]) {
    // The input offsets take three words and the output offsets the three directly behind them, 12
    // bytes on.
    for (uint32_t i = 0; i < 3; ++i) {
        writeReg32(kLocalOffsets + 4 * i, static_cast<uint32_t>(in[i]) & kBits17);
        writeReg32(kLocalOffsets + 12 + 4 * i, static_cast<uint32_t>(out[i]) & kBits17);
    }
}

void CISPFEStatsDrvRidez::LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) {
    const int16_t w[3] = {a, b, c};
    for (uint32_t i = 0; i < 3; ++i) writeReg32(kAvgY + 4 * i, static_cast<uint16_t>(w[i]));
}

// The bit is a bypass: enabling writes 0.
void CISPFEStatsDrvRidez::SlinEnable(bool on) { writeField(kSlin, 1, on ? 0 : 1); }


// The shared window and tile code on the unit's shadow configuration.
class CISPFEStatsDrvRidez::cRegs {
public:
    // The shared code is written against Read and Modify, and this adapter gives it the unit's own
    // registers. Made from a const unit it has no write side and Modify does nothing, so the const
    // getters can use the same code.
    explicit cRegs(CISPFEStatsDrvRidez& d) : mRead(d), mWrite(&d) {}
    explicit cRegs(const CISPFEStatsDrvRidez& d) : mRead(d) {}
    uint32_t Read(uint32_t offset) const { return mRead.readReg32(offset); }
    void Modify(uint32_t offset, uint32_t clear, uint32_t set) {
        // The bits to set are added to the mask, so a caller may name just the bits to clear
        // without losing the new ones.
        if (mWrite) mWrite->writeField(offset, clear | set, set);
    }
    void Apply(const statsaf::sField& f) { Modify(f.reg, f.mask, f.value); }

private:
    const CISPFEStatsDrvRidez& mRead;
    CISPFEStatsDrvRidez* mWrite = nullptr;
};

// This method and the window methods after it only choose the register access; the layout and
// limits are in the shared code. The setters use a named adapter, the getters a temporary one on
// the const unit.
void CISPFEStatsDrvRidez::AWBAECongfig(uint32_t n, bool on) {
    cRegs r(*this);
    statswin::AWBAECongfig(r, n, on);
}
void CISPFEStatsDrvRidez::AWBAEWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::AWBAEWindowCongfig(r, n, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::AWBAEWindowGet(uint32_t n, sBTRect* rect) const {
    statswin::AWBAEWindowGet(cRegs(*this), n, rect);
}
bool CISPFEStatsDrvRidez::IsAWBAEWindowEnable(uint32_t n) const {
    return statswin::IsAWBAEWindowEnable(cRegs(*this), n);
}
bool CISPFEStatsDrvRidez::IsAFWindowEnable(uint32_t n) const { return statswin::IsAFWindowEnable(cRegs(*this), n); }
void CISPFEStatsDrvRidez::AFCongfig(uint32_t n, bool on) {
    cRegs r(*this);
    statswin::AFCongfig(r, n, on);
}
void CISPFEStatsDrvRidez::AFWindowGet(uint32_t n, sBTRect* rect) const { statswin::AFWindowGet(cRegs(*this), n, rect); }
void CISPFEStatsDrvRidez::AFWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::AFWindowCongfig(r, n, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::CornerPair(r, statsaf::kTileStart, statsaf::kTileEnd, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::AFTileIntervalSet(uint16_t h, uint16_t w) { cRegs(*this).Apply(statsaf::TileInterval(h, w)); }
void CISPFEStatsDrvRidez::AFTileOutSelectSet(uint32_t mode) { cRegs(*this).Apply(statsaf::TileOutSelect(mode)); }
void CISPFEStatsDrvRidez::AFTileIntegralModeSet(uint32_t mode, bool on) {
    cRegs(*this).Apply(statsaf::TileIntegralMode(mode, on));
}
// The region setters below differ only in the start register, which RegionStart looks up by a
// region's number.
void CISPFEStatsDrvRidez::Corners(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::RegionWrite(r, start, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(3), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(4), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(5), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(14), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(9), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(10), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::kSdecStart, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::TileRegisonSet(r, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::TileIntervalSet(uint16_t y, uint16_t x) {
    cRegs r(*this);
    statswin::TileIntervalSet(r, y, x);
}
void CISPFEStatsDrvRidez::RegionGet(uint32_t component, sBTRect* rect) const {
    if (!rect) return;
    uint32_t k[4];
    // Regions 1 and 2 are kept by the black-level sub-drivers, which fill four plain words that
    // are copied out at the end. The others are written into rect by the shared code, so that case
    // returns at once.
    switch (component) {
        case 1: mBlc->RegionGet(k); break;
        case 2: mIblc->RegionGet(k), mAfIblc->RegionGet(k); break;  // the second one's
        default: statswin::RegionRead(cRegs(*this), component, rect); return;
    }
    *rect = {k[0], k[1], k[2], k[3]};
}
void CISPFEStatsDrvRidez::DPREnable(bool on) { cRegs(*this).Apply(statswin::DPREnable(on)); }
void CISPFEStatsDrvRidez::ColorHistogramEnable(bool on) { cRegs(*this).Apply(statswin::ColorHistogramEnable(on)); }
void CISPFEStatsDrvRidez::LumaRowSumEnable(bool on) { cRegs(*this).Apply(statswin::LumaRowSumEnable(on)); }
void CISPFEStatsDrvRidez::HistogramEnable(bool on) { cRegs(*this).Apply(statswin::HistogramEnable(on)); }
void CISPFEStatsDrvRidez::LocalHistogramEnable(bool on) { cRegs(*this).Apply(statswin::LocalHistogramEnable(on)); }

// ---- statistics units: how they measure

namespace {
constexpr uint32_t kPixelFilterCtl = 0x2027C, kPixelFilterOn = 0x20288, kPixelFilterWin = 0x2029C,
                   kPixelFilterLuma = 0x2035C, kPixelFilterSel = 0x3u << 12;
constexpr uint32_t kCscCtl = 0x200D0, kCscCoeff = 0x200D4, kCscOut = 0x20104, kCscWords = 0x20110, kCscLast = 0x20128,
                   kCsc2Ctl = 0x2012C, kCsc2Words = 0x20160, kCsc2Last = 0x20184, kGammaCtl = 0x200AC;
constexpr uint32_t kColorHistThr = 0x20198, kColorHistBins = 0x201D8, kColorHistZoom = 0x2021C;
constexpr uint32_t kHistCtl = 0x20774, kHistOffset = 0x20778, kHistScale = 0x20784, kHistColour = 7u << 8;
constexpr uint32_t kThumbnailCtl = 0x20928, kThumbnailHalf = 0x20948, kThumbnailFactor = 0x2094C,
                   kThumbnailNorm = 0x20950, kLocalHistBlock = 0x20960, kDecimation = 0x0240;
// The output offsets hold 7483 more than the record.
constexpr uint32_t kCscOutBias = 7483, kEnableBit = 1u << 8;
// Tables of the first unit, then of the second.
constexpr uint32_t kGammaTable[2] = {10, 17}, kSlinTable[2] = {0, 5};

uint32_t Low16(int16_t v) { return static_cast<uint16_t>(v); }
// Selections s1-s3 in bits 8-11, 4-7 and 0-3, with 3 above them.
uint32_t FilterSelection(uint8_t s1, uint8_t s2, uint8_t s3) {
    // Selections 1, 2 and 3 give 0x3123.
    return kPixelFilterSel | (s1 & 0xFu) << 8 | (s2 & 0xFu) << 4 | (s3 & 0xFu);
}
}  // namespace

// Three selections are packed; the unnamed argument is ignored. n steps through one control word
// per window.
void CISPFEStatsDrvRidez::AWBAEPixelFilterSel(uint32_t n, uint8_t, uint8_t s1, uint8_t s2, uint8_t s3) {
    writeField(statswin::kAEAWBCtl + 4 * n, 0xFFFF, FilterSelection(s1, s2, s3));
}

void CISPFEStatsDrvRidez::TilePixelFilterSel(uint8_t, uint8_t s1, uint8_t s2, uint8_t s3) {
    writeField(statswin::kTileSelect, 0xFFFF, FilterSelection(s1, s2, s3));
}

void CISPFEStatsDrvRidez::PixelFilterConfig(uint32_t n, uint32_t colour, uint32_t condition, bool on) {
    // The condition is bit 0, the switch bit 1 and the colour bits 8 to 10: colour 2 with
    // condition 1, switched on, is 0x203.
    writeField(kPixelFilterCtl + 4 * n, 0x703, (condition & 1) | (on ? 2u : 0u) | (colour & 7) << 8);
    writeField(kPixelFilterOn, 0x703, 1);
}

void CISPFEStatsDrvRidez::PixelFilterLumaMinMaxConfig(uint32_t n, uint16_t min, uint16_t max) {
    writeReg32(kPixelFilterLuma + 4 * n, min | uint32_t{max} << 16);
}

// Six registers a filter apart 0x20 from each other.
void CISPFEStatsDrvRidez::PixelFilterWinConfig(uint32_t n, const uint16_t corner[4], const int32_t limit[4]) {
    // The registers are grouped by kind, not by filter: n moves by one word within a group, and
    // 0x20 moves to the next. The first two limits are signed 17-bit fields; the last two take the
    // whole word.
    const uint32_t at = kPixelFilterWin + 4 * n;
    writeReg32(at, corner[0] | uint32_t{corner[1]} << 16);
    writeReg32(at + 0x20, corner[2] | uint32_t{corner[3]} << 16);
    writeField(at + 0x40, kBits17, static_cast<uint32_t>(limit[0]));
    writeField(at + 0x60, kBits17, static_cast<uint32_t>(limit[1]));
    writeReg32(at + 0x80, static_cast<uint32_t>(limit[2]));
    writeReg32(at + 0xA0, static_cast<uint32_t>(limit[3]));
}

// Unpacks a byte record: the matrix at 0, nine coefficients at 18, three output offsets at 36, six
// words at 42, a pair at 54 and the enable at 58. CSCGet uses the same positions, so a change here
// has to be made there too.
void CISPFEStatsDrvRidez::CSCSet(const uint8_t* r) {
    writeField(kCscCtl, kEnableBit | 1, r[58] ? kEnableBit : 0);
    int16_t m[9];
    for (uint32_t i = 0; i < 9; ++i) m[i] = camera_bytes::Arg<int16_t>(r, 2 * i);
    CCMCoefficientsSet(m);
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kCscCoeff + 4 * i, Low16(camera_bytes::Arg<int16_t>(r, 18 + 2 * i)));
    // The bias is added before the cut to 16 bits, so a record value of 100 is written as 7583.
    for (uint32_t i = 0; i < 3; ++i) writeReg32(kCscOut + 4 * i, (camera_bytes::Arg<uint16_t>(r, 36 + 2 * i) + kCscOutBias) & 0xFFFF);
    for (uint32_t i = 0; i < 6; ++i) writeReg32(kCscWords + 4 * i, camera_bytes::Arg<uint16_t>(r, 42 + 2 * i));
    writeReg32(kCscLast, camera_bytes::Arg<uint16_t>(r, 54) | uint32_t{camera_bytes::Arg<uint16_t>(r, 56)} << 16);
}

void CISPFEStatsDrvRidez::CSCGet(uint8_t* r) const {
    // Clears the record first, so bytes that no field covers come back as 0.
    memset(r, 0, kCscRecord);
    int16_t m[9];
    CCMCoefficientsGet(m);
    for (uint32_t i = 0; i < 9; ++i) camera_bytes::Put(r, 2 * i, m[i]);
    for (uint32_t i = 0; i < 9; ++i) camera_bytes::Put(r, 18 + 2 * i, static_cast<uint16_t>(readReg32(kCscCoeff + 4 * i)));
    for (uint32_t i = 0; i < 3; ++i) camera_bytes::Put(r, 36 + 2 * i, static_cast<uint16_t>(readReg32(kCscOut + 4 * i)));
    for (uint32_t i = 0; i < 6; ++i) camera_bytes::Put(r, 42 + 2 * i, static_cast<uint16_t>(readReg32(kCscWords + 4 * i)));
    const uint32_t last = readReg32(kCscLast);
    camera_bytes::Put(r, 54, static_cast<uint16_t>(last)), camera_bytes::Put(r, 56, static_cast<uint16_t>(last >> 16));
    r[58] = readReg32(kCscCtl) >> 8 & 1;
}

// The same scheme in a shorter record: matrix at 0, nine words at 18, the last pair at 36 and 38,
// and the enable at 40. Writing the enable also clears bit 0 of its register.
void CISPFEStatsDrvRidez::CSC2Set(const uint8_t* r) {
    writeField(kCsc2Ctl, kEnableBit | 1, r[40] ? kEnableBit : 0);
    int16_t m[9];
    for (uint32_t i = 0; i < 9; ++i) m[i] = camera_bytes::Arg<int16_t>(r, 2 * i);
    csc2CoefficientsSet(m);
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kCsc2Words + 4 * i, camera_bytes::Arg<uint16_t>(r, 18 + 2 * i));
    writeReg32(kCsc2Last, camera_bytes::Arg<uint16_t>(r, 36) | uint32_t{camera_bytes::Arg<uint16_t>(r, 38)} << 16);
}

void CISPFEStatsDrvRidez::CSC2Get(uint8_t* r) const {
    memset(r, 0, kCsc2Record);
    int16_t m[9];
    csc2CoefficientsGet(m);
    for (uint32_t i = 0; i < 9; ++i) camera_bytes::Put(r, 2 * i, m[i]);
    for (uint32_t i = 0; i < 9; ++i) camera_bytes::Put(r, 18 + 2 * i, static_cast<uint16_t>(readReg32(kCsc2Words + 4 * i)));
    const uint32_t last = readReg32(kCsc2Last);
    camera_bytes::Put(r, 36, static_cast<uint16_t>(last)), camera_bytes::Put(r, 38, static_cast<uint16_t>(last >> 16));
    r[40] = readReg32(kCsc2Ctl) >> 8 & 1;
}

namespace {
// The colour histogram's words after the thresholds and bins: where each
// sits in the record, its width there and its register's width.
struct sZoomWord {
    // Lets the setter and the getter share one list of positions and widths, so they cannot drift
    // apart.
    uint32_t at, bytes, mask;
};
constexpr sZoomWord kZoomWords[4] = {{46, 2, 0xFFFF}, {48, 4, kBits17}, {52, 2, 0xFFFF}, {56, 4, kBits17}};
// Reads two or four bytes as the entry says and cuts the value to the register's width.
uint32_t ZoomWord(const uint8_t* r, const sZoomWord& w) {
    return (w.bytes == 2 ? camera_bytes::Arg<uint16_t>(r, w.at) : camera_bytes::Arg<uint32_t>(r, w.at)) & w.mask;
}
}  // namespace

void CISPFEStatsDrvRidez::SetColorHistConfig(const uint8_t* r) {
    // The record is 15 two-byte thresholds, then from byte 30 on 16 one-byte bins of which four
    // bits count, then the four words of kZoomWords.
    for (uint32_t i = 0; i < 15; ++i) writeReg32(kColorHistThr + 4 * i, camera_bytes::Arg<uint16_t>(r, 2 * i));
    for (uint32_t i = 0; i < 16; ++i) writeReg32(kColorHistBins + 4 * i, r[30 + i] & 0xFu);
    for (uint32_t i = 0; i < 4; ++i) writeReg32(kColorHistZoom + 4 * i, ZoomWord(r, kZoomWords[i]));
}

void CISPFEStatsDrvRidez::GetColorHistConfig(uint8_t* r) const {
    memset(r, 0, kColorHistRecord);
    for (uint32_t i = 0; i < 15; ++i) camera_bytes::Put(r, 2 * i, static_cast<uint16_t>(readReg32(kColorHistThr + 4 * i)));
    for (uint32_t i = 0; i < 16; ++i) r[30 + i] = readReg32(kColorHistBins + 4 * i) & 0xF;
    for (uint32_t i = 0; i < 4; ++i) {
        const sZoomWord& w = kZoomWords[i];
        const uint32_t v = readReg32(kColorHistZoom + 4 * i) & w.mask;
        if (w.bytes == 2) camera_bytes::Put(r, w.at, static_cast<uint16_t>(v));
        else camera_bytes::Put(r, w.at, v);
    }
}

void CISPFEStatsDrvRidez::SetCSCGamma(const uint16_t* table, uint16_t count) {
    CIspHWRegConfig* config = CISPBlockDrvRidez::Config();
    if (!table || !config) return;
    // The control bit is cleared before the table changes. With no table or no configuration the
    // method has already returned and the bit stays.
    writeField(kGammaCtl, 1, 0);
    // A write only reads the caller's entries.
    config->AccessTable(kGammaTable[Base() == kUnit1], const_cast<uint16_t*>(table), count, 0, 0, true);
}

void CISPFEStatsDrvRidez::HistogramConfig(uint32_t colour) { writeField(kHistCtl, kHistColour, (colour & 7) << 8); }

void CISPFEStatsDrvRidez::HistogramConfigGet(uint32_t* colour) {
    const uint32_t v = readReg32(kHistCtl);
    // Writes the word back as it was read, which is why this getter is not const. The colour is
    // bits 8 to 10.
    writeReg32(kHistCtl, v);
    if (colour) *colour = v >> 8 & 7;
}

void CISPFEStatsDrvRidez::HistogramScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset) {
    writeReg32(kHistOffset + 4 * k, offset);
    writeReg32(kHistScale + 4 * k, scale);
}

void CISPFEStatsDrvRidez::HistogramScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const {
    // The scale is a 17-bit field, so a larger one that was set reads back cut.
    if (scale) *scale = readReg32(kHistScale + 4 * k) & kBits17;
    if (offset) *offset = static_cast<uint16_t>(readReg32(kHistOffset + 4 * k));
}

// Reports zeros for any index without reading a register.
void CISPFEStatsDrvRidez::Histogram1ScaleOffsetGet(uint32_t, uint32_t* scale, uint16_t* offset) const {
    if (scale) *scale = 0;
    if (offset) *offset = 0;
}

void CISPFEStatsDrvRidez::AFHorzFiltCoefSet(const int16_t coeff[4][4]) {
    // The 4 x 4 array is written row by row: register 5 takes coeff[1][1].
    for (uint32_t i = 0; i < statsaf::kHorzCoeffs; ++i) writeReg32(statsaf::kHorzCoeff + 4 * i, Low16(coeff[i / 4][i % 4]));
}

void CISPFEStatsDrvRidez::AFHorzFiltCoefGet(int16_t out[4][4]) const {
    for (uint32_t i = 0; i < statsaf::kHorzCoeffs; ++i)
        out[i / 4][i % 4] = static_cast<int16_t>(readReg32(statsaf::kHorzCoeff + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::CoeffsSet(uint32_t reg, const int16_t* coeff, uint32_t n) {
    // kNone is the address helpers' answer for a register that does not exist; it must be caught
    // here, or the loop would write from that value on. Null coefficients are ignored too.
    if (reg == statsaf::kNone || !coeff) return;
    for (uint32_t k = 0; k < n; ++k) writeReg32(reg + 4 * k, statsaf::Coeff(coeff[k]));
}
void CISPFEStatsDrvRidez::CoeffsGet(uint32_t reg, int16_t* out, uint32_t n) const {
    // With no register or no destination, nothing is written to out, so the caller keeps what it
    // held.
    if (reg == statsaf::kNone || !out) return;
    for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(readReg32(reg + 4 * k));
}
// The pairs below all work alike: a helper turns space and filter into the first register, and
// CoeffsSet or CoeffsGet moves the given number of taps.
void CISPFEStatsDrvRidez::SetAFYBPHorizCoeff(uint32_t space, uint32_t filter, const int16_t coeff[8]) {
    CoeffsSet(statsaf::YBPHoriz(space, filter), coeff, statsaf::kHorzTaps);
}
void CISPFEStatsDrvRidez::GetAFYBPHorizCoeff(uint32_t space, uint32_t filter, int16_t out[8]) const {
    CoeffsGet(statsaf::YBPHoriz(space, filter), out, statsaf::kHorzTaps);
}
void CISPFEStatsDrvRidez::SetAFYBPVertCoeff(uint32_t space, uint32_t filter, const int16_t coeff[3]) {
    CoeffsSet(statsaf::YBPVert(space, filter), coeff, statsaf::kVertTaps);
}
void CISPFEStatsDrvRidez::GetAFYBPVertCoeff(uint32_t space, uint32_t filter, int16_t out[3]) const {
    CoeffsGet(statsaf::YBPVert(space, filter), out, statsaf::kVertTaps);
}
void CISPFEStatsDrvRidez::SetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, const int16_t coeff[3]) {
    CoeffsSet(statsaf::VCoeffB(space, filter), coeff, statsaf::kVCoeffTaps);
}
void CISPFEStatsDrvRidez::SetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, const int16_t coeff[2]) {
    CoeffsSet(statsaf::VCoeffA(space, filter), coeff, statsaf::kVCoeffATaps);
}
void CISPFEStatsDrvRidez::GetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, int16_t out[3]) const {
    CoeffsGet(statsaf::VCoeffB(space, filter), out, statsaf::kVCoeffTaps);
}
void CISPFEStatsDrvRidez::GetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, int16_t out[2]) const {
    CoeffsGet(statsaf::VCoeffA(space, filter), out, statsaf::kVCoeffATaps);
}
void CISPFEStatsDrvRidez::AFInSelSet(uint32_t sel) { cRegs(*this).Apply(statsaf::InSel(sel)); }
void CISPFEStatsDrvRidez::AFBayerYBPFiltEnableSet(bool a, bool b) {
    cRegs(*this).Apply(statsaf::BayerYBPFiltEnable(a, b));
}
void CISPFEStatsDrvRidez::AFBayerYFiltEnableSet(bool a, bool b) { cRegs(*this).Apply(statsaf::BayerYFiltEnable(a, b)); }
void CISPFEStatsDrvRidez::AFCamYFiltEnableSet(bool a, bool b) { cRegs(*this).Apply(statsaf::CamYFiltEnable(a, b)); }
void CISPFEStatsDrvRidez::AFLutEnable(bool on) { cRegs(*this).Apply(statsaf::LutEnable(on)); }

void CISPFEStatsDrvRidez::AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) {
    cRegs(*this).Apply(statsaf::HorzFiltEnable(a, b, c, d));
}

void CISPFEStatsDrvRidez::AFHorzFiltSumModeSet(uint16_t windows, bool a, bool b, bool c, bool d) {
    // windows is a mask with one bit per window: 0x5 changes windows 0 and 2 and leaves the
    // others.
    for (uint32_t w = 0; w < statsaf::kWindows; ++w)
        if (windows >> w & 1) cRegs(*this).Apply(statsaf::HorzSumMode(statsaf::Window(w), a, b, c, d));
}

void CISPFEStatsDrvRidez::AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const uint16_t t[4] = {a, b, c, d};
    for (uint32_t i = 0; i < 4; ++i) writeReg32(statsaf::kHorzThd + 4 * i, t[i]);
}

void CISPFEStatsDrvRidez::ThumbnailEnable(uint32_t n, bool on) { writeField(kThumbnailCtl + 4 * n, 1, on ? 1 : 0); }

void CISPFEStatsDrvRidez::ThumbnailConfig(uint32_t n, uint32_t generator, uint32_t input) {
    // The enable in bit 0 is outside the mask, so this and ThumbnailEnable can be called in either
    // order.
    writeField(kThumbnailCtl + 4 * n, 3u << 16 | 7u << 8, (generator & 3) << 16 | (input & 7) << 8);
}

// The factors, half of each plus one, and 2^34 over their product (the
// factors even).
void CISPFEStatsDrvRidez::ThumbnailDownsampleFactorSet(uint16_t fx, uint16_t fy) {
    constexpr uint32_t kEvenFactors = 0x1FFE1FFE;
    // Clearing bit 0 makes the product below match the even factors that the register mask lets
    // through. For 4 x 8 the factor word is 0x00080004, the half word 0x00040002 and the norm 2^34
    // / 32 = 0x20000000.
    const uint32_t x = fx & ~1u, y = fy & ~1u;
    writeReg32(kThumbnailFactor, (y << 16 | fx) & kEvenFactors);
    writeReg32(kThumbnailHalf, (((y << 15) | ((fx >> 1) & 0x7FFF)) + 0x00010001) & kEvenFactors);
    // The quotient saturates: its low 32 bits alone would make 2 x 2's 2^32 a 0.
    const uint64_t product = uint64_t{x} * y;
    // A factor of 0 or 1 becomes 0 when made even, and the norm is then 0 without a division.
    const uint64_t norm = product ? (uint64_t{1} << 34) / product : 0;
    writeReg32(kThumbnailNorm, static_cast<uint32_t>(std::min<uint64_t>(norm, UINT32_MAX)));
}

void CISPFEStatsDrvRidez::LocalHistogramConfig(uint32_t input) {
    writeField(statswin::kLocalHistCtl, 7u << 8, (input & 7) << 8);
}

void CISPFEStatsDrvRidez::LocalHistogramBlockSizeSet(uint16_t w, uint16_t h) {
    writeField(kLocalHistBlock, kCorner, (w & kCoord) | uint32_t{h & kCoord} << 16);
}

// Loads count entries from index on into this unit's table: 5 for the second unit, otherwise 0.
// The unnamed arguments are ignored, so a call writes whatever its last one says.
void CISPFEStatsDrvRidez::SLinMemAccess(uint32_t, const uint32_t* table, uint32_t index, uint32_t count, bool) {
    CIspHWRegConfig* config = CISPBlockDrvRidez::Config();
    if (!table || !config) return;
    config->AccessTable(kSlinTable[Base() == kUnit1], const_cast<uint32_t*>(table), count, index, 0, true);
}

void CISPFEStatsDrvRidez::DecimationClipPreserveSet(bool on) { writeField(kDecimation, 1u << 4, on ? 1u << 4 : 0); }
void CISPFEStatsDrvRidez::DecimationConfig(uint8_t h, uint8_t v) {
    // Bit 0 is set when neither direction is reduced: (0, 0) gives 1, (1, 0) gives 2 and (1, 1)
    // gives 6. Bit 4, the clip setting, is left alone.
    writeField(kDecimation, 7, uint32_t{!h && !v} | uint32_t{h != 0} << 1 | uint32_t{v != 0} << 2);
}
void CISPFEStatsDrvRidez::DecimationGet(uint8_t* h, uint8_t* v) const {
    // What comes back is 0 or 1 for each direction, because the setter keeps only whether the
    // value was 0.
    const uint32_t r = readReg32(kDecimation);
    if (h) *h = r >> 1 & 1;
    if (v) *v = r >> 2 & 1;
}

void CISPFEStatsDrvRidez::AFBayerYSumModeSet(uint32_t n, uint8_t a, uint8_t b) {
    // A window number out of range is ignored, so no register outside the window set is touched;
    // just the low bit of each mode counts.
    if (n < statsaf::kWindows) cRegs(*this).Apply(statsaf::BayerYSumMode(n, a & 1, b & 1));
}

void CISPFEStatsDrvRidez::AFCamYSumModeSet(uint32_t n, uint8_t a, uint8_t b) {
    if (n < statsaf::kWindows) cRegs(*this).Apply(statsaf::CamYSumMode(n, a & 1, b & 1));
}

// Sets one control bit in every window, a read and a write for each, and leaves the windows' other
// bits as they are.
void CISPFEStatsDrvRidez::AfWindowsBit(unsigned bit, bool on) {
    for (uint32_t w = 0; w < statsaf::kWindows; ++w) writeField(statsaf::Window(w), 1u << bit, on ? 1u << bit : 0);
}
void CISPFEStatsDrvRidez::AFSumEnableSet(bool on) { AfWindowsBit(statsaf::kSumBit, on); }
void CISPFEStatsDrvRidez::AFSum2EnableSet(bool on) { AfWindowsBit(statsaf::kSum2Bit, on); }
void CISPFEStatsDrvRidez::AFCountValidPixEnableSet(bool on) { AfWindowsBit(statsaf::kCountBit, on); }

void CISPFEStatsDrvRidez::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    cRegs(*this).Apply(statsaf::CamYOutputFunction(a != 0, b != 0, c != 0, d != 0));
}

// The third and sixth arguments are unused; the other four count as on for any value but 0.
void CISPFEStatsDrvRidez::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t, uint8_t c, uint8_t d, uint8_t) {
    cRegs(*this).Apply(statsaf::BayerYOutputFunction(a != 0, b != 0, c != 0, d != 0));
}
