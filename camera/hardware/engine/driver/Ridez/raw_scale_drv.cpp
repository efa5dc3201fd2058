/*
 * Programs a raw scaler block: frame size, crop and merge, pixel correction, the aberration grid
 * and the horizontal filter. Register offsets count from the block's base, and the base also
 * selects between the two scalers' lookup tables through tableOf. Several methods share the
 * control word kPdcControl and replace different bits of it, so a change to one mask can disturb
 * the others. A few words belong to the raw section outside the block and are shared by SetSrcSize
 * and MergeConfig, where the later call wins.
 */
#include "camera/hardware/engine/driver/Ridez/raw_scale_drv.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cstdint>

#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace {
constexpr uint32_t kCoord = 0x1FFF, kCorner = kCoord | kCoord << 16;
}  // namespace

CISPRawScaleDrvRidez::CISPRawScaleDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvOn(name, parent, config, base),
      mPdp(new CISPPDPDrvRidez("PDP", this, config, base + 0x12C)),
      mBlc(new CISPGOCDrvRidez("BLC", this, config, base + 0x220)) {}

int CISPRawScaleDrvRidez::Reset() {
    writeField(kPdcControl, 0x38, 0x38);
    return 0;
}

uint32_t CISPRawScaleDrvRidez::tableOf(uint32_t first, uint32_t second) const {
    // A result of 0 means no table, which callers test before a table access.
    return Base() == kRscl0 ? first : Base() == kRscl1 ? second : 0;
}

CISPRawScaleDrvRidez::~CISPRawScaleDrvRidez() {
    // Both sub-drivers were created with this object as parent and are deleted in the destructor
    // body, while that parent still exists.
    delete mBlc;
    delete mPdp;
}

// Any base but the first counts as second here, whereas tableOf gives no table for an unknown
// base.
bool CISPRawScaleDrvRidez::Second() const { return Base() != kRscl0; }

void CISPRawScaleDrvRidez::IOConfig(uint32_t width, uint32_t height, uint32_t format) {
    // Sizes are cut to 13 bits, so 8191 is the largest that survives and 8192 becomes 0.
    writeField(0x000, kCorner, (width & kCoord) | (height & kCoord) << 16);
    writeField(0x00C, 3, format & 3);
}

// The size in the block and in the raw section's word for this scaler
// (0x2000C, 0x20010).
void CISPRawScaleDrvRidez::SetSrcSize(uint32_t width, uint32_t height) {
    const uint32_t size = (width & kCoord) | (height & kCoord) << 16;
    writeField(0x000, kCorner, size);
    // The section lies below the block, so the unsigned difference wraps: 0x2000C - 0x1A0000 is
    // 0xFFE8000C, and adding the base brings back 0x2000C.
    const uint32_t section = (Second() ? 0x20010u : 0x2000Cu) - Base();
    writeField(section, kCorner, size);
}

void CISPRawScaleDrvRidez::CropConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // The arguments do not follow address order: c sits between a and b. The enable word is
    // written after the four values.
    writeReg32(0x044, a & kCoord), writeReg32(0x04C, b & kCoord);
    writeReg32(0x048, c & kCoord), writeReg32(0x050, d & kCoord);
    writeReg32(0x054, enable ? 1 : 0);
}

// The merge words are the raw section's (0x20004/0x2000C, 0x20008/0x20010),
// and so is its control word (0x20000) for both scalers: 0x180000 below the
// second scaler is the hue map's size word, not a merge control.
void CISPRawScaleDrvRidez::MergeConfig(bool enable, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t base = Base();
    if (enable) {
        writeReg32((Second() ? 0x20008u : 0x20004u) - base, (a & kCoord) | (b & kCoord) << 16);
        // This is the word SetSrcSize fills with the frame size, so an enabled merge replaces that
        // size until SetSrcSize runs again. Disabling leaves both merge words as they are.
        writeReg32((Second() ? 0x20010u : 0x2000Cu) - base, (c & kCoord) | (d & kCoord) << 16);
    }
    writeReg32(kMergeControl - base, enable ? 6 : 1);
}

