// The IMX314's module NVM: its pages, the layout map, the module
// information, the static defects and the lens-shading grid.
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/isp_utils.h"
#include "camera/hardware/sensors/imx314_364/image_sensor_imx314.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace {

// Writing a page number to kNvmPage brings that page's 64 bytes into view at kNvmWindow.
constexpr uint16_t kNvmEnable = 0x3200, kNvmPage = 0x3202, kNvmWindow = 0x3204, kPageBytes = 64;

// Both maps turn an entry number from the enum below into an NVM offset. The serial (entry 12),
// for example, starts at 0x040 on layout 3 and at 0x013 on the other.
constexpr uint16_t kMapLayout3[18] = {0x000, 0x001, 0x002, 0x000, 0x010, 0x011, 0x003, 0x004, 0x005,
                                      0x006, 0x007, 0x008, 0x040, 0x2F7, 0x020, 0x030, 0x031, 0x120};
constexpr uint16_t kMapLayoutF0[18] = {0x000, 0x001, 0x003, 0x002, 0x004, 0x005, 0x00A, 0x006, 0x007,
                                       0x008, 0x00E, 0x00F, 0x013, 0x03F, 0x047, 0x050, 0x051, 0x060};
enum : uint32_t {
    eModuleByte = 1,
    eIntegrator = 2,
    eModuleByte2 = 3,
    eBuildHigh = 4,
    eBuildLow = 5,
    eLens = 6,
    eIrFilter = 7,
    eSerial = 12,
    eCentreA = 14,
    eCentreSelect = 15,
    eCentreB = 16,
    eLsc = 17
};

// One defect list in the NVM: a count byte, then bit-packed entries of 12 bits column, 12 bits row
// and directionBits. Each entry stands for `derived` pixels.
struct DefectKind {
    uint16_t countByte;
    uint8_t limit, bits, directionBits, derived;
};
// The sizes chain the first lists together: 20 entries of 26 bits are 65 bytes, and with the count
// byte 66, so the list at 0x600 ends where the one at 0x642 begins.
constexpr DefectKind kKinds[7] = {{0x600, 20, 26, 2, 2}, {0x642, 5, 24, 0, 8},  {0x652, 40, 24, 0, 1},
                                  {0x6CB, 59, 24, 0, 1}, {0x77D, 16, 26, 2, 2}, {0x7B2, 15, 25, 1, 2},
                                  {0x5E0, 10, 24, 0, 1}};
// On a shifted image the lists lie this much lower: the one at 0x600 is found at 0x3C0.
constexpr uint16_t kShift = 0x240;

}  // namespace

// ---- the NVM's pages

uint32_t CImageSensorIMX314::NVMDataLoadFromSensor(uint32_t offset, uint32_t size) {
    // Returning early makes repeated calls free of bus traffic once the whole image is held.
    if (mExternalNvm || mNvmLoaded) return 0;
    WriteByte(kNvmEnable, 1);
    ISP_delay(nullptr, 2);
    if (offset == 0 && size % kPageBytes == 0) {
        // The second bound keeps an oversized request inside mNvm, which has room for 34 pages.
        for (uint32_t p = 0; p * kPageBytes < size && p < kPages; ++p) {
            WriteByte(kNvmPage, static_cast<uint8_t>(p));
            ReadBytes(kNvmWindow, mNvm + p * kPageBytes, kPageBytes);
        }
    } else {
        // Matches no real page, so the first pass always selects one; later passes select again
        // only when the page changes.
        uint32_t page = ~0u;
        for (uint32_t at = offset; at < offset + size && at < kNvmSize; at += 4) {
            if (at / kPageBytes != page) {
                page = at / kPageBytes;
                WriteByte(kNvmPage, static_cast<uint8_t>(page));
            }
            // A read stays inside its page and the image.
            const uint32_t inPage = at % kPageBytes, n = kPageBytes - inPage < 4 ? kPageBytes - inPage : 4;
            ReadBytes(static_cast<uint16_t>(kNvmWindow + inPage), mNvm + at, n);
        }
    }
    // A partial load leaves the flag clear, so a later full load still goes to the bus.
    mNvmLoaded = size == kNvmSize;
    return 0;
}

