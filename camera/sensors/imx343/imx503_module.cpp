// The IMX503's module data of its own: the defect records it keeps as one
// bit stream of eleven categories, a mode's defect table of them, and the
// lens-shading grids of its three LSC revisions.
#include <string.h>

#include "camera/calibration/nvm_dual_camera.h"
#include "camera/sensors/imx343/image_sensor_imx503.h"
#include "camera/sensors/imx343/imx343_helpers.h"
#include "framework/log/logger.h"

namespace {

using imx343family::kLsc15X;
using imx343family::kLsc15Y;

constexpr uint32_t kLeadCount = 0x14C0, kCounts = 0x14C1, kRecords = 0x14CB;

// A category's record: its bits, where its column (13 bits) and row (12)
// fields start, its type bits, and the pixels a record stands for.
struct sCategory {
    uint8_t bits, columnAt, rowAt, typeBits, pixels;
};
constexpr sCategory kCategories[11] = {{25, 12, 0, 0, 4}, {27, 14, 2, 2, 2}, {27, 14, 2, 2, 2}, {26, 13, 1, 1, 2},
                                       {25, 12, 0, 0, 1}, {25, 12, 0, 0, 1}, {25, 12, 0, 0, 1}, {25, 12, 0, 0, 1},
                                       {25, 12, 0, 0, 1}, {25, 12, 0, 0, 1}, {25, 12, 0, 0, 1}};

// Pixel j (in rows, columns) of a record of `type` in `category`.
void partner(uint32_t category, uint32_t type, uint32_t j, int32_t& row, int32_t& column) {
    if (j == 0) return;
    if (category == 0) {
        row += static_cast<int32_t>(j);
    } else if (category == 1 || category == 2) {
        const int32_t d = category == 1 ? 2 : 4;
        static constexpr int32_t kRows[4] = {0, 1, 1, 1}, kColumns[4] = {1, 1, 0, -1};
        row += kRows[type & 3] * d;
        column += kColumns[type & 3] * d;
    } else if (category == 3) {
        if (type & 1) column += 6;
        else row += 6;
    }
}

constexpr float kLsc17X[17] = {0.01f, 0.03f, 0.05f, 0.1f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                               0.58f, 0.66f, 0.74f, 0.82f, 0.9f, 0.95f, 0.97f, 0.99f};
constexpr float kLsc17Y[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f, 0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};
constexpr float kLsc19X[19] = {0.01f, 0.025f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                               0.58f, 0.66f,  0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.975f, 0.99f};
constexpr float kLsc19Y[15] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                               0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};

}  // namespace

// The counts are the module's (and the parser's): the list stops at its
// 600 places, a category at the image's end, the parser's two categories
// at their 25-byte buffer; what was not read is logged and answered.
uint32_t CImageSensorIMX503::LoadDefectTable503(uint16_t base, uint16_t columnOffset, uint16_t rowOffset) {
    mDefects503.Clear();
    const uint32_t size = base < mNvmSize ? mNvmSize - base : 0;
    const uint8_t* image = mNvm + (base < mNvmSize ? base : 0);
    auto byteAt = [&](uint32_t at) -> uint32_t { return at < size ? image[at] : 0; };
    uint8_t hermit[2][kHermitBuffer] = {};
    uint32_t hermitCount[2] = {};
    if (mNvmParser) {
        hermitCount[0] = mNvmParser->GetD50HermitDefectCount();
        hermitCount[1] = mNvmParser->GetDarkHermitDefectCount();
        mNvmParser->GetD50HermitDefecList(hermit[0], sizeof hermit[0]);
        mNvmParser->GetDarkHermitDefecList(hermit[1], sizeof hermit[1]);
    }
    const uint32_t start = kRecords + (byteAt(kLeadCount) * 25 + 7) / 8;
    sNvmBits bits{image, size};
    bool first = true;
    uint32_t dropped = 0;
    for (uint32_t category = 0; category < 11; ++category) {
        uint32_t count;
        if (category >= 9) count = hermitCount[category - 9];
        else if (category == 5) count = byteAt(kCounts + 5) << 8 | byteAt(kCounts + 6);
        else if (category > 5) count = byteAt(kCounts + category + 1);
        else count = byteAt(kCounts + category);
        if (count == 0) continue;
        sNvmBits own{hermit[category >= 9 ? category - 9 : 0], kHermitBuffer};
        sNvmBits& in = category >= 9 ? own : bits;
        if (category >= 9) {
            in.Seek(0, 5);
        } else if (first) {
            in.Seek(start, 7);
            first = false;
        } else {
            in.Align();
        }
        in.overrun = false;
        const sCategory& c = kCategories[category];
        uint32_t e = 0;
        for (; e < count && !mDefects503.full; ++e) {
            const uint32_t record = in.Read(c.bits);
            if (in.overrun) break;
            const uint32_t type = record & ((1u << c.typeBits) - 1);
            const int32_t column = static_cast<int32_t>((record >> c.columnAt) & 0x1FFF) - columnOffset;
            const int32_t row = static_cast<int32_t>((record >> c.rowAt) & 0xFFF) - rowOffset;
            for (uint32_t j = 0; j < c.pixels; ++j) {
                int32_t r = row, k = column;
                partner(category, type, j, r, k);
                mDefects503.Add(r, k);
            }
        }
        dropped += count - e;
    }
    if (dropped)
        CLogger::Print("%s: %s: %u defect records dropped (the list's %u places, the image's or buffer's end)\n", Name(),
                       "LoadDefectTable", dropped, kMaxDefects503);
    mDefects503.Sort();
    return dropped;
}

uint32_t CImageSensorIMX503::StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5]) {
    const auto at = reinterpret_cast<uintptr_t>(mDefectRaw503);
    auto* table = reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    return DefectTableFrom(mDefects503.at, mDefects503.count, mDefectWords503, table, mode, info, count, records);
}

void CImageSensorIMX503::PerModuleLSCInfoGet(uint32_t* columns, uint32_t* rows, uint32_t* bytes) const {
    if (mLscRevision > 3) {
        CLogger::Print("unsupported LSC version 0x%x\n", mLscRevision);
        return;
    }
    const uint32_t grid = mLscRevision < 2 ? 0 : mLscRevision - 1;
    static constexpr uint32_t kColumns[3] = {15, 17, 19}, kRows[3] = {11, 13, 15}, kBytes[3] = {660, 884, 1140};
    if (columns) *columns = kColumns[grid];
    if (rows) *rows = kRows[grid];
    if (bytes) *bytes = kBytes[grid];
}

void CImageSensorIMX503::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    if (mFake) return;
    uint32_t columns = 0, rows = 0, bytes = 0;
    PerModuleLSCInfoGet(&columns, &rows, &bytes);
    if (xs && ys && columns) {
        memcpy(xs, columns == 15 ? kLsc15X : columns == 17 ? kLsc17X : kLsc19X, columns * sizeof(float));
        memcpy(ys, columns == 15 ? kLsc15Y : columns == 17 ? kLsc17Y : kLsc19Y, rows * sizeof(float));
    }
    uint8_t ok = 0;
    if (mNvmParser && grid && bytes) ok = mNvmParser->GetLSC(grid, bytes) ? 1 : 0;
    if (valid) *valid = ok;
}
