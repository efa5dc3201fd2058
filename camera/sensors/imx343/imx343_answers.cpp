// The IMX343 family's answers beyond modes and exposure: the information
// record, the HDR description, the SIFR clip levels, orientation and the
// quiet time.
#include <string.h>

#include "camera/sensors/imx343/image_sensor_imx343.h"
#include "camera/sensors/imx343/imx343_regs.h"
#include "framework/log/logger.h"

using namespace imx343reg;

// The caller's buffer must hold 32 bytes plus the module information: 24 bytes go before it and 8
// after. Fields are copied by byte position, so the record needs no alignment.
uint32_t CImageSensorIMX343::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    const uint32_t head[4] = {mAddress, 1000000, mTestPatterns, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit[2] = {2048, 0};
    memcpy(p + 16, limit, sizeof limit);
    // The rate counts 1/256 frame per second, so this is the longest frame time in microseconds: a
    // minimum rate of 256, one frame per second, gives 1000000. No row or a zero rate gives 0.
    const uint32_t longest = r && r->minFrameRate ? 256000000u / r->minFrameRate : 0;
    memcpy(p + 20, &longest, 4);
    memcpy(p + 24, &ModuleInfo(), sizeof(sCImageSensorModuleInfo));
    const uint16_t tail[2] = {376, InfoTailWord()};
    const uint32_t zero = 0;
    memcpy(p + 24 + sizeof(sCImageSensorModuleInfo), tail, sizeof tail);
    memcpy(p + 28 + sizeof(sCImageSensorModuleInfo), &zero, 4);
    return 0;
}

uint32_t CImageSensorIMX343::HDRConfigGet(int32_t index, sSensorHDRInfo* info) const {
    const sCImageSensorConfig* r = Row(index);
    if (!r || !info) return 1;
    const uint32_t top = PixelMaxValueGet(index);
    *info = {0, kUnity, r->blackLevel, top, top};
    return 0;
}

void CImageSensorIMX343::UpdateHdrWB(uint16_t gainR, uint16_t gainB) {
    if (!mSifrOn) return;
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return;
    // The gains are divisors below, so a zero in either one leaves both clip registers as they
    // were.
    if (gainR == 0 || gainB == 0) {
        CLogger::Print("%s: %s: a zero white-balance gain (%u, %u)\n", Name(), "UpdateHdrWB", gainR, gainB);
        return;
    }
    const float p = r->blackLevel;
    // The range above black shrinks as the gain grows, with 4096 as unity. With a black level of
    // 64, a gain of 4096 gives 1023 and 8192 gives 959 / 2 + 0.5 + 64 = 544.
    auto level = [p](uint16_t g) { return static_cast<uint32_t>((1023.0f - p) * 4096.0f / g + 0.5f + p); };
    UpdateQueue(kWbClipRed, level(gainR) & 0xFFFF, 2);
    UpdateQueue(kWbClipBlue, level(gainB) & 0xFFFF, 2);
    if (Commit(0, false) != 0 && mDbgLevel >= 10)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX343/CImageSensorIMX343", 0, "%s: WBClip update failred", Name());
}

uint32_t CImageSensorIMX343::OrientationRegValGet(uint32_t orientation) const {
    if (orientation <= 3) return orientation;
    if (mDbgLevel >= 10)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX356A/CImageSensorIMX356A", 0, "%s: %s: Unsupported orientation %u", Name(),
                       "OrientationRegValGet", orientation);
    // An unsupported orientation gets the same answer as orientation 0, so the caller cannot tell
    // them apart by the value.
    return 0;
}

uint32_t CImageSensorIMX343::OrientationFirstPixGet(uint32_t orientation) const {
    // Each orientation maps to its neighbour in the pair 0 and 1 or the pair 2 and 3. An
    // unsupported one answers 4, which no valid orientation gives.
    static constexpr uint32_t kFirst[4] = {1, 0, 3, 2};
    if (orientation <= 3) return kFirst[orientation];
    if (mDbgLevel >= 10)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX356A/CImageSensorIMX356A", 0, "%s: %s: Unsupported orientation %u", Name(),
                       "OrientationFirstPixGet", orientation);
    return 4;
}

// More lines than the readout counts as the whole readout.
uint32_t CImageSensorIMX343::ComputeQuietTime(uint32_t lines, bool) {
    const uint32_t read = mReadoutLines, shown = lines < read ? lines : read;
    // Half of the lines not shown come off the full readout. With 3000 lines read and 2000 asked
    // for, the result is 3000 - 500 + 97 = 2597; asking for 3000 or more gives 3097.
    const uint32_t quiet = read - (read - shown) / 2 + 97;
    UpdateQueue(kQuietTime, quiet & 0xFFFFFF, 3);
    return quiet;
}