void CImageSensorIMX314::NVMSetMap(uint8_t layout) {
    if (layout == 3 || layout >= 0xF0) {
        memcpy(mNvmMap, layout == 3 ? kMapLayout3 : kMapLayoutF0, sizeof mNvmMap);
        return;
    }
    CLogger::Print("IMX314 NVM: 0x%02x, 0x%02x, 0x%02x, 0x%02x, 0x%02x\n", NvmAt(0), NvmAt(1), NvmAt(2), NvmAt(3),
                   NvmAt(4));
}

// ---- module information

uint32_t CImageSensorIMX314::ModuleInfoGet(sCImageSensorModuleInfo*) {
    uint8_t b = 0;
    // A failed read keeps the earlier revision.
    if (ReadBytes(0x0008, &b, 1) == 0) mRevision = b & 0x0F;
    if (ReadBytes(0x1007, &b, 1) == 0) {
        if (b == 16) {
            CLogger::Print("IMX314 Hollin Identified. ES1 version\n");
        } else if (b == 22) {
            // Register 0xD400 gives the die identity only after the access code.
            AccessCode();
            uint8_t die[2] = {};
            if (ReadBytes(0xD400, die, 2) == 0 && die[0] == 0x03 && die[1] == 0x14) {
                CLogger::Print("IMX314 Hollin+ Identified. ES2 selected\n");
                // Any value from 2 up makes Es1() false; this overrides the nibble read from
                // 0x0008.
                mRevision = 3;
            }
        }
    }
    if (ReadBytes(0x0002, &b, 1) == 0) mChipVersion = b;
    // Must follow the last change to mRevision, since the mode table depends on it.
    SelectTable();
    sCImageSensorModuleInfo& m = mModuleInfo;
    // Revision 3 with chip version 0x12 gives 0x1203.
    m.nvmRevision = mRevision | static_cast<uint32_t>(mChipVersion) << 8;
    NVMDataLoadFromSensor(0, kNvmSize);
    // Byte 0 is the layout number. The map has to be set before any NvmByMap call below, or those
    // would read through the previous map.
    NVMSetMap(NvmAt(0));
    // The upper five bits: 0x49 gives 9.
    m.config1 = NvmByMap(eIntegrator) >> 3;
    m.actuatorPresent = 0;
    m.lensPresent = 1;
    m.lensId = NvmByMap(eLens) >> 5;
    m.irFilterPresent = 1;
    m.irFilterId = NvmByMap(eIrFilter);
    m.focusPresent = 0;
    m.ledPresent = 1;
    m.ledId = 1;
    m.cameraBuild = static_cast<uint16_t>(NvmByMap(eBuildHigh) << 8 | NvmByMap(eBuildLow));
    m.driverCode = m.cameraBuild != 0 ? 1 : 0;
    // The optical centre: four words, little-endian on layout 3 and on
    // one integrator's build, big-endian otherwise.
    const uint32_t block = NvmMapEntry((NvmByMap(eCentreSelect) & 0x0F) ? eCentreB : eCentreA);
    const bool little = NvmAt(0) == 3 || (NvmByMap(eIntegrator) == 0x49 && NvmByMap(eBuildHigh) == 0x50);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t lo = NvmAt(block + 2 * i + (little ? 0 : 1)), hi = NvmAt(block + 2 * i + (little ? 1 : 0));
        // Twelve bits scaled by 8: a word of 0x0123 (291) gives 2328. The largest, 4095 * 8 =
        // 32760, still fits 16 bits.
        mOpticalCentre[i] = static_cast<uint16_t>(((hi << 8 | lo) & 0x0FFF) * 8);
    }
    m.config0 = NvmByMap(eIntegrator);
    m.sensorSerial[0] = NvmByMap(eIntegrator);
    for (uint32_t i = 0; i < 7; ++i) m.sensorSerial[1 + i] = NvmAt(NvmMapEntry(eSerial) + i);
    m.sensorSerialSet = 1;
    // Besides the text this fills the build date in mModuleInfo, so it needs the image and the map
    // in place.
    getSensorSerialNumString(mSerialText, sizeof mSerialText);
    return LoadDefectTable();
}

