// The IMX405 family's defect list: per class a count, then entries of
// {column code c (bits 12-24), row code r (bits 0-11)}, most significant
// bit first, at each part's positions and with its coordinate codes; and
// each mode's packed table and correction records.
#include <stdlib.h>
#include <string.h>

#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/sensor_nvm_window.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace {

// Turns the defect records of the module's NVM image into one pixel list in sensor coordinates,
// then maps that list into the output image of a chosen mode. LoadDefectTable fills mDefects from
// mNvm, so the image must be in place before it runs. StaticDefectTableGet walks mDefects, moves
// each pixel through the mode's window, binning and crop, and delivers the survivors as packed
// words, as five-field records or as a bare count. It uses the member mWindowWords as its scratch
// list, so two calls on one object must not overlap.
constexpr uint32_t kDefectCounts = 0xE00, kDefectStream = 0xE0B;

// The row and column codes fill the low 25 bits; the wider classes carry one or two bits above
// them, which LoadDefectTable reads past and drops.
uint32_t entryBits(uint32_t cls) { return cls == 1 || cls == 2 ? 27 : cls == 3 ? 26 : 25; }

constexpr uint32_t kMarker = 0xFFFFFF;

// The 2 x 2-binned Bayer image keeps two of every four lines.
int32_t binned(int32_t v) { return 2 * (v / 4) + v % 2; }

// Row first, then column. Rows from 2048 on therefore end up together at the end, which lets a
// single marker introduce them.
int wordOrder(const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    const uint32_t kx = (x >> 13) << 16 | (x & 0x1FFF), ky = (y >> 13) << 16 | (y & 0x1FFF);
    return kx < ky ? -1 : kx > ky ? 1 : 0;
}

// The same row-then-column order for records, whose field 0 is the column and field 1 the row.
int recordOrder(const void* a, const void* b) {
    const auto* x = static_cast<const uint16_t*>(a);
    const auto* y = static_cast<const uint16_t*>(b);
    const uint32_t kx = uint32_t{x[1]} << 16 | x[0], ky = uint32_t{y[1]} << 16 | y[0];
    return kx < ky ? -1 : kx > ky ? 1 : 0;
}

}  // namespace

// The module's counts are taken as far as the list's room and the image's
// end reach, with a line saying where the list was cut.
void CImageSensorIMX405Family::LoadDefectTable() {
    mDefects.Clear();
    sNvmBits bits{mNvm, kNvmBytes};
    bool first = true;
    for (uint32_t cls = 0; cls <= 12 && !mDefects.full; ++cls) {
        // There is no class 6 count: its byte is the low half of class 5's 16-bit count, so bytes
        // 0x01, 0x2C mean 300 entries of class 5.
        if (cls == 6) continue;
        const uint32_t n = cls == 11   ? mNvm[mDefectLayout.class11]
                           : cls == 12 ? mNvm[mDefectLayout.class12]
                           : cls == 5  ? uint32_t{mNvm[kDefectCounts + 5]} << 8 | mNvm[kDefectCounts + 6]
                                       : mNvm[kDefectCounts + cls];
        if (n == 0) continue;
        // Classes 11 and 12 sit apart from the stream, each behind its own count byte. The others
        // follow one another, so the first non-empty class starts the stream, whichever it is, and
        // later ones go on from the aligned position.
        if (cls >= 11) {
            bits.Seek((cls == 11 ? mDefectLayout.class11 : mDefectLayout.class12) + 1, 5);
        } else if (first) {
            bits.Seek(kDefectStream);
            first = false;
        } else {
            bits.Align();
        }
        // Cleared for each class, so a stream that ran past the image does not keep classes 11 and
        // 12 from being read at their own places. A full list, in contrast, ends the outer loop.
        bits.overrun = false;
        for (uint32_t e = 0; e < n && !bits.overrun && !mDefects.full; ++e) {
            const uint32_t entry = bits.Read(entryBits(cls));
            if (bits.overrun) break;
            const int32_t coded = cls < 11 || mDefectLayout.extraCoded ? 1 : 0;
            const int32_t r = static_cast<int32_t>(entry & 0xFFF) - coded * mDefectLayout.rowCode,
                          c = static_cast<int32_t>((entry >> 12) & 0x1FFF) - coded * mDefectLayout.columnCode;
            if (cls == 0) {
                // A class 0 entry stands for a block of four rows by two columns: row 100, column
                // 50 adds the eight pixels of rows 100 to 103 in columns 50 and 51.
                for (int32_t dy = 0; dy < 4; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx) mDefects.Add(r + dy, c + dx);
            } else {
                mDefects.Add(r, c);
            }
        }
        if (bits.overrun || mDefects.full)
            CLogger::Log("%s: defect list cut at %u pixels%s\n", Name(), mDefects.count,
                         bits.overrun ? ": the records run past the image" : "");
    }
    mDefects.Sort();
}