void CISPRawScaleDrvRidez::DPCInputStaticTableConfig(uint32_t address, uint32_t bytes) {
    // An address or length of 0 turns the fetch off and leaves the old address and length in
    // place. Otherwise both are written before the enable bits, so the fetch does not start on
    // stale values.
    if (!address || !bytes) return writeField(kPdcControl, 6, 0);
    writeField(0x2B4, 0xFFFFFFFC, address);
    // The length field has 16 bits; a longer table is held at 65535 instead of wrapping to a short
    // one.
    writeField(0x2B0, 0xFFFF, bytes > 0xFFFF ? 0xFFFF : bytes);
    writeField(kPdcControl, 6, 6);
}

void CISPRawScaleDrvRidez::DPCOutputConfig(uint32_t address) {
    if (!address) return writeField(kPdcControl, 8, 0);
    writeReg32(0x2B8, address & 0x1FFFFFF);
    writeField(kPdcControl, 8, 8);
}

void CISPRawScaleDrvRidez::DynamicDPCOutputConfig(bool enable, uint32_t address) {
    // The switch follows enable and not the address, unlike DPCOutputConfig, and the address word
    // is written in both cases.
    writeField(kPdcControl, 8, enable ? 8 : 0);
    writeReg32(0x2B8, address & 0x1FFFFFF);
}

void CISPRawScaleDrvRidez::DPCConfig(uint32_t control) {
    // Kept are bit 1, bits 12 to 18 and bits 22 to 31, which include the fields of PDCSetConfigFP,
    // so the two calls may come in either order. Bits 2 and 3 do come from control and override
    // what DPCInputStaticTableConfig and DPCOutputConfig set before. Control bits 10 to 15 move to
    // 6 to 11, and 17 to 19 move to 19 to 21: 0x20000 becomes 0x80000.
    constexpr uint32_t kKept = 0x2u | 0x7F000u | 0xFFC00000u;
    writeReg32(kPdcControl, (readReg32(kPdcControl) & kKept) | (control & 0x3D) | (control >> 10 & 0x3F) << 6 |
                                (control >> 17 & 7) << 19);
}

void CISPRawScaleDrvRidez::DPCDefectivePixelCountGet(uint32_t counts[4]) const {
    for (uint32_t i = 0; i < 4; ++i) counts[i] = readReg32(0x498 + 4 * i) & 0xFFFFFF;
}

void CISPRawScaleDrvRidez::PDCSetConfigFP(uint8_t f, uint32_t c) {
    // Both words are read, cleared at this method's fields and refilled, which leaves the
    // defect-correction bits alone. Bit 1 of c lands on bit 13, the one IsFPCEnabled tests, so c =
    // 2 sets 0x2000.
    const uint32_t a = (readReg32(kPdcControl) & ~(0x7F000u | 0x3C00000u)) | (f & 1u) << 12 | (c >> 1 & 1) << 13 |
                       (f >> 1 & 3u) << 14 | (c >> 2 & 7) << 16 | (c >> 5 & 0xF) << 22;
    writeReg32(kPdcControl, a);
    const uint32_t b = (readReg32(0x2AC) & ~(0x3u | 0x40u | 0x3FE00u | 0x300000u)) | (c >> 9 & 3) | (c >> 11 & 1) << 6 |
                       (c >> 12 & 1) << 9 | (c >> 13 & 0xFF) << 10 | (c >> 21 & 3) << 20;
    writeReg32(0x2AC, b);
}

void CISPRawScaleDrvRidez::SLinMemAccess(uint32_t* data, uint32_t count, bool write) {
    if (const uint32_t table = tableOf(32, 47)) table32(table, data, count, write);
}

namespace {
// Cubic convolution (a = -0.5) in 1/4096 for offsets 0/16 to 8/16.
constexpr int16_t kCarWeights[36] = {0,    0,    4096, 0,    -8,   159,  4058, -113, -28,  372,  3948, -196,
                                     -59,  632,  3777, -254, -96,  928,  3552, -288, -138, 1253, 3284, -303,
                                     -180, 1596, 2980, -300, -221, 1950, 2651, -284, -256, 2304, 2304, -256};
}  // namespace