uint32_t CImageSensorIMX314::getSensorSerialNumString(char* text, size_t size) {
    uint8_t bytes[11] = {};
    // The seven serial bytes lead; the other four stay zero.
    for (uint32_t i = 0; i < 7; ++i) bytes[i] = NvmAt(NvmMapEntry(eSerial) + i);
    const uint32_t st = CImageSensor::getSensorSerialNumString(text, size, bytes);
    // The digits up to text[6] are read, so a shorter buffer leaves the date as it was. The mask
    // turns an ASCII digit into its value: '2' and '3' give week 23.
    if (text && size > 6) {
        mModuleInfo.year = static_cast<uint16_t>(text[3] & 0x0F);
        mModuleInfo.month = static_cast<uint16_t>((text[4] & 0x0F) * 10 + (text[5] & 0x0F));  // the build week
        mModuleInfo.day = static_cast<uint16_t>(text[6] & 0x0F);
    }
    return st;
}

void CImageSensorIMX314::ModuleInfoForRecord(sCImageSensorModuleInfo* info) const {
    *info = mModuleInfo;
    // Follows the structure copy, which would otherwise overwrite the text. The record's field
    // must not be larger than the 18 bytes of mSerialText.
    memcpy(info->serial, mSerialText, sizeof info->serial);
}

// ---- static defects

void CImageSensorIMX314::GetDerivedDefect(uint8_t type, uint8_t k, uint8_t d, int16_t x, int16_t y, int16_t& column,
                                          int16_t& row) {
    // With k = 0 the stored pixel itself comes back, whatever the type.
    int dx = 0, dy = 0;
    if (k == 1 && (type == 0 || type == 4)) {
        const int step = type == 0 ? 2 : 4;
        // Right, down-right, down, down-left: type 0 with direction 3 moves by (-2, +2), type 4
        // with direction 2 by (0, +4).
        static constexpr int kDx[4] = {1, 1, 0, -1}, kDy[4] = {0, 1, 1, 1};
        dx = kDx[d & 3] * step;
        dy = kDy[d & 3] * step;
    } else if (k == 1 && type == 5) {
        dx = d == 1 ? 6 : 0;
        dy = d == 0 ? 6 : 0;
    } else if (type == 1 && k >= 1 && k <= 7) {  // a 2 x 4 cluster
        // Two columns by four rows: k = 5 gives one column right and two rows down.
        dx = k & 1;
        dy = k / 2;
    }
    column = static_cast<int16_t>(x + dx);
    row = static_cast<int16_t>(y + dy);
}

void CImageSensorIMX314::DecodeDefectType(uint8_t type) {
    const DefectKind& kind = kKinds[type];
    const uint32_t at = Shifted() ? kind.countByte - kShift : kind.countByte;
    // A count beyond the list's capacity is clipped, so 0xFF in the first list decodes 20 entries
    // instead of running into the next list.
    const uint32_t c = NvmAt(at) < kind.limit ? NvmAt(at) : kind.limit;
    sNvmBits bits{mNvm, kNvmSize};
    bits.Seek(at + 1);
    for (uint32_t i = 0; i < c && !bits.overrun; ++i) {
        // Stored columns are 8 and rows 56 ahead of the array's origin, so a small stored value
        // comes out negative; StaticDefectTableGet drops what is still negative in the mode's
        // window.
        const auto x = static_cast<int16_t>(static_cast<int32_t>(bits.Read(12)) - 8);
        const auto y = static_cast<int16_t>(static_cast<int32_t>(bits.Read(12)) - 56);
        const auto d = static_cast<uint8_t>(bits.Read(kind.directionBits));
        // Checked again before use, so an entry cut off by the end of the image adds no pixel.
        if (bits.overrun) break;
        for (uint8_t k = 0; k < kind.derived; ++k) {
            int16_t column = 0, row = 0;
            GetDerivedDefect(type, k, d, x, y, column, row);
            // Takes the row first, the opposite of GetDerivedDefect's order.
            mDefects.Add(row, column);
        }
    }
}

