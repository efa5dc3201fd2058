// The IMX343 family's answers beyond modes and exposure: the information
// record, the HDR description, the SIFR clip levels, orientation and the
// quiet time.
#include <string.h>

#include "camera/hardware/sensors/imx343/image_sensor_imx343.h"
#include "camera/hardware/sensors/imx343/imx343_regs.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "framework/log/logger.h"

using namespace imx343reg;

// The record is filled by byte offset: 16 bytes of head, two 16-bit words at 16, the frame time at
// 20, the module information at 24, then 8 closing bytes. The caller's buffer must therefore hold
// 32 bytes more than sCImageSensorModuleInfo, as no size is passed in.
uint32_t CImageSensorIMX343::InfoGet(void* record) {
    if (!record) return 1;
    auto* p = static_cast<uint8_t*>(record);
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    const uint32_t head[4] = {mAddress, 1000000, mTestPatterns, 1};
    memcpy(p, head, sizeof head);
    const uint16_t limit[2] = {2048, 0};
    memcpy(p + 16, limit, sizeof limit);
    // A missing row or a zero minFrameRate gives 0 instead of a division by zero. A minFrameRate
    // of 7680 gives 33333.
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

// Does nothing while SIFR is off or no mode is set. Both levels are queued before the one Commit,
// and a failure is only logged since nothing is returned.
void CImageSensorIMX343::UpdateHdrWB(uint16_t gainR, uint16_t gainB) {
    if (!mSifrOn) return;
    const sCImageSensorConfig* r = Row(mCurrentConfig);
    if (!r) return;
    // The gains are divisors in the level below, so a zero must be turned away before it.
    if (gainR == 0 || gainB == 0) {
        CLogger::Print("%s: %s: a zero white-balance gain (%u, %u)\n", Name(), "UpdateHdrWB", gainR, gainB);
        return;
    }
    const float p = r->blackLevel;
    // The range above the black level is scaled by 4096 / gain and the black level added back.
    // With a black level of 64, a gain of 4096 gives 1023 and a gain of 8192 gives 544.
    auto level = [p](uint16_t g) { return static_cast<uint32_t>((1023.0f - p) * 4096.0f / g + 0.5f + p); };
    UpdateQueue(kWbClipRed, level(gainR) & 0xFFFF, 2);
    UpdateQueue(kWbClipBlue, level(gainB) & 0xFFFF, 2);
    if (Commit(0, false) != 0 && mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX343/CImageSensorIMX343", 0, "%s: WBClip update failred", Name());
}

// An unsupported orientation falls back to 0, which is also a valid answer, so only the log tells
// the two apart.
uint32_t CImageSensorIMX343::OrientationRegValGet(uint32_t orientation) const {
    if (orientation <= 3) return orientation;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX356A/CImageSensorIMX356A", 0, "%s: %s: Unsupported orientation %u",
                       Name(), "OrientationRegValGet", orientation);
    return 0;
}

uint32_t CImageSensorIMX343::OrientationFirstPixGet(uint32_t orientation) const {
    // Neighbours are swapped, 0 with 1 and 2 with 3. The failure answer of 4 lies outside this
    // table, so a caller can recognise it.
    static constexpr uint32_t kFirst[4] = {1, 0, 3, 2};
    if (orientation <= 3) return kFirst[orientation];
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Error("ERR: ", "drivers/SENSOR/IMX356A/CImageSensorIMX356A", 0, "%s: %s: Unsupported orientation %u",
                       Name(), "OrientationFirstPixGet", orientation);
    return 4;
}

// More lines than the readout counts as the whole readout.
uint32_t CImageSensorIMX343::ComputeQuietTime(uint32_t lines, bool) {
    // The clamp keeps the unsigned subtraction below from wrapping.
    const uint32_t read = mReadoutLines, shown = lines < read ? lines : read;
    // Half of the lines not shown are taken off the readout. With 3024 read and 2000 asked for,
    // 3024 - 512 + 97 = 2609; the whole readout gives 3121.
    const uint32_t quiet = read - (read - shown) / 2 + 97;
    // The value is only queued here; sending it is left to a later Commit.
    UpdateQueue(kQuietTime, quiet & 0xFFFFFF, 3);
    return quiet;
}

// ---- the optical-black readings

namespace {

// High byte first; the cast to 16 bits carries the sign, so FF C0 reads as -64.
int32_t signedWord(const uint8_t* b) { return static_cast<int16_t>(b[0] << 8 | b[1]); }
// {sign, high, low}: a non-zero sign byte sets the upper 16 bits.
int32_t signedTriple(const uint8_t* b) {
    // {1, FF, F0} gives -16, while {0, FF, F0} stays 65520.
    uint32_t v = uint32_t{b[1]} << 8 | b[2];
    if (b[0]) v |= 0xFFFF0000u;
    return static_cast<int32_t>(v);
}

}  // namespace

// Each output array needs five entries: 0 to 3 for the colours and 4 for the total. A reading that
// is not asked for or fails is stored as 0, so callers can't tell it from a true zero.
void CImageSensorIMX343::ReadBlackLevel(int32_t* ev0, int32_t* evm, bool total, bool colours, bool evmToo) {
    if (ev0) {
        uint8_t b[8] = {};
        ev0[4] = total && ReadBytes(0x0400, b, 2) == 0 ? signedWord(b) : 0;
        if (colours && ReadBytes(0x0404, b, 8) == 0) {
            // The words arrive in the order 1, 0, 3, 2 of the output's indices; the other readings
            // here use the same order.
            ev0[1] = signedWord(b), ev0[0] = signedWord(b + 2), ev0[3] = signedWord(b + 4), ev0[2] = signedWord(b + 6);
        } else {
            ev0[0] = ev0[1] = ev0[2] = ev0[3] = 0;
        }
        // The total is limited along with the colours: a reading of 70 becomes 64 and -100 becomes
        // -64.
        for (int i = 0; i < 5; ++i) {
            if (ev0[i] >= -64 && ev0[i] <= 64) continue;
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Print("BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n", i, static_cast<int>(ev0[i]));
            ev0[i] = ev0[i] < 0 ? -64 : 64;
        }
    }
    if (!evm) return;
    uint8_t level[3] = {}, groups[12] = {};
    // Both reads must succeed, or all five values become 0. Unlike the first array, these values
    // are not clamped.
    if (evmToo && ReadBytes(0x04B5, level, 3) == 0 && ReadBytes(0x04BD, groups, 12) == 0) {
        evm[4] = signedTriple(level);
        evm[1] = signedTriple(groups), evm[0] = signedTriple(groups + 3), evm[3] = signedTriple(groups + 6),
        evm[2] = signedTriple(groups + 9);
    } else {
        for (int i = 0; i < 5; ++i) evm[i] = 0;
    }
}

// Takes 16-bit words from its own registers, not the sign-and-word triples used above, and clamps
// them to +/-64. The total and the colours can fail separately.
void CImageSensorIMX343::ReadEVMBlackLevel(int32_t* evm, bool total, bool colours) {
    if (!evm) return;
    uint8_t b[8] = {};
    evm[4] = total && ReadBytes(0x0402, b, 2) == 0 ? signedWord(b) : 0;
    if (colours && ReadBytes(0x040C, b, 8) == 0) {
        evm[1] = signedWord(b), evm[0] = signedWord(b + 2), evm[3] = signedWord(b + 4), evm[2] = signedWord(b + 6);
    } else {
        evm[0] = evm[1] = evm[2] = evm[3] = 0;
    }
    for (int i = 0; i < 5; ++i) {
        if (evm[i] >= -64 && evm[i] <= 64) continue;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("BlkAvg EVM data clamped to +/-64 (color=%d read=%d)\n", i, static_cast<int>(evm[i]));
        evm[i] = evm[i] < 0 ? -64 : 64;
    }
}

// The reads change nothing of the driver: the const slots may make them.
void CImageSensorIMX343::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int32_t ev0[5] = {}, evm[5] = {};
    // The five arguments select the overload above, so this does not call itself. That overload
    // fills index 4, hence the five-entry locals.
    const_cast<CImageSensorIMX343*>(this)->ReadBlackLevel(ev0, evm, true, true, true);
    BlackLevelWords(ev0, first);
    BlackLevelWords(evm, second);
}

