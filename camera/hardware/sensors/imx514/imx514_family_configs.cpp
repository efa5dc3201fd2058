// The IMX514 family's configuration records from each part's lists, mode
// set-up and streaming.
#include <string.h>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/sensors/imx514/image_sensor_imx514_family.h"
#include "camera/hardware/sensors/imx514/imx514_regs.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"

using namespace imx514reg::family;

namespace {

constexpr uint64_t kRateClocks = 261120000000ull;  // the pixel rate x 256
constexpr uint32_t kMaxFrameLength = 262142;
constexpr uint32_t kClockDivisor = 0x0100041E;

uint32_t pairValue(const sSensorRegister* r, uint32_t at, uint32_t n, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = v << 8 | (at + i < n ? (r[at + i].value & 0xFF) : 0);
    return v;
}

void fixedFields(sCImageSensorConfig& c, uint32_t index) {
    c.scale = 0x100;
    const uint32_t product = c.frameLength * c.minIntegration;  // 32 bits, as the part's tables hold it
    c.maxFrameRate = product ? static_cast<uint32_t>(kRateClocks / product) : 0;
    const uint64_t slowest = uint64_t{c.minIntegration} * kMaxFrameLength;
    c.minFrameRate = slowest ? static_cast<uint32_t>((kRateClocks + slowest - 1) / slowest) : 0;
    c.pixelClock = 1020000000u;
    c.index = index;
    c.blackLevel = 0x10;
    c.settleCount = 5;
    c.laneCode = 1;
    memcpy(c.link, &kClockDivisor, sizeof c.link);
    c.pixelFormat = 1;
}

}  // namespace

void CImageSensorIMX514Family::InitConfigList(sSensorConfigEntry* out, uint32_t count) const {
    for (uint32_t i = 0; i < count && i < mPart.configs; ++i) {
        out[i].registers = mPart.configList(i);
        out[i].registerCount = mPart.listWrites;
        out[i].name = mPart.configName(i);
    }
}

void CImageSensorIMX514Family::ParseSensorConfig(sSensorConfigEntry* entries, uint32_t count) {
    CLogger::Print("%s %lu\n", "ParseSensorConfig", static_cast<unsigned long>(count));
    if (count > mPart.configs) count = mPart.configs;
    for (bool& on : mSifrConfigOn) on = false;
    for (uint32_t i = 0; i < count; ++i) {
        sCImageSensorConfig& c = entries[i].config;
        c = sCImageSensorConfig{};
        c.sensorId = mPart.sensorId;
        const sSensorRegister* r = entries[i].registers;
        const uint32_t n = r ? entries[i].registerCount : 0;
        for (uint32_t k = 0; k < n; ++k) {
            switch (r[k].reg) {
                case 0x0155: c.frameLength = pairValue(r, k, n, 3), k += 2; break;
                case 0x015A: c.minIntegration = pairValue(r, k, n, 2), ++k; break;
                case 0x015C:
                    if (mPart.centreColumns) break;
                    c.readout[0] = static_cast<uint16_t>(pairValue(r, k, n, 2)), ++k;
                    break;
                case 0x0164: c.readout[1] = static_cast<uint16_t>(pairValue(r, k, n, 2)), ++k; break;
                case 0x0178: c.width = static_cast<uint16_t>(pairValue(r, k, n, 2)), ++k; break;
                case 0x017A: c.height = static_cast<uint16_t>(pairValue(r, k, n, 2)), ++k; break;
                case 0x0170: c.binH = static_cast<uint8_t>(r[k].value); break;
                case 0x0171: c.binV = static_cast<uint8_t>(r[k].value); break;
                case 0x018A:
                    mSifrConfigOn[i] = (r[k].value & 0xFF) == 4;
                    if (mSifrConfigOn[i]) {
                        c.height = static_cast<uint16_t>(c.height * 2);
                        c.mode = (c.binH & 3u) << 1 | (c.binV & 3u) << 3;
                    }
                    break;
                default: break;
            }
        }
        if (mPart.centreColumns) {
            const uint32_t columns = c.binH ? c.width * 2u : c.width;
            c.readout[0] = static_cast<uint16_t>(columns < mPart.centreColumns ? mPart.centreColumns - columns : 0);
        }
        fixedFields(c, i);
    }
}

const sCImageSensorConfig& CImageSensorIMX514Family::Row(int32_t index) const {
    return mTable[index >= 0 && static_cast<uint32_t>(index) < mPart.configs ? index : 0].config;
}

// 1056 MHz (top byte 1 or 2, else 1600 MHz) divided by byte 1, then byte 0.
uint32_t CImageSensorIMX514Family::DividedClock(const sCImageSensorConfig& c) {
    uint32_t code = 0;
    memcpy(&code, c.link, sizeof code);
    const auto top = static_cast<uint8_t>(code >> 24), div1 = static_cast<uint8_t>(code >> 8),
               div0 = static_cast<uint8_t>(code);
    const uint32_t base = (top == 1 || top == 2) ? 1056000000u : 1600000000u;
    return div1 && div0 ? base / div1 / div0 : 0;
}