uint32_t CImageSensorIMX314::LoadDefectTable() {
    // Any table pointer handed out by StaticDefectTableGet ends its life here.
    delete[] mTableBuffer;
    mTableBuffer = nullptr;
    mDefectTable = nullptr;
    mDefects.Clear();
    // The last list is left out on a shifted image; the other six are read from their lower
    // addresses.
    for (uint8_t type = 0; type < 7; ++type)
        if (type != 6 || !Shifted()) DecodeDefectType(type);
    mDefects.Sort();
    if (mDefects.count) {
        // The 64 extra bytes cover two needs: rounding up to a 64-byte boundary takes at most 60
        // from a word-aligned buffer, and the 4 left hold the separator.
        const uint32_t bytes = mDefects.count * 4 + 64;
        mTableBuffer = new uint8_t[bytes]();
        if (mTableBuffer)
            mDefectTable =
                reinterpret_cast<uint32_t*>((reinterpret_cast<uintptr_t>(mTableBuffer) + 63) & ~uintptr_t{63});
    }
    return 0;
}

// The list in the mode's window: from the full array's first crop entry
// into the mode's, binned where the mode bins, each pixel once; a
// separator before the first row at 2048 or below it.
uint32_t CImageSensorIMX314::StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                                  uint16_t (*dpc)[5]) {
    if (info) *info = {};
    if (count) *count = 0;
    uint32_t crops = 0;
    const Crop* table = CropTable(&crops);
    const sCImageSensorConfig* row = Row(static_cast<int32_t>(mode));
    if (!row || mode >= crops) return 1;
    const Crop& r = table[0];
    const Crop& s = table[mode];
    // All modes share the one table, so a call with `info` overwrites the list of the previous
    // call. Without a table the output stays null.
    uint32_t* out = info ? mDefectTable : nullptr;
    uint32_t entries = 0, records = 0, counted = 0;
    bool separated = false;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        // Moves the row from the full array's window into the mode's: with the first entry
        // starting at 0 and the mode at 84, row 100 becomes 16.
        int32_t v = int32_t{mDefects.at[i].row} + r.yStart + r.cropY - s.yStart;
        int32_t u = int32_t{mDefects.at[i].column} + r.xStart + r.cropX - s.xStart;
        // Dropped before binning, because division and remainder of negative values would land on
        // wrong pixels.
        if (v < 0 || u < 0) continue;
        // Each group of four rows becomes two and keeps its parity, and with it the colour phase:
        // rows 0 to 7 become 0, 1, 0, 1, 2, 3, 2, 3.
        if (row->binV) v = 2 * (v / 4) + (v % 4 == 1 || v % 4 == 3 ? 1 : 0);
        if (row->binH) u = 2 * (u / 4) + (u % 4 == 1 || u % 4 == 3 ? 1 : 0);
        // The mode's crop is counted in output pixels, so it comes off after binning.
        v -= s.cropY;
        u -= s.cropX;
        if (v < 0 || v >= row->height || u < 0 || u >= row->width) continue;
        // Row in 11 bits above a column of 13: row 2, column 5 gives 0x4005. Row 2048 packs as 0,
        // which is why a separator has to mark where the upper rows begin.
        const uint32_t packed = (static_cast<uint32_t>(v) & 0x7FF) << 13 | (static_cast<uint32_t>(u) & 0x1FFF);
        if (out) {
            bool seen = false;
            for (uint32_t k = 0; k < entries && !seen; ++k) seen = out[k] == packed && out[k] != kSeparator;
            if (seen) continue;
            if (v >= 2048 && !separated) {
                out[entries++] = kSeparator;
                separated = true;
            }
            out[entries++] = packed;
        } else if (dpc) {
            // Without the packed table, duplicates are looked for in the records already written.
            bool seen = false;
            for (uint32_t k = 0; k < records && !seen; ++k) seen = dpc[k][0] == u && dpc[k][1] == v;
            if (seen) continue;
        }
        if (dpc) {
            dpc[records][0] = static_cast<uint16_t>(u);
            dpc[records][1] = static_cast<uint16_t>(v);
            dpc[records][2] = 0x0000;  // the word 0x00FF0000, little-endian
            dpc[records][3] = 0x00FF;
            dpc[records][4] = 0x00FF;
            ++records;
        }
        // With neither output given this counts without a duplicate check, so it is an upper bound
        // for sizing `dpc`.
        ++counted;
    }
    // Binning can undo the order of the sorted list: rows 1 and 2 become 1 and 0.
    if (row->binV || row->binH) {
        if (out && entries) qsort(out, entries, sizeof out[0], SensorPackedOrder);
        if (dpc && records) qsort(dpc, records, sizeof dpc[0], SensorRecordOrder);
    }
    if (info) {
        *info = {entries ? mDefectTable : nullptr, entries * 4, entries};
        // Comes after the sort, so that the cleaned range holds the final order.
        if (entries) ZIV_cache_clean(mDefectTable, entries * 4);
    }
    if (count) *count = info ? entries : dpc ? records : counted;
    return 0;
}