void CISPRawScaleDrvRidez::SetCARConfig(const uint32_t rect[4], uint32_t width, uint32_t height, uint16_t* columns,
                                        uint16_t* rows, uint16_t* startX, uint16_t* startY) {
    // Without a crop nothing is written, and the four outputs keep what the caller had in them.
    if (!rect) return;
    // Both grids' registers: the first scaler's on its base, any other's on
    // the second's.
    const uint32_t at = (Base() == kRscl0 ? kRscl0 : kRscl1) - Base();
    // Grid points needed to enclose the frame: a width of 4000 gives ceil(3999 / 32) + 1 = 126.
    auto cells = [](uint32_t size) { return static_cast<int64_t>(ceil((static_cast<double>(size) - 1) / 32.0) + 1); };
    auto span = [](uint32_t origin, uint32_t size, int64_t count, int64_t* first) {
        const float o = static_cast<float>(origin);
        *first = std::max<int64_t>(static_cast<int64_t>(floorf(o * 0.03125f)), 0);
        // The last grid point at or beyond the crop's last pixel, held inside the frame's grid.
        // For x = 100 and width 1000 of a 4000-wide frame, first is 3, last is ceil(1099 / 32) =
        // 35 and the span 33, so columns returns 66 and startX 6.
        const int64_t last =
            std::min<int64_t>(static_cast<int64_t>(ceilf((o + static_cast<float>(size) - 1) * 0.03125f)), count - 1);
        return last - *first + 1;
    };
    int64_t firstColumn = 0, firstRow = 0;
    const int64_t cols = span(rect[0], rect[2], cells(width), &firstColumn);
    const int64_t rws = span(rect[1], rect[3], cells(height), &firstRow);
    // The crop's origin in cells as 16.16: 100 gives 204800, or 3.125.
    auto start = [](uint32_t v) { return static_cast<uint32_t>(lround((v & 0xFFFF) * 65536.0 * 0.03125)); };
    const uint32_t rowField = (static_cast<uint32_t>(rws) & 0x1FFF) << 16;
    writeReg32(at + 0xA4C, 0x08000000);
    writeReg32(at + 0xA50, 0x08000000);
    writeReg32(at + 0xA54, start(rect[0]) & 0x1FFFFFFF);
    writeReg32(at + 0xA58, start(rect[1]) & 0x1FFFFFFF);
    writeReg32(at + 0xA5C, (static_cast<uint32_t>(cols) & 0x1FF) | rowField);
    for (uint32_t i = 0; i < 36; ++i)
        writeReg32(at + 0x9BC + 4 * i, (static_cast<uint32_t>(kCarWeights[i]) & 0x3FFF) | rowField);
    if (columns) *columns = static_cast<uint16_t>(cols * 2);
    if (rows) *rows = static_cast<uint16_t>(rws);
    if (startX) *startX = static_cast<uint16_t>(firstColumn * 2);
    if (startY) *startY = static_cast<uint16_t>(firstRow);
}

void CISPRawScaleDrvRidez::FHSConfig(uint32_t a, uint32_t b) {
    // Bit 0 is the one FHSBypass writes, so this call ends a bypass; a wanted bypass has to be set
    // after it.
    writeField(0xA64, 0x11, 0);
    static constexpr int16_t kGroup[5] = {2048, 2048, -1024, 0, 0};
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t i = 0; i < 5; ++i) writeReg32(0xA68 + 0x14 * g + 4 * i, static_cast<uint16_t>(kGroup[i]));
    writeReg32(0xAB8, b & 0x1FFF);
    for (uint32_t o = 0xABC; o <= 0xACC; o += 4) writeReg32(o, 0);
    // Rounded to nearest by computing one extra bit: 2 / 3 gives 87381, then (87381 + 1) / 2 =
    // 43691. The 64-bit shift keeps large values of a whole.
    writeReg32(0xAD0, b ? static_cast<uint32_t>(((uint64_t{a} << 17) / b + 1) / 2) : 0);
    writeReg32(0xAD4, 0);
}
void CISPRawScaleDrvRidez::PDCSetConfigFP(const PDAF::ISP::PDC& pdc) {
    PDCSetConfigFP(static_cast<uint8_t>(pdc.fpx.w[0]), pdc.fpc.w[0]);
}