void CImageSensorIMX343::ReadEVMBlackLevel(uint32_t* levels) const {
    int32_t out[5] = {};
    const_cast<CImageSensorIMX343*>(this)->ReadEVMBlackLevel(out, true, true);
    BlackLevelWords(out, levels);
}

uint32_t CImageSensorIMX343::BlackLevelClampEnable(bool on) {
    UpdateQueue(0x7511, on ? 0x20 : 0x21, 1);
    UpdateQueue(0x7523, on ? 0x11 : 0x10, 1);
    // This register is written only when switching off; switching on leaves it as it is.
    if (!on) UpdateQueue(0x7514, 0x08, 1);
    return Commit(0, false);
}

// Codes 190 and 191 set the sync mode, and 102 to 104 are consumed; none of them changes the debug
// level. The remaining codes go to the base class.
int CImageSensorIMX343::DbgLevelSet(int code) {
    if (code == 190 || code == 191) {
        mSyncMode = code == 190 ? 1 : 0;
        CLogger::Print("%s: SyncMode %d\n", "DbgLevelSet", static_cast<int>(mSyncMode));
        return mDbgLevel;
    }
    // Must come before the range test below, which also catches 104 and returns.
    if (code == 104) CalibrationReport();
    if (code >= 102 && code <= 104) return mDbgLevel;
    return CImageSensor::DbgLevelSet(code);
}