// ---- lens shading

void CImageSensorIMX314::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = kLscColumns;
    if (rows) *rows = kLscRows;
    if (bytes) *bytes = kLscBytes;
}

void CImageSensorIMX314::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    if (!valid) return;
    const uint32_t block = NvmMapEntry(eLsc);
    const uint8_t status = NvmAt(block);
    uint8_t local[kLscBytes];
    // The checksum needs the grid bytes even when the caller wants no grid, hence the local copy.
    uint8_t* g = grid ? grid : local;
    // The block is a status byte, two more bytes, 468 grid bytes and a checksum at offset 471.
    for (uint32_t i = 0; i < kLscBytes; ++i) g[i] = NvmAt(block + 3 + i);
    if (xs && ys)
        const_cast<CImageSensorIMX314*>(this)->PerModuleComputeUniformLSCGridPos(kLscColumns, kLscRows, 0.01f, 0.99f,
                                                                                 0.01f, 0.99f, xs, ys);
    const uint16_t build = static_cast<uint16_t>(NvmByMap(eBuildHigh) << 8 | NvmByMap(eBuildLow));
    // On layout 3 the eModuleByte2 entry points at byte 0, which then holds 3, so this match needs
    // the other layout.
    const bool excluded = NvmByMap(eModuleByte) == 21 && (NvmByMap(eIntegrator) & 0xF8) == 0x48 &&
                          NvmByMap(eModuleByte2) == 12 && (build == 0x4080 || build == 0x4060);
    uint8_t sum = 0;
    // Summed before the corners are changed below, since the stored checksum covers the raw bytes.
    for (uint32_t i = 0; i < kLscBytes; ++i) sum = static_cast<uint8_t>(sum + g[i]);
    if (NvmAt(0) >= 0xF0) sum = static_cast<uint8_t>(sum + status + NvmAt(block + 1) + NvmAt(block + 2));
    // The upper six bits are the version: 0x0F is version 3 and 0x13 version 4, both with the two
    // low bits set.
    const uint32_t version = status >> 2;
    if (version == 3 || version == 4) {
        const int a = version == 3 ? 164 : 62, b = version == 3 ? 172 : 274;
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t r : {0u, kLscRows - 1})
                for (uint32_t c : {0u, kLscColumns - 1}) {
                    uint8_t& corner = g[k * 117 + r * kLscColumns + c];
                    const int neighbour = g[k * 117 + r * kLscColumns + (c == 0 ? 1 : kLscColumns - 2)];
                    // Pushes the corner further from its inner neighbour in the same row: corner
                    // 100 beside 86 becomes 113 in version 3 (14 * 164 / 172 = 13) and 103 in
                    // version 4. Neighbours are not corners, so the loop order does not matter.
                    corner = static_cast<uint8_t>(corner + (corner - neighbour) * a / b);
                }
    }
    // The stored byte must bring the sum to 0 modulo 256: a sum of 0xF0 needs 0x10. An all-zero
    // image also sums to 0 and is turned down by the status bits. The grid is filled in either
    // case.
    const bool sound = (status & 3) == 3 && static_cast<uint8_t>(NvmAt(block + 471) + sum) == 0;
    *valid = !excluded && sound ? 1 : 0;
}
