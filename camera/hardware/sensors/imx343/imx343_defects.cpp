// The IMX343 family's module data beyond the image's read: the defect
// pixels of its thirteen categories, a mode's static defect table, and
// the per-module lens-shading grid.
#include <stdlib.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace {

// Placed in the static table ahead of the first pixel whose row is 2048 or more.
constexpr uint32_t kMarker = 0x00FFFFFF;
// 15 x 11 grid points at 4 bytes each make the 660 bytes.
constexpr uint32_t kLscColumns = 15, kLscRows = 11, kLscBytes = 660;
constexpr float kLscXs[kLscColumns] = {0.01f, 0.04f, 0.12f, 0.2f, 0.28f, 0.36f, 0.43f, 0.5f,
                                       0.57f, 0.64f, 0.72f, 0.8f, 0.88f, 0.96f, 0.99f};
constexpr float kLscYs[kLscRows] = {0.01f, 0.05f, 0.17f, 0.28f, 0.4f, 0.5f, 0.6f, 0.72f, 0.83f, 0.95f, 0.99f};

// Words hold the row above bit 13 and the column in the low 13 bits, so this sorts by row, then
// column. Comparing instead of subtracting keeps large keys from giving a wrong sign.
int wordOrder(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    const uint32_t kx = (x >> 13) * 65536 + (x & 0x1FFF), ky = (y >> 13) * 65536 + (y & 0x1FFF);
    return kx < ky ? -1 : kx > ky ? 1 : 0;
}

// Element 1 is the row and element 0 the column, which gives the records the same order as the
// sorted words.
int recordOrder(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    const uint32_t kx = uint32_t{x[1]} << 16 | x[0], ky = uint32_t{y[1]} << 16 | y[0];
    return kx < ky ? -1 : kx > ky ? 1 : 0;
}

// The Bayer-preserving 2 x 2 binning of one coordinate.
int32_t binned(int32_t c) { return 2 * (c / 4) + ((c % 4 == 1 || c % 4 == 3) ? 1 : 0); }

}  // namespace

uint32_t CImageSensorIMX343::PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const {
    const sCImageSensorConfig* r = Row(static_cast<int32_t>(config));
    if (!sensor || !r) return 1;
    const sDefectWindow w = DefectWindow(config);
    const int32_t binX = r->binH + 1, binY = r->binV + 1;
    *sensor = {};
    sensor->descr = mPdafDescr;
    sensor->unit = mPdafDescr ? &mPdafUnit : nullptr;
    // The crop and the size count output pixels, so both are multiplied by the binning to get
    // sensor pixels: a width of 2112 with binH 1 spans 4224.
    sensor->window = {w.x0 + w.cropX * binX, w.y0 + w.cropY * binY, binX * r->width, binY * r->height};
    sensor->binX = binX;
    sensor->binY = binY;
    return 0;
}

void CImageSensorIMX343::PDAFInfoGet(sSensorPDAFInfo* info) const {
    if (!info) return;
    *info = {};
    PDAF::Sensor s = {};
    static_assert(sizeof s == sizeof *info);
    const int16_t mode = CurrentConfigGet();
    // With no mode set, mode 0 is described. If the lookup fails the caller's record stays zeroed.
    if (PDAFInfoGet(mode < 0 ? 0u : static_cast<uint32_t>(mode), &s) == 0) memcpy(info, &s, sizeof s);
}

CImageSensorIMX343::sDefectWindow CImageSensorIMX343::DefectWindow(uint32_t mode) const {
    const imx343cfg::sWindow& w = imx343cfg::Window(mode);
    return {w.x0, w.y0, w.cropX, w.cropY};
}