// Returns 1 with the count and info cleared for a mode past the table. Each output may be null,
// and what `count` means depends on which are given: packed words including the marker with info,
// else records written, else distinct pixels in the window.
uint32_t CImageSensorIMX405Family::StaticDefectTableGet(uint32_t mode, sDefectTable* info, uint32_t* count,
                                                        uint16_t (*records)[5], uint32_t room) {
    if (count) *count = 0;
    if (info) *info = {};
    sCImageSensorConfig m{};
    if (mode >= ModeCount() || ConfigGet(static_cast<int16_t>(mode), &m) != 0) return 1;
    const sDefectWindow w = DefectWindow(mode);
    const bool bin = BinnedMode(mode);
    uint32_t inWindow = 0, made = 0;
    for (uint32_t i = 0; i < mDefects.count; ++i) {
        // The list's origin on the array first.
        int32_t y = mDefects.at[i].row - w.row + mDefectLayout.rowBase,
                x = mDefects.at[i].column - w.column + mDefectLayout.columnBase;
        // Must come before binning, whose division truncates towards zero: binned(-2) is 0, which
        // would put a pixel from outside the window into the image.
        if (x < 0 || y < 0) continue;
        if (bin) x = binned(x), y = binned(y);
        // The crop is taken off after binning, so it counts output pixels, not array pixels.
        y -= w.cropRow;
        x -= w.cropColumn;
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(m.width) || y >= static_cast<int32_t>(m.height)) continue;
        const uint32_t word = static_cast<uint32_t>(y) << 13 | static_cast<uint32_t>(x);
        bool seen = false;
        // Binning folds pixels together and breaks the list's order: columns 4, 5, 6 become 2, 3,
        // 2. An equal word need not be the last one stored, so the whole list is searched.
        for (uint32_t j = 0; j < inWindow && !seen; ++j) seen = mWindowWords[j] == word;
        if (seen) continue;
        mWindowWords[inWindow++] = word;
        if (records && made < room) {
            const uint16_t rec[5] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, 0x00FF, 0x00FF};
            memcpy(records[made++], rec, sizeof rec);
        }
    }
    if (records && made) qsort(records, made, sizeof records[0], recordOrder);
    uint32_t words = 0;
    if (info && inWindow) {
        uint32_t* dpc = Dpc();
        qsort(mWindowWords, inWindow, sizeof mWindowWords[0], wordOrder);
        bool marked = false;
        for (uint32_t i = 0; i < inWindow; ++i) {
            // A stored word has 24 bits, which leaves 11 for the row. Row 2050, column 7 packs to
            // 0x1004007, so the marker goes out once and the word is stored as 0x004007, row 2 of
            // the upper half.
            if (!marked && (mWindowWords[i] >> 24) != 0) {
                dpc[words++] = kMarker;
                marked = true;
            }
            dpc[words++] = mWindowWords[i] & 0xFFFFFF;
        }
        *info = {dpc, words * 4, words};
        ZIV_cache_clean(dpc, words * 4);
    }
    if (count) *count = info ? words : records ? made : inWindow;
    return 0;
}
