// The coded defect stream of the family's later modules: sections of
// single pixels, pairs and blocks from the image, and two sections of
// single pixels the block-registry container holds.
#include <string.h>

#include "camera/calibration/nvm_dual_camera.h"
#include "camera/sensors/imx343/image_sensor_imx343.h"
#include "framework/log/logger.h"

namespace {

// An entry is a 12-bit row and a 13-bit column plus the type bits, so entryBits is 25 plus
// typeBits; pixels is how many defects one entry expands to.
struct sSection {
    uint8_t entryBits, typeBits, pixels;
};
constexpr sSection kSections[13] = {{25, 0, 8}, {27, 2, 2}, {27, 2, 2}, {26, 1, 2}, {25, 0, 1}, {25, 0, 1}, {0, 0, 0},
                                    {25, 0, 1}, {25, 0, 1}, {25, 0, 1}, {25, 0, 1}, {25, 0, 1}, {25, 0, 1}};

// Pixel j of an entry at (column, row) of `type` in `section`.
void derived(uint32_t section, uint32_t type, uint32_t j, int32_t& column, int32_t& row) {
    // Outside section 0, pixel 0 is the entry's own position and only later pixels are derived
    // from it.
    if (j == 0 && section != 0) return;
    switch (section) {
    case 0:
        // The eight pixels fill a block two columns wide and four rows high: pixel 7 lies one
        // column right and three rows down.
        column += j & 1;
        row += static_cast<int32_t>(j / 2);
        return;
    case 1:
    case 2: {
        const int32_t d = section == 1 ? 2 : 4;
        // The type gives the direction of the second pixel: right, down-right, down or down-left.
        // Type 3 in section 2 puts it at column - 4, row + 4.
        static constexpr int32_t kDx[4] = {1, 1, 0, -1}, kDy[4] = {0, 1, 1, 1};
        column += kDx[type & 3] * d;
        row += kDy[type & 3] * d;
        return;
    }
    case 3:
        if (type & 1) column += 6;
        else row += 6;
        return;
    default:
        return;
    }
}

}  // namespace

// Rebuilds the defect list from scratch and returns how many coded entries did not get in, with 0
// meaning that all were taken.
uint32_t CImageSensorIMX343::LoadDefectStream(uint16_t base, eStreamSplit split, uint16_t xOffset, uint16_t yOffset) {
    mDefects.Clear();
    // A count byte past the module data reads as 0, which makes its section empty.
    auto byteAt = [&](uint32_t at) -> uint32_t { return at < mNvmSize ? mNvm[at] : 0; };
    // The container's sections are copied whole into a buffer of
    // kHermitBytes; entries past it are not read.
    uint8_t hermit[2][kHermitBytes] = {};
    uint32_t hermitCount[2] = {};
    if (mNvmParser) {
        hermitCount[0] = mNvmParser->GetD50HermitDefectCount();
        hermitCount[1] = mNvmParser->GetDarkHermitDefectCount();
        mNvmParser->GetD50HermitDefecList(hermit[0], sizeof hermit[0]);
        mNvmParser->GetDarkHermitDefecList(hermit[1], sizeof hermit[1]);
    }
    sNvmBits bits{mNvm, mNvmSize};
    bool first = true;
    uint32_t dropped = 0;
    for (uint32_t section = 0; section < 13; ++section) {
        // The count byte this section would have is the low half of section 5's two-byte count, so
        // it must not be read as a count.
        if (section == 6) continue;
        uint32_t count;
        // Counts sit at 0xB00 to 0xB0A from the base. Section 5's is high byte first, so bytes 01
        // and 2C mean 300 entries.
        if (section >= 11) count = hermitCount[section - 11];
        else if (section == 5) count = byteAt(base + 0xB05u) << 8 | byteAt(base + 0xB06u);
        else count = byteAt(base + 0xB00u + section);
        if (count == 0) continue;
        sNvmBits own{hermit[section >= 11 ? section - 11 : 0], kHermitBytes};
        sNvmBits& in = section >= 11 ? own : bits;
        if (section >= 11) {
            in.Seek(0, 5);
        } else if (first) {
            // The entries begin right after the eleven count bytes. Only the first section with
            // entries seeks; later ones go on from where the previous one ended, so the section
            // order matters and an empty section takes no bits.
            in.Seek(base + 0xB0Bu, 7);
            first = false;
        } else {
            in.Align();
        }
        // The flag is cleared for each section, so that one which ran out does not end the next at
        // its first entry.
        in.overrun = false;
        const sSection& s = kSections[section];
        uint32_t e = 0;
        for (; e < count && !mDefects.full; ++e) {
            const uint32_t entry = in.Read(s.entryBits);
            if (in.overrun) break;
            // With no type bits the mask is 0 and the type is 0.
            const uint32_t type = entry & ((1u << s.typeBits) - 1);
            uint32_t columnField, rowField;
            if (split == eStreamSplit::eColumnHigh) {
                columnField = (entry >> 12) & 0x1FFF;
                rowField = entry & 0xFFF;
            } else {
                // In this split the type is lowest, then the row, then the column: for a 27-bit
                // entry they are bits 0 to 1, 2 to 13 and 14 to 26.
                rowField = (entry >> s.typeBits) & 0xFFF;
                columnField = (entry >> (s.typeBits + 12)) & 0x1FFF;
            }
            for (uint32_t j = 0; j < s.pixels; ++j) {
                int32_t column = static_cast<int32_t>(columnField) - xOffset;
                int32_t row = static_cast<int32_t>(rowField) - yOffset;
                derived(section, type, j, column, row);
                mDefects.Add(static_cast<int16_t>(row), static_cast<int16_t>(column));
            }
        }
        // Here e is the number of entries taken before the list filled or the bits ran out, so the
        // rest of the section counts as dropped.
        dropped += count - e;
    }
    if (dropped)
        CLogger::Print("%s: %s: %u coded defects dropped (the list's %u entries, the stream's end)\n", Name(),
                       "LoadDefectTable", dropped, kMaxDefects);
    // Defects arrive section by section, so the list is in order only after this.
    mDefects.Sort();
    return dropped;
}