// The counts are the module's: the list stops at its 500 entries and each
// category's stream at the image's end, with a line saying so.
void CImageSensorIMX343::LoadDefectTable(uint16_t base, uint16_t base2, uint16_t xOffset, uint16_t yOffset) {
    mDefects.Clear();
    // Any other orientation is logged and then loaded as if unmirrored.
    const bool supported = mOrientation == 0 || mOrientation == 3;
    if (!supported && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX343/CImageSensorIMX343", 0,
                       "%s: %s: Unsupport sensor orientation %u", Name(), "LoadDefectTable", mOrientation);
    const bool mirrored = mOrientation == 3;
    const sCImageSensorConfig* r0 = Row(0);
    // Mirroring is done against the size of mode 0, whatever mode is current.
    const int32_t width = r0 ? r0->width : 4224, height = r0 ? r0->height : 3024;
    // A count beyond the image reads as 0, so its category is skipped.
    auto byteAt = [&](uint32_t at) -> uint32_t { return at < mNvmSize ? mNvm[at] : 0; };
    sNvmBits bits{mNvm, mNvmSize};
    bool first = true, cut = false;
    // One more than the number of leading bits in each category's records, which are thus 25 to 27
    // bits long.
    static constexpr uint8_t kQ[13] = {1, 3, 3, 2, 1, 1, 0, 1, 1, 1, 1, 1, 1};
    for (uint32_t category = 0; category < 13 && !mDefects.full && !cut; ++category) {
        // Category 5 has a two-byte count whose low byte sits where category 6's would be. The 0
        // in kQ would also wrap in the subtraction below.
        if (category == 6) continue;
        uint32_t count;
        if (category == 11) count = byteAt(base2 + 0xA85u);
        else if (category == 12) count = byteAt(base2 + 0xA9Cu);
        else if (category == 5) count = byteAt(base + 0xB05u) << 8 | byteAt(base + 0xB06u);
        else count = byteAt(base + 0xB00u + category);
        if (count == 0) continue;
        if (category == 11) {
            bits.Seek(base2 + 0xA86u, 5);
        } else if (category == 12) {
            bits.Seek(base2 + 0xA9Du, 5);
        } else if (first) {
            // Only the first category with entries seeks; the later ones follow it in the same
            // stream, so the order of the loop matters. Categories 11 and 12 have their own
            // places.
            bits.Seek(base + 0xB0Bu, 7);
            first = false;
        } else {
            bits.Align();
        }
        bits.overrun = false;
        for (uint32_t e = 0; e < count && !mDefects.full; ++e) {
            bits.Read(kQ[category] - 1u);
            const int32_t x = static_cast<int32_t>(bits.Read(13)) - xOffset;
            const int32_t y = static_cast<int32_t>(bits.Read(12)) - yOffset;
            // Tested after the whole record is read and before its coordinates are used. The cut
            // also ends the outer loop, so no later category is loaded.
            if (bits.overrun) {
                cut = true;
                break;
            }
            const int32_t s = mirrored ? -1 : 1;
            const uint32_t pixels = category == 0 ? 8 : 1;
            for (uint32_t k = 0; k < pixels; ++k) {
                // Category 0 covers two columns by four rows: 100, 40 marks columns 100-101 and
                // rows 40-43. When mirrored the steps are negative, so with a width of 4224
                // columns 100 and 99 become 4123 and 4124.
                int32_t px = x + (k & 1) * s, py = y + static_cast<int32_t>(k / 2) * s;
                if (mirrored) {
                    px = width - 1 - px;
                    py = height - 1 - py;
                }
                mDefects.Add(py, px);
            }
        }
    }
    if (mDefects.full)
        CLogger::Print("%s: %s: the defect list is full at %u entries\n", Name(), "LoadDefectTable", kMaxDefects);
    if (cut) CLogger::Print("%s: %s: a defect category runs past the module image\n", Name(), "LoadDefectTable");
    // Sorted even when the load was cut short, as the entries read so far are kept.
    mDefects.Sort();
}

uint32_t CImageSensorIMX343::StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5]) {
    return DefectTableFrom(mDefects.at, mDefects.count, mDefectWords, DefectTable(), mode, info, count, records);
}