uint32_t CImageSensorIMX514Family::InitSettingsSet(uint32_t index) {
    if (index >= mPart.configs) return 1;
    // A part that needs the host's key and boot sequence streams nothing
    // without them: its configuration is refused, and so its start.
    if (BootSequence(0) == 0) {
        CLogger::Print("%s: not booted (no key and boot sequence from the host): configuration %u refused\n", Name(),
                       index);
        return 1;
    }
    const unsigned build = mCameraBuild;
    CLogger::Print("%s ES1 Sensor C%04x Config FW Ver: %x.%x.%x, Cfg#: %d - %s\n", mPart.banner, build,
                   static_cast<unsigned>(mPart.listVersion), 1u, 0u, static_cast<int>(index),
                   mModuleTypeTN ? "TN" : "TY");
    sendSensorConfig(mPart.listWrites, mPart.configList(index));
    WriteWord(kChargePumpA, kChargePumpDivider);
    WriteWord(kChargePumpB, kChargePumpDivider);
    CLogger::Print("CImageSensor%s::%s CP div set to %d, freq set to %d\n", mPart.name, "InitSettingsSet",
                   static_cast<int>(kChargePumpDivider), static_cast<int>(kChargePumpHz));
    WriteByte(sensorlink::kLinkCtrl, 2);
    WriteByte(sensorlink::kLinkCtrlCopy, 2);
    SetHSOutputReg(mHsLevel);
    Queue(kAlpmEnable, mAlpmEnable == 0xFF ? 1 : mAlpmEnable, 1);
    Queue(kLinkApply, 0x0101, 2);
    if (mAlpmEnable != 0) {
        const uint32_t i = MipiFreqConfigCurrent() < 6 ? MipiFreqConfigCurrent() : 0;
        WriteWord(kLinkFreq, static_cast<uint16_t>(mLinkFreqOverride ? mLinkFreqOverride : kLinkRates[i]));
    }
    InputClockFreqSet();
    return 0;
}

void CImageSensorIMX514Family::InputClockFreqSet() {
    const sConnectivity* c = Connectivity();
    const uint32_t code = c ? c->inputClock : 0;
    if (code == 1) {
        CLogger::Print("%s %s: running at 12mHz\n", "InputClockFreqSet", mPart.name);
        WriteWord(kInputClock, 0x0C00);
        WriteByte(kPllPreDivider, 1);
    } else if (code == 2) {
        CLogger::Print("%s %s: running at 24mHz\n", "InputClockFreqSet", mPart.name);
        WriteWord(kInputClock, 0x1800);
        WriteByte(kPllPreDivider, 2);
    } else if (mDbgLevel >= kDbgLevelError) {
        CLogger::Error("ERR: ", mPart.source, 0, "%s: external clock frequency not set.\n", Name());
    }
}

// A configuration past the table is refused and the active one kept.
uint32_t CImageSensorIMX514Family::ConfigUpdate(int16_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= mPart.configs) return 1;
    const sCImageSensorConfig& m = Row(index);
    mCurrentConfig = index;
    LineLengthSet(m.minIntegration);
    mPixelClock = m.pixelClock;
    FrameLengthSet(m.frameLength);
    mLineTimeUs = static_cast<float>(mLineLength) * 1000000.0f / static_cast<float>(mPixelClock);
    mInputClockHz = DividedClock(m);
    mGainCode = mGainCode2 = kNoCode;
    mSifrSkipRatio = IsSifrOn(index) ? 1 : 0;
    mSifrOn = IsSifrOn(index);
    mThumbDivX = static_cast<uint8_t>(8 >> (m.binH & 7));
    mThumbDivY = static_cast<uint8_t>(8 >> (m.binV & 7));
    return 0;
}

uint32_t CImageSensorIMX514Family::ConfigSet(int16_t index) {
    if (ConfigUpdate(index) != 0) return 1;
    const sCImageSensorConfig& m = Row(index);
    if (InitSettingsSet(m.index) != 0) return 1;
    ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
    OutputSizeSet(m.width, m.height);
    SifrSkipRatioSet(mSifrSkipRatio);
    sSensorDataTypeInfo& image = mStreamInfo.type[sSensorStreamInfo::kImage];
    image.enable = 1;
    image.width = m.width;
    image.height = m.height;
    return 0;
}

uint32_t CImageSensorIMX514Family::ConfigGet(int16_t index, sCImageSensorConfig* config) {
    if (index == -1) index = mCurrentConfig;
    if (!config || index < 0 || static_cast<uint32_t>(index) >= mPart.configs) return 1;
    *config = Row(index);
    return 0;
}

// ---- streaming

uint32_t CImageSensorIMX514Family::StreamingStart() {
    mGainCode = mGainCode2 = kNoCode;
    mStreaming = true;
    if (mSyncMode == 1) {
        sendSensorConfig(mPart.masterSyncWrites, mPart.masterSync());
        // The early module builds take the list's 0x0658 at 2, as the link
        // training leaves it.
        if (mModuleBuild < 2) WriteByte(kMasterSyncEarlyBuild, 2);
    } else {
        Queue(kSyncControl, mSyncMode == 2 ? 3 : 0, 1);
    }
    Commit(0, false);
    WriteByte(kModeSelect, 1);
    if (mPendingTestPattern != kNoPattern) {
        TestPatternSet(mPendingTestPattern, true);
        mPendingTestPattern = kNoPattern;
    }
    WriteWord(kStreamFlags, 0x0101);
    return 0;
}

uint32_t CImageSensorIMX514Family::StreamingStop() {
    WriteByte(kModeSelect, 0);
    mStreaming = false;
    return 0;
}