// The record's words: the fixed-pattern pixel part (flags, 1,296-word pixel
// table, +0x770, +0x918 to +0x920) then the correction part (configuration,
// 33-word table, four groups of 25, +0x90C, a word not used, +0x92C, five
// words from +0x948).
void CISPRawScaleDrvRidez::PDCSetFP(const PDAF::ISP::PDC& pdc) {
    constexpr uint32_t kPixels = 1296, kShort = 33, kGroup = 25;
    PDCSetConfigFP(pdc);
    if (const uint32_t table = tableOf(44, 59)) {
        uint32_t words[kPixels];
        // The record is const and table32 also serves reads, so the entries go through a local
        // buffer.
        memcpy(words, pdc.fpx.w + 1, sizeof words);
        table32(table, words, kPixels, true);
        uint32_t entries[kShort];
        memcpy(entries, pdc.fpc.w + 1, sizeof entries);
        table32(tableOf(45, 60), entries, kShort, true);
    }
    const uint32_t* x = pdc.fpx.w + 1 + kPixels;
    writeReg32(0x770, x[0]);
    for (uint32_t i = 0; i < 3; ++i) writeReg32(0x918 + 4 * i, x[1 + i]);
    const uint32_t* c = pdc.fpc.w + 1 + kShort;
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t i = 0; i < kGroup; ++i) writeReg32(0x77C + 0x64 * g + 4 * i, c[kGroup * g + i]);
    // Now at word 134 of the correction part (1 + 33 + 100). c[1] is the unused word and is
    // skipped, so +0x92C takes c[2].
    c += 4 * kGroup;
    writeReg32(0x90C, c[0]);
    writeReg32(0x92C, c[2]);
    for (uint32_t i = 0; i < 5; ++i) writeReg32(0x948 + 4 * i, c[3 + i]);
}

void CISPRawScaleDrvRidez::DPCConfigSettings(const sRawProcDPCRiloSettings* s) {
    if (!s) return;
    const uint32_t first = tableOf(37, 52), last = tableOf(43, 58);
    for (uint32_t i = 0; i < 4; ++i) {
        uint16_t entries[33];
        for (uint32_t k = 0; first && k < 6; ++k) {
            memcpy(entries, s->tables[k][i], sizeof entries);
            table16(first + k, entries, 33, true);
        }
        // The second array fills the lowest nibble, not the first: values 1, 2 and 3 from arrays
        // 0, 1 and 2 pack to 0x312.
        writeReg32(0x43C + 4 * i,
                   (s->nibbles[1][i] & 0xFu) | (s->nibbles[0][i] & 0xFu) << 4 | (s->nibbles[2][i] & 0xFu) << 8);
        for (uint32_t k = 0; k < 24; ++k) writeReg32(0x2BC + 0x60 * i + 4 * k, s->thresholds[i][k] & 0xFFFu);
        if (last) {
            memcpy(entries, s->last[i], sizeof entries);
            table16(last, entries, 33, true);
        }
    }
    const uint8_t* b = s->trailing;
    writeReg32(0x488, (b[1] & 0xFu) | (b[2] & 0xFu) << 4 | (b[0] & 0xFu) << 8);
    writeReg32(0x48C, (b[4] & 0xFu) | (b[5] & 0xFu) << 4 | (b[3] & 0xFu) << 8);
    // Multiplying by 257 repeats the byte in both halves of a 16-bit value: 0x12 becomes 0x1212.
    writeReg32(0x464, b[6] * 257u);
}
