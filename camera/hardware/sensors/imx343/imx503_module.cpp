// The IMX503's module data of its own: the defect records it keeps as one
// bit stream of eleven categories, a mode's defect table of them, and the
// lens-shading grids of its three LSC revisions.
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx343/defect_stream_decoder.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx503.h"
#include "camera/hardware/sensors/imx343/imx343_helpers.h"
#include "framework/log/logger.h"

namespace {

using imx343family::kLsc15X;
using imx343family::kLsc15Y;

// Offsets are from the block's base. One lead-count byte is followed by ten count bytes, 0x14C1 to
// 0x14CA, so the records begin at 0x14CB; the last number of a byte or word category below is its
// index into those ten.
constexpr uint32_t kLeadCount = 0x14C0, kCounts = 0x14C1, kRecords = 0x14CB;

using imx343family::eDefectCount;
using imx343family::eDefectShape;

// The counts' seventh byte is the low byte of the sixth category's.
constexpr imx343family::sDefectCategory kCategories[11] = {
    {25, 0, 4, eDefectShape::kColumn4, eDefectCount::kByte, 0},
    {27, 2, 2, eDefectShape::kPairStep2, eDefectCount::kByte, 1},
    {27, 2, 2, eDefectShape::kPairStep4, eDefectCount::kByte, 2},
    {26, 1, 2, eDefectShape::kPairStep6, eDefectCount::kByte, 3},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 4},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kWord, 5},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 7},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 8},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 9},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kHermit, 0},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kHermit, 1},
};

// Grid positions as fractions of the width or height, closer together near the edges than in the
// middle. Each array's length has to agree with kColumns and kRows in PerModuleLSCInfoGet, because
// the copy takes its length from there.
constexpr float kLsc17X[17] = {0.01f, 0.03f, 0.05f, 0.1f,  0.18f, 0.26f, 0.34f, 0.42f, 0.5f,
                               0.58f, 0.66f, 0.74f, 0.82f, 0.9f,  0.95f, 0.97f, 0.99f};
constexpr float kLsc17Y[13] = {0.01f, 0.04f, 0.07f, 0.14f, 0.26f, 0.38f, 0.5f,
                               0.62f, 0.74f, 0.86f, 0.93f, 0.96f, 0.99f};
constexpr float kLsc19X[19] = {0.01f, 0.025f, 0.05f, 0.08f, 0.12f, 0.18f, 0.26f, 0.34f,  0.42f, 0.5f,
                               0.58f, 0.66f,  0.74f, 0.82f, 0.88f, 0.92f, 0.95f, 0.975f, 0.99f};
constexpr float kLsc19Y[15] = {0.01f, 0.03f, 0.06f, 0.1f, 0.14f, 0.26f, 0.38f, 0.5f,
                               0.62f, 0.74f, 0.86f, 0.9f, 0.94f, 0.97f, 0.99f};

}  // namespace

// The counts are the module's (and the parser's): the list stops at its
// 600 places, a category at the image's end, the parser's two categories
// at their 25-byte buffer; what was not read is logged and answered.
uint32_t CImageSensorIMX503::LoadDefectTable503(uint16_t base, uint16_t columnOffset, uint16_t rowOffset) {
    // A base at or past the image's end gives size 0 with the pointer left at the image's start,
    // so the pointer never leaves the image and the decoder is told there is nothing to read.
    const uint32_t size = base < mNvmSize ? mNvmSize - base : 0;
    const uint8_t* image = mNvm + (base < mNvmSize ? base : 0);
    // Zeroed, as are the counts, so without a parser the two kHermit categories are simply empty.
    uint8_t hermit[2][kHermitBuffer] = {};
    imx343family::sDefectHermits hermits{{hermit[0], hermit[1]}, kHermitBuffer, {}};
    if (mNvmParser) {
        hermits.count[0] = mNvmParser->GetD50HermitDefectCount();
        hermits.count[1] = mNvmParser->GetDarkHermitDefectCount();
        mNvmParser->GetD50HermitDefecList(hermit[0], sizeof hermit[0]);
        mNvmParser->GetDarkHermitDefecList(hermit[1], sizeof hermit[1]);
    }
    const uint32_t lead = size > kLeadCount ? image[kLeadCount] : 0;
    // The lead records come first, 25 bits apiece, and the stream resumes on a whole byte. Three
    // of them take 75 bits, rounded up to 10 bytes, so the categories' records start at 0x14D5.
    const imx343family::sDefectStream layout{kCategories, 11, false, kCounts, kRecords + (lead * 25 + 7) / 8};
    const uint32_t dropped =
        imx343family::DecodeDefectStream(layout, image, size, hermits, columnOffset, rowOffset, mDefects503);
    if (dropped)
        CLogger::Print("%s: %s: %u defect records dropped (the list's %u places, the image's or buffer's end)\n",
                       Name(), "LoadDefectTable", dropped, kMaxDefects503);
    return dropped;
}

uint32_t CImageSensorIMX503::StaticDefectTableGet(uint32_t mode, sSensorStaticDefectTable* info, uint32_t* count,
                                                  uint16_t (*records)[5]) {
    const auto at = reinterpret_cast<uintptr_t>(mDefectRaw503);
    // Rounds the raw buffer's address up to a multiple of 64, for example 0x1008 to 0x1040. Up to
    // 63 bytes are lost at the front, so mDefectRaw503 must be that much larger than the table.
    auto* table = reinterpret_cast<uint32_t*>((at + 63) & ~static_cast<uintptr_t>(63));
    return DefectTableFrom(mDefects503.at, mDefects503.count, mDefectWords503, table, mode, info, count, records);
}

uint32_t CImageSensorIMX503::PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const {
    if (CImageSensorIMX343::PDAFInfoGet(config, sensor) != 0) return 1;
    // Halved only after the base class has filled the window in and answered 0.
    if (IsSifrOn(static_cast<int32_t>(config))) sensor->window.h /= 2;
    return 0;
}

// Revisions 0 and 1 share the first grid, 2 takes the second and 3 the third. The byte counts are
// columns times rows times four, as in 17 * 13 * 4 = 884. Above 3 the outputs are left untouched,
// so a caller has to preset them.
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

// A fake part returns before anything is written, `valid` included.
void CImageSensorIMX503::PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const {
    if (mFake) return;
    uint32_t columns = 0, rows = 0, bytes = 0;
    PerModuleLSCInfoGet(&columns, &rows, &bytes);
    // The zero preset above marks an unsupported revision here, which skips the copy and then
    // leaves `ok` at 0. The caller's arrays need room for up to 19 and 15 floats.
    if (xs && ys && columns) {
        memcpy(xs, columns == 15 ? kLsc15X : columns == 17 ? kLsc17X : kLsc19X, columns * sizeof(float));
        memcpy(ys, columns == 15 ? kLsc15Y : columns == 17 ? kLsc17Y : kLsc19Y, rows * sizeof(float));
    }
    uint8_t ok = 0;
    if (bytes && ModuleLSCGet(grid, bytes)) ok = 1;
    if (valid) *valid = ok;
}
