// The coded defect stream of the family's later modules: sections of
// single pixels, pairs and blocks from the image, and two sections of
// single pixels the block-registry container holds.
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/hardware/sensors/imx343/defect_stream_decoder.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "framework/log/logger.h"

namespace {

using imx343family::eDefectCount;
using imx343family::eDefectShape;

// The counts' seventh byte is the low byte of the sixth section's.
constexpr imx343family::sDefectCategory kSections[12] = {
    {25, 0, 8, eDefectShape::kBlock2x4, eDefectCount::kByte, 0},
    {27, 2, 2, eDefectShape::kPairStep2, eDefectCount::kByte, 1},
    {27, 2, 2, eDefectShape::kPairStep4, eDefectCount::kByte, 2},
    {26, 1, 2, eDefectShape::kPairStep6, eDefectCount::kByte, 3},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 4},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kWord, 5},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 7},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 8},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 9},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kByte, 10},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kHermit, 0},
    {25, 0, 1, eDefectShape::kSingle, eDefectCount::kHermit, 1},
};

}  // namespace

uint32_t CImageSensorIMX343::LoadDefectStream(uint16_t base, eStreamSplit split, uint16_t xOffset, uint16_t yOffset) {
    // The container's sections are copied whole into a buffer of
    // kHermitBytes; entries past it are not read.
    uint8_t hermit[2][kHermitBytes] = {};
    imx343family::sDefectHermits hermits{{hermit[0], hermit[1]}, kHermitBytes, {}};
    if (mNvmParser) {
        hermits.count[0] = mNvmParser->GetD50HermitDefectCount();
        hermits.count[1] = mNvmParser->GetDarkHermitDefectCount();
        mNvmParser->GetD50HermitDefecList(hermit[0], sizeof hermit[0]);
        mNvmParser->GetDarkHermitDefecList(hermit[1], sizeof hermit[1]);
    }
    const imx343family::sDefectStream layout{kSections, 12, split == eStreamSplit::eColumnHigh, base + 0xB00u,
                                             base + 0xB0Bu};
    const uint32_t dropped =
        imx343family::DecodeDefectStream(layout, mNvm, mNvmSize, hermits, xOffset, yOffset, mDefects);
    if (dropped)
        CLogger::Print("%s: %s: %u coded defects dropped (the list's %u entries, the stream's end)\n", Name(),
                       "LoadDefectTable", dropped, kMaxDefects);
    return dropped;
}