// The words array is scratch space for up to listCount entries, and table needs one more for the
// marker. A mode without a row returns 1 with the outputs already cleared.
uint32_t CImageSensorIMX343::DefectTableFrom(const sSensorDefect* list, uint32_t listCount, uint32_t* words,
                                             uint32_t* table, uint32_t mode, sSensorStaticDefectTable* info,
                                             uint32_t* count, uint16_t (*records)[5]) {
    if (info) *info = {};
    if (count) *count = 0;
    const sCImageSensorConfig* r = Row(static_cast<int32_t>(mode));
    if (!r) return 1;
    const sDefectWindow w = DefectWindow(mode);
    uint32_t kept = 0;
    for (uint32_t i = 0; i < listCount; ++i) {
        int32_t dy = static_cast<int32_t>(list[i].row) - w.y0, dx = static_cast<int32_t>(list[i].column) - w.x0;
        // Pixels left of or above the window go before binning, whose remainder test expects
        // coordinates of zero or more.
        if (dx < 0 || dy < 0) continue;
        // Binning folds 4, 5, 6, 7 onto 2, 3, 2, 3, so the colour is kept but two pixels can land
        // on one. The crop is in binned pixels and is subtracted afterwards.
        if (r->binV) dy = binned(dy);
        if (r->binH) dx = binned(dx);
        const int32_t y = dy - w.cropY, x = dx - w.cropX;
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(r->width) || y >= static_cast<int32_t>(r->height)) continue;
        const uint32_t word = (static_cast<uint32_t>(y) & 0x1FFF) << 13 | (static_cast<uint32_t>(x) & 0x1FFF);
        bool seen = false;
        // Drops the duplicates that binning makes. The words are still unsorted here, so each new
        // one is compared with those kept.
        for (uint32_t j = 0; j < kept && !seen; ++j) seen = words[j] == word;
        if (!seen) words[kept++] = word;
    }
    if (records) {
        // The records array must have room for every kept pixel; its size is not passed in.
        for (uint32_t i = 0; i < kept; ++i) {
            const uint16_t rec[5] = {static_cast<uint16_t>(words[i] & 0x1FFF), static_cast<uint16_t>(words[i] >> 13), 0,
                                     0x00FF, 0x00FF};
            memcpy(records[i], rec, sizeof rec);
        }
        if (kept) qsort(records, kept, sizeof records[0], recordOrder);
    }
    if (info && kept) {
        // The sort must come first: the single marker splits the table only if all rows from 2048
        // up follow it.
        qsort(words, kept, sizeof words[0], wordOrder);
        uint32_t n = 0;
        bool marked = false;
        for (uint32_t i = 0; i < kept; ++i) {
            if (!marked && (words[i] >> 13) >= 2048) {
                table[n++] = kMarker;
                marked = true;
            }
            // 24 bits keep just 11 bits of the row, so row 2050 is stored as 2 and the marker
            // before it tells it from row 2. Rows 100, 2048 and 2050 give four words, 16 bytes.
            table[n++] = words[i] & 0xFFFFFF;
        }
        *info = {table, n * 4, n};
        // Comes after the last write to the table; a word changed later would need another clean.
        ZIV_cache_clean(table, n * 4);
    }
    // Counts pixels without the marker, so it can be one less than the entries in info.
    if (count) *count = kept;
    return 0;
}

// ---- lens shading

void CImageSensorIMX343::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (columns) *columns = kLscColumns;
    if (rows) *rows = kLscRows;
    if (bytes) *bytes = kLscBytes;
}

// The block layout's grid from its container; the flat layout's valid
// only with both flag bits set and a zero 8-bit sum over the grid and its
// checksum byte.
void CImageSensorIMX343::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    // The positions are written only when both arrays are given.
    if (xs && ys) {
        memcpy(xs, kLscXs, sizeof kLscXs);
        memcpy(ys, kLscYs, sizeof kLscYs);
    }
    if (mNewNvmFormat) {
        uint8_t table[kLscBytes] = {};
        // Without a parser the caller gets a zero grid and a valid flag of 0.
        const bool ok = mNvmParser && mNvmParser->GetLSC(table, sizeof table);
        if (grid) memcpy(grid, table, sizeof table);
        if (valid) *valid = ok;
        return;
    }
    const uint32_t at = LscDataOffset();
    // Flags are at byte 0, the grid at 3 to 662 and the checksum at 663. The grid is copied before
    // it is checked, so callers must look at valid.
    if (grid) memcpy(grid, mNvm + at + 3, kLscBytes);
    uint8_t ok = 0;
    if ((mNvm[at] & 3) == 3) {
        uint8_t sum = mNvm[at + 663];
        // The cast keeps the sum to 8 bits: a grid summing to 0x34 needs a checksum of 0xCC.
        for (uint32_t i = 0; i < kLscBytes; ++i) sum = static_cast<uint8_t>(sum + mNvm[at + 3 + i]);
        ok = sum == 0;
    }
    if (valid) *valid = ok;
}
